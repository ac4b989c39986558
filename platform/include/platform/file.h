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
// A target that is, or leads to, the file open on standard output
// (/dev/stdout, /dev/fd/1, the file the shell redirected it to) is written to
// standard output as it stands, appending where the shell appends, and never
// renamed over. A target that is a symlink is written through: the file it
// names is replaced and the link stays. The temporary file is
// ".NAME.speko-XXXXXX.tmp" beside the target (MakeTemporary). A target that
// is one of the files the program keeps (KeepFile) is refused.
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

// Makes the temporary file that target is written through:
// ".NAME.speko-XXXXXX.tmp" beside it (NAME shortened where the whole would
// be longer than a name may be), marked as ours by an extended attribute
// where the file system keeps them, and locked while it is written; first
// removes what a killed writer of the same target left. The open file, or
// -1 with *reason.
int MakeTemporary(const std::string& target, std::string* tmp, std::string* reason);

// Removes the temporary files prefix + "speko-" + six letters or digits +
// ".tmp" in dir that a killed writer of this user left: the user's own
// regular files with our mark (where the file system keeps marks), older
// than this process and locked by no one (a writer holds its file's lock).
// A file of any other name, the older ".NAME.XXXXXX" too, is left alone.
void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix);

// What a name stands for when the files of a run are compared: the file it
// leads to, through links (device and inode), or, for a file still to be
// made, the directory it would be made in and its name there. "-" is the
// file open on standard output.
struct FileIdentity {
  bool known = false;   // false: neither the file nor its directory is there
  bool exists = false;  // the file itself
  bool standardOutput = false;  // the file open on standard output
  bool characterDevice = false;  // a terminal, /dev/null
  bool directory = false;
  uint64_t device = 0, inode = 0;  // of the file, or of its directory
  std::string name;                // of a file still to be made
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
           a.name == b.name;
  }
};
FileIdentity IdentityOf(const std::string& path);

// Whether the two names lead to the same file (device and inode, through
// links); "-" is standard output. False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);
// Whether the name is, or leads to, the file open on standard output.
bool IsStandardOutput(const std::string& path);

// The files the program keeps (its profile, its help library), which no
// save may write over under any of their names: KeepFile enters one (it may
// not exist yet); KeptFile gives the kept name that path leads to, or "".
void KeepFile(const std::string& path);
std::string KeptFile(const std::string& path);

// Writes data to path through an AtomicFile.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason);

// Whether `count` more files could be opened now: each is opened and closed
// again, so that a command keeps handles for its own writing before it
// gives more to its workers.
bool HandlesToSpare(int count);

// Makes a write past the size limit (ulimit -f) fail with its reason ("File
// too large") instead of ending the process, so that its temporary file
// goes and it says why.
void ReportFileSizeLimit();

// Whether standard error is a terminal (for progress bars), and its width in
// columns (80 when unknown).
bool StderrIsTerminal();
int StderrColumns();
