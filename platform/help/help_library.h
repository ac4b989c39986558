// Internal to the help manager: the help library (its file format is described
// in docs/help-format.md), where it is looked for, how a panel becomes the
// HTML of the viewer, and the help table lookups.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resource.h"
#include "platform/types.h"

namespace plat::help {

enum class Language { German, English };

// A text the help manager shows in both languages: used where the library's
// language is not known (it could not be loaded).
struct Bilingual {
  std::string de;
  std::string en;
};

struct Panel {
  USHORT id = 0;
  std::string title;               // UTF-8
  std::vector<std::string> body;   // the body's lines as written, comments dropped
  int line = 0;                    // line of the ":panel" directive
};

struct Library {
  Language language = Language::German;
  std::vector<Panel> panels;           // in file order
  std::vector<Bilingual> warnings;     // panels or lines that were skipped, the first kWarningsListed
  std::size_t warningsNotListed = 0;   // those beyond them, only counted
  const Panel* Find(USHORT id) const;
};

// Larger files are refused before they are read.
constexpr std::size_t kMaxLibraryBytes = 4u * 1024u * 1024u;
// Notes kept for the index; a damaged file may cause one per line.
constexpr std::size_t kWarningsListed = 100;

// What the help window shows of one page at most, so that laying it out
// never holds up the program: a panel's body is cut after this much text or
// this many paragraphs, bullets and sub-headings (with a note), a title after
// this many characters, and the index shows its entries in pages.
constexpr std::size_t kPanelTextLimit = 100000;  // bytes of the body's text
constexpr std::size_t kPanelBlockLimit = 2000;
constexpr std::size_t kTitleLimit = 200;          // characters
constexpr std::size_t kIndexPageSize = 1000;      // entries

struct ParseResult {
  std::optional<Library> library;  // empty on a fatal error
  Bilingual error;                 // why, naming the line
};

// Parses the bytes of a library. Fatal: no or a wrong header, an unknown
// language, bytes that are not UTF-8 text, no panel at all, too large.
// A panel with a bad id, a duplicate id or no title is skipped with a warning.
ParseResult ParseLibrary(std::string_view bytes);

// Where the library is looked for, in this order: the current directory, the
// installed data directory, the directory of the executable.
std::vector<std::string> SearchDirs();
// Replaces the data directory and the executable's directory of SearchDirs
// (an empty optional restores the real one).
void SetSearchDirsForTest(std::optional<std::string> dataDir, std::optional<std::string> exeDir);

// A plain file name: not empty, no "/", no "..".
bool IsPlainFileName(std::string_view name);

struct LoadResult {
  std::optional<Library> library;
  std::string path;                   // the file that was read, when one was found
  std::vector<std::string> searched;  // the directories looked in
  Bilingual error;
};
// Looks the library up and parses it; never throws.
LoadResult LoadLibrary(const std::string& name);
// Enters the library that LoadLibrary would read among the files no save
// may write over (KeepFile).
void KeepLibrary(const std::string& name);

// The help manager's own words, in the library's language.
struct OwnTexts {
  const char* back;
  const char* forward;
  const char* index;
  const char* close;
  const char* indexTitle;
  const char* usingHelpTitle;
  const char* usingHelpHtml;  // the body of the page on using help
  const char* noHelpTitle;
  const char* noHelpHtml;     // %1: the window id
  const char* noPanelHtml;    // %1: the panel id
  const char* notesTitle;
  const char* notesNotListedHtml;  // %1: how many notes are not listed
  const char* panelCutHtml;        // %1: lines shown, %2: lines of the body
  const char* indexPageHtml;       // %1 to %2: the entries shown, %3: all entries
  const char* previousPage;
  const char* nextPage;
};
const OwnTexts& TextsFor(Language language);

// Where BodyToHtml stopped when the body was larger than its limits.
struct BodyCut {
  bool cut = false;
  std::size_t linesShown = 0;  // of the body's lines, the last one perhaps in part
};
struct BodyLimits {
  std::size_t textBytes = kPanelTextLimit;
  std::size_t blocks = kPanelBlockLimit;
};

// HTML of a panel's body: paragraphs, "* " bullets, "## " headings,
// **bold** and [text](panel id) links as anchors "panel:ID". Takes time in
// proportion to the body; stops at the limits (and says so through *cut).
// A run of text without a blank gets invisible break opportunities, so that
// the viewer can wrap it in proportional time.
std::string BodyToHtml(const std::vector<std::string>& body, BodyCut* cut = nullptr, BodyLimits limits = {});
std::string EscapeHtml(std::string_view text);
// A title for a heading or the index: escaped, cut after kTitleLimit
// characters with an ellipsis, long runs breakable as in a body.
std::string TitleHtml(std::string_view title);
// A bulleted list of items given as HTML, written so that the viewer lays a
// long one out in proportional time.
std::string ListHtml(const std::vector<std::string>& itemsHtml);

// The help table: the panel for a control of a window (its subtable's entry),
// else the window's extended-help panel; 0 when the table knows no such
// window. controlId 0 asks for the extended help.
USHORT PanelFor(const HelpTable* table, ULONG windowId, ULONG controlId);
USHORT ExtendedPanelFor(const HelpTable* table, ULONG windowId);

}  // namespace plat::help
