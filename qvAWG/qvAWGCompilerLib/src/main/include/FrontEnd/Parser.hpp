#pragma once
// Parsing a sequencer program into its syntax tree:
//
//   resetParser();
//   yyscan_t scanner;
//   if (yylex_init(&scanner) != 0) ...              // errno says why
//   YY_BUFFER_STATE buffer = yy_scan_string(text, scanner);   // up to the first NUL
//   vextro::Expression* root = nullptr;
//   int status = yyparse(&root, scanner);
//   yy_delete_buffer(buffer, scanner);
//   yylex_destroy(scanner);
//   Expression::Ptr_t tree(root);                    // empty for an empty program
//
// yyparse returns 0 for a program, 1 after the first syntax error and 2 when
// the nesting exceeds its stacks ("memory exhausted"); both failures are
// reported with their line through reportParserMessage, set the parse-error
// flag and leave `root` untouched. Problems the scanner finds ("Unexpected
// character", "unexpected token '*/'") are reported the same way but do not
// stop the parse or set the flag. A binary constant beyond 64 bits throws
// std::out_of_range "stoull", and running out of memory std::bad_alloc, out
// of yyparse after the parse has released what it held; destroy the buffer
// and the scanner all the same. Line and comment state are the calling
// thread's (ParserState.hpp).

#include "FrontEnd/Expression.hpp"
#include "FrontEnd/ParserState.hpp"

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void* yyscan_t;
#endif

#ifndef YY_TYPEDEF_YY_BUFFER_STATE
#define YY_TYPEDEF_YY_BUFFER_STATE
typedef struct yy_buffer_state* YY_BUFFER_STATE;
#endif

/// 0 and a new scanner in *scanner; 1 with errno EINVAL (no place). The
/// scanner's functions throw std::bad_alloc when out of memory.
int yylex_init(yyscan_t* scanner);
/// Gives the scanner a private copy of the text up to its first NUL.
YY_BUFFER_STATE yy_scan_string(const char* text, yyscan_t scanner);
/// Scans the caller's text in place: `size` bytes ending in two NULs, kept
/// until the buffer is deleted. Out of memory leaves nothing allocated.
YY_BUFFER_STATE yy_scan_text(char* text, size_t size, yyscan_t scanner);
void yy_delete_buffer(YY_BUFFER_STATE buffer, yyscan_t scanner);
int yylex_destroy(yyscan_t scanner);

/// Parses the scanner's text; on success stores the root, if any, in *result.
int yyparse(vextro::Expression** result, yyscan_t scanner);
