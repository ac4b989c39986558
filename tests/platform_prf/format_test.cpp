// The profile text reader on damaged and hostile input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prf/profile_format.h"

using namespace plat::prf;
using namespace std::string_literals;

namespace {

// "app/key=hex" for every entry, in image order.
std::vector<std::string> Flatten(const Image& image) {
  static const char hex[] = "0123456789abcdef";
  std::vector<std::string> out;
  // A section without entries adds nothing to the result, so a header followed only by damaged
  // lines looks the same as no section at all.
  for (const Section& s : image.sections)
    for (const Entry& e : s.entries) {
      std::string v;
      // The high nibble goes first and the digits are always lower case, which is why a value read
      // from "00AB" is expected as "00ab".
      for (unsigned char b : e.value) v += {hex[b >> 4], hex[b & 0xF]};
      out.push_back(s.name + "/" + e.key + "=" + v);
    }
  return out;
}

}  // namespace

TEST(ProfileReader, ReadsDamagedFilesAsFarAsTheyAreSound) {
  struct Case {
    const char* what;
    // A std::string, not a char pointer, because some cases hold NUL bytes; those literals carry
    // the s suffix to keep their full length. Literals are split after an escape such as \x1b so
    // that the digits that follow are not taken into it.
    std::string text;
    std::vector<std::string> expected;
    // Counts lines, not causes: a bad header is one, and every key line left without a section is
    // another, so four bad headers with a key each give 8. Repeated keys count as well, and so
    // does a line of spaces, while empty lines and comments do not.
    std::size_t damaged;
  } cases[] = {
      {"empty", "", {}, 0},
      {"sound", "[SPEKO]\nN=00020000\nLog=01000000\n", {"SPEKO/N=00020000", "SPEKO/Log=01000000"}, 0},
      {"no final newline, CRLF, blank lines", "\r\n[SPEKO]\r\n\r\nN=0002\r\nFa=44ac", {"SPEKO/N=0002", "SPEKO/Fa=44ac"}, 0},
      {"upper-case digits and a byte-order mark", "\xEF\xBB\xBF[SPEKO]\nN=00AB\n", {"SPEKO/N=00ab"}, 0},
      {"an empty value", "[SPEKO]\nE=\n", {"SPEKO/E="}, 0},
      {"keys outside a section", "N=00020000\n[SPEKO]\nFa=01\n", {"SPEKO/Fa=01"}, 1},
      {"no section at all", "N=00020000\nFa=44ac0000\n", {}, 2},
      {"bad hex", "[SPEKO]\nN=0002zz00\nFa=01\nLog=0x01\nX=0 1\n", {"SPEKO/Fa=01"}, 3},
      {"odd number of digits", "[SPEKO]\nN=0002000\nFa=01\n", {"SPEKO/Fa=01"}, 1},
      {"lines without '='", "[SPEKO]\ngarbage\n   \nFa=01\n", {"SPEKO/Fa=01"}, 2},
      {"duplicate keys keep the first", "[SPEKO]\nN=01\nFa=02\nN=03\n", {"SPEKO/N=01", "SPEKO/Fa=02"}, 1},
      {"empty key", "[SPEKO]\n=01\nN=02\n", {"SPEKO/N=02"}, 1},
      {"NUL bytes", "[SPEKO]\nN=00\0""00\nF\0a=01\nLog=02\n"s, {"SPEKO/Log=02"}, 2},
      {"NUL in a header", "[SP\0EKO]\nN=01\n"s, {}, 2},
      {"control characters", "[SPEKO]\nN\t=01\nFa=\x1b""01\nLog=02\n", {"SPEKO/Log=02"}, 2},
      {"invalid UTF-8 in a key", "[SPEKO]\n\xff=01\n\xc0\xaf=02\nN=03\n", {"SPEKO/N=03"}, 2},
      {"UTF-8 key", "[SPEKO]\nGr\xC3\xB6\xC3\x9F" "e=01\n", {"SPEKO/Gr\xC3\xB6\xC3\x9F" "e=01"}, 0},
      {"broken header: its keys belong nowhere", "[SPEKO]\nA=01\n[BROKEN\nB=02\n[SPEKO]\nC=03\n", {"SPEKO/A=01", "SPEKO/C=03"}, 2},
      {"headers that are not", "[]\nA=01\n[A]]\nB=02\n[A]x\nC=03\n[x=01\nD=04\n", {}, 8},
      {"a repeated section continues the first", "[A]\nK=01\n[B]\nK=02\n[A]\nL=03\nK=04\n", {"A/K=01", "A/L=03", "B/K=02"}, 1},
      {"only damaged lines under a header", "[SPEKO]\nN=zz\n", {}, 1},
      {"comments are nothing", "#[X]\n[SPEKO]\n#N=01\n# text\r\n#\nN=02\n", {"SPEKO/N=02"}, 0},
  };
  for (const Case& c : cases) {
    ParseReport report;
    const Image image = ParseProfile(c.text, &report);
    EXPECT_EQ(Flatten(image), c.expected) << c.what;
    EXPECT_EQ(report.damagedLines, c.damaged) << c.what;
    EXPECT_FALSE(report.truncated) << c.what;
  }
}

TEST(ProfileReader, AnOverlongLineIsSkippedAndTheNextOneRead) {
  // The value consists of valid hex digits, so it is the length of the line that is tested here
  // and not its content.
  const std::string longValue(kMaxLineBytes, 'a');  // with "N=" two bytes too many
  const std::string text = "[SPEKO]\nN=" + longValue + "\nFa=01\n";
  ParseReport report;
  EXPECT_EQ(Flatten(ParseProfile(text, &report)), std::vector<std::string>{"SPEKO/Fa=01"});
  // The overlong line counts once, however much of it is skipped; its tail must not be taken for a
  // further line.
  EXPECT_EQ(report.damagedLines, 1u);
  // The longest line that is allowed is read.
  const std::string fits(kMaxLineBytes - 2, '0');
  const Image image = ParseProfile("[SPEKO]\nN=" + fits + "\n");
  // An assertion that ends the test, since the next line dereferences the pointer.
  ASSERT_NE(image.Find("SPEKO", "N"), nullptr);
  EXPECT_EQ(image.Find("SPEKO", "N")->value.size(), fits.size() / 2);
}

TEST(ProfileReader, AHugeFileIsReadOnlyUpToTheLimitAndNeverHalfALine) {
  // Filler lines up to just before the limit, then a value that straddles it
  // and one beyond it: neither may appear, not even cut short.
  // The cut leaves "Cut=" and ten digits, which alone would look sound.
  std::string text = "[SPEKO]\nFirst=01\n";
  // A repeated header is valid and holds no entries, so the filler adds neither damage nor output.
  const std::string filler = "[OTHER]\n";
  while (text.size() + filler.size() < kMaxFileBytes - 100) text += filler;
  // Returns to SPEKO after the filler, so that this is the section in force at the cut.
  text += "[SPEKO]\n";
  // The loop stops at least 100 bytes short of the limit, which leaves room for the 8-byte header
  // above; this resize therefore only lengthens the text.
  text.resize(kMaxFileBytes - 14, '\n');  // blank lines up to the spot
  // The limit falls 14 bytes into this line, after "Cut=" and 0123456789. Those ten digits would
  // pass as a five-byte value if the reader did not drop the incomplete line.
  text += "Cut=0123456789abcdef0123456789\nAfter=02\n";
  ASSERT_GT(text.size(), kMaxFileBytes);
  ParseReport report;
  const Image image = ParseProfile(text, &report);
  EXPECT_TRUE(report.truncated);
  EXPECT_EQ(Flatten(image), std::vector<std::string>{"SPEKO/First=01"});
  // What was not read starts with the cut line, in the section then in force.
  EXPECT_EQ(report.unread, kMaxFileBytes - 14);
  EXPECT_EQ(report.sectionAtCut, "SPEKO");
  // rfind picks the last header, the one in force at the cut. The replacement is also 8 bytes
  // long, so the cut stays where it was.
  text.replace(text.rfind("[SPEKO]\n"), 8, "[BROKEN\n");
  // The report still holds "SPEKO" from the first call, so the parser has to overwrite it.
  ParseProfile(text, &report);
  EXPECT_EQ(report.sectionAtCut, "") << "after a broken header the keys belong to no section";
}

TEST(ProfileWriter, FormatsSectionsAndKeysInTheirOrderAndReadsBack) {
  Image image;
  // z contains the bytes of a line feed and a carriage return, which must come out as hex digits
  // and not break the line.
  const unsigned char n[4] = {0x00, 0x02, 0x00, 0x00}, z[4] = {0xff, 0xfe, 0x0a, 0x0d};
  EXPECT_TRUE(image.Set("SPEKO", "N", n, 4));
  EXPECT_TRUE(image.Set("SPEKO", "Fa", z, 4));
  EXPECT_TRUE(image.Set("Other", "K", z, 1));
  // A null pointer with length 0 stores an empty value here, and the key still counts as a change.
  // It joins the existing SPEKO section although Other was added in between.
  EXPECT_TRUE(image.Set("SPEKO", "Empty", nullptr, 0));
  EXPECT_FALSE(image.Set("SPEKO", "N", n, 4));  // same bytes: no change
  EXPECT_TRUE(image.Set("SPEKO", "N", z, 4));   // keeps its place
  const std::string text = FormatProfile(image);
  EXPECT_EQ(text, "[SPEKO]\nN=fffe0a0d\nFa=fffe0a0d\nEmpty=\n\n[Other]\nK=ff\n");
  // The computed size must equal the real output to the byte, including the blank line between
  // sections.
  EXPECT_EQ(FormattedSize(image), text.size());
  ParseReport report;
  EXPECT_EQ(Flatten(ParseProfile(text, &report)), Flatten(image));
  EXPECT_EQ(report.damagedLines, 0u);
}

TEST(ProfileWriter, NamesTheFormatCannotHoldAreRefused) {
  // These names must suit both checks. "x[y" shows that a bracket matters to a key only at its
  // start, where the line would read as a header.
  for (const char* ok : {"SPEKO", "N", "Fenster_Funktion", "a b", "x[y"}) {
    EXPECT_TRUE(ValidKey(ok)) << ok;
    EXPECT_TRUE(ValidSectionName(ok)) << ok;
  }
  for (const char* bad : {"", "a=b", "[a", "#a", "a\nb", "a\rb", "\xff"}) EXPECT_FALSE(ValidKey(bad)) << bad;
  // A section name may not contain ']', which ends the header. The last entry is an overlong UTF-8
  // encoding and so is invalid.
  for (const char* bad : {"", "a]b", "a\nb", "\xc0\x80"}) EXPECT_FALSE(ValidSectionName(bad)) << bad;
}
