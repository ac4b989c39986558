// The profile functions: a profile is read when it is opened (up to the
// size limit), changed in memory, and written back when it is closed, only
// if something changed, through a temporary file that replaces the old one
// in a single rename. What lay beyond the limit is copied through, holes kept,
// with the copies of keys that the part read holds turned into comments.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "common/handle_table.h"
#include "platform/file.h"
#include "platform/win.h"
#include "prf/profile_format.h"

namespace {

using plat::prf::Image;

static_assert(PRF_READ_LIMIT == plat::prf::kMaxFileBytes);

// Of a file larger than the part that is read: the lines beyond that part
// that hold a sound value, each as a 64-bit hash of its section and key and
// where it starts, sorted by hash then place. Searched when the file is
// opened, up to kMaxTailSearch bytes of data and kMaxTailLines lines; a
// flat table, so that a million lines beyond cost 16 MB and no node or
// string each.
constexpr std::size_t kMaxTailSearch = 256u << 20;
constexpr std::size_t kMaxTailLines = 1u << 20;
struct TailLine {
  uint64_t key;  // TailKey of its section and key
  off_t start;
  bool operator<(const TailLine& o) const { return key != o.key ? key < o.key : start < o.start; }
};
using TailKeys = std::vector<TailLine>;

uint64_t TailKey(std::string_view section, std::string_view key) {
  const uint64_t s = std::hash<std::string_view>{}(section);
  const uint64_t k = std::hash<std::string_view>{}(key);
  return s ^ (k + 0x9e3779b97f4a7c15ull + (s << 6) + (s >> 2));
}

// The lines beyond the limit that hold `key` of `section`, as a range of
// the sorted table.
std::pair<TailKeys::const_iterator, TailKeys::const_iterator> TailLines(const TailKeys& tail, std::string_view section,
                                                                        std::string_view key) {
  const uint64_t h = TailKey(section, key);
  const auto first = std::lower_bound(tail.begin(), tail.end(), h, [](const TailLine& l, uint64_t v) { return l.key < v; });
  auto last = first;
  while (last != tail.end() && last->key == h) ++last;
  return {first, last};
}

struct Profile {
  // The file that is read and replaced: absolute, so that a change of
  // directory does not move it, and a symlink resolved to the file it names.
  std::string path;
  Image image;
  bool changed = false;
  int fd = -1;  // the file as read, kept open for what lies beyond the limit
  bool truncated = false;
  off_t unread = 0;          // with truncated: where the part not read begins
  std::string sectionAtCut;  // and the section its first keys belong to
  TailKeys tail;             // and the values that lie in that part
};

using Profiles = plat::HandleTable<HINI, std::unique_ptr<Profile>>;

Profiles& P() { return plat::TheTable<Profiles>(); }

thread_local std::string t_failure;

Profile* Find(HINI h) {
  std::unique_ptr<Profile>* p = P().Find(h);
  return p == nullptr ? nullptr : p->get();
}

std::string Reason(int err) { return std::strerror(err); }

bool BeyondLimit(const Profile& p, const std::string& app, const std::string& key) {
  const auto lines = TailLines(p.tail, app, key);
  return lines.first != lines.second;
}

std::string Absolute(const char* name) {
  if (name[0] == '/') return name;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return {};
  return std::string(buf) + "/" + name;
}

// Opens the file and reads at most kMaxFileBytes + 1 bytes, enough for the
// reader to know that the file went on. false, with the reason, when the file
// exists but cannot be read as a regular file; a missing file reads as empty
// with *fd -1.
bool ReadFile(const std::string& path, std::string* text, int* fd, std::string* why) {
  text->clear();
  *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (*fd < 0) {
    if (errno == ENOENT) return true;
    *why = "cannot be read: " + Reason(errno);
    return false;
  }
  struct stat st {};
  if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    close(*fd);
    *fd = -1;
    return false;
  }
  const std::size_t limit = plat::prf::kMaxFileBytes + 1;
  text->resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(*fd, text->data() + got, limit - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = "cannot be read: " + Reason(errno);
      close(*fd);
      *fd = -1;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  text->resize(got);
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the file's bytes [from, end) as lines and hands each one, with where
// it starts, to `line`: only the data is read; a hole's bytes are zeros, so a
// line that meets one is damaged (it is handed on as a NUL). Stops after
// `limit` bytes of data or when `line` returns false.
template <typename LineFn>
void ForEachLine(int fd, off_t from, off_t end, std::size_t limit, LineFn line) {
  static constexpr std::string_view kHoled("\0", 1);
  std::string text;  // the line so far, at most one byte over the line limit
  bool holed = false;
  off_t start = from, pos = from;
  std::vector<char> buf(64 * 1024);
  std::size_t read = 0;
  while (pos < end) {
    off_t data = lseek(fd, pos, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? end : pos;
    if (data > pos) {
      holed = true;
      pos = std::min(data, end);
      if (pos >= end) break;
    }
    off_t hole = lseek(fd, pos, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    while (pos < hole) {
      const ssize_t n = pread(fd, buf.data(), static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buf.size()), hole - pos)), pos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      const char* p = buf.data();
      const char* const stop = p + n;
      while (p < stop) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        const char* cut = nl != nullptr ? nl : stop;
        text.append(p, std::min<std::size_t>(static_cast<std::size_t>(cut - p), plat::prf::kMaxLineBytes + 1 - text.size()));
        if (nl == nullptr) break;
        if (!line(start, holed ? kHoled : std::string_view(text))) return;
        start = pos + (nl + 1 - buf.data());
        text.clear();
        holed = false;
        p = nl + 1;
      }
      pos += n;
      read += static_cast<std::size_t>(n);
      if (read >= limit) return;
    }
  }
  if (!text.empty() || holed) line(start, holed ? kHoled : std::string_view(text));
}

// Finds the sound values beyond the part that was read, in the sections
// they belong to (the first ones in the section in force at the cut).
TailKeys SearchTail(int fd, off_t from, const std::string& sectionAtCut) {
  TailKeys keys;
  struct stat st {};
  if (fstat(fd, &st) != 0) return keys;
  std::string section = sectionAtCut;  // empty: none
  std::size_t lines = 0;
  ForEachLine(fd, from, st.st_size, kMaxTailSearch, [&](off_t start, std::string_view text) {
    const plat::prf::Line line = plat::prf::ClassifyLine(text);
    if (line.kind == plat::prf::Line::Header) section = line.name;
    if (line.kind == plat::prf::Line::BrokenHeader) section.clear();
    if (line.kind != plat::prf::Line::Value || section.empty()) return true;
    keys.push_back({TailKey(section, line.name), start});
    return ++lines < kMaxTailLines;
  });
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t at) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the bytes at `dst` but for the blocks of the destination that they
// would fill with zeros only: those are left holes (never written, they
// read as zeros all the same).
bool WriteSparse(int fd, const char* data, std::size_t size, off_t dst) {
  constexpr std::size_t kBlock = 4096;
  std::size_t i = 0, run = 0;  // the run of bytes to be written: [run, i)
  while (i < size) {
    const std::size_t len = std::min(size - i, kBlock - static_cast<std::size_t>((dst + static_cast<off_t>(i)) % kBlock));
    const bool zero = data[i] == 0 && std::memcmp(data + i, data + i + 1, len - 1) == 0;
    if (zero) {
      if (i > run && !WriteAllAt(fd, data + run, i - run, dst + static_cast<off_t>(run))) return false;
      run = i + len;
    }
    i += len;
  }
  return i == run || WriteAllAt(fd, data + run, i - run, dst + static_cast<off_t>(run));
}

// Copies the source's bytes [at, end) to the destination at `dst`, reading
// only the source's data and writing no block of zeros, so that a sparse
// file stays as small on disk as it was.
bool CopyRange(int from, off_t at, off_t end, int to, off_t dst) {
  std::vector<char> buf(64 * 1024);
  while (at < end) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? end : at;
    if (data >= end) return true;
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    dst += data - at;
    at = data;
    while (at < hole) {
      const ssize_t n = pread(from, buf.data(), static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buf.size()), hole - at)), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;  // the file was cut short meanwhile
      if (!WriteSparse(to, buf.data(), static_cast<std::size_t>(n), dst)) return false;
      at += n;
      dst += n;
    }
  }
  return true;
}

// Copies the source file from `at` to its end into the destination after its
// first `dst` bytes, holes kept, with the comment mark put before the lines
// that start at `comment` (in order).
bool CopyRest(int from, off_t at, int to, off_t dst, const std::vector<off_t>& comment) {
  struct stat st {};
  if (fstat(from, &st) != 0) return false;
  const off_t end = st.st_size;
  for (const off_t mark : comment) {
    if (mark >= end) break;
    if (!CopyRange(from, at, mark, to, dst)) return false;
    dst += mark - at;
    at = mark;
    if (!WriteAllAt(to, &plat::prf::kCommentMark, 1, dst)) return false;
    ++dst;
  }
  if (!CopyRange(from, at, end, to, dst)) return false;
  return ftruncate(to, dst + (end - at)) == 0;
}

// Replaces the file at path with head and, when tailFd is open, the source's
// bytes from tailFrom on, the lines at `comment` made comments: temporary
// file beside it, written and synced,
// renamed over the old one, and the directory synced so the rename itself
// survives a crash. On failure before the rename the old file is untouched,
// the temporary file is gone and *why says what failed.
bool ReplaceFile(const std::string& path, const std::string& head, int tailFd, off_t tailFrom,
                 const std::vector<off_t>& comment, std::string* why) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string tmp, reason;
  const int fd = MakeTemporary(path, &tmp, &reason);
  if (fd < 0) {
    *why = "no temporary file can be made in " + dir + ": " + reason;
    return false;
  }
  // An existing file keeps its permissions; a new one is the user's alone.
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0600;
  const char* step = "cannot set the permissions of ";
  bool ok = fchmod(fd, mode) == 0;
  if (ok) {
    step = "cannot write ";
    ok = WriteAll(fd, head.data(), head.size());
  }
  if (ok && tailFd >= 0) {
    step = "cannot copy the rest of the old file into ";
    ok = CopyRest(tailFd, tailFrom, fd, static_cast<off_t>(head.size()), comment);
  }
  if (ok) {
    step = "cannot write ";
    ok = fsync(fd) == 0;
  }
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
    step = "cannot write ";
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
    step = "cannot put in its place ";
  }
  if (!ok) {
    *why = step + tmp + ": " + Reason(err);
    unlink(tmp.c_str());
    return false;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    *why = "the directory " + dir + " cannot be synced: " + Reason(errno);
    return false;
  }
  ok = fsync(dfd) == 0;
  if (!ok) *why = "the directory " + dir + " cannot be synced: " + Reason(errno);
  close(dfd);
  return ok;
}

}  // namespace

HINI PrfOpenProfile(HAB /*hab*/, const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    t_failure = "no profile name";
    return NULLHANDLE;
  }
  auto profile = std::make_unique<Profile>();
  const std::string given = Absolute(fileName);
  if (given.empty() || given.back() == '/') {
    t_failure = std::string(fileName) + ": not a file name in a directory that can be found";
    return NULLHANDLE;
  }
  profile->path = ResolvedPath(given);  // a symlink is written through
  KeepFile(profile->path);               // no other save may write over it
  std::string text, why;
  if (!ReadFile(profile->path, &text, &profile->fd, &why)) {
    t_failure = profile->path + ": " + why;
    return NULLHANDLE;
  }
  plat::prf::ParseReport report;
  profile->image = plat::prf::ParseProfile(text, &report);
  profile->truncated = report.truncated;
  profile->unread = static_cast<off_t>(report.unread);
  profile->sectionAtCut = report.sectionAtCut;
  if (profile->truncated) profile->tail = SearchTail(profile->fd, profile->unread, profile->sectionAtCut);
  if (!profile->truncated && profile->fd >= 0) {
    close(profile->fd);  // read whole: nothing more is needed of it
    profile->fd = -1;
  }
  std::lock_guard<std::mutex> g(P().lock);
  return P().Add(std::move(profile));
}

BOOL PrfQueryProfileData(HINI hini, const char* app, const char* key, void* buffer, ULONG* pcb) {
  if (app == nullptr || key == nullptr || pcb == nullptr) return FALSE;
  std::lock_guard<std::mutex> g(P().lock);
  const Profile* p = Find(hini);
  if (p == nullptr) return FALSE;
  const plat::prf::Entry* e = p->image.Find(app, key);
  if (e == nullptr) return FALSE;
  const std::size_t stored = e->value.size();
  const bool fits = stored <= *pcb && (stored == 0 || buffer != nullptr);
  *pcb = static_cast<ULONG>(stored);  // bounded by the file size limit
  if (!fits) return FALSE;
  if (stored != 0) std::memcpy(buffer, e->value.data(), stored);
  return TRUE;
}

// A null key removes the whole application, null data the key alone.
BOOL PrfWriteProfileData(HINI hini, const char* app, const char* key, const void* data, ULONG cb) {
  if (app == nullptr || !plat::prf::ValidSectionName(app)) return FALSE;
  if (key != nullptr && !plat::prf::ValidKey(key)) return FALSE;
  std::lock_guard<std::mutex> g(P().lock);
  Profile* p = Find(hini);
  if (p == nullptr) return FALSE;
  if (key == nullptr) {
    p->changed = p->image.RemoveSection(app) || p->changed;
    return TRUE;
  }
  if (data == nullptr) {
    p->changed = p->image.Remove(app, key) || p->changed;
    return TRUE;
  }
  // Refuse what could not be read back: a line or a file beyond the limits.
  const std::size_t line = plat::prf::LineSize(key, cb);
  if (line > plat::prf::kMaxLineBytes) return FALSE;
  Image next = p->image;
  const bool newSection = std::none_of(next.sections.begin(), next.sections.end(),
                                       [&](const plat::prf::Section& s) { return s.name == app; });
  // A key with copies beyond the part read is written whatever it held, so
  // that the save turns them into comments.
  const bool changed = next.Set(app, key, static_cast<const unsigned char*>(data), cb) || BeyondLimit(*p, app, key);
  if (!changed) return TRUE;
  if (p->truncated) {
    // Of a file larger than the part that is read, what is written must lie
    // within that part: a new section goes first, and whatever it pushes
    // beyond the limit is still in the file, only not read.
    if (newSection) std::rotate(next.sections.begin(), next.sections.end() - 1, next.sections.end());
    if (plat::prf::LineEnd(next, app, key) > plat::prf::kMaxFileBytes) return FALSE;
  } else if (plat::prf::FormattedSize(next) > plat::prf::kMaxFileBytes) {
    return FALSE;
  }
  p->image = std::move(next);
  p->changed = true;
  return TRUE;
}

BOOL PrfCloseProfile(HINI hini) {
  std::unique_ptr<Profile> p;
  {
    std::lock_guard<std::mutex> g(P().lock);
    std::optional<std::unique_ptr<Profile>> taken = P().Take(hini);
    if (!taken) {
      t_failure = "the profile is not open";
      return FALSE;
    }
    p = std::move(*taken);
  }
  bool ok = true;
  if (p->changed) {
    std::string text = plat::prf::FormatProfile(p->image);
    if (p->truncated) {
      // The part not read follows, its first keys still in the section they
      // stood in: the last one written, or else one named again (or none).
      std::string last;
      for (const plat::prf::Section& s : p->image.sections)
        if (!s.entries.empty()) last = s.name;
      if (last != p->sectionAtCut) {
        if (p->sectionAtCut.empty()) {
          text += plat::prf::kNoSectionLine;
        } else {
          text += "\n[" + p->sectionAtCut + "]\n";
        }
      }
    }
    // The copies beyond of every key the image holds.
    std::vector<off_t> comment;
    if (!p->tail.empty()) {
      for (const plat::prf::Section& s : p->image.sections) {
        for (const plat::prf::Entry& e : s.entries) {
          const auto lines = TailLines(p->tail, s.name, e.key);
          for (auto l = lines.first; l != lines.second; ++l) comment.push_back(l->start);
        }
      }
    }
    std::sort(comment.begin(), comment.end());
    std::string why;
    ok = ReplaceFile(p->path, text, p->truncated ? p->fd : -1, p->unread, comment, &why);
    if (!ok) t_failure = p->path + ": " + why;
  }
  if (p->fd >= 0) close(p->fd);
  return ok ? TRUE : FALSE;
}

BOOL PrfIsPartlyRead(HINI hini) {
  std::lock_guard<std::mutex> g(P().lock);
  const Profile* p = Find(hini);
  return p != nullptr && p->truncated ? TRUE : FALSE;
}

BOOL PrfIsKeyBeyondLimit(HINI hini, const char* app, const char* key) {
  if (app == nullptr || key == nullptr) return FALSE;
  std::lock_guard<std::mutex> g(P().lock);
  const Profile* p = Find(hini);
  return p != nullptr && BeyondLimit(*p, app, key) ? TRUE : FALSE;
}

const char* PrfLastFailure() { return t_failure.c_str(); }
