#pragma once
// The assembler text scanner's token function and set-up, generated from
// AsmLexer.l with the prefix asmyy so that it lives beside the sequencer
// language's scanner.

#include "AsmParser.hpp"

#include <cstddef>

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void* yyscan_t;
#endif

#ifndef YY_TYPEDEF_YY_BUFFER_STATE
#define YY_TYPEDEF_YY_BUFFER_STATE
typedef struct yy_buffer_state* YY_BUFFER_STATE;
#endif

int asmScanToken(ASMYYSTYPE* value, yyscan_t scanner);
int asmyylex_init_extra(vextro::AsmReader* reader, yyscan_t* scanner);
/// Scans the caller's text in place: `size` bytes ending in two NULs, kept
/// until the buffer is deleted. Out of memory leaves nothing allocated; the
/// scanner's functions throw std::bad_alloc for it.
YY_BUFFER_STATE asmyy_scan_text(char* text, size_t size, yyscan_t scanner);
void asmyy_delete_buffer(YY_BUFFER_STATE buffer, yyscan_t scanner);
int asmyylex_destroy(yyscan_t scanner);
