// The help library: parsing and the rendering of a panel's markup. Plain
// C++ without Qt, so that the fuzzer can take it alone.
#include "help/help_library.h"

#include <algorithm>
#include <charconv>

namespace plat::help {
namespace {

std::string Num(long long v) { return std::to_string(v); }

Bilingual AtLine(int line, const std::string& de, const std::string& en) {
  return {"Zeile " + Num(line) + ": " + de, "line " + Num(line) + ": " + en};
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}
std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

bool IsFirstByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The longest start of s of at most n bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && !IsFirstByte(s[n])) --n;
  return s.substr(0, n);
}

// A piece of the file quoted in a message, in quotation marks: a damaged
// file may offer a whole line, of which the start is enough.
std::string Quote(std::string_view s) {
  constexpr std::size_t kMax = 20;
  const std::string_view start = CutUtf8(s, kMax);
  return "\"" + std::string(start) + (start.size() < s.size() ? "...\"" : "\"");
}

void AppendEscaped(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
  }
}

// Index of the first byte that is not part of valid UTF-8 text (NUL counts as
// invalid), or npos.
std::size_t FirstInvalidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;   // no overlong forms
      if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + len > n) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

int LineOf(std::string_view s, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < s.size(); ++i) {
    if (s[i] == '\n') ++line;
  }
  return line;
}

// A panel id: 1 to 65535, decimal digits only.
bool ParsePanelId(std::string_view text, USHORT* id) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  unsigned v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  if (v == 0 || v > 0xFFFF) return false;
  *id = static_cast<USHORT>(v);
  return true;
}

}  // namespace

const Panel* Library::Find(USHORT id) const {
  for (const Panel& p : panels) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

namespace {

// Walks the lines of a text; "\r\n" and "\n" both end a line, and a final
// line break starts no further line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t nl = text_.find('\n', pos_);
    const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
    *line = text_.substr(pos_, end - pos_);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  int Number() const { return number_; }  // of the line last returned

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// Keeps the first notes and counts the others: a damaged file can hold a
// million of them.
bool RoomForNote(Library& lib) {
  if (lib.warnings.size() < kWarningsListed) return true;
  ++lib.warningsNotListed;
  return false;
}

}  // namespace

ParseResult ParseLibrary(std::string_view bytes) {
  ParseResult r;
  if (bytes.size() > kMaxLibraryBytes) {
    r.error = {"die Datei ist zu groß (" + Num(static_cast<long long>(bytes.size())) + " Bytes, höchstens " +
                   Num(kMaxLibraryBytes) + ")",
               "the file is too large (" + Num(static_cast<long long>(bytes.size())) + " bytes, at most " +
                   Num(kMaxLibraryBytes) + ")"};
    return r;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (std::size_t bad = FirstInvalidUtf8(bytes); bad != std::string_view::npos) {
    r.error = AtLine(LineOf(bytes, bad), "kein gültiger UTF-8-Text", "not valid UTF-8 text");
    return r;
  }

  LineReader lines(bytes);
  std::string_view l;
  auto isSkippable = [](std::string_view l) { return Trim(l).empty() || l.front() == '%'; };

  // Header: the first line names the format and its version.
  if (!lines.Next(&l) || TrimRight(l).substr(0, 11) != "SPEKO-HELP ") {
    r.error = {"Zeile 1: keine Hilfedatei von SPEKO (erwartet wird \"SPEKO-HELP 1\")",
               "line 1: not a SPEKO help library (expected \"SPEKO-HELP 1\")"};
    return r;
  }
  if (std::string_view version = Trim(TrimRight(l).substr(11)); version != "1") {
    r.error = {"Zeile 1: Version " + Quote(version) + " wird nicht unterstützt (nur 1)",
               "line 1: version " + Quote(version) + " is not supported (only 1)"};
    return r;
  }
  bool more = false;
  while ((more = lines.Next(&l)) && isSkippable(l)) {
  }
  {
    if (!more) l = {};
    l = Trim(l);
    const int line = more ? lines.Number() : lines.Number() + 1;
    if (l.substr(0, 9) != "language " && l != "language") {
      r.error = AtLine(line, "es fehlt die Zeile \"language de\" oder \"language en\"",
                       "the line \"language de\" or \"language en\" is missing");
      return r;
    }
    std::string_view lang = Trim(l.substr(8));
    Library lib;
    if (lang == "de") {
      lib.language = Language::German;
    } else if (lang == "en") {
      lib.language = Language::English;
    } else {
      r.error = AtLine(line, "unbekannte Sprache " + Quote(lang) + " (de oder en)",
                       "unknown language " + Quote(lang) + " (de or en)");
      return r;
    }
    r.library = std::move(lib);
  }

  Library& lib = *r.library;
  // The line on which each id was first defined, 0 while it is free.
  std::vector<int> definedAt(0x10000, 0);
  Panel* current = nullptr;  // null while lines are being skipped
  bool skipping = false;
  bool warnedStray = false;
  while (lines.Next(&l)) {
    const int line = lines.Number();
    if (!l.empty() && l.front() == '%') continue;
    if (!l.empty() && l.front() == ':') {
      std::string_view directive = TrimRight(l);
      if (directive.substr(0, 7) != ":panel " && directive != ":panel") {
        if (RoomForNote(lib)) {
          lib.warnings.push_back(AtLine(line, "unbekannte Anweisung übergangen", "unknown directive skipped"));
        }
        continue;
      }
      std::string_view rest = TrimLeft(directive.substr(6));
      std::size_t sp = rest.find_first_of(" \t");
      std::string_view idText = rest.substr(0, sp);
      std::string_view title = sp == std::string_view::npos ? std::string_view{} : Trim(rest.substr(sp));
      current = nullptr;
      skipping = true;
      USHORT id = 0;
      if (!ParsePanelId(idText, &id)) {
        if (RoomForNote(lib)) {
          lib.warnings.push_back(AtLine(line, "Seite mit ungültiger Nummer " + Quote(idText) + " übergangen",
                                        "panel with the bad id " + Quote(idText) + " skipped"));
        }
      } else if (title.empty()) {
        if (RoomForNote(lib)) {
          lib.warnings.push_back(AtLine(line, "Seite " + Num(id) + " ohne Titel übergangen",
                                        "panel " + Num(id) + " without a title skipped"));
        }
      } else if (const int first = definedAt[id]; first != 0) {
        if (RoomForNote(lib)) {
          lib.warnings.push_back(AtLine(line,
                                        "Seite " + Num(id) + " gibt es schon (Zeile " + Num(first) + "); übergangen",
                                        "panel " + Num(id) + " already defined (line " + Num(first) + "); skipped"));
        }
      } else {
        definedAt[id] = line;
        Panel p;
        p.id = id;
        p.title = std::string(title);
        p.line = line;
        lib.panels.push_back(std::move(p));
        current = &lib.panels.back();
        skipping = false;
      }
      continue;
    }
    if (current != nullptr) {
      current->body.emplace_back(TrimRight(l));
    } else if (!skipping && !Trim(l).empty() && !warnedStray) {
      if (RoomForNote(lib)) {
        lib.warnings.push_back(
            AtLine(line, "Text vor der ersten Seite übergangen", "text before the first panel skipped"));
      }
      warnedStray = true;
    }
  }
  if (lib.panels.empty()) {
    r.library.reset();
    r.error = {"die Datei enthält keine Seite (\":panel\")", "the file holds no panel (\":panel\")"};
  }
  return r;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendEscaped(out, c);
  return out;
}

namespace {

// A run of this many characters without a blank gets an invisible break
// opportunity (U+200B): the viewer's line breaking slows down with the
// square of an unbreakable run.
constexpr std::size_t kRunLimit = 64;
constexpr const char kBreak[] = "\xE2\x80\x8B";
// The viewer's cost of a list grows with the square of its items: a long
// list is written as lists of at most this many items that join without a gap.
constexpr std::size_t kListPiece = 100;

// Collects HTML; text is escaped and its long runs made breakable.
class HtmlOut {
 public:
  std::string out;
  void Tag(std::string_view tag) { out += tag; }  // markup does not end a run
  void Text(std::string_view s) {
    for (char c : s) {
      if (c == ' ' || c == '\t') {
        run_ = 0;
      } else if (IsFirstByte(c)) {
        if (run_ == kRunLimit) {
          out += kBreak;
          run_ = 0;
        }
        ++run_;
      }
      AppendEscaped(out, c);
    }
  }
  void EndBlock() { run_ = 0; }

  // Bulleted lists.
  void OpenList() {
    out += "<ul";
    styleEnd_ = out.size();
    styled_ = false;
    out += ">\n";
    items_ = 0;
  }
  void Item() {
    if (items_ == kListPiece) {
      // Close this piece without its bottom margin and go on in a piece
      // without a top margin. The insertion moves one piece only.
      out += "</ul>\n";
      out.insert(styleEnd_, styled_ ? "; margin-bottom:0px" : " style=\"margin-bottom:0px\"");
      out += "<ul style=\"margin-top:0px";
      styleEnd_ = out.size();
      styled_ = true;
      out += "\">\n";
      items_ = 0;
    }
    ++items_;
    out += "<li>";
  }
  void CloseList() { out += "</ul>\n"; }

 private:
  std::size_t run_ = 0;
  std::size_t styleEnd_ = 0;  // where the open piece's style ends
  bool styled_ = false;
  std::size_t items_ = 0;     // in the open piece
};

// Inline markup of one run of text: **bold** and [text](id). Every byte is
// looked at a bounded number of times.
void InlineToHtml(std::string_view s, HtmlOut& h) {
  const std::size_t lastStars = s.rfind("**");
  bool bold = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "**") == 0) {
      // Open bold only when it is closed later on the same run.
      if (bold || (lastStars != std::string_view::npos && lastStars >= i + 2)) {
        h.Tag(bold ? "</b>" : "<b>");
        bold = !bold;
        i += 2;
        continue;
      }
    }
    if (s[i] == '[') {
      // The link text holds no "[": its "](" lies before the next one.
      const std::size_t next = s.find('[', i + 1);
      const std::string_view text = s.substr(i + 1, next == std::string_view::npos ? next : next - i - 1);
      const std::size_t close = text.find("](");
      if (close != std::string_view::npos) {
        const std::size_t idFrom = i + 1 + close + 2;
        std::size_t end = idFrom;
        while (end < s.size() && s[end] != ')' && end - idFrom < 6) ++end;  // an id has at most 5 digits
        USHORT id = 0;
        if (end < s.size() && s[end] == ')' && ParsePanelId(s.substr(idFrom, end - idFrom), &id)) {
          h.Tag("<a href=\"panel:" + Num(id) + "\">");
          h.Text(text.substr(0, close));
          h.Tag("</a>");
          i = end + 1;
          continue;
        }
      }
    }
    // Plain text up to the next character that may start markup.
    std::size_t to = s.find_first_of("*[", i + 1);
    if (to == std::string_view::npos) to = s.size();
    h.Text(s.substr(i, to - i));
    i = to;
  }
  if (bold) h.Tag("</b>");
}

}  // namespace

std::string BodyToHtml(const std::vector<std::string>& body, BodyCut* cut, BodyLimits limits) {
  HtmlOut h;
  std::string para;
  bool inList = false;
  bool inItem = false;
  std::size_t blocks = 0;
  std::size_t text = 0;
  BodyCut result;
  auto closeItem = [&] {
    if (inItem) h.Tag("</li>\n");
    inItem = false;
  };
  auto flushPara = [&] {
    if (!para.empty()) {
      h.Tag("<p>");
      InlineToHtml(para, h);
      h.Tag("</p>\n");
      h.EndBlock();
    }
    para.clear();
  };
  auto closeList = [&] {
    closeItem();
    if (inList) h.CloseList();
    inList = false;
  };
  for (const std::string& raw : body) {
    std::string_view l = Trim(raw);
    if (l.empty()) {
      flushPara();
      closeList();
      ++result.linesShown;
      continue;
    }
    const bool bullet = l.substr(0, 2) == "* ";
    const bool heading = l.substr(0, 3) == "## ";
    const bool continuation = !bullet && !heading && inItem && raw.size() >= 2 && raw[0] == ' ' && raw[1] == ' ';
    const bool newBlock = bullet || heading || (!continuation && para.empty());
    if (newBlock && blocks == limits.blocks) {
      result.cut = true;
      break;
    }
    bool partial = false;
    if (text + l.size() > limits.textBytes) {
      // Show what fits of the line, then stop.
      l = CutUtf8(l, limits.textBytes - text);
      partial = true;
      result.cut = true;
      if (l.size() <= (bullet ? 2u : heading ? 3u : 0u)) break;
      ++result.linesShown;  // in part
    }
    text += l.size();
    if (newBlock) ++blocks;
    if (bullet) {
      flushPara();
      closeItem();
      if (!inList) h.OpenList();
      inList = true;
      h.Item();
      inItem = true;
      InlineToHtml(Trim(l.substr(2)), h);
      h.EndBlock();
    } else if (heading) {
      flushPara();
      closeList();
      h.Tag("<h3>");
      InlineToHtml(Trim(l.substr(3)), h);
      h.Tag("</h3>\n");
      h.EndBlock();
    } else if (continuation) {
      // An indented line continues the bullet above it.
      h.Text(" ");
      InlineToHtml(l, h);
      h.EndBlock();
    } else {
      closeList();
      if (!para.empty()) para += ' ';
      para += l;
    }
    if (partial) break;
    ++result.linesShown;
  }
  flushPara();
  closeList();
  if (cut != nullptr) *cut = result;
  return std::move(h.out);
}

std::string ListHtml(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  HtmlOut h;
  h.OpenList();
  for (const std::string& item : items) {
    h.Item();
    h.Tag(item);
    h.Tag("</li>\n");
  }
  h.CloseList();
  return std::move(h.out);
}

std::string TitleHtml(std::string_view title) {
  std::size_t chars = 0;
  std::size_t end = 0;
  for (; end < title.size(); ++end) {
    if (IsFirstByte(title[end]) && chars++ == kTitleLimit) break;
  }
  HtmlOut h;
  h.Text(title.substr(0, end));
  if (end < title.size()) h.Text("\xE2\x80\xA6");  // an ellipsis
  return std::move(h.out);
}

}  // namespace plat::help
