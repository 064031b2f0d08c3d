#pragma once
// The scanner's token function, generated from SequenceLexer.l: the next
// token code, with its value in *value. The parser reads tokens through it.

#include "FrontEnd/Parser.hpp"
#include "SequenceParser.hpp"

int scanToken(YYSTYPE* value, yyscan_t scanner);
