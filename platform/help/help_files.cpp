// The help library's files: where the library is looked for and how it is
// read; and the help table lookups.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <new>

#include "help/help_library.h"
#include "platform/file.h"

#ifndef SPEKO_DATADIR
// Fallback for a build that defines no data directory itself; SearchDirs puts it second.
#define SPEKO_DATADIR "/usr/local/share/speko"
#endif

namespace plat::help {
namespace {

std::string Num(long long v) { return std::to_string(v); }

// While empty, the real directories apply. No lock guards these two, so set them before other
// threads search.
std::optional<std::string> g_dataDirOverride;
std::optional<std::string> g_exeDirOverride;

}  // namespace

// Refuses ".." anywhere, even inside "a..b", so that a name joined to a search directory cannot
// lead out of it.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// Passing std::nullopt restores the normal directory.
void SetSearchDirsForTest(std::optional<std::string> dataDir, std::optional<std::string> exeDir) {
  g_dataDirOverride = std::move(dataDir);
  g_exeDirOverride = std::move(exeDir);
}

// The order is the priority: a file in the current directory hides one of the same name further
// on. The executable's directory is left out while no QCoreApplication exists, since Qt needs the
// instance to tell it. Duplicates stay in the list; Load skips them.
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

namespace {

// The first directory holding a non-directory of this name decides. If that file is unusable, the
// search ends with its error instead of trying the next place, and r.path still names it.
LoadResult Load(const std::string& name) {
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
    // Done before the checks below, so that a file that turns out too large or unreadable is
    // protected as well.
    KeepFile(r.path);  // no save may write over it
    if (!info.isFile()) {
      r.error = {"keine gewöhnliche Datei", "not a regular file"};
      return r;
    }
    // Checked before the buffer is allocated, as the buffer takes the size the file reports.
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
    // A buffer of the file's size, and one byte more to learn whether the
    // file grew meanwhile (then it is read anew at the next request).
    std::string data(static_cast<std::size_t>(info.size()), '\0');
    char extra = 0;
    const qint64 got = file.read(data.data(), static_cast<qint64>(data.size()));
    if (got < 0 || file.error() != QFileDevice::NoError) {
      const std::string why = file.errorString().toStdString();
      r.error = {"kann nicht gelesen werden: " + why, "cannot be read: " + why};
      return r;
    }
    // With a reported size of 100, got == 90 means the file shrank, and 100 plus one extra byte
    // means it grew. A failing extra read returns -1 and is reported as a change too.
    if (static_cast<std::size_t>(got) != data.size() || file.read(&extra, 1) != 0) {
      r.error = {"die Datei hat sich beim Lesen geändert", "the file changed while it was read"};
      return r;
    }
    ParseResult parsed = ParseLibrary(data);
    r.library = std::move(parsed.library);
    r.error = std::move(parsed.error);
    return r;
  }
  r.error = {"nicht gefunden", "not found"};
  return r;
}

}  // namespace

// Protects the file Load would pick, without reading it; both must keep the same order and the
// same test for a match.
void KeepLibrary(const std::string& name) {
  if (!IsPlainFileName(name)) return;
  for (const std::string& dir : SearchDirs()) {
    const QFileInfo info(QDir(QString::fromStdString(dir)), QString::fromStdString(name));
    if (info.exists() && !info.isDir()) {
      KeepFile(info.absoluteFilePath().toStdString());
      return;
    }
  }
}

LoadResult LoadLibrary(const std::string& name) {
  // Short of memory the program goes on without help, and says why when
  // help is asked for.
  try {
    return Load(name);
  } catch (const std::bad_alloc&) {
    // A fresh result: the path and searched directories gathered so far are lost with the
    // exception.
    LoadResult r;
    r.error = {"nicht genug Speicher, um die Hilfe zu lesen", "not enough memory to read the help"};
    return r;
  }
}

// Returns 0 for a null table or an unlisted window; ParsePanelId accepts no 0, so no parsed panel
// has that id.
USHORT ExtendedPanelFor(const HelpTable* table, ULONG windowId) {
  if (table == nullptr) return 0;
  for (const HelpTableEntry& e : table->entries) {
    if (e.windowId == windowId) return e.extPanel;
  }
  return 0;
}

// The control's own panel comes first, then the window's extended panel. Only the first entry for
// a window counts.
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
    // Reached for control 0, a missing subtable or an unlisted control. A listed control whose
    // panel is 0 returns that 0 above.
    return e.extPanel;
  }
  return 0;
}

}  // namespace plat::help
