/* The sequencer language's grammar. Each rule builds its subtree with the
   node factories; a subtree on the value stack belongs to the parser until
   a rule attaches it, and is released by the destructor below when a parse
   fails. The first syntax error ends the parse. */

%code top {
// The generated driver is parseTokens; yyparse (at the end) wraps it so that
// an exception from the scanner leaves the parse only after the stacks and
// their subtrees are released.
#define yyparse parseTokens
}

%code requires {
#include "FrontEnd/Expression.hpp"

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void* yyscan_t;
#endif
}

%code {
#include "FrontEnd/ParserStateInternal.hpp"
#include "FrontEnd/Scanner.hpp"
#include "FrontEnd/VarType.hpp"

#include <exception>
#include <new>
#include <string>
#include <utility>

using namespace vextro;

namespace {

Expression::Owned own(Expression* node) { return Expression::Owned(node); }

// The target of an assignment or initialisation receives its value.
void markAssignmentTarget(Expression* target) {
  if (target) {
    target->direction = DIRECTION_IN;
    target->role = ROLE_TARGET;
  }
}

Expression* compoundAssignment(Expression* target, Expression* value, int operatorType) {
  Expression* const operand = target;
  Expression* assignment =
      Expression::makeCompoundAssignment(own(target), own(value), operatorType).release();
  markAssignmentTarget(operand);
  return assignment;
}

} // namespace

static int yylex(YYSTYPE* value, yyscan_t scanner);
static void yyerror(Expression** result, yyscan_t scanner, const char* text);
}

%define api.pure full
%define parse.error custom
%parse-param {vextro::Expression** result} {yyscan_t scanner}
%lex-param {yyscan_t scanner}
%header

%union {
  double number;
  char* text;
  vextro::Expression* node;
}

%destructor { delete $$; } <node>

/* Internal numbers, and so the order of expected tokens in messages, follow
   the order of these declarations. */
%token END 0 "$end"
%token <number> CONSTANT
%token <text> IDENTIFIER STRING_LITERAL
%token INC_OP DEC_OP LSH_OP RSH_OP LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP
%token MUL_ASSIGN DIV_ASSIGN MOD_ASSIGN ADD_ASSIGN SUB_ASSIGN
%token LSH_ASSIGN RSH_ASSIGN AND_ASSIGN XOR_ASSIGN OR_ASSIGN
%token KW_CONST KW_CVAR KW_STRING KW_VAR KW_VOID KW_WAVE
%token KW_CASE KW_DEFAULT KW_IF KW_ELSE KW_SWITCH KW_WHILE KW_DO KW_FOR
%token KW_CONTINUE KW_BREAK KW_RETURN KW_REPEAT
%token '(' ')' '[' ']' ',' '-' '+' '~' '!' '*' '/' '%' '<' '>' '&' '^' '|' '?' ':' '=' ';' '{' '}'

%type <node> primary_expression postfix_expression argument_expression_list unary_expression
%type <node> multiplicative_expression additive_expression shift_expression relational_expression
%type <node> equality_expression and_expression exclusive_or_expression inclusive_or_expression
%type <node> logical_and_expression logical_or_expression conditional_expression
%type <node> assignment_expression expression constant_expression
%type <node> declaration init_declarator_list init_declarator initializer type_specifier
%type <node> declarator function_declarator parameter_list parameter_declaration identifier
%type <node> statement unlabeled_statement labeled_statement compound_statement compound_body
%type <node> statement_list expression_statement selection_statement iteration_statement
%type <node> jump_statement translation_unit external_declaration_list external_declaration
%type <node> function_definition

/* Every conflict is resolved by shifting: the dangling else (1); a case
   (21) or default (21) label takes a statement that follows it; a run of
   top-level statements takes the next statement (23). */
%expect 66

%start translation_unit

%%

primary_expression
  : identifier
  | CONSTANT            { $$ = makeNumber($1).release(); }
  | STRING_LITERAL      { $$ = makeString($1).release(); }
  | '(' expression ')'  { $$ = $2; }
  ;

postfix_expression
  : primary_expression
  | postfix_expression '[' expression ']'                { $$ = makeArray(own($1), own($3)).release(); }
  | postfix_expression '(' ')'                           { $$ = makeFunctionCall(own($1), nullptr).release(); }
  | postfix_expression '(' argument_expression_list ')'  { $$ = makeFunctionCall(own($1), own($3)).release(); }
  | postfix_expression INC_OP  { $$ = makeOperator(own($1), nullptr, OP_INCREMENT).release(); }
  | postfix_expression DEC_OP  { $$ = makeOperator(own($1), nullptr, OP_DECREMENT).release(); }
  ;

argument_expression_list
  : assignment_expression
  | argument_expression_list ',' assignment_expression  { $$ = makeArgList(own($1), own($3)).release(); }
  ;

unary_expression
  : postfix_expression
  | INC_OP unary_expression  { $$ = makeOperator(nullptr, own($2), OP_INCREMENT).release(); }
  | DEC_OP unary_expression  { $$ = makeOperator(nullptr, own($2), OP_DECREMENT).release(); }
  | '-' unary_expression     { $$ = makeCommand(eNEG, own($2)).release(); }
  | '+' unary_expression     { $$ = makeCommand(ePOS, own($2)).release(); }
  | '~' unary_expression     { $$ = makeCommand(eINV, own($2)).release(); }
  | '!' unary_expression     { $$ = makeCommand(eNOT, own($2)).release(); }
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression '*' unary_expression  { $$ = makeOperator(own($1), own($3), OP_MUL).release(); }
  | multiplicative_expression '/' unary_expression  { $$ = makeOperator(own($1), own($3), OP_DIV).release(); }
  | multiplicative_expression '%' unary_expression  { $$ = makeOperator(own($1), own($3), OP_MOD).release(); }
  ;

additive_expression
  : multiplicative_expression
  | additive_expression '+' multiplicative_expression  { $$ = makeOperator(own($1), own($3), OP_ADD).release(); }
  | additive_expression '-' multiplicative_expression  { $$ = makeOperator(own($1), own($3), OP_SUB).release(); }
  ;

shift_expression
  : additive_expression
  | shift_expression LSH_OP additive_expression  { $$ = makeOperator(own($1), own($3), OP_LSHIFT).release(); }
  | shift_expression RSH_OP additive_expression  { $$ = makeOperator(own($1), own($3), OP_RSHIFT).release(); }
  ;

relational_expression
  : shift_expression
  | relational_expression '<' shift_expression    { $$ = makeOperator(own($1), own($3), OP_LESS).release(); }
  | relational_expression '>' shift_expression    { $$ = makeOperator(own($1), own($3), OP_GREATER).release(); }
  | relational_expression LE_OP shift_expression  { $$ = makeOperator(own($1), own($3), OP_LESS_EQUAL).release(); }
  | relational_expression GE_OP shift_expression  { $$ = makeOperator(own($1), own($3), OP_GREATER_EQUAL).release(); }
  ;

equality_expression
  : relational_expression
  | equality_expression EQ_OP relational_expression  { $$ = makeOperator(own($1), own($3), OP_EQUAL).release(); }
  | equality_expression NE_OP relational_expression  { $$ = makeOperator(own($1), own($3), OP_NOT_EQUAL).release(); }
  ;

and_expression
  : equality_expression
  | and_expression '&' equality_expression  { $$ = makeOperator(own($1), own($3), OP_BIT_AND).release(); }
  ;

exclusive_or_expression
  : and_expression
  | exclusive_or_expression '^' and_expression  { $$ = makeOperator(own($1), own($3), OP_BIT_XOR).release(); }
  ;

inclusive_or_expression
  : exclusive_or_expression
  | inclusive_or_expression '|' exclusive_or_expression  { $$ = makeOperator(own($1), own($3), OP_BIT_OR).release(); }
  ;

logical_and_expression
  : inclusive_or_expression
  | logical_and_expression AND_OP inclusive_or_expression  { $$ = makeOperator(own($1), own($3), OP_LOGICAL_AND).release(); }
  ;

logical_or_expression
  : logical_and_expression
  | logical_or_expression OR_OP logical_and_expression  { $$ = makeOperator(own($1), own($3), OP_LOGICAL_OR).release(); }
  ;

conditional_expression
  : logical_or_expression
  | logical_or_expression '?' expression ':' conditional_expression
      { $$ = makeConditional(own($1), own($3), own($5)).release(); }
  ;

assignment_expression
  : conditional_expression
  | unary_expression '=' assignment_expression
      { Expression* target = $1;
        $$ = makeOperator(own($1), own($3), OP_ASSIGN).release();
        markAssignmentTarget(target); }
  | unary_expression MUL_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_MUL); }
  | unary_expression DIV_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_DIV); }
  | unary_expression MOD_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_MOD); }
  | unary_expression ADD_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_ADD); }
  | unary_expression SUB_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_SUB); }
  | unary_expression LSH_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_LSHIFT); }
  | unary_expression RSH_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_RSHIFT); }
  | unary_expression AND_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_BIT_AND); }
  | unary_expression XOR_ASSIGN assignment_expression  { $$ = compoundAssignment($1, $3, OP_BIT_XOR); }
  | unary_expression OR_ASSIGN assignment_expression   { $$ = compoundAssignment($1, $3, OP_BIT_OR); }
  ;

expression
  : assignment_expression
  ;

constant_expression
  : conditional_expression
  ;

identifier
  : IDENTIFIER  { $$ = makeVariable($1).release(); }
  ;

declaration
  : type_specifier init_declarator_list ';'  { $$ = applyType(own($2), own($1)).release(); }
  ;

init_declarator_list
  : init_declarator
  | init_declarator_list ',' init_declarator  { $$ = makeDeclList(own($1), own($3)).release(); }
  ;

init_declarator
  : declarator
  | declarator '=' initializer
      { Expression* target = $1;
        $$ = makeOperator(own($1), own($3), OP_ASSIGN).release();
        markAssignmentTarget(target); }
  ;

initializer
  : assignment_expression
  ;

type_specifier
  : KW_VOID    { $$ = makeVarType(VAR_TYPE_VOID).release(); }
  | KW_VAR     { $$ = makeVarType(VAR_TYPE_VAR).release(); }
  | KW_STRING  { $$ = makeVarType(VAR_TYPE_STRING).release(); }
  | KW_CONST   { $$ = makeVarType(VAR_TYPE_CONST).release(); }
  | KW_CVAR    { $$ = makeVarType(VAR_TYPE_CVAR).release(); }
  | KW_WAVE    { $$ = makeVarType(VAR_TYPE_WAVE).release(); }
  ;

declarator
  : identifier
  | declarator '[' constant_expression ']'  { $$ = makeArray(own($1), own($3)).release(); }
  | declarator '[' ']'                      { $$ = makeArray(own($1), nullptr).release(); }
  ;

function_declarator
  : declarator '(' parameter_list ')'  { $$ = makeFunctionCall(own($1), own($3)).release(); }
  | declarator '(' ')'                 { $$ = makeFunctionCall(own($1), nullptr).release(); }
  ;

parameter_list
  : parameter_declaration
  | parameter_list ',' parameter_declaration  { $$ = makeParamList(own($1), own($3)).release(); }
  ;

parameter_declaration
  : type_specifier declarator  { $$ = applyType(own($2), own($1)).release(); }
  | type_specifier
  ;

function_definition
  : type_specifier function_declarator compound_statement  { $$ = makeFunction(own($2), own($3), own($1)).release(); }
  ;

statement
  : labeled_statement
  | unlabeled_statement
  ;

unlabeled_statement
  : compound_statement
  | expression_statement
  | selection_statement
  | iteration_statement
  | jump_statement
  ;

labeled_statement
  : KW_CASE constant_expression ':' unlabeled_statement  { $$ = makeCase(own($2), own($4)).release(); }
  | KW_DEFAULT ':' unlabeled_statement                   { $$ = makeCase(nullptr, own($3)).release(); }
  | KW_CASE constant_expression ':'                      { $$ = makeCase(own($2), nullptr).release(); }
  | KW_DEFAULT ':'                                       { $$ = makeCase(nullptr, nullptr).release(); }
  ;

compound_statement
  : '{' '}'                { $$ = nullptr; }
  | '{' compound_body '}'  { $$ = $2; }
  ;

compound_body
  : declaration
  | statement
  | compound_body declaration  { $$ = makeStmtList(own($1), own($2)).release(); }
  | compound_body statement    { $$ = makeStmtList(own($1), own($2)).release(); }
  ;

statement_list
  : statement
  | statement_list statement  { $$ = makeStmtList(own($1), own($2)).release(); }
  ;

expression_statement
  : ';'             { $$ = nullptr; }
  | expression ';'  { $$ = $1; }
  ;

selection_statement
  : KW_IF '(' expression ')' statement                 { $$ = makeIf(own($3), own($5)).release(); }
  | KW_IF '(' expression ')' statement KW_ELSE statement  { $$ = makeIfElse(own($3), own($5), own($7)).release(); }
  | KW_SWITCH '(' expression ')' statement             { $$ = makeSwitch(own($3), own($5)).release(); }
  ;

iteration_statement
  : KW_WHILE '(' expression ')' statement  { $$ = makeWhile(own($3), own($5)).release(); }
  | KW_DO statement KW_WHILE '(' expression ')' ';'  { $$ = makeDoWhile(own($5), own($2)).release(); }
  | KW_FOR '(' declaration expression_statement ')' statement
      { $$ = makeFor(own($3), own($4), nullptr, own($6)).release(); }
  | KW_FOR '(' expression_statement expression_statement ')' statement
      { $$ = makeFor(own($3), own($4), nullptr, own($6)).release(); }
  | KW_FOR '(' declaration expression_statement expression ')' statement
      { $$ = makeFor(own($3), own($4), own($5), own($7)).release(); }
  | KW_FOR '(' expression_statement expression_statement expression ')' statement
      { $$ = makeFor(own($3), own($4), own($5), own($7)).release(); }
  | KW_REPEAT '(' expression ')' statement  { $$ = makeRepeat(own($3), own($5)).release(); }
  ;

jump_statement
  : KW_CONTINUE ';'           { $$ = makeCommand(eCONTINUE).release(); }
  | KW_BREAK ';'              { $$ = makeCommand(eBREAK).release(); }
  | KW_RETURN ';'             { $$ = makeCommand(eRETURN).release(); }
  | KW_RETURN expression ';'  { $$ = makeCommand(eRETURN, own($2)).release(); }
  ;

translation_unit
  : %empty                     { $$ = nullptr; }
  | external_declaration_list  { *result = $1; $$ = nullptr; }
  ;

external_declaration_list
  : external_declaration
  | external_declaration_list external_declaration  { $$ = makeStmtList(own($1), own($2)).release(); }
  ;

external_declaration
  : function_definition
  | declaration
  | statement_list
  ;

%%

namespace {

// "$undefined" where Bison would say "invalid token" ("$end" is the end
// token's alias).
std::string displayName(yysymbol_kind_t symbol) {
  return symbol == YYSYMBOL_YYUNDEF ? "$undefined" : yysymbol_name(symbol);
}

} // namespace

// Lists the expected tokens only when there are at most four.
static int yyreport_syntax_error(const yypcontext_t* context, Expression** result, yyscan_t scanner) {
  constexpr int maximumExpected = 4;
  yysymbol_kind_t expected[maximumExpected];
  const int expectedCount = yypcontext_expected_tokens(context, expected, maximumExpected);
  try {
    std::string message = "syntax error, unexpected " + displayName(yypcontext_token(context));
    for (int i = 0; i < expectedCount; ++i) {
      message += (i == 0 ? ", expecting " : " or ") + displayName(expected[i]);
    }
    yyerror(result, scanner, message.c_str());
    return 0;
  } catch (const std::bad_alloc&) {
    yyerror(result, scanner, "syntax error");
    return YYENOMEM;
  }
}

static void yyerror(Expression** result, yyscan_t scanner, const char* text) {
  ParserState& state = parserState();
  // The parse is being ended for the scanner's exception: nothing to report.
  if (state.scannerFailure) {
    return;
  }
  reportParserMessage(state.currentLine, text);
  setParseError();
}

// A failing scanner ends the parse as if its input ended there.
static int yylex(YYSTYPE* value, yyscan_t scanner) {
  if (parserState().scannerFailure) {
    return END;
  }
  try {
    return scanToken(value, scanner);
  } catch (...) {
    parserState().scannerFailure = std::current_exception();
    return END;
  }
}

#undef yyparse

int yyparse(Expression** result, yyscan_t scanner) {
  ParserState& state = parserState();
  state.scannerFailure = nullptr;
  Expression* root = nullptr;
  const int status = parseTokens(&root, scanner);
  if (status != 0 || state.scannerFailure) {
    delete root;
    root = nullptr;
  }
  if (std::exception_ptr failure = std::exchange(state.scannerFailure, nullptr)) {
    std::rethrow_exception(failure);
  }
  if (root) {
    *result = root;
  }
  return status;
}
