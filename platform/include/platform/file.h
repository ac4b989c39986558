// Files that are written whole or not at all, and the terminal test for
// progress output. Reasons for failures are the system's own texts.
#pragma once
#include <cstddef>
#include <string>

// A file written through a temporary file beside the target, which replaces
// the target in one rename on Commit. Until then the target is untouched; a
// file that is destroyed without a successful Commit removes its temporary
// file, so nothing half-written is ever seen under the target's name.
// The path "-" writes to standard output instead, and a target that is a
// device or a pipe (/dev/null) is written straight through, without rename.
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
  // directory. An existing target keeps its permissions; a new one gets the
  // usual ones for the user (0666 less the umask).
  bool Commit(std::string* reason);

 private:
  void Discard();
  int fd_ = -1;
  bool stdout_ = false;
  bool direct_ = false;  // a device or pipe, written without the rename
  std::string path_, tmp_;
};

// Writes data to path through an AtomicFile.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason);

// Whether standard error is a terminal (for progress bars), and its width in
// columns (80 when unknown).
bool StderrIsTerminal();
int StderrColumns();
