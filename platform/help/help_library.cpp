// The help library: parsing, lookup and the rendering of a panel's markup.
#include "platform/help/help_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>

#ifndef SPEKO_DATADIR
#define SPEKO_DATADIR "/usr/local/share/speko"
#endif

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

std::optional<std::string> g_dataDirOverride;
std::optional<std::string> g_exeDirOverride;

}  // namespace

const Panel* Library::Find(USHORT id) const {
  for (const Panel& p : panels) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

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

  // Split into lines; "\r\n" and "\n" both end a line.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < bytes.size()) lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, nl - start));
    start = nl + 1;
  }
  for (auto& l : lines) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  }

  std::size_t i = 0;
  auto isSkippable = [](std::string_view l) { return Trim(l).empty() || l.front() == '%'; };

  // Header: the first line names the format and its version.
  if (lines.empty() || TrimRight(lines[0]).substr(0, 11) != "SPEKO-HELP " ) {
    r.error = {"Zeile 1: keine Hilfedatei von SPEKO (erwartet wird \"SPEKO-HELP 1\")",
               "line 1: not a SPEKO help library (expected \"SPEKO-HELP 1\")"};
    return r;
  }
  if (std::string_view version = Trim(TrimRight(lines[0]).substr(11)); version != "1") {
    r.error = {"Zeile 1: Version \"" + std::string(version) + "\" wird nicht unterstützt (nur 1)",
               "line 1: version \"" + std::string(version) + "\" is not supported (only 1)"};
    return r;
  }
  i = 1;
  while (i < lines.size() && isSkippable(lines[i])) ++i;
  {
    std::string_view l = i < lines.size() ? Trim(lines[i]) : std::string_view{};
    const int line = static_cast<int>(i) + 1;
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
      r.error = AtLine(line, "unbekannte Sprache \"" + std::string(lang) + "\" (de oder en)",
                       "unknown language \"" + std::string(lang) + "\" (de or en)");
      return r;
    }
    r.library = std::move(lib);
    ++i;
  }

  Library& lib = *r.library;
  Panel* current = nullptr;  // null while lines are being skipped
  bool skipping = false;
  bool warnedStray = false;
  for (; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    const int line = static_cast<int>(i) + 1;
    if (!l.empty() && l.front() == '%') continue;
    if (!l.empty() && l.front() == ':') {
      std::string_view directive = TrimRight(l);
      if (directive.substr(0, 7) != ":panel " && directive != ":panel") {
        lib.warnings.push_back(AtLine(line, "unbekannte Anweisung übergangen", "unknown directive skipped"));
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
        lib.warnings.push_back(AtLine(line, "Seite mit ungültiger Nummer \"" + std::string(idText) + "\" übergangen",
                                      "panel with the bad id \"" + std::string(idText) + "\" skipped"));
      } else if (title.empty()) {
        lib.warnings.push_back(AtLine(line, "Seite " + Num(id) + " ohne Titel übergangen",
                                      "panel " + Num(id) + " without a title skipped"));
      } else if (const Panel* first = lib.Find(id)) {
        lib.warnings.push_back(AtLine(line,
                                      "Seite " + Num(id) + " gibt es schon (Zeile " + Num(first->line) +
                                          "); übergangen",
                                      "panel " + Num(id) + " already defined (line " + Num(first->line) +
                                          "); skipped"));
      } else {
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
      lib.warnings.push_back(AtLine(line, "Text vor der ersten Seite übergangen", "text before the first panel skipped"));
      warnedStray = true;
    }
  }
  if (lib.panels.empty()) {
    r.library.reset();
    r.error = {"die Datei enthält keine Seite (\":panel\")", "the file holds no panel (\":panel\")"};
  }
  return r;
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

void SetSearchDirsForTest(std::optional<std::string> dataDir, std::optional<std::string> exeDir) {
  g_dataDirOverride = std::move(dataDir);
  g_exeDirOverride = std::move(exeDir);
}

std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  dirs.push_back(QDir::currentPath().toStdString());
  dirs.push_back(g_dataDirOverride ? *g_dataDirOverride : std::string(SPEKO_DATADIR));
  if (g_exeDirOverride) {
    dirs.push_back(*g_exeDirOverride);
  } else if (QCoreApplication::instance() != nullptr) {
    dirs.push_back(QCoreApplication::applicationDirPath().toStdString());
  }
  return dirs;
}

LoadResult LoadLibrary(const std::string& name) {
  LoadResult r;
  if (!IsPlainFileName(name)) {
    r.error = {"\"" + name + "\" ist kein einfacher Dateiname (ohne \"/\" und \"..\")",
               "\"" + name + "\" is not a plain file name (no \"/\" and no \"..\")"};
    return r;
  }
  const QString qname = QString::fromStdString(name);
  for (const std::string& dir : SearchDirs()) {
    // The current directory may also be the executable's: look once.
    if (std::find(r.searched.begin(), r.searched.end(), dir) != r.searched.end()) continue;
    r.searched.push_back(dir);
    QFileInfo info(QDir(QString::fromStdString(dir)), qname);
    if (!info.exists() || info.isDir()) continue;
    r.path = info.absoluteFilePath().toStdString();
    if (!info.isFile()) {
      r.error = {"keine gewöhnliche Datei", "not a regular file"};
      return r;
    }
    if (static_cast<unsigned long long>(info.size()) > kMaxLibraryBytes) {
      r.error = {"die Datei ist zu groß (" + Num(info.size()) + " Bytes, höchstens " + Num(kMaxLibraryBytes) + ")",
                 "the file is too large (" + Num(info.size()) + " bytes, at most " + Num(kMaxLibraryBytes) + ")"};
      return r;
    }
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
      const std::string why = file.errorString().toStdString();
      r.error = {"kann nicht gelesen werden: " + why, "cannot be read: " + why};
      return r;
    }
    // Read one byte more than allowed, so that a file that grew is refused too.
    const QByteArray data = file.read(static_cast<qint64>(kMaxLibraryBytes) + 1);
    if (file.error() != QFileDevice::NoError) {
      const std::string why = file.errorString().toStdString();
      r.error = {"kann nicht gelesen werden: " + why, "cannot be read: " + why};
      return r;
    }
    ParseResult parsed = ParseLibrary(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    r.library = std::move(parsed.library);
    r.error = std::move(parsed.error);
    return r;
  }
  r.error = {"nicht gefunden", "not found"};
  return r;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Inline markup of one run of text: **bold** and [text](id).
std::string InlineToHtml(std::string_view s) {
  std::string out;
  bool bold = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "**") == 0) {
      // Open bold only when it is closed later on the same run.
      if (bold || s.find("**", i + 2) != std::string_view::npos) {
        out += bold ? "</b>" : "<b>";
        bold = !bold;
        i += 2;
        continue;
      }
    }
    if (s[i] == '[') {
      std::size_t close = s.find("](", i + 1);
      std::size_t end = close == std::string_view::npos ? close : s.find(')', close + 2);
      USHORT id = 0;
      if (end != std::string_view::npos && s.substr(i + 1, close - i - 1).find('[') == std::string_view::npos &&
          ParsePanelId(s.substr(close + 2, end - close - 2), &id)) {
        out += "<a href=\"panel:" + Num(id) + "\">" + EscapeHtml(s.substr(i + 1, close - i - 1)) + "</a>";
        i = end + 1;
        continue;
      }
    }
    out += EscapeHtml(s.substr(i, 1));
    ++i;
  }
  if (bold) out += "</b>";
  return out;
}

}  // namespace

std::string BodyToHtml(const std::vector<std::string>& body) {
  std::string out;
  std::string para;
  bool inList = false;
  auto flushPara = [&] {
    if (!para.empty()) out += "<p>" + InlineToHtml(para) + "</p>\n";
    para.clear();
  };
  auto closeList = [&] {
    if (inList) out += "</ul>\n";
    inList = false;
  };
  for (const std::string& raw : body) {
    std::string_view l = Trim(raw);
    if (l.empty()) {
      flushPara();
      closeList();
    } else if (l.substr(0, 2) == "* ") {
      flushPara();
      if (!inList) out += "<ul>\n";
      inList = true;
      out += "<li>" + InlineToHtml(Trim(l.substr(2))) + "</li>\n";
    } else if (l.substr(0, 3) == "## ") {
      flushPara();
      closeList();
      out += "<h3>" + InlineToHtml(Trim(l.substr(3))) + "</h3>\n";
    } else if (inList && raw.size() >= 2 && raw[0] == ' ' && raw[1] == ' ') {
      // An indented line continues the bullet above it.
      out.insert(out.size() - std::string("</li>\n").size(), " " + InlineToHtml(l));
    } else {
      closeList();
      if (!para.empty()) para += ' ';
      para += l;
    }
  }
  flushPara();
  closeList();
  return out;
}

USHORT ExtendedPanelFor(const HelpTable* table, ULONG windowId) {
  if (table == nullptr) return 0;
  for (const HelpTableEntry& e : table->entries) {
    if (e.windowId == windowId) return e.extPanel;
  }
  return 0;
}

USHORT PanelFor(const HelpTable* table, ULONG windowId, ULONG controlId) {
  if (table == nullptr) return 0;
  for (const HelpTableEntry& e : table->entries) {
    if (e.windowId != windowId) continue;
    if (controlId != 0) {
      if (const HelpSubtable* sub = ResFindHelpSubtable(e.subtable)) {
        for (const HelpSubtableEntry& s : sub->entries) {
          if (s.id == controlId) return s.panel;
        }
      }
    }
    return e.extPanel;
  }
  return 0;
}

}  // namespace plat::help
