// The strict UTF-8 check the profile and help library formats share, and the
// cut of a text to a buffer that never splits a character.
#include <gtest/gtest.h>

#include <string_view>

#include "text/utf8.h"

namespace {

using namespace std::string_view_literals;
// Runs tables of byte strings through two UTF-8 functions and compares the byte counts they
// return. The first reports where invalid text starts, with npos standing for valid text since no
// index can equal it; the second gives the longest prefix that fits a limit and ends between
// characters.
constexpr std::size_t kValid = std::string_view::npos;

TEST(Utf8, FirstInvalidByte) {
  struct Case {
    const char* name;
    std::string_view text;
    // Index of the first byte of the broken sequence, not of the byte that breaks it:
    // "\xF0\x9F\x98\x28" fails at its fourth byte yet gives 0.
    std::size_t first;
  };
  // The sv suffix keeps the length of each literal, so "a\0b" arrives as three bytes and its NUL
  // is rejected at index 1.
  const Case cases[] = {
      {"empty", ""sv, kValid},
      {"ASCII", "SPEKO 1.0"sv, kValid},
      {"NUL", "a\0b"sv, 1},
      {"two bytes", "\xC3\xA4"sv, kValid},
      {"overlong two bytes", "\xC0\x80"sv, 0},
      {"overlong two bytes, C1", "x\xC1\xBF"sv, 1},
      {"three bytes, lowest", "\xE0\xA0\x80"sv, kValid},
      {"overlong three bytes", "\xE0\x9F\xBF"sv, 0},
      {"last before the surrogates", "\xED\x9F\xBF"sv, kValid},
      {"surrogate", "ab\xED\xA0\x80"sv, 2},
      {"four bytes", "\xF0\x9F\x98\x80"sv, kValid},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"sv, 0},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF"sv, kValid},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, 0},
      {"no such lead byte", "\xF5\x80\x80\x80"sv, 0},
      {"lone continuation byte", "a\x80"sv, 1},
      {"cut short at the end", "ab\xE2\x82"sv, 2},
      {"bad second byte", "\xE2\x28\xA1"sv, 0},
      {"bad third byte", "\xE2\x82\x28"sv, 0},
      {"bad fourth byte", "\xF0\x9F\x98\x28"sv, 0},
      {"valid, then invalid", "\xC3\xA4\xC3"sv, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::text::FirstInvalidUtf8(c.text), c.first);
  }
}

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
  struct Case {
    const char* name;
    std::string_view text;
    // Room in bytes, not characters. With limit 4, the two-byte character fits but the three-byte
    // one after it would need 5, so the length is 2.
    std::size_t limit;
    std::size_t length;
  };
  const Case cases[] = {
      {"fits with room", "abc"sv, 5, 3},
      {"fits exactly", "abc"sv, 3, 3},
      {"ASCII cut anywhere", "abc"sv, 2, 2},
      {"nothing fits", "abc"sv, 0, 0},
      {"two-byte character left out whole", "a\xC3\xA4"sv, 2, 1},
      {"two-byte character fits", "a\xC3\xA4"sv, 3, 3},
      {"three-byte character, one byte of room", "\xE2\x82\xAC"sv, 1, 0},
      {"three-byte character, two bytes of room", "\xE2\x82\xAC"sv, 2, 0},
      {"cut after a whole character", "a\xE2\x82\xAC" "b"sv, 4, 4},
      {"cut inside the second character", "\xC3\xA4\xE2\x82\xAC"sv, 4, 2},
      {"four-byte character, three bytes of room", "x\xF0\x9F\x98\x80"sv, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::text::Utf8Prefix(c.text, c.limit), c.length);
  }
}

}  // namespace
