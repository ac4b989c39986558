// The interface texts of both languages and the menu resource.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/texts.h"
#include "resources/module.h"

namespace {

struct Row {
  unsigned row;
  const char* german;
  const char* english;
};

// Rows 0 to 29 as the program shows them; 14 keeps the English "Funktion".
constexpr Row kRows[] = {
    {0, "Hilfe für SPEKO", "Help for SPEKO"},
    {1, "SPEKO.HLP", "SPEKO.HLP"},
    {2, "~Abtastfrequenz", "~Sample Frequency"},
    {3, "~Darstellung", "~Display"},
    {4, "~Eingang", "~Input"},
    {5, "~Aussteuerung", "~Level"},
    {6, "E~nde", "~Exit"},
    {7, "~Hilfe", "~Help"},
    {8, "Hilfe~index", "Help ~Index"},
    {9, "~Erweiterte Hilfe", "~General Help"},
    {10, "Hilfe für ~Hilfefunktion", "~Using Help"},
    {11, "~Produktinformation", "~Product Information"},
    {12, "Fast Fourier Transformation von %d Abtastwerten", "Fast Fourier Transformation of %d Samples"},
    {13, "Abtastwerte", "Samples"},
    {14, "Fensterfunktion", "Window Funktion"},
    {15, "Rechteck", "Square"},
    {16, "Hilfe", "Help"},
    {17, "Darstellung", "Display"},
    {18, "Anzeigezeit in Sekunden", "Display hold-off time in seconds"},
    {19, "Abtastfrequenz", "Sample Frequency"},
    {20, "Eingang", "Input"},
    {21, "Rechteck", "Squarewave"},
    {22, "Dreieck", "Triangle"},
    {23, "Sägezahn", "Sawtooth"},
    {24, "Mikrofon", "Microphone"},
    {25, "Eingangspegel", "Input Level"},
    {26, "Verst.", "Gain"},
    {27, "Pegel", "Level"},
    {28, "Wollen Sie wirklich das Programm beenden?", "Do you really want to exit?"},
    {29, "Produktinformation", "Product Information"},
};

TEST(TextTable, BothColumnsHoldTheProgramsTexts) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.row);
    EXPECT_STREQ(TextTable[r.row][0], r.german);
    EXPECT_STREQ(TextTable[r.row][1], r.english);
  }
}

TEST(TextTable, ProductLinesExistInBothLanguagesAndNameThisSystem) {
  EXPECT_STREQ(TextTable[30][0], "SPEKO für den Linux-Desktop");
  EXPECT_STREQ(TextTable[30][1], "SPEKO for the Linux desktop");
  for (unsigned row : {31u, 32u}) {
    SCOPED_TRACE(row);
    ASSERT_NE(TextTable[row][0], nullptr);
    ASSERT_NE(TextTable[row][1], nullptr);
    EXPECT_GT(std::strlen(TextTable[row][0]), 0u);
    EXPECT_NE(std::string(TextTable[row][0]), TextTable[row][1]);
  }
}

TEST(TextTable, TextTakesTheColumnOfTheBuildsLanguage) {
  ASSERT_EQ(SettingsRecord::Language, static_cast<uint32_t>(SPEKO_CONFIGURED_LANGUAGE));
  for (unsigned row = 0; row < kTextRows; ++row) EXPECT_EQ(Text(row), TextTable[row][SPEKO_CONFIGURED_LANGUAGE]);
}

TEST(TextTable, LongestTitleFitsTheTitleBuffer) {
  struct Case {
    unsigned column;
    unsigned n;
    size_t length;
  };
  for (const Case& c : {Case{0, 8192, 49}, Case{1, 8192, 43}, Case{0, 64, 47}}) {
    char title[80];
    const int written = std::snprintf(title, sizeof title, TextTable[12][c.column], c.n);
    EXPECT_EQ(static_cast<size_t>(written), c.length) << title;
  }
  char title[80];
  std::snprintf(title, sizeof title, TextTable[12][0], 8192);
  EXPECT_STREQ(title, "Fast Fourier Transformation von 8192 Abtastwerten");
}

TEST(TextTable, UmlautsAreUtf8) {
  EXPECT_STREQ(TextTable[23][0], "S\xC3\xA4gezahn");
  EXPECT_STREQ(TextTable[0][0], "Hilfe f\xC3\xBCr SPEKO");
}

// ------------------------------------------------------------------ menu

struct MenuCase {
  USHORT id;
  const char* text;  // nullptr: no text
  ULONG style;
  ULONG attribute;
};

void ExpectItems(std::span<const MenuItemDef> items, std::span<const MenuCase> expected) {
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(items[i].id, expected[i].id);
    if (expected[i].text) {
      ASSERT_NE(items[i].text, nullptr);
      EXPECT_STREQ(items[i].text, expected[i].text);
    } else {
      EXPECT_TRUE(items[i].text == nullptr || *items[i].text == '\0');
    }
    EXPECT_EQ(items[i].style, expected[i].style);
    EXPECT_EQ(items[i].attribute, expected[i].attribute);
  }
}

TEST(MenuResource, BarAndHelpSubmenuInOrder) {
  SpekoRegisterResources();
  const MenuTemplate* menu = ResFindMenu(1);
  ASSERT_NE(menu, nullptr);

  constexpr MenuCase kBar[] = {
      {98, "~FFT", MIS_TEXT, 0},
      {400, "~Sample-Rate", MIS_TEXT, 0},
      {200, "~Display", MIS_TEXT, 0},
      {300, "~Input", MIS_TEXT, 0},
      {500, "~Audio-Level", MIS_TEXT, 0},
      {99, "~Exit", MIS_TEXT, 0},
      {1000, "~Help", MIS_TEXT | MIS_SUBMENU | MIS_HELP, 0},
  };
  ExpectItems(menu->items, kBar);
  for (size_t i = 0; i + 1 < menu->items.size(); ++i) EXPECT_TRUE(menu->items[i].submenu.empty());

  constexpr MenuCase kHelp[] = {
      {1001, "Help~index", MIS_TEXT | MIS_HELP, 0},
      {1002, "~General help", MIS_TEXT | MIS_HELP, 0},
      {1003, "~Using Help", MIS_TEXT | MIS_HELP, 0},
      {65535, nullptr, MIS_SEPARATOR, MIA_DISABLED},
      {1004, "~Product information", MIS_TEXT | MIS_HELP, 0},
  };
  ExpectItems(menu->items.back().submenu, kHelp);
  EXPECT_EQ(ResFindMenu(2), nullptr);
}

}  // namespace
