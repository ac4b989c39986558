// UTF-8 text as the platform's formats and buffers take it (text/utf8.cpp):
// the strict check of the profile and help library formats and the cut of a
// text to a buffer. Plain C++: the fuzzers take it alone with those formats.
#pragma once
#include <cstddef>
#include <string_view>

namespace plat::text {

// Index of the first byte that is not part of valid UTF-8 text, or npos.
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF, and a
// NUL byte counts as invalid.
std::size_t FirstInvalidUtf8(std::string_view s);

// The length of the longest prefix of `text` of at most `limit` bytes that
// does not end inside a character: a character whose continuation bytes do
// not fit is left out whole.
std::size_t Utf8Prefix(std::string_view text, std::size_t limit);

}  // namespace plat::text
