// The help library: parsing of good and damaged files, the body markup, and
// where the library is looked for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "help/help_library.h"
#include "platform/file.h"
#include "help_fixture.h"

using plat::help::BodyToHtml;
using plat::help::Language;
using plat::help::ParseLibrary;

namespace {

// Runs the help library's functions on small inputs made in the code and compares the results with
// exact expectations. Parsing and markup tests are mostly tables of cases that go straight to
// ParseLibrary or BodyToHtml, without files. Lookup tests first create a SearchTree, which
// redirects the three search directories for its lifetime, then write files there and call
// LoadLibrary, which searches, reads and parses. The limit tests take their sizes from the
// library's own constants and so follow when a limit is changed.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<USHORT> panels;  // ids kept, in file order
  std::size_t warnings;
  const char* error;           // part of the English error, when !ok
};

const std::string kHead = "SPEKO-HELP 1\nlanguage en\n";

// A fault in the header, the encoding or the size refuses the whole library, and so does ending up
// without a panel. A fault in one panel line costs that panel and adds a warning while the rest is
// kept. The NUL case gives its length, 13, because a string built from the bare literal would end
// at the NUL: 11 bytes for the panel line, then the NUL and the newline.
std::vector<ParseCase> ParseCases() {
  // Warnings count faults, not lines, where stray text is concerned: "stray" and "more" before the
  // first panel make one warning together, and the unknown ":title" makes the second. The bad ids
  // are 0, 65536, abc, -1, 1e3, an absent one and 123456, which makes seven. A title of blanks
  // alone counts as missing.
  return {
      {"minimal", kHead + ":panel 20000 Main\nText\n", true, {20000}, 0, ""},
      {"byte order mark and CR LF", "\xEF\xBB\xBFSPEKO-HELP 1\r\nlanguage de\r\n:panel 1 A\r\nx\r\n:panel 2 B\r\n", true,
       {1, 2}, 0, ""},
      {"comments and blank lines before the language", "SPEKO-HELP 1\n% note\n\nlanguage en\n%x\n:panel 7 T\n", true,
       {7}, 0, ""},
      {"no final newline", kHead + ":panel 65535 Last", true, {65535}, 0, ""},
      {"empty file", "", false, {}, 0, "not a SPEKO help library"},
      {"other text", "<html>\n", false, {}, 0, "not a SPEKO help library"},
      {"unknown version", "SPEKO-HELP 2\nlanguage en\n:panel 1 A\n", false, {}, 0, "version \"2\""},
      {"language missing", "SPEKO-HELP 1\n:panel 1 A\n", false, {}, 0, "line 2: the line \"language de\""},
      {"header only", "SPEKO-HELP 1\n", false, {}, 0, "language"},
      {"unknown language", "SPEKO-HELP 1\nlanguage fr\n:panel 1 A\n", false, {}, 0, "unknown language \"fr\""},
      {"no panel", kHead + "% nothing\n", false, {}, 0, "holds no panel"},
      {"only bad panels", kHead + ":panel x A\n:panel 0 B\n", false, {}, 0, "holds no panel"},
      {"invalid UTF-8", kHead + ":panel 1 A\nok\nbad \xC3\x28 byte\n", false, {}, 0, "line 5: not valid UTF-8"},
      {"overlong UTF-8", kHead + ":panel 1 A \xC0\xAF\n", false, {}, 0, "line 3: not valid UTF-8"},
      {"surrogate in UTF-8", kHead + ":panel 1 A \xED\xA0\x80\n", false, {}, 0, "not valid UTF-8"},
      {"truncated UTF-8 at the end", kHead + ":panel 1 A \xE2\x82", false, {}, 0, "not valid UTF-8"},
      {"NUL byte", kHead + std::string(":panel 1 A\n\0\n", 13), false, {}, 0, "line 4: not valid UTF-8"},
      {"bad ids are skipped",
       kHead + ":panel 0 Zero\n:panel 65536 Big\n:panel abc Word\n:panel -1 Neg\n:panel 1e3 Exp\n:panel\n"
               ":panel 123456 Long\n:panel 20003 Good\n",
       true, {20003}, 7, ""},
      {"duplicate keeps the first", kHead + ":panel 5 First\na\n:panel 5 Second\nb\n:panel 6 Other\n", true, {5, 6}, 1,
       ""},
      {"missing title", kHead + ":panel 5\n:panel 6   \n:panel 7 Seven\n", true, {7}, 2, ""},
      {"text before the first panel and an unknown directive", kHead + "stray\nmore\n:panel 1 A\n:title x\n", true,
       {1}, 2, ""},
      {"too large", kHead + ":panel 1 A\n" + std::string(plat::help::kMaxLibraryBytes, 'x'), false, {}, 0,
       "too large"},
  };
}

}  // namespace

TEST(HelpLibraryParse, GoodAndDamagedLibraries) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    const auto r = ParseLibrary(c.text);
    // Has to end the test on a mismatch, since the code below reads r.library or r.error according
    // to c.ok.
    ASSERT_EQ(r.library.has_value(), c.ok) << r.error.en;
    if (!c.ok) {
      // The English text is matched by a part of it, so its wording can change around that part;
      // of the German text it is only required that there is one.
      EXPECT_NE(r.error.en.find(c.error), std::string::npos) << r.error.en;
      EXPECT_FALSE(r.error.de.empty());
      continue;
    }
    std::vector<USHORT> ids;
    for (const auto& p : r.library->panels) ids.push_back(p.id);
    EXPECT_EQ(ids, c.panels);
    // This counts the warnings listed in the result. The library lists no more than
    // kWarningsListed and counts the others apart, so a case added here has to stay within that
    // number.
    EXPECT_EQ(r.library->warnings.size(), c.warnings);
  }
}

TEST(HelpLibraryParse, PanelsKeepTitleBodyAndLanguage) {
  const auto r = ParseLibrary("SPEKO-HELP 1\nlanguage de\n:panel 5 Erste  Seite  \nzeile 1\n% weg\n\nzeile 2\n"
                              ":panel 5 Zweite\nanders\n:panel 6 Sechs\n");
  ASSERT_TRUE(r.library);
  EXPECT_EQ(r.library->language, Language::German);
  const plat::help::Panel* p = r.library->Find(5);
  ASSERT_NE(p, nullptr);
  // The two blanks after the title are dropped, the two inside it are kept.
  EXPECT_EQ(p->title, "Erste  Seite");
  // The % line vanishes, while the blank line stays as an empty string because it separates
  // paragraphs later. "anders" follows the refused second panel 5 and must go with it, not onto
  // the end of the first one.
  EXPECT_EQ(p->body, (std::vector<std::string>{"zeile 1", "", "zeile 2"}));
  EXPECT_EQ(p->line, 3);
  // The warning about the duplicate names both lines.
  ASSERT_EQ(r.library->warnings.size(), 1u);
  EXPECT_NE(r.library->warnings[0].en.find("line 8"), std::string::npos) << r.library->warnings[0].en;
  EXPECT_NE(r.library->warnings[0].en.find("line 3"), std::string::npos);
  // A panel without a body is kept and can be found; an id that is not there gives null.
  EXPECT_EQ(r.library->Find(6)->body.size(), 0u);
  EXPECT_EQ(r.library->Find(7), nullptr);
}

TEST(HelpLibraryMarkup, BodyBecomesHtml) {
  struct Case {
    std::vector<std::string> body;
    std::string html;
  };
  // Lines are joined by a blank until an empty line ends the paragraph. An indented line continues
  // a bullet, and an unindented one ends the list. A link needs a closed bracket and a number that
  // is a valid panel id: abc, 0, 70000 and the unclosed 12 all stay as typed. Special characters
  // are escaped inside link text as well.
  const Case cases[] = {
      {{"one", "two", "", "three"}, "<p>one two</p>\n<p>three</p>\n"},
      {{"* a", "* b", "  more", "after"}, "<ul>\n<li>a</li>\n<li>b more</li>\n</ul>\n<p>after</p>\n"},
      {{"## Head", "text"}, "<h3>Head</h3>\n<p>text</p>\n"},
      {{"a **bold** b"}, "<p>a <b>bold</b> b</p>\n"},
      {{"not **closed"}, "<p>not **closed</p>\n"},
      {{"see [the FFT](20001)."}, "<p>see <a href=\"panel:20001\">the FFT</a>.</p>\n"},
      {{"[x](abc) [y](0) [z](70000) [w](12"}, "<p>[x](abc) [y](0) [z](70000) [w](12</p>\n"},
      {{"<script>&\"</script>"}, "<p>&lt;script&gt;&amp;&quot;&lt;/script&gt;</p>\n"},
      {{"[<b>](5)"}, "<p><a href=\"panel:5\">&lt;b&gt;</a></p>\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(BodyToHtml(c.body), c.html);
  }
}

namespace {
std::string Library(const char* title) { return "SPEKO-HELP 1\nlanguage en\n:panel 1 " + std::string(title) + "\n"; }
// A failed load gives a string with the error in it, so a comparison with the expected title fails
// with the reason in its message.
std::string TitleOf(const plat::help::LoadResult& r) {
  return r.library && !r.library->panels.empty() ? r.library->panels[0].title : "(none: " + r.error.en + ")";
}
// Resolves links, so that two spellings of one place compare equal, as when the temporary
// directory is itself reached through a link. A path that does not exist gives an empty string.
std::string Canonical(const std::string& p) { return QFileInfo(QString::fromStdString(p)).canonicalFilePath().toStdString(); }
}  // namespace

TEST(HelpLibraryLookup, CurrentDirectoryThenDataDirectoryThenExecutable) {
  // Each library is titled after its directory, so the title tells which one was read. They are
  // removed in search order, and each load has to fall through to the next directory.
  SearchTree tree;
  WriteFile(tree.Cur() + "/SPEKO.HLP", Library("cur"));
  WriteFile(tree.Data() + "/SPEKO.HLP", Library("data"));
  WriteFile(tree.Exe() + "/SPEKO.HLP", Library("exe"));

  auto r = plat::help::LoadLibrary("SPEKO.HLP");
  EXPECT_EQ(TitleOf(r), "cur");
  EXPECT_EQ(Canonical(r.path), Canonical(tree.Cur() + "/SPEKO.HLP"));

  // The file has to go first, because a directory of the same name cannot be made beside it.
  QFile::remove(QString::fromStdString(tree.Cur() + "/SPEKO.HLP"));
  // A directory of the name is not a library: the search goes on.
  QDir(QString::fromStdString(tree.Cur())).mkdir("SPEKO.HLP");
  EXPECT_EQ(TitleOf(plat::help::LoadLibrary("SPEKO.HLP")), "data");

  QFile::remove(QString::fromStdString(tree.Data() + "/SPEKO.HLP"));
  EXPECT_EQ(TitleOf(plat::help::LoadLibrary("SPEKO.HLP")), "exe");

  QFile::remove(QString::fromStdString(tree.Exe() + "/SPEKO.HLP"));
  r = plat::help::LoadLibrary("SPEKO.HLP");
  EXPECT_FALSE(r.library);
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(r.error.en, "not found");
  // A failed search reports the directories it tried, in order. The first comes from the process's
  // current directory and may be spelled differently, hence the canonical form; the other two come
  // back just as SearchTree set them.
  ASSERT_EQ(r.searched.size(), 3u);
  EXPECT_EQ(Canonical(r.searched[0]), Canonical(tree.Cur()));
  EXPECT_EQ(r.searched[1], tree.Data());
  EXPECT_EQ(r.searched[2], tree.Exe());
}

TEST(HelpLibraryLookup, TheFirstFileFoundIsUsedEvenWhenDamaged) {
  SearchTree tree;
  // Version 9 is refused by the parser although a sound library waits in the data directory.
  // Falling through to that one would hide the damaged file, so the path must name the first file
  // and the error must be about its version.
  WriteFile(tree.Cur() + "/SPEKO.HLP", "SPEKO-HELP 9\n");
  WriteFile(tree.Data() + "/SPEKO.HLP", Library("data"));
  const auto r = plat::help::LoadLibrary("SPEKO.HLP");
  EXPECT_FALSE(r.library);
  EXPECT_EQ(Canonical(r.path), Canonical(tree.Cur() + "/SPEKO.HLP"));
  EXPECT_NE(r.error.en.find("version"), std::string::npos);
}

TEST(HelpLibraryLookup, OnlyPlainFileNames) {
  SearchTree tree;
  // A library one level up must never be reached through the name.
  WriteFile(tree.Root() + "/SPEKO.HLP", Library("escaped"));
  WriteFile(tree.Cur() + "/sub", "");
  // The names cover a step upwards, an absolute path, a subdirectory, the parent itself, the empty
  // name and two dots inside a name, which is refused too.
  for (const char* name : {"../SPEKO.HLP", "/etc/passwd", "sub/SPEKO.HLP", "..", "", "a..b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plat::help::IsPlainFileName(name));
    const auto r = plat::help::LoadLibrary(name);
    EXPECT_FALSE(r.library);
    // No directory was tried, so the refusal comes from the check of the name and not from a file
    // that happened to be absent.
    EXPECT_TRUE(r.searched.empty());
    EXPECT_NE(r.error.en.find("plain file name"), std::string::npos);
  }
  EXPECT_TRUE(plat::help::IsPlainFileName("SPEKO.HLP"));
}

TEST(HelpLibraryLookup, UnreadableFileIsReportedWithItsPath) {
  SearchTree tree;
  const std::string path = tree.Cur() + "/SPEKO.HLP";
  WriteFile(path, Library("x"));
  QFile::setPermissions(QString::fromStdString(path), QFileDevice::Permissions{});
  QFile probe(QString::fromStdString(path));
  // A process with enough rights, such as root, can open the file without any permission bits. The
  // load would then succeed, so the test is skipped instead of failing.
  if (probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "running with rights that read any file";
  const auto r = plat::help::LoadLibrary("SPEKO.HLP");
  EXPECT_FALSE(r.library);
  EXPECT_EQ(Canonical(r.path), Canonical(path));
  EXPECT_NE(r.error.en.find("cannot be read"), std::string::npos) << r.error.en;
}

TEST(HelpLibraryLookup, RealSearchDirectories) {
  // The application object has to exist before applicationDirPath is asked for.
  TestApp();
  // With both overrides cleared, SearchDirs gives the directories of a normal run.
  plat::help::SetSearchDirsForTest(std::nullopt, std::nullopt);
  const auto dirs = plat::help::SearchDirs();
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_EQ(dirs[0], QDir::currentPath().toStdString());
  EXPECT_EQ(dirs[1], SPEKO_TEST_DATADIR);
  EXPECT_EQ(dirs[2], QCoreApplication::applicationDirPath().toStdString());
}

TEST(HelpLibraryMarkup, LargeBodiesAreCutAtTheirLimits) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    plat::help::BodyLimits limits;
    std::string html;
    bool cut;
    std::size_t linesShown;
  };
  // The limits are bytes of text, then blocks. In the first case c is the third block; the blank
  // line after it still counts as shown, which makes six lines, and d is cut. A line shown in part
  // counts as shown. With 3 bytes and letters of two bytes each, one letter fits and the odd byte
  // is left unused. In the last case the 16 bytes end after "(20", so the link has no closing
  // bracket and stays text.
  const Case cases[] = {
      {"paragraphs up to the block limit", {"a", "", "b", "", "c", "", "d"}, {100, 3},
       "<p>a</p>\n<p>b</p>\n<p>c</p>\n", true, 6},
      {"bullets up to the block limit", {"* a", "* b", "* c"}, {100, 2}, "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n", true, 2},
      {"a continued bullet is one block", {"* a", "  more", "* b"}, {100, 1}, "<ul>\n<li>a more</li>\n</ul>\n", true, 2},
      {"the lines of a paragraph are one block", {"one", "two", "three"}, {100, 1}, "<p>one two three</p>\n", false, 3},
      {"a heading is a block", {"## H", "text"}, {100, 1}, "<h3>H</h3>\n", true, 1},
      {"text up to the text limit", {"abcdefgh", "more"}, {5, 100}, "<p>abcde</p>\n", true, 1},
      {"exactly at the text limit", {"abc"}, {3, 100}, "<p>abc</p>\n", false, 1},
      {"never inside a character", {"\xC3\xA4\xC3\xB6\xC3\xBC"}, {3, 100}, "<p>\xC3\xA4</p>\n", true, 1},
      {"nothing of a bullet when only its mark fits", {"a", "* bc"}, {2, 100}, "<p>a</p>\n", true, 1},
      {"markup cut short stays text", {"see [the FFT](20001)"}, {16, 100}, "<p>see [the FFT](20</p>\n", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::help::BodyCut cut;
    EXPECT_EQ(BodyToHtml(c.body, &cut, c.limits), c.html);
    EXPECT_EQ(cut.cut, c.cut);
    EXPECT_EQ(cut.linesShown, c.linesShown);
  }
}

namespace {
const std::string kBreak = "\xE2\x80\x8B";  // U+200B, an invisible break opportunity
// Counts occurrences that do not overlap, since the search resumes behind each match. The part
// must not be empty, or the position would not advance.
std::size_t Count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
  return n;
}
}  // namespace

TEST(HelpLibraryMarkup, LongRunsBecomeBreakableAndLongListsComeInPieces) {
  // A run of 130 letters gets a break after 64 and after 128; blanks end a run,
  // markup does not, and a break never falls inside a character.
  EXPECT_EQ(BodyToHtml({std::string(130, 'x')}),
            "<p>" + std::string(64, 'x') + kBreak + std::string(64, 'x') + kBreak + "xx</p>\n");
  // 120 letters in all, but the blank starts the count again and neither run reaches 64.
  EXPECT_EQ(Count(BodyToHtml({std::string(60, 'x') + " " + std::string(60, 'y')}), kBreak), 0u);
  // The count runs on through the bold mark: 40 x and 24 y make 64, so the break falls inside the
  // bold text with 16 y left.
  EXPECT_EQ(BodyToHtml({std::string(40, 'x') + "**" + std::string(40, 'y') + "**"}),
            "<p>" + std::string(40, 'x') + "<b>" + std::string(24, 'y') + kBreak + std::string(16, 'y') + "</b></p>\n");
  std::string umlauts;
  for (int i = 0; i < 65; ++i) umlauts += "\xC3\xA4";
  // The break comes after 64 characters, which are 128 bytes here, so characters are counted and
  // not bytes.
  EXPECT_EQ(BodyToHtml({umlauts}), "<p>" + umlauts.substr(0, 128) + kBreak + "\xC3\xA4</p>\n");

  // 100 bullets are one list; 250 are three lists that join without a gap.
  EXPECT_EQ(Count(BodyToHtml(std::vector<std::string>(100, "* i")), "<ul"), 1u);
  const std::string html = BodyToHtml(std::vector<std::string>(250, "* i"));
  EXPECT_EQ(Count(html, "<li>i</li>"), 250u);
  // The tag is searched without its closing bracket because the pieces of a split list carry a
  // style attribute.
  EXPECT_EQ(Count(html, "<ul"), 3u);
  EXPECT_EQ(Count(html, "</ul>"), 3u);
  // rfind from position 0 tests whether the text starts with this tag. The first piece drops its
  // lower margin, the middle one both and the last its upper one, so the outer margins of the
  // whole list remain.
  EXPECT_EQ(html.rfind("<ul style=\"margin-bottom:0px\">\n", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("<ul style=\"margin-top:0px; margin-bottom:0px\">\n"), std::string::npos);
  EXPECT_NE(html.find("</ul>\n<ul style=\"margin-top:0px\">\n<li>"), std::string::npos);
}

TEST(HelpLibraryMarkup, TitlesAreCutAfterTheirLimit) {
  const std::size_t limit = plat::help::kTitleLimit;
  EXPECT_EQ(plat::help::TitleHtml("A <b> & \"c\""), "A &lt;b&gt; &amp; &quot;c&quot;");
  std::string words;
  while (words.size() < limit) words += "ab ";
  // The loop may overshoot by up to two bytes; this brings the title to the limit exactly, which
  // is still shown whole. One letter more is replaced by an ellipsis.
  words.resize(limit);
  EXPECT_EQ(plat::help::TitleHtml(words), words);
  EXPECT_EQ(plat::help::TitleHtml(words + "z"), words + "\xE2\x80\xA6");
  // Characters are counted, not bytes.
  std::string umlauts;
  // Each round adds two characters in three bytes, so the title is within the limit in characters
  // but about half as long again in bytes.
  for (std::size_t i = 0; i < limit / 2; ++i) umlauts += "\xC3\xA4 ";
  EXPECT_EQ(plat::help::TitleHtml(umlauts), umlauts);
}

TEST(HelpLibraryParse, MessagesQuoteOnlyTheStartOfALongValue) {
  const std::string junk(100000, 'v');
  for (const std::string& text :
       {"SPEKO-HELP " + junk + "\n", "SPEKO-HELP 1\nlanguage " + junk + "\n"}) {
    const auto r = ParseLibrary(text);
    ASSERT_FALSE(r.library);
    EXPECT_LT(r.error.en.size(), 100u) << r.error.en.substr(0, 100);
    EXPECT_LT(r.error.de.size(), 100u);
    // The quote has to end in letters of the value followed by dots, which shows that it was
    // shortened and not left out.
    EXPECT_NE(r.error.en.find(std::string(20, 'v') + "...\""), std::string::npos) << r.error.en;
  }
  // Here the long value is a bad panel id, which gives a warning and not an error; panel 1 is
  // there so that the library still loads.
  const auto r = ParseLibrary(kHead + ":panel " + junk + " T\n:panel 1 A\n");
  ASSERT_TRUE(r.library);
  ASSERT_EQ(r.library->warnings.size(), 1u);
  EXPECT_LT(r.library->warnings[0].en.size(), 100u) << r.library->warnings[0].en.substr(0, 100);
}

// The limits hold to the byte. A library file of kMaxLibraryBytes is read,
// one byte more is refused, read from a file or given as bytes; a body of
// kPanelTextLimit bytes of text is shown whole, one byte more is cut there.
TEST(HelpLibraryLimits, HoldToTheByte) {
  SearchTree tree;
  const std::size_t maxBytes = plat::help::kMaxLibraryBytes;
  for (const std::size_t size : {maxBytes - 1, maxBytes, maxBytes + 1}) {
    SCOPED_TRACE(size);
    std::string text = kHead + ":panel 1 Big\n";
    while (text.size() + 1000 < size) text += std::string(999, 'x') + "\n";
    // The loop adds lines of exactly 1000 bytes while more than 1000 are wanting, so between 1 and
    // 1000 remain here and the unsigned subtraction cannot wrap.
    text += std::string(size - text.size(), 'y');
    ASSERT_EQ(text.size(), size);
    WriteFile(tree.Cur() + "/SPEKO.HLP", text);
    const auto loaded = plat::help::LoadLibrary("SPEKO.HLP");
    const auto parsed = ParseLibrary(text);
    // The same bytes go through the file and straight to the parser, because the limit has to hold
    // on both ways in.
    EXPECT_EQ(loaded.library.has_value(), size <= maxBytes) << loaded.error.en;
    EXPECT_EQ(parsed.library.has_value(), size <= maxBytes) << parsed.error.en;
    if (size > maxBytes) {
      EXPECT_NE(loaded.error.en.find("too large"), std::string::npos) << loaded.error.en;
      EXPECT_NE(parsed.error.en.find("too large"), std::string::npos) << parsed.error.en;
    }
  }

  const std::size_t limit = plat::help::kPanelTextLimit;
  // The blank that joins two lines is not charged to the limit: limit - 10 and 10 letters are
  // shown whole, though the paragraph holds one character more. A second line that begins when
  // nothing is left is not counted as shown.
  struct Case {
    const char* name;
    std::vector<std::string> body;
    bool cut;
    std::size_t linesShown, letters;  // letters a and b shown
  } cases[] = {
      {"one line of the limit", {std::string(limit, 'a')}, false, 1, limit},
      {"one line a byte over", {std::string(limit + 1, 'a')}, true, 1, limit},
      {"two lines that make the limit", {std::string(limit - 10, 'a'), std::string(10, 'b')}, false, 2, limit},
      {"two lines a byte over", {std::string(limit - 10, 'a'), std::string(11, 'b')}, true, 2, limit},
      {"the second line begins at the limit", {std::string(limit, 'a'), "b"}, true, 1, limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::help::BodyCut cut;
    const std::string html = BodyToHtml(c.body, &cut);
    EXPECT_EQ(cut.cut, c.cut);
    EXPECT_EQ(cut.linesShown, c.linesShown);
    // Neither the paragraph tags nor the break marks contain an a or a b, so the two counts add up
    // to the letters of the body that were shown.
    EXPECT_EQ(static_cast<std::size_t>(std::count(html.begin(), html.end(), 'a') + std::count(html.begin(), html.end(), 'b')),
              c.letters);
  }
}

// The library the program would read is one of the files no save writes
// over, under any of its names, from before it is first read.
TEST(HelpLibraryLookup, TheLibraryFoundIsKeptFromEverySave) {
  SearchTree tree;
  WriteFile(tree.Data() + "/SPEKO.HLP", Library("data"));
  const std::string library = tree.Data() + "/SPEKO.HLP";
  // A link in the current directory gives the library a second name that looks like a picture to
  // be saved.
  QFile::link(QString::fromStdString(library), QString::fromStdString(tree.Cur() + "/help.png"));
  // Nothing is kept yet, so the refusals below are the work of KeepLibrary, which is called here
  // before any load.
  EXPECT_EQ(KeptFile(tree.Cur() + "/help.png"), "");
  plat::help::KeepLibrary("SPEKO.HLP");
  EXPECT_EQ(Canonical(KeptFile(tree.Cur() + "/help.png")), Canonical(library));
  std::string why;
  // Both names are refused, the link and the library's own.
  EXPECT_FALSE(WriteFileAtomically(tree.Cur() + "/help.png", "x", 1, &why));
  EXPECT_FALSE(WriteFileAtomically(library, "x", 1, &why));
  // Loading it afterwards shows that the refused writes left the file as it was.
  EXPECT_EQ(TitleOf(plat::help::LoadLibrary("SPEKO.HLP")), "data");
}
