// Reading and writing the profile's text form.
#include "prf/profile_format.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "text/utf8.h"

namespace plat::prf {
namespace {

// Takes an unsigned char because bytes of a multi-byte UTF-8 character are 0x80 and up. As a
// signed char they would be negative and count as below 0x20, so every non-ASCII name would be
// refused.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Refusing control characters keeps a newline or carriage return out of a name, which would
// otherwise split its line or be trimmed from it on reading.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxLineBytes) return false;
  for (char ch : name)
    if (IsControl(static_cast<unsigned char>(ch))) return false;
  return text::FirstInvalidUtf8(name) == std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// On false, *out may hold the bytes decoded before the bad digit. "4f" gives 4 << 4 | 15, the
// single byte 0x4F.
bool DecodeHex(std::string_view hex, std::vector<unsigned char>* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int h = HexDigit(hex[i]), l = HexDigit(hex[i + 1]);
    if (h < 0 || l < 0) return false;
    out->push_back(static_cast<unsigned char>(h << 4 | l));
  }
  return true;
}

// The pointer goes into the vector, so adding or erasing a section can leave it dangling.
Section* FindSection(std::vector<Section>& sections, std::string_view name) {
  for (Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

bool ValidSectionName(std::string_view name) { return ValidName(name) && name.find(']') == std::string_view::npos; }

// ValidName comes first because front() needs a non-empty key. The other tests bar what
// ClassifyLine would take for a header, a comment or an earlier end of the key.
bool ValidKey(std::string_view key) {
  return ValidName(key) && key.front() != '[' && key.front() != kCommentMark && key.find('=') == std::string_view::npos;
}

// The name and hex returned are views into the caller's line, so they must be used or copied
// before that text goes away.
Line ClassifyLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return {};
  if (line.size() > kMaxLineBytes) return {Line::Damaged, {}, {}};
  if (line.front() == kCommentMark) return {Line::Comment, {}, {}};
  if (line.front() == '[') {
    // The size test keeps a lone "[" from making size() - 2 wrap around. "[ab]" gives "ab", while
    // "[]" gives an empty name and so a broken header.
    const std::string_view name = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : std::string_view();
    // Keys after a broken header belong to no known section.
    if (!ValidSectionName(name)) return {Line::BrokenHeader, {}, {}};
    return {Line::Header, name, {}};
  }
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {Line::Damaged, {}, {}};
  const std::string_view key = line.substr(0, eq), hex = line.substr(eq + 1);
  if (!ValidKey(key) || hex.size() % 2 != 0) return {Line::Damaged, {}, {}};
  // Checking the digits here lets SearchTail recognise a sound value without decoding it, and lets
  // ParseProfile ignore the result of DecodeHex.
  for (char c : hex)
    if (HexDigit(c) < 0) return {Line::Damaged, {}, {}};
  return {Line::Value, key, hex};
}

const Entry* Image::Find(std::string_view app, std::string_view key) const {
  for (const Section& s : sections) {
    if (s.name != app) continue;
    for (const Entry& e : s.entries)
      if (e.key == key) return &e;
  }
  return nullptr;
}

// Returns whether the image changed. A new section goes to the end of the list, and
// PrfWriteProfileData relies on that when it rotates the last section to the front.
bool Image::Set(std::string_view app, std::string_view key, const unsigned char* data, std::size_t size) {
  Section* s = FindSection(sections, app);
  if (s == nullptr) {
    sections.push_back(Section{std::string(app), {}});
    s = &sections.back();
  }
  for (Entry& e : s->entries) {
    if (e.key != key) continue;
    if (e.value.size() == size && (size == 0 || std::memcmp(e.value.data(), data, size) == 0)) return false;
    e.value.assign(data, data + size);
    return true;
  }
  s->entries.push_back(Entry{std::string(key), std::vector<unsigned char>(data, data + size)});
  return true;
}

// Removing the last key leaves an empty section in the list. FormatProfile skips it, and a later
// Set fills it again in its old place.
bool Image::Remove(std::string_view app, std::string_view key) {
  Section* s = FindSection(sections, app);
  if (s == nullptr) return false;
  auto it = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& e) { return e.key == key; });
  if (it == s->entries.end()) return false;
  s->entries.erase(it);
  return true;
}

bool Image::RemoveSection(std::string_view app) {
  auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == app; });
  if (it == sections.end()) return false;
  // Read before the erase, which destroys the section. An empty section has no text in the file,
  // so dropping one does not count as a change.
  const bool hadKeys = !it->entries.empty();
  sections.erase(it);
  return hadKeys;
}

Image ParseProfile(std::string_view text, ParseReport* report) {
  ParseReport local;
  ParseReport& r = report ? *report : local;
  r = ParseReport{};
  if (text.size() > kMaxFileBytes) {
    // Only whole lines within the limit count; the one cut at the limit is
    // not read.
    r.truncated = true;
    text = text.substr(0, kMaxFileBytes);
    const std::size_t lastNewline = text.rfind('\n');
    text = lastNewline == std::string_view::npos ? std::string_view() : text.substr(0, lastNewline + 1);
    // Taken before the byte order mark is dropped, so it stays an offset from the start of the
    // file. With a limit of 10, "[a]\nk=00\nx=11\n" is cut after "k=00\n" and unread is 9.
    r.unread = text.size();
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  Image image;
  Section* current = nullptr;
  std::vector<unsigned char> value;
  // Indexes of the names read so far, so that a file of many sections or
  // keys costs no more than its length: sections by name, and the keys of
  // each section (the names point into the text).
  std::unordered_map<std::string_view, std::size_t> sectionAt;
  // Runs parallel to image.sections, so both must grow together for currentAt to index either.
  std::vector<std::unordered_set<std::string_view>> keysOf;
  std::size_t currentAt = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const Line line = ClassifyLine(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    switch (line.kind) {
      case Line::Blank:
      case Line::Comment: continue;
      case Line::Damaged: ++r.damagedLines; continue;
      case Line::BrokenHeader:
        current = nullptr;
        ++r.damagedLines;
        continue;
      case Line::Header: {
        // emplace leaves an existing entry alone, so a repeated header goes back to the first
        // section of that name and its keys are merged there.
        const auto [it, isNew] = sectionAt.emplace(line.name, image.sections.size());
        if (isNew) {
          image.sections.push_back(Section{std::string(line.name), {}});
          keysOf.emplace_back();
        }
        currentAt = it->second;
        // Set again after each header because push_back may have moved the sections.
        current = &image.sections[currentAt];
        continue;
      }
      case Line::Value:
        if (current == nullptr || !keysOf[currentAt].insert(line.name).second) {
          ++r.damagedLines;  // no section to name, or a second copy: the first one stands
          continue;
        }
        DecodeHex(line.hex, &value);
        current->entries.push_back(Entry{std::string(line.name), value});
        continue;
    }
  }
  // Must come before the erase below, which can move or destroy the section current points to. The
  // name is kept even if that section has no sound keys, since the unread lines still belong to
  // it.
  if (r.truncated && current != nullptr) r.sectionAtCut = current->name;
  // A section whose every line was damaged is not part of the image.
  image.sections.erase(std::remove_if(image.sections.begin(), image.sections.end(),
                                      [](const Section& s) { return s.entries.empty(); }),
                       image.sections.end());
  return image;
}

// Key, equals sign, two hex digits per byte and newline: key "ab" with 3 bytes takes 2 + 1 + 6 + 1
// = 10.
std::size_t LineSize(std::string_view key, std::size_t valueBytes) { return key.size() + 1 + 2 * valueBytes + 1; }

namespace {

// The length of FormatProfile(image) up to the end of the line of `stop`, or
// all of it when stop is null.
std::size_t SizeUpTo(const Image& image, const Entry* stop) {
  std::size_t size = 0;
  bool first = true;
  for (const Section& s : image.sections) {
    if (s.entries.empty()) continue;
    // The 3 is for the brackets and newline, the 1 for the blank line before every section but the
    // first. This must match FormatProfile byte for byte, or the limit checks on writing go wrong.
    size += (first ? 0 : 1) + s.name.size() + 3;
    first = false;
    for (const Entry& e : s.entries) {
      size += LineSize(e.key, e.value.size());
      // Compares addresses, not keys, so stop must point into this same image and not a copy.
      if (&e == stop) return size;
    }
  }
  return size;
}

}  // namespace

std::size_t FormattedSize(const Image& image) { return SizeUpTo(image, nullptr); }

// Gives 0 when the key is absent.
std::size_t LineEnd(const Image& image, std::string_view app, std::string_view key) {
  const Entry* e = image.Find(app, key);
  return e == nullptr ? 0 : SizeUpTo(image, e);
}

std::string FormatProfile(const Image& image) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(FormattedSize(image));
  bool first = true;
  for (const Section& s : image.sections) {
    if (s.entries.empty()) continue;
    if (!first) out += '\n';
    first = false;
    out += '[';
    out += s.name;
    out += "]\n";
    for (const Entry& e : s.entries) {
      out += e.key;
      out += '=';
      for (unsigned char b : e.value) {
        // High digit first, as DecodeHex expects: 0x4F becomes "4f".
        out += hex[b >> 4];
        out += hex[b & 0xF];
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace plat::prf
