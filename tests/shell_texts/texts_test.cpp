// The interface texts of both languages and the menu resource: what the
// program relies on when it shows them, whatever their wording.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/texts.h"
#include "resources/ids.h"
#include "resources/module.h"

namespace {

constexpr const char* kColumn[] = {"German", "English"};

const char* Cell(TextRow row, unsigned column) { return TextTable[static_cast<unsigned>(row)][column]; }

// Strict UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsUtf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    unsigned length, cp;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (unsigned i = 0; i < length; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      cp = cp << 6 | (*p & 0x3F);
    }
    if ((length == 2 && cp < 0x800) || (length == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
  }
  return true;
}

// The printf conversions of a text, in order ("%%" is none).
std::string Conversions(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && !std::isalpha(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    out += *p;
  }
  return out;
}

TEST(TextTable, EveryRowIsNonEmptyUtf8InBothLanguages) {
  for (unsigned row = 0; row < kTextRows; ++row) {
    for (unsigned column : {0u, 1u}) {
      SCOPED_TRACE(std::to_string(row) + " " + kColumn[column]);
      const char* text = TextTable[row][column];
      ASSERT_NE(text, nullptr);
      EXPECT_GT(std::strlen(text), 0u);
      EXPECT_TRUE(IsUtf8(text)) << text;
    }
  }
}

// Rows that the program formats get their arguments from one call for both
// languages: the conversions must be the same in both columns, and what the
// call passes. Every other row is shown as it is and has none.
TEST(TextTable, FormatRowsTakeTheSameArgumentsInBothLanguages) {
  const std::map<TextRow, std::string> formatted = {
      {TextRow::MainTitle, "d"},        {TextRow::SaveFailed, "ss"},    {TextRow::ReadoutRange, "uuss"},
      {TextRow::ReadoutSingle, "us"},   {TextRow::ReadoutTallest, "usss"}, {TextRow::ReadoutLevel, "ss"},
      {TextRow::NothingToSave, "s"},    {TextRow::ReplaceQuestion, "s"},
      {TextRow::MenuAverageOf, "u"},   {TextRow::ReadoutPeak, "ss"}, {TextRow::SpectrogramTitle, "d"},
      {TextRow::SaveOverKept, "ss"},
      {TextRow::ZoomTip, "ss"},
      {TextRow::SpectrogramCellTip, "sss"}, {TextRow::PeakReadout, "ss"}, {TextRow::AverageSuffix, "u"},
      {TextRow::ReadoutHeld, "s"},
      {TextRow::InputMonitorOf, "s"}, {TextRow::InputAbsent, "s"}, {TextRow::InputMissingAtStart, "s"},
  };
  for (unsigned row = 0; row < kTextRows; ++row) {
    const auto it = formatted.find(static_cast<TextRow>(row));
    const std::string expected = it == formatted.end() ? "" : it->second;
    for (unsigned column : {0u, 1u}) {
      SCOPED_TRACE(std::to_string(row) + " " + kColumn[column]);
      EXPECT_EQ(Conversions(TextTable[row][column]), expected) << TextTable[row][column];
    }
  }
}

TEST(TextTable, TextTakesTheColumnOfTheBuildsLanguage) {
  ASSERT_EQ(SettingsRecord::Language, static_cast<uint32_t>(SPEKO_CONFIGURED_LANGUAGE));
  for (unsigned row = 0; row < kTextRows; ++row)
    EXPECT_EQ(Text(static_cast<TextRow>(row)), TextTable[row][SPEKO_CONFIGURED_LANGUAGE]);
}

TEST(TextTable, ProductLinesExistInBothLanguagesAndNameThisSystem) {
  EXPECT_STREQ(Cell(TextRow::ProductName, 0), "SPEKO für den Linux-Desktop");
  EXPECT_STREQ(Cell(TextRow::ProductName, 1), "SPEKO for the Linux desktop");
  for (TextRow row : {TextRow::ProductMaker, TextRow::ProductTerms}) {
    SCOPED_TRACE(static_cast<unsigned>(row));
    ASSERT_NE(Cell(row, 0), nullptr);
    ASSERT_NE(Cell(row, 1), nullptr);
    EXPECT_GT(std::strlen(Cell(row, 0)), 0u);
    EXPECT_NE(std::string(Cell(row, 0)), Cell(row, 1));
  }
}

TEST(TextTable, LongestTitleFitsTheTitleBuffer) {
  struct Case {
    unsigned column;
    unsigned n;
    size_t length;
  };
  for (const Case& c : {Case{0, 8192, 49}, Case{1, 8192, 43}, Case{0, 64, 47}}) {
    char title[80];
    const int written = std::snprintf(title, sizeof title, Cell(TextRow::MainTitle, c.column), c.n);
    EXPECT_EQ(static_cast<size_t>(written), c.length) << title;
  }
  char title[80];
  std::snprintf(title, sizeof title, Cell(TextRow::MainTitle, 0), 8192);
  EXPECT_STREQ(title, "Fast Fourier Transformation von 8192 Abtastwerten");
}

TEST(TextTable, UmlautsAreUtf8) {
  EXPECT_STREQ(Cell(TextRow::InputSawtooth, 0), "S\xC3\xA4gezahn");
  EXPECT_STREQ(Cell(TextRow::HelpTitle, 0), "Hilfe f\xC3\xBCr SPEKO");
}

// ------------------------------------------------------------------ menus

// The mnemonic of a menu text: what follows its one "~" (lower case for
// ASCII letters), the shortcut after a tab left out. Empty: none or several.
std::string Mnemonic(const char* text) {
  std::string label(text);
  label = label.substr(0, label.find('\t'));
  const size_t tilde = label.find('~');
  if (tilde == std::string::npos || label.find('~', tilde + 1) != std::string::npos) return "";
  if (tilde + 1 >= label.size()) return "";
  const unsigned char c = static_cast<unsigned char>(label[tilde + 1]);
  if (c < 0x80) return std::isalnum(c) ? std::string(1, static_cast<char>(std::tolower(c))) : "";
  size_t end = tilde + 2;
  while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
  return label.substr(tilde + 1, end - tilde - 1);
}

// The letters that more than one item of a menu level uses.
std::vector<std::string> SharedMnemonics(const std::vector<const char*>& texts) {
  std::map<std::string, int> count;
  for (const char* t : texts) ++count[Mnemonic(t)];
  std::vector<std::string> shared;
  for (const auto& [letter, n] : count)
    if (n > 1) shared.push_back(letter);
  return shared;
}

const MenuItemDef* ItemOf(std::span<const MenuItemDef> items, USHORT id) {
  for (const MenuItemDef& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

// Every item the user sees has one mnemonic, and within a menu level no two
// share one, in either language. The menu bar shows the resource's "~FFT"
// and the texts of its rows. The German bar's "~Abtastfrequenz" and
// "~Aussteuerung" share their A as the texts were given; that is the only
// one.
TEST(MenuTexts, EveryItemHasAMnemonicOfItsOwnOnItsLevel) {
  SpekoRegisterResources();
  const MenuTemplate* menu = ResFindMenu(ID_MAINWINDOW);
  ASSERT_NE(menu, nullptr);
  const MenuItemDef* fft = ItemOf(menu->items, IDM_FFT);
  ASSERT_NE(fft, nullptr);
  ASSERT_NE(fft->text, nullptr);

  for (unsigned column : {0u, 1u}) {
    SCOPED_TRACE(kColumn[column]);
    const std::vector<const char*> bar = {
        fft->text,
        Cell(TextRow::MenuSampleRate, column),
        Cell(TextRow::MenuDisplay, column),
        Cell(TextRow::MenuInput, column),
        Cell(TextRow::MenuLevel, column),
        Cell(TextRow::MenuExit, column),
        Cell(TextRow::MenuHelp, column),
    };
    const std::vector<const char*> help = {
        Cell(TextRow::MenuHelpIndex, column),
        Cell(TextRow::MenuHelpGeneral, column),
        Cell(TextRow::MenuHelpUsing, column),
        Cell(TextRow::MenuProductInfo, column),
    };
    const std::vector<const char*> context = {
        Cell(TextRow::MenuHold, column),
        Cell(TextRow::MenuCopyImage, column),
        Cell(TextRow::MenuSaveImage, column),
        Cell(TextRow::MenuSaveSpectrum, column),
    };
    for (const auto* level : {&bar, &help, &context}) {
      for (const char* text : *level) EXPECT_NE(Mnemonic(text), "") << text;
    }
    EXPECT_EQ(SharedMnemonics(bar), column == 0 ? std::vector<std::string>{"a"} : std::vector<std::string>{});
    EXPECT_EQ(SharedMnemonics(help), std::vector<std::string>{});
    EXPECT_EQ(SharedMnemonics(context), std::vector<std::string>{});
  }
}

// The main window opens dialogs on commands and answers the help items on
// help requests: an item must send the one its handler expects.
TEST(MenuResource, ItemsSendTheRequestTheirHandlerAnswers) {
  SpekoRegisterResources();
  const MenuTemplate* menu = ResFindMenu(ID_MAINWINDOW);
  ASSERT_NE(menu, nullptr);
  for (USHORT id : {IDM_FFT, IDM_SAMPLERATE, IDM_DISPLAY, IDM_INPUT, IDM_LEVEL, IDM_EXIT}) {
    const MenuItemDef* item = ItemOf(menu->items, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->style & MIS_HELP, 0u) << id << " must send a command";
    EXPECT_TRUE(item->submenu.empty()) << id;
  }
  const MenuItemDef* help = ItemOf(menu->items, IDM_HELP);
  ASSERT_NE(help, nullptr);
  EXPECT_NE(help->style & MIS_SUBMENU, 0u);
  for (USHORT id : {IDM_HELP_INDEX, IDM_HELP_GENERAL, IDM_HELP_USING, IDM_PRODUCTINFO}) {
    const MenuItemDef* item = ItemOf(help->submenu, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_NE(item->style & MIS_HELP, 0u) << id << " must send a help request";
  }
  // The views after them, each item a command; nothing else on the bar,
  // and nothing but a separator else in the help submenu.
  const MenuItemDef* views = ItemOf(menu->items, IDM_VIEW);
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(&menu->items[7], views);
  for (USHORT id : {IDM_HOLD, IDM_PEAK_HOLD, IDM_PEAK_RESET, IDM_PEAK_READOUT, IDM_SPECTROGRAM, IDM_LOG_FREQUENCY,
                    IDM_WHOLE_RANGE, IDM_AVERAGE_OFF, IDM_AVERAGE_LAST, IDM_COPY_IMAGE, IDM_SAVE_IMAGE,
                    IDM_SAVE_SPECTRUM, IDM_SAVE_RECORDING}) {
    const MenuItemDef* item = ItemOf(views->submenu, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->style & MIS_HELP, 0u) << id << " must send a command";
  }
  EXPECT_EQ(menu->items.size(), 8u);
  for (const MenuItemDef& item : help->submenu) {
    if (item.style & MIS_SEPARATOR) {
      EXPECT_NE(item.attribute & MIA_DISABLED, 0u);
    }
  }
}

}  // namespace
