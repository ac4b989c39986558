// The profile file's text form and its in-memory image. docs/profile-format.md
// describes the format; this header exists so that the reader can be tested
// and fuzzed on its own, without files.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat::prf {

// A file is read only up to this size; a line longer than kMaxLineBytes is
// damaged. What is written is kept within both, so everything written can be
// read back.
constexpr std::size_t kMaxFileBytes = 1u << 20;
constexpr std::size_t kMaxLineBytes = 64u * 1024;

struct Entry {
  std::string key;
  std::vector<unsigned char> value;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;  // in the order the keys were first written
};

struct Image {
  std::vector<Section> sections;  // in the order they were first written

  const Entry* Find(std::string_view app, std::string_view key) const;
  // Stores a value; returns true when the image changed (a new key or other
  // bytes), false when the same bytes were stored already.
  bool Set(std::string_view app, std::string_view key, const unsigned char* data, std::size_t size);
  // Remove a key, or a whole section; true when something was removed.
  bool Remove(std::string_view app, std::string_view key);
  bool RemoveSection(std::string_view app);
};

// What the reader passed over.
struct ParseReport {
  std::size_t damagedLines = 0;  // lines skipped as unsound, duplicates included
  bool truncated = false;        // the text was longer than kMaxFileBytes
  // With truncated: the text from `unread` on was not read (it starts a
  // line), and `sectionAtCut` names the section its first keys belong to, or
  // is empty when they belong to none (no header yet, or a broken one).
  std::size_t unread = 0;
  std::string sectionAtCut;
};

// A line that ends the section in force without starting another, so that
// the keys after it belong to no section, as after a broken header.
constexpr std::string_view kNoSectionLine = "[]\n";

// Section and key names that the format can hold: non-empty valid UTF-8
// without control characters; a section name without ']', a key without '='
// and not starting with '[' or with the comment mark.
bool ValidSectionName(std::string_view name);
bool ValidKey(std::string_view key);

// A line that starts with this byte is a comment: read as nothing. The save
// of a file larger than the part that is read puts it before the lines
// beyond that part whose keys the part read holds, so that no copy of a key
// stands where it is never read.
constexpr char kCommentMark = '#';

// What one line (without its line end) is, judged alone.
struct Line {
  enum Kind { Blank, Comment, Header, BrokenHeader, Value, Damaged } kind = Blank;
  std::string_view name;  // Header: the section; Value: the key
  std::string_view hex;   // Value: the digits, checked
};
Line ClassifyLine(std::string_view line);

// Reads the text as far as it is sound. Every line stands alone: a damaged
// line is skipped and the lines after it are still read. Never produces a
// section, key or value that is not spelled out in the text.
Image ParseProfile(std::string_view text, ParseReport* report = nullptr);

// The text of an image; sections without keys are left out.
std::string FormatProfile(const Image& image);

// The length of FormatProfile(image) and the length of one key's line with
// its newline, for keeping a write within the limits above.
std::size_t FormattedSize(const Image& image);
std::size_t LineSize(std::string_view key, std::size_t valueBytes);
// Where the line of a key ends in FormatProfile(image), its newline counted;
// 0 when the image does not hold the key.
std::size_t LineEnd(const Image& image, std::string_view app, std::string_view key);

}  // namespace plat::prf
