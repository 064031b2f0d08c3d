#include "Elf/ElfException.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(ElfException, WhatCarriesTheMessageBehindThePrefix) {
  EXPECT_STREQ(ElfException("").what(), "ELF Exception");
  EXPECT_STREQ(ElfException("x").what(), "ELF Expection : x");
  // The text belongs to the exception, so a copy keeps it.
  const ElfException copy = ElfException(std::string("section '") + "y" + "' not found");
  EXPECT_STREQ(copy.what(), "ELF Expection : section 'y' not found");
}
