/*
 * Checks that the window cache hands out the same window for a repeated pair of type and size,
 * drops entries in order of creation once full, and stores nothing when the type is unknown.
 */
#include "FFT/FFTWindowCache.hpp"

#include "QVException.hpp"

#include <gtest/gtest.h>

namespace vextro {
namespace {

TEST(FFTWindowCache, ReusesWindowsAndDropsTheOldestBeyondTen) {
  FFTWindowCache cache;
  const auto first = cache.get(FFT_WINDOW_HANN, 8);
  EXPECT_EQ(cache.get(FFT_WINDOW_HANN, 8), first);
  EXPECT_EQ(first->size(), 8u);
  EXPECT_EQ(first->type(), FFT_WINDOW_HANN);
  const auto second = cache.get(FFT_WINDOW_HAMMING, 8);
  for (size_t size = 16; cache.size() < FFTWindowCache::capacity; size *= 2) {
    cache.get(FFT_WINDOW_HANN, size);
  }
  // This hit does not renew the entry's age: the Hann window of 8 points is still the next to go.
  EXPECT_EQ(cache.get(FFT_WINDOW_HANN, 8), first);
  // The eleventh pair pushes out the first one made.
  cache.get(FFT_WINDOW_RECTANGULAR, 8);
  EXPECT_EQ(cache.size(), FFTWindowCache::capacity);
  // Must come before the lookup below, which makes the Hann window anew and thereby pushes out
  // this Hamming window, by then the oldest.
  EXPECT_EQ(cache.get(FFT_WINDOW_HAMMING, 8), second);
  EXPECT_NE(cache.get(FFT_WINDOW_HANN, 8), first);
}

TEST(FFTWindowCache, UnknownTypeThrowsAndCachesNothing) {
  FFTWindowCache cache;
  EXPECT_THROW(cache.get(4, 8), QVAPIException);
  EXPECT_EQ(cache.size(), 0u);
}

} // namespace
} // namespace vextro
