// Files that are written whole or not at all, the temporary files they are
// written through, and the terminal test for progress output. Reasons for
// failures are the system's own texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A file written through a temporary file beside the target, which replaces
// the target in one rename on Commit. Until then the target is untouched; a
// file that is destroyed without a successful Commit removes its temporary
// file, so nothing half-written is ever seen under the target's name.
// The path "-" writes to standard output instead, and a target that is a
// device or a pipe (/dev/null) is written straight through, without rename.
// A target that is a symlink is written through: the file it names is
// replaced and the link stays. The temporary file is ".NAME.XXXXXX" beside
// the target, locked while it is written; Open first removes what a killed
// writer of the same target left (RemoveStaleTemporaries).
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False with *reason set when the temporary file cannot be made (a missing
  // directory, no permission, a target that is a directory).
  bool Open(const std::string& path, std::string* reason);
  // Writes all of the bytes; false with *reason on the first failure (a full
  // disk), after which only destruction is useful.
  bool Write(const void* data, size_t size, std::string* reason);
  bool Write(const std::string& text, std::string* reason) { return Write(text.data(), text.size(), reason); }
  // Syncs the data, renames the temporary file over the target and syncs the
  // directory. A large file is flushed to the disk while it is written (in
  // chunks of kFlushChunk), so that this last sync has little left to do. An existing target keeps its permissions; a new one gets the
  // usual ones for the user (0666 less the umask).
  bool Commit(std::string* reason);

 private:
  static constexpr uint64_t kFlushChunk = 8u << 20;
  void Discard();
  int fd_ = -1;
  uint64_t written_ = 0, flushing_ = 0, flushed_ = 0;  // bytes written, started to the disk, on it
  int slot_ = -1;  // the temporary file's place in the list a signal removes
  bool stdout_ = false;
  bool direct_ = false;  // a device or pipe, written without the rename
  std::string path_, tmp_;
};

// Removes every AtomicFile's temporary file when SIGINT, SIGTERM or SIGHUP
// arrives, then ends the process by that signal (its usual status). For a
// command that runs until it is done; the threads it starts afterwards leave
// these signals to the thread that writes (see BlockEndingSignals).
void RemoveTemporariesOnEndingSignals();

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread while it lives, so
// that the threads it starts inherit the blocked set; restores the mask.
class BlockEndingSignals {
 public:
  BlockEndingSignals();
  ~BlockEndingSignals();
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;

 private:
  unsigned long long old_[16];  // a sigset_t
};

// The file a name leads to when it is written through: a symlink resolved to
// the file it names. Any other name, and a link that names nothing, is
// returned as it is, so that a write never creates a file somewhere else.
std::string ResolvedPath(const std::string& path);

// Removes the temporary files prefix + six letters or digits in dir that a
// killed writer of this user left: the user's own regular files, older than
// this process and locked by no one (a writer holds its file's lock).
void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix);

// Whether the two names lead to the same file (device and inode, through
// links); "-" is standard output. False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// Writes data to path through an AtomicFile.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason);

// Whether standard error is a terminal (for progress bars), and its width in
// columns (80 when unknown).
bool StderrIsTerminal();
int StderrColumns();
