/* One line of assembler text: an optional label, then an optional
   instruction with its comma-separated operands. The first syntax error
   ends the line's parse. */

%code requires {
#include "Assembler/AsmExpression.hpp"

#include <string>

namespace vextro {
class AsmReader;
}

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void* yyscan_t;
#endif
}

%code {
#include "Assembler/AsmReader.hpp"
#include "Assembler/AsmScanner.hpp"

#include <memory>
#include <new>

using namespace vextro;

static int asmyylex(ASMYYSTYPE* value, vextro::AsmReader* reader, yyscan_t scanner);
static void asmyyerror(vextro::AsmReader* reader, yyscan_t scanner, const char* text);
}

%define api.prefix {asmyy}
%define api.pure full
%define parse.error custom
%parse-param {vextro::AsmReader* reader} {yyscan_t scanner}
%lex-param {vextro::AsmReader* reader} {yyscan_t scanner}
%header

%union {
  int32_t number;
  const std::string* text;
  vextro::AsmExpression* node;
}

%destructor { delete $$; } <node>

/* The order of these declarations is the order of expected tokens in messages. */
%token END 0 "$end"
%token <number> REGISTER
%token <text> STRING
%token <number> NUMBER
%token ':' ','

%type <node> argList arg
%type <text> cmd

%start line

%%

line
  : %empty
  | inst
  | lbl
  | lbl inst
  ;

lbl
  : STRING ':'  { reader->defineLabel(*$1, reader->instructionCounter); }
  ;

inst
  : cmd          { reader->lineCommand = reader->makeCommand(nullptr, *$1); ++reader->instructionCounter; }
  | cmd argList  {
      std::unique_ptr<AsmExpression> arguments($2);
      reader->lineCommand = reader->makeCommand(arguments.get(), *$1);
      ++reader->instructionCounter;
    }
  ;

cmd
  : STRING
  ;

argList
  : arg              { $$ = new AsmExpression(); $$->children.emplace_back($1); }
  | argList ',' arg  { $$ = $1; $$->children.emplace_back($3); }
  ;

arg
  : REGISTER  { $$ = new AsmExpression{AsmExpression::Reg, {}, -1, $1, {}}; }
  | NUMBER    { $$ = new AsmExpression{AsmExpression::Value, {}, -1, $1, {}}; }
  | STRING    { $$ = new AsmExpression{AsmExpression::Name, *$1, -1, 0, {}}; }
  ;

%%

static int yyreport_syntax_error(const yypcontext_t* context, vextro::AsmReader* reader, yyscan_t scanner) {
  const yysymbol_kind_t token = yypcontext_token(context);
  if (token == YYSYMBOL_YYEMPTY) {
    asmyyerror(reader, scanner, "syntax error");
    return 0;
  }
  constexpr int maximumExpected = 4;
  yysymbol_kind_t expected[maximumExpected];
  const int expectedCount = yypcontext_expected_tokens(context, expected, maximumExpected);
  std::string message = std::string("syntax error, unexpected ") + yysymbol_name(token);
  for (int i = 0; i < expectedCount; ++i) {
    message += std::string(i == 0 ? ", expecting " : " or ") + yysymbol_name(expected[i]);
  }
  asmyyerror(reader, scanner, message.c_str());
  return 0;
}

static void asmyyerror(vextro::AsmReader* reader, yyscan_t, const char* text) { reader->reportWarning(text); }

static int asmyylex(ASMYYSTYPE* value, vextro::AsmReader*, yyscan_t scanner) { return asmScanToken(value, scanner); }
