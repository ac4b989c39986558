// The profile functions: a profile is read whole when it is opened, changed
// in memory, and written back when it is closed, only if something changed,
// through a temporary file that replaces the old one in a single rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/prf/profile_format.h"
#include "platform/win.h"

namespace {

using plat::prf::Image;

struct Profile {
  std::string path;  // absolute, so that a change of directory does not move it
  Image image;
  bool changed = false;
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

Profile* Find(HINI h) {
  auto it = P().open.find(h);
  return it == P().open.end() ? nullptr : it->second.get();
}

std::string Absolute(const char* name) {
  if (name[0] == '/') return name;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return {};
  return std::string(buf) + "/" + name;
}

// Reads at most kMaxFileBytes + 1 bytes, enough for the reader to know that
// the file went on. false when the file exists but cannot be read as a
// regular file; a missing file reads as empty.
bool ReadFile(const std::string& path, std::string* text) {
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  const std::size_t limit = plat::prf::kMaxFileBytes + 1;
  text->resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(fd, text->data() + got, limit - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  text->resize(got);
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the file at path with data: temporary file beside it, written and
// synced, renamed over the old one, and the directory synced so the rename
// itself survives a crash. On failure before the rename the old file is
// untouched and the temporary file is gone.
bool ReplaceFile(const std::string& path, const std::string& data) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string tmp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // An existing file keeps its permissions; a new one is the user's alone.
  struct stat old {};
  const mode_t mode = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0600;
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  ok = fsync(dfd) == 0;
  close(dfd);
  return ok;
}

}  // namespace

HINI PrfOpenProfile(HAB /*hab*/, const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return NULLHANDLE;
  auto profile = std::make_unique<Profile>();
  profile->path = Absolute(fileName);
  if (profile->path.empty() || profile->path.back() == '/') return NULLHANDLE;
  std::string text;
  if (!ReadFile(profile->path, &text)) return NULLHANDLE;
  profile->image = plat::prf::ParseProfile(text);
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
  const bool changed = next.Set(app, key, static_cast<const unsigned char*>(data), cb);
  if (!changed) return TRUE;
  if (plat::prf::FormattedSize(next) > plat::prf::kMaxFileBytes) return FALSE;
  p->image = std::move(next);
  p->changed = true;
  return TRUE;
}

BOOL PrfCloseProfile(HINI hini) {
  std::unique_ptr<Profile> p;
  {
    std::lock_guard<std::mutex> g(P().m);
    auto it = P().open.find(hini);
    if (it == P().open.end()) return FALSE;
    p = std::move(it->second);
    P().open.erase(it);
  }
  if (!p->changed) return TRUE;
  return ReplaceFile(p->path, plat::prf::FormatProfile(p->image)) ? TRUE : FALSE;
}
