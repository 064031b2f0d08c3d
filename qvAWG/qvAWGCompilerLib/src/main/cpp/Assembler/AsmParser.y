/* One line of assembler text: an optional label, then an optional
   instruction with its comma-separated operands. The first syntax error
   ends the line's parse. */

%code top {
// The generated driver is parseAsmTokens; asmyyparse (at the end) wraps it so
// that an exception from the scanner or an action leaves the parse only after
// the stacks and their nodes are released.
#define asmyyparse parseAsmTokens
}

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
#include "FrontEnd/AllocationCountdown.hpp"

#include <exception>
#include <memory>
#include <new>
#include <utility>

using namespace vextro;

namespace {

// What the scanner or an action threw during the running parse.
thread_local std::exception_ptr pendingFailure;

// Every operand node the parse makes comes from here.
AsmExpression* newNode(AsmExpression node) {
  if (!allocationAllowed()) {
    throw std::bad_alloc();
  }
  return new AsmExpression(std::move(node));
}

} // namespace

// An action that throws has released the nodes it took; the abort releases
// the rest of the stacks, and asmyyparse rethrows.
#define GUARDED(...)                                                                                           \
  try {                                                                                                        \
    __VA_ARGS__                                                                                                \
  } catch (...) {                                                                                              \
    pendingFailure = std::current_exception();                                                                 \
    YYABORT;                                                                                                   \
  }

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
  : STRING ':'  { GUARDED(reader->defineLabel(*$1, reader->instructionCounter);) }
  ;

inst
  : cmd  {
      GUARDED(reader->lineCommand = reader->makeCommand(nullptr, *$1);)
      ++reader->instructionCounter;
    }
  | cmd argList  {
      std::unique_ptr<AsmExpression> arguments($2);
      GUARDED(reader->lineCommand = reader->makeCommand(arguments.get(), *$1);)
      ++reader->instructionCounter;
    }
  ;

cmd
  : STRING
  ;

argList
  : arg  {
      std::unique_ptr<AsmExpression> operand($1);
      GUARDED(std::unique_ptr<AsmExpression> list(newNode({}));
              list->children.emplace_back(std::move(operand));
              $$ = list.release();)
    }
  | argList ',' arg  {
      std::unique_ptr<AsmExpression> list($1);
      std::unique_ptr<AsmExpression> operand($3);
      GUARDED(list->children.emplace_back(std::move(operand));)
      $$ = list.release();
    }
  ;

arg
  : REGISTER  { GUARDED($$ = newNode({AsmExpression::Reg, {}, -1, $1, {}});) }
  | NUMBER    { GUARDED($$ = newNode({AsmExpression::Value, {}, -1, $1, {}});) }
  | STRING    { GUARDED($$ = newNode({AsmExpression::Name, *$1, -1, 0, {}});) }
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
  try {
    std::string message = std::string("syntax error, unexpected ") + yysymbol_name(token);
    for (int i = 0; i < expectedCount; ++i) {
      message += std::string(i == 0 ? ", expecting " : " or ") + yysymbol_name(expected[i]);
    }
    asmyyerror(reader, scanner, message.c_str());
  } catch (...) {
    pendingFailure = std::current_exception();
  }
  return 0;
}

static void asmyyerror(vextro::AsmReader* reader, yyscan_t, const char* text) {
  // The parse is being ended for an exception: nothing to report.
  if (pendingFailure) {
    return;
  }
  try {
    reader->reportWarning(text);
  } catch (...) {
    pendingFailure = std::current_exception();
  }
}

// A failing scanner ends the parse as if the line ended there.
static int asmyylex(ASMYYSTYPE* value, vextro::AsmReader*, yyscan_t scanner) {
  if (pendingFailure) {
    return END;
  }
  try {
    return asmScanToken(value, scanner);
  } catch (...) {
    pendingFailure = std::current_exception();
    return END;
  }
}

#undef asmyyparse

int asmyyparse(vextro::AsmReader* reader, yyscan_t scanner) {
  pendingFailure = nullptr;
  const int status = parseAsmTokens(reader, scanner);
  if (std::exception_ptr failure = std::exchange(pendingFailure, nullptr)) {
    std::rethrow_exception(failure);
  }
  return status;
}
