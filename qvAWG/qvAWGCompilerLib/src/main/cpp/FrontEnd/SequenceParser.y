/* The sequencer language's grammar. Each rule builds its subtree with the
   node factories; a subtree on the value stack belongs to the parser until
   a rule attaches it, and is released by the destructor below when a parse
   fails. The first syntax error ends the parse. */

%code top {
// The generated driver is parseTokens; yyparse (at the end) wraps it so that
// an exception from the scanner or a node factory leaves the parse only after
// the stacks and their subtrees are released.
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

Expression::Owned compoundAssignment(Expression* target, Expression* value, int operatorType) {
  Expression* const operand = target;
  Expression::Owned assignment = Expression::makeCompoundAssignment(own(target), own(value), operatorType);
  markAssignmentTarget(operand);
  return assignment;
}

} // namespace

// An action's factory that throws (out of memory) has released the operands
// it was given; the abort releases the rest of the stacks, and yyparse
// rethrows.
#define BUILD(node, factoryCall)                                                                               \
  try {                                                                                                        \
    node = (factoryCall).release();                                                                            \
  } catch (...) {                                                                                              \
    parserState().pendingFailure = std::current_exception();                                                   \
    YYABORT;                                                                                                   \
  }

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
  | CONSTANT            { BUILD($$, makeNumber($1)); }
  | STRING_LITERAL      { BUILD($$, makeString($1)); }
  | '(' expression ')'  { $$ = $2; }
  ;

postfix_expression
  : primary_expression
  | postfix_expression '[' expression ']'                { BUILD($$, makeArray(own($1), own($3))); }
  | postfix_expression '(' ')'                           { BUILD($$, makeFunctionCall(own($1), nullptr)); }
  | postfix_expression '(' argument_expression_list ')'  { BUILD($$, makeFunctionCall(own($1), own($3))); }
  | postfix_expression INC_OP  { BUILD($$, makeOperator(own($1), nullptr, OP_INCREMENT)); }
  | postfix_expression DEC_OP  { BUILD($$, makeOperator(own($1), nullptr, OP_DECREMENT)); }
  ;

argument_expression_list
  : assignment_expression
  | argument_expression_list ',' assignment_expression  { BUILD($$, makeArgList(own($1), own($3))); }
  ;

unary_expression
  : postfix_expression
  | INC_OP unary_expression  { BUILD($$, makeOperator(nullptr, own($2), OP_INCREMENT)); }
  | DEC_OP unary_expression  { BUILD($$, makeOperator(nullptr, own($2), OP_DECREMENT)); }
  | '-' unary_expression     { BUILD($$, makeCommand(eNEG, own($2))); }
  | '+' unary_expression     { BUILD($$, makeCommand(ePOS, own($2))); }
  | '~' unary_expression     { BUILD($$, makeCommand(eINV, own($2))); }
  | '!' unary_expression     { BUILD($$, makeCommand(eNOT, own($2))); }
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression '*' unary_expression  { BUILD($$, makeOperator(own($1), own($3), OP_MUL)); }
  | multiplicative_expression '/' unary_expression  { BUILD($$, makeOperator(own($1), own($3), OP_DIV)); }
  | multiplicative_expression '%' unary_expression  { BUILD($$, makeOperator(own($1), own($3), OP_MOD)); }
  ;

additive_expression
  : multiplicative_expression
  | additive_expression '+' multiplicative_expression  { BUILD($$, makeOperator(own($1), own($3), OP_ADD)); }
  | additive_expression '-' multiplicative_expression  { BUILD($$, makeOperator(own($1), own($3), OP_SUB)); }
  ;

shift_expression
  : additive_expression
  | shift_expression LSH_OP additive_expression  { BUILD($$, makeOperator(own($1), own($3), OP_LSHIFT)); }
  | shift_expression RSH_OP additive_expression  { BUILD($$, makeOperator(own($1), own($3), OP_RSHIFT)); }
  ;

relational_expression
  : shift_expression
  | relational_expression '<' shift_expression    { BUILD($$, makeOperator(own($1), own($3), OP_LESS)); }
  | relational_expression '>' shift_expression    { BUILD($$, makeOperator(own($1), own($3), OP_GREATER)); }
  | relational_expression LE_OP shift_expression  { BUILD($$, makeOperator(own($1), own($3), OP_LESS_EQUAL)); }
  | relational_expression GE_OP shift_expression  { BUILD($$, makeOperator(own($1), own($3), OP_GREATER_EQUAL)); }
  ;

equality_expression
  : relational_expression
  | equality_expression EQ_OP relational_expression  { BUILD($$, makeOperator(own($1), own($3), OP_EQUAL)); }
  | equality_expression NE_OP relational_expression  { BUILD($$, makeOperator(own($1), own($3), OP_NOT_EQUAL)); }
  ;

and_expression
  : equality_expression
  | and_expression '&' equality_expression  { BUILD($$, makeOperator(own($1), own($3), OP_BIT_AND)); }
  ;

exclusive_or_expression
  : and_expression
  | exclusive_or_expression '^' and_expression  { BUILD($$, makeOperator(own($1), own($3), OP_BIT_XOR)); }
  ;

inclusive_or_expression
  : exclusive_or_expression
  | inclusive_or_expression '|' exclusive_or_expression  { BUILD($$, makeOperator(own($1), own($3), OP_BIT_OR)); }
  ;

logical_and_expression
  : inclusive_or_expression
  | logical_and_expression AND_OP inclusive_or_expression  { BUILD($$, makeOperator(own($1), own($3), OP_LOGICAL_AND)); }
  ;

logical_or_expression
  : logical_and_expression
  | logical_or_expression OR_OP logical_and_expression  { BUILD($$, makeOperator(own($1), own($3), OP_LOGICAL_OR)); }
  ;

conditional_expression
  : logical_or_expression
  | logical_or_expression '?' expression ':' conditional_expression
      { BUILD($$, makeConditional(own($1), own($3), own($5))); }
  ;

assignment_expression
  : conditional_expression
  | unary_expression '=' assignment_expression
      { Expression* target = $1;
        BUILD($$, makeOperator(own($1), own($3), OP_ASSIGN));
        markAssignmentTarget(target); }
  | unary_expression MUL_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_MUL)); }
  | unary_expression DIV_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_DIV)); }
  | unary_expression MOD_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_MOD)); }
  | unary_expression ADD_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_ADD)); }
  | unary_expression SUB_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_SUB)); }
  | unary_expression LSH_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_LSHIFT)); }
  | unary_expression RSH_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_RSHIFT)); }
  | unary_expression AND_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_BIT_AND)); }
  | unary_expression XOR_ASSIGN assignment_expression  { BUILD($$, compoundAssignment($1, $3, OP_BIT_XOR)); }
  | unary_expression OR_ASSIGN assignment_expression   { BUILD($$, compoundAssignment($1, $3, OP_BIT_OR)); }
  ;

expression
  : assignment_expression
  ;

constant_expression
  : conditional_expression
  ;

identifier
  : IDENTIFIER  { BUILD($$, makeVariable($1)); }
  ;

declaration
  : type_specifier init_declarator_list ';'  { BUILD($$, applyType(own($2), own($1))); }
  ;

init_declarator_list
  : init_declarator
  | init_declarator_list ',' init_declarator  { BUILD($$, makeDeclList(own($1), own($3))); }
  ;

init_declarator
  : declarator
  | declarator '=' initializer
      { Expression* target = $1;
        BUILD($$, makeOperator(own($1), own($3), OP_ASSIGN));
        markAssignmentTarget(target); }
  ;

initializer
  : assignment_expression
  ;

type_specifier
  : KW_VOID    { BUILD($$, makeVarType(VAR_TYPE_VOID)); }
  | KW_VAR     { BUILD($$, makeVarType(VAR_TYPE_VAR)); }
  | KW_STRING  { BUILD($$, makeVarType(VAR_TYPE_STRING)); }
  | KW_CONST   { BUILD($$, makeVarType(VAR_TYPE_CONST)); }
  | KW_CVAR    { BUILD($$, makeVarType(VAR_TYPE_CVAR)); }
  | KW_WAVE    { BUILD($$, makeVarType(VAR_TYPE_WAVE)); }
  ;

declarator
  : identifier
  | declarator '[' constant_expression ']'  { BUILD($$, makeArray(own($1), own($3))); }
  | declarator '[' ']'                      { BUILD($$, makeArray(own($1), nullptr)); }
  ;

function_declarator
  : declarator '(' parameter_list ')'  { BUILD($$, makeFunctionCall(own($1), own($3))); }
  | declarator '(' ')'                 { BUILD($$, makeFunctionCall(own($1), nullptr)); }
  ;

parameter_list
  : parameter_declaration
  | parameter_list ',' parameter_declaration  { BUILD($$, makeParamList(own($1), own($3))); }
  ;

parameter_declaration
  : type_specifier declarator  { BUILD($$, applyType(own($2), own($1))); }
  | type_specifier
  ;

function_definition
  : type_specifier function_declarator compound_statement  { BUILD($$, makeFunction(own($2), own($3), own($1))); }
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
  : KW_CASE constant_expression ':' unlabeled_statement  { BUILD($$, makeCase(own($2), own($4))); }
  | KW_DEFAULT ':' unlabeled_statement                   { BUILD($$, makeCase(nullptr, own($3))); }
  | KW_CASE constant_expression ':'                      { BUILD($$, makeCase(own($2), nullptr)); }
  | KW_DEFAULT ':'                                       { BUILD($$, makeCase(nullptr, nullptr)); }
  ;

compound_statement
  : '{' '}'                { $$ = nullptr; }
  | '{' compound_body '}'  { $$ = $2; }
  ;

compound_body
  : declaration
  | statement
  | compound_body declaration  { BUILD($$, makeStmtList(own($1), own($2))); }
  | compound_body statement    { BUILD($$, makeStmtList(own($1), own($2))); }
  ;

statement_list
  : statement
  | statement_list statement  { BUILD($$, makeStmtList(own($1), own($2))); }
  ;

expression_statement
  : ';'             { $$ = nullptr; }
  | expression ';'  { $$ = $1; }
  ;

selection_statement
  : KW_IF '(' expression ')' statement                 { BUILD($$, makeIf(own($3), own($5))); }
  | KW_IF '(' expression ')' statement KW_ELSE statement  { BUILD($$, makeIfElse(own($3), own($5), own($7))); }
  | KW_SWITCH '(' expression ')' statement             { BUILD($$, makeSwitch(own($3), own($5))); }
  ;

iteration_statement
  : KW_WHILE '(' expression ')' statement  { BUILD($$, makeWhile(own($3), own($5))); }
  | KW_DO statement KW_WHILE '(' expression ')' ';'  { BUILD($$, makeDoWhile(own($5), own($2))); }
  | KW_FOR '(' declaration expression_statement ')' statement
      { BUILD($$, makeFor(own($3), own($4), nullptr, own($6))); }
  | KW_FOR '(' expression_statement expression_statement ')' statement
      { BUILD($$, makeFor(own($3), own($4), nullptr, own($6))); }
  | KW_FOR '(' declaration expression_statement expression ')' statement
      { BUILD($$, makeFor(own($3), own($4), own($5), own($7))); }
  | KW_FOR '(' expression_statement expression_statement expression ')' statement
      { BUILD($$, makeFor(own($3), own($4), own($5), own($7))); }
  | KW_REPEAT '(' expression ')' statement  { BUILD($$, makeRepeat(own($3), own($5))); }
  ;

jump_statement
  : KW_CONTINUE ';'           { BUILD($$, makeCommand(eCONTINUE)); }
  | KW_BREAK ';'              { BUILD($$, makeCommand(eBREAK)); }
  | KW_RETURN ';'             { BUILD($$, makeCommand(eRETURN)); }
  | KW_RETURN expression ';'  { BUILD($$, makeCommand(eRETURN, own($2))); }
  ;

translation_unit
  : %empty                     { $$ = nullptr; }
  | external_declaration_list  { *result = $1; $$ = nullptr; }
  ;

external_declaration_list
  : external_declaration
  | external_declaration_list external_declaration  { BUILD($$, makeStmtList(own($1), own($2))); }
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
  // The parse is being ended for an exception: nothing to report.
  if (state.pendingFailure) {
    return;
  }
  setParseError();
  try {
    reportParserMessage(state.currentLine, text);
  } catch (const std::bad_alloc&) {
    state.pendingFailure = std::current_exception();
  }
}

// A failing scanner ends the parse as if its input ended there.
static int yylex(YYSTYPE* value, yyscan_t scanner) {
  if (parserState().pendingFailure) {
    return END;
  }
  try {
    return scanToken(value, scanner);
  } catch (...) {
    parserState().pendingFailure = std::current_exception();
    return END;
  }
}

#undef yyparse

int yyparse(Expression** result, yyscan_t scanner) {
  ParserState& state = parserState();
  state.pendingFailure = nullptr;
  Expression* root = nullptr;
  const int status = parseTokens(&root, scanner);
  if (status != 0 || state.pendingFailure) {
    delete root;
    root = nullptr;
  }
  if (std::exception_ptr failure = std::exchange(state.pendingFailure, nullptr)) {
    std::rethrow_exception(failure);
  }
  if (root) {
    *result = root;
  }
  return status;
}
