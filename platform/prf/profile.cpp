// The profile functions: a profile is read when it is opened (up to the
// size limit), changed in memory, and written back when it is closed, only
// if something changed, through a temporary file that replaces the old one
// in a single rename. What lay beyond the limit is copied through unchanged.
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
#include <unordered_map>

#include "platform/file.h"
#include "platform/win.h"
#include "prf/profile_format.h"

namespace {

using plat::prf::Image;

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
};

struct Profiles {
  std::mutex m;
  std::unordered_map<HINI, std::unique_ptr<Profile>> open;
  HINI next = 1;
};

Profiles& P() {
  static Profiles p;
  return p;
}

thread_local std::string t_failure;

Profile* Find(HINI h) {
  auto it = P().open.find(h);
  return it == P().open.end() ? nullptr : it->second.get();
}

std::string Reason(int err) { return std::strerror(err); }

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

// Copies the source file from `from` to its end.
bool CopyRest(int from, off_t at, int to) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = pread(from, buf, sizeof buf, at);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, buf, static_cast<std::size_t>(n))) return false;
    at += n;
  }
}

// Replaces the file at path with head and, when tailFd is open, the source's
// bytes from tailFrom on: temporary file beside it, written and synced,
// renamed over the old one, and the directory synced so the rename itself
// survives a crash. On failure before the rename the old file is untouched,
// the temporary file is gone and *why says what failed.
bool ReplaceFile(const std::string& path, const std::string& head, int tailFd, off_t tailFrom, std::string* why) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string prefix = "." + path.substr(slash + 1) + ".";
  RemoveStaleTemporaries(dir, prefix);
  std::string tmp = dir + (dir == "/" ? "" : "/") + prefix + "XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = "no temporary file can be made in " + dir + ": " + Reason(errno);
    return false;
  }
  flock(fd, LOCK_EX);  // in use: not to be taken for a killed save's leftover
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
    ok = CopyRest(tailFd, tailFrom, fd);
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
  if (!profile->truncated && profile->fd >= 0) {
    close(profile->fd);  // read whole: nothing more is needed of it
    profile->fd = -1;
  }
  std::lock_guard<std::mutex> g(P().m);
  while (P().next == NULLHANDLE || P().open.count(P().next) != 0) ++P().next;
  const HINI h = P().next++;
  P().open.emplace(h, std::move(profile));
  return h;
}

BOOL PrfQueryProfileData(HINI hini, const char* app, const char* key, void* buffer, ULONG* pcb) {
  if (app == nullptr || key == nullptr || pcb == nullptr) return FALSE;
  std::lock_guard<std::mutex> g(P().m);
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
  std::lock_guard<std::mutex> g(P().m);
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
  const bool changed = next.Set(app, key, static_cast<const unsigned char*>(data), cb);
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
    std::lock_guard<std::mutex> g(P().m);
    auto it = P().open.find(hini);
    if (it == P().open.end()) {
      t_failure = "the profile is not open";
      return FALSE;
    }
    p = std::move(it->second);
    P().open.erase(it);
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
    std::string why;
    ok = ReplaceFile(p->path, text, p->truncated ? p->fd : -1, p->unread, &why);
    if (!ok) t_failure = p->path + ": " + why;
  }
  if (p->fd >= 0) close(p->fd);
  return ok ? TRUE : FALSE;
}

const char* PrfLastFailure() { return t_failure.c_str(); }
