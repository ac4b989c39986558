// The shipped help: both language files are sound, hold every panel that the
// help table refers to, and link only to panels they hold; the build puts the
// file of its language beside the program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "help/help_library.h"
#include "platform/resource.h"
#include "resources/ids.h"
#include "resources/module.h"

namespace {

// Pins the help table of the registered resources and checks the shipped library sources against
// it. One test compares the table and its subtables with literal rows; another gathers the panels
// the table names and looks each of them up in both parsed sources; the last compares the built
// file byte for byte with a source. Each user of the table registers the resources itself, so a
// test does not depend on another having run first.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, not an error, so callers check the text
  // for emptiness before they rely on it.
  s << in.rdbuf();
  return s.str();
}

// The set folds repeats, such as the seven averaging commands that share IDP_AVERAGE. A missing
// table gives an empty set, which the caller's comparison with a literal set catches. A missing
// subtable is passed over here; the test of the rows is the one that fails for it.
std::set<USHORT> PanelsOfTheHelpTable() {
  SpekoRegisterResources();
  std::set<USHORT> ids;
  const HelpTable* table = ResFindHelpTable(IDH_TABLE);
  if (table == nullptr) return ids;
  for (const HelpTableEntry& e : table->entries) {
    ids.insert(e.extPanel);
    if (const HelpSubtable* sub = ResFindHelpSubtable(e.subtable)) {
      for (const HelpSubtableEntry& s : sub->entries) ids.insert(s.panel);
    }
  }
  return ids;
}

}  // namespace

TEST(HelpContent, HelpTableIsAsTheProgramNeedsIt) {
  SpekoRegisterResources();
  const HelpTable* table = ResFindHelpTable(IDH_TABLE);
  ASSERT_NE(table, nullptr);
  struct Row {
    USHORT window, subtable, ext;
    std::vector<std::pair<USHORT, USHORT>> entries;
  };
  const Row rows[] = {
      {ID_MAINWINDOW,
       IDH_MAINWINDOW,
       IDP_MAINWINDOW,
       {{IDM_FFT, IDP_FFT},
        {IDM_SAMPLERATE, IDP_SAMPLERATE},
        {IDM_DISPLAY, IDP_DISPLAY},
        {IDM_INPUT, IDP_INPUT},
        {IDM_LEVEL, IDP_LEVEL},
        {IDM_EXIT, IDP_EXIT},
        {IDM_HELP, IDP_HELP_MENU},
        {IDM_VIEW, IDP_MAINWINDOW},
        {IDM_SPECTROGRAM, IDP_SPECTROGRAM},
        {IDM_PEAK_HOLD, IDP_PEAK_HOLD},
        {IDM_PEAK_RESET, IDP_PEAK_HOLD},
        {IDM_PEAK_READOUT, IDP_PEAK_READOUT},
        {IDM_AVERAGE_OFF, IDP_AVERAGE},
        {IDM_AVERAGE_OFF + 1, IDP_AVERAGE},
        {IDM_AVERAGE_OFF + 2, IDP_AVERAGE},
        {IDM_AVERAGE_OFF + 3, IDP_AVERAGE},
        {IDM_AVERAGE_OFF + 4, IDP_AVERAGE},
        {IDM_AVERAGE_OFF + 5, IDP_AVERAGE},
        {IDM_AVERAGE_OFF + 6, IDP_AVERAGE},
        {IDM_LOG_FREQUENCY, IDP_DISPLAY},
        {IDM_WHOLE_RANGE, IDP_DISPLAY}}},
      {IDD_FFT, IDH_FFT, IDP_FFT, {{IDB_LENGTH_BASE + 64, IDP_FFT}}},
      {IDD_SAMPLERATE, IDH_SAMPLERATE, IDP_SAMPLERATE, {{IDC_RATE_SPIN, IDP_SAMPLERATE}}},
      {IDD_DISPLAY, IDH_DISPLAY, IDP_DISPLAY, {{IDC_HOLDOFF, IDP_DISPLAY}}},
      {IDD_INPUT, IDH_INPUT, IDP_INPUT, {{IDC_SOURCE_SQUARE, IDP_INPUT}}},
      {IDD_LEVEL, IDH_LEVEL, IDP_LEVEL, {{IDC_LEVEL_METER, IDP_LEVEL}}},
      {IDMB_EXIT, IDH_EXIT, IDP_EXIT, {{IDMB_EXIT, IDP_EXIT}}},
      {IDD_PRODUCTINFO, IDH_PRODUCTINFO, IDP_PRODUCTINFO, {{IDH_PRODUCTINFO_NO_CONTROL, IDP_PRODUCTINFO}}},
      {ID_SPECTROGRAM,
       IDH_SPECTROGRAM,
       IDP_SPECTROGRAM,
       {{IDM_SPECTROGRAM, IDP_SPECTROGRAM},
        {IDM_PEAK_HOLD, IDP_PEAK_HOLD},
        {IDM_PEAK_RESET, IDP_PEAK_HOLD},
        {IDM_PEAK_READOUT, IDP_PEAK_READOUT}}},
  };
  // Has to stop the test on a mismatch: the loop indexes table->entries by row number and would
  // run past the end of a shorter table.
  ASSERT_EQ(table->entries.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].window);
    EXPECT_EQ(table->entries[i].windowId, rows[i].window);
    EXPECT_EQ(table->entries[i].subtable, rows[i].subtable);
    EXPECT_EQ(table->entries[i].extPanel, rows[i].ext);
    const HelpSubtable* sub = ResFindHelpSubtable(rows[i].subtable);
    ASSERT_NE(sub, nullptr);
    // Copied into pairs so that one comparison covers count, order and values. Unlike a set, the
    // vector keeps repeats such as IDP_PEAK_HOLD under two commands.
    std::vector<std::pair<USHORT, USHORT>> got;
    for (const HelpSubtableEntry& e : sub->entries) got.emplace_back(e.id, e.panel);
    EXPECT_EQ(got, rows[i].entries);
  }
}

TEST(HelpContent, BothLanguagesHoldEveryPanelAndEveryLinkResolves) {
  const std::set<USHORT> needed = PanelsOfTheHelpTable();
  // Spelled out so that an empty or shrunken set cannot let the lookups below pass for want of
  // ids. A panel newly named by the table has to be added here too.
  ASSERT_EQ(needed, (std::set<USHORT>{IDP_MAINWINDOW, IDP_FFT, IDP_SAMPLERATE, IDP_DISPLAY, IDP_INPUT, IDP_LEVEL,
                                      IDP_EXIT, IDP_HELP_MENU, IDP_PRODUCTINFO, IDP_SPECTROGRAM, IDP_PEAK_HOLD,
                                      IDP_AVERAGE, IDP_PEAK_READOUT}));
  std::set<USHORT> idsOf[2];
  const struct {
    const char* file;
    plat::help::Language language;
  } files[] = {{"SPEKO.de.hlp", plat::help::Language::German}, {"SPEKO.en.hlp", plat::help::Language::English}};
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(files[f].file);
    const std::string text = ReadAll(std::string(SPEKO_HELP_SOURCE_DIR) + "/" + files[f].file);
    ASSERT_FALSE(text.empty());
    const auto r = plat::help::ParseLibrary(text);
    ASSERT_TRUE(r.library) << r.error.en;
    EXPECT_EQ(r.library->language, files[f].language);
    // ParseLibrary still returns a library when it has skipped something and only warned, so each
    // warning counts as a failure here.
    for (const auto& w : r.library->warnings) ADD_FAILURE() << w.en;
    for (const auto& p : r.library->panels) idsOf[f].insert(p.id);
    for (USHORT id : needed) EXPECT_NE(r.library->Find(id), nullptr) << "panel " << id;
    // Every link of every panel leads to a panel of the same file.
    const std::regex link(R"re(href="panel:(\d+)")re");
    for (const auto& p : r.library->panels) {
      const std::string html = plat::help::BodyToHtml(p.body);
      EXPECT_GT(html.size(), 200u) << "panel " << p.id << " says almost nothing";
      // The links are read from the converted HTML, so this loop sees those that BodyToHtml
      // accepted. One with a bad target, say 70000, stays as typed and is caught by the search for
      // "](" below.
      for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
        const unsigned target = static_cast<unsigned>(std::stoul((*it)[1].str()));
        EXPECT_NE(r.library->Find(static_cast<USHORT>(target)), nullptr) << "panel " << p.id << " links to " << target;
      }
      // No markup left unconverted.
      EXPECT_EQ(html.find("**"), std::string::npos) << "panel " << p.id;
      EXPECT_EQ(html.find("]("), std::string::npos) << "panel " << p.id;
    }
  }
  // Catches a panel that one language has and the other lacks even when the help table does not
  // name it, which the lookup of the needed ids cannot see.
  EXPECT_EQ(idsOf[0], idsOf[1]);
}

TEST(HelpContent, TheBuildPutsItsLanguageBesideTheProgram) {
  // The value 1 picks English, any other value German.
  const char* file = SPEKO_CONFIGURED_LANGUAGE == 1 ? "SPEKO.en.hlp" : "SPEKO.de.hlp";
  const std::string built = ReadAll(SPEKO_BUILT_HELP);
  ASSERT_FALSE(built.empty()) << SPEKO_BUILT_HELP;
  // The source needs no check of its own: built is known to hold text, so an unreadable source
  // fails this comparison.
  EXPECT_EQ(built, ReadAll(std::string(SPEKO_HELP_SOURCE_DIR) + "/" + file));
}
