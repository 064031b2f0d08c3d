#pragma once

#include "QVException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Fails unless `f` throws a library exception whose message is `text`.
inline void expectThrowsText(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const vextro::QVException& e) {
    EXPECT_EQ(e.what(), text);
  }
}
