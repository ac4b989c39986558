// System-wide semaphore names, claimed for the user through lock files in the
// user's runtime directory. Internal to the control-program services; the
// tests use it to check the directory rules.
#pragma once
#include <string>
#include <string_view>

#include "platform/types.h"

namespace plat::dos {

// The lock file's name for a semaphore name such as "\SEM32\MUTEX.FFTDATA":
// "speko-SEM32-MUTEX.FFTDATA.lock". Letters are folded to upper case (the
// names are case-blind), path separators become '-', every byte outside
// [A-Z0-9._] is written as %XX, so no two names share a file and none can
// leave the directory. Empty when the name is not "\SEM32\" followed by at
// least one character, or when the result would be too long for a file name.
std::string LockFileName(std::string_view semName);

// Opens the directory that holds the lock files and returns its descriptor
// (O_CLOEXEC), or -1 with the reason in *why. The directory is xdgRuntimeDir
// when that is non-null, non-empty and a real directory (no symlink) owned by
// the user that nobody else can write to; otherwise tmpBase + "/speko-<uid>",
// created with mode 0700 when missing and refused unless it is a real
// directory owned by the user without any group or other access. *path, when
// non-null, receives the directory used.
int OpenRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase, std::string* path, std::string* why);

// Claims a semaphore name for the user: on success returns NO_ERROR and the
// descriptor of the locked file in *fd; ERROR_DUPLICATE_NAME when the name is
// held (by this or another process of the user); ERROR_INVALID_PARAMETER for
// an unusable name; ERROR_ACCESS_DENIED when the runtime directory is refused
// or the file cannot be opened. The runtime directory comes from
// $XDG_RUNTIME_DIR, else /tmp.
APIRET ClaimName(const char* semName, int* fd);
// Gives a claimed name back. The file stays: removing it would let two
// processes hold locks on different files of the same name.
void ReleaseName(int fd);

}  // namespace plat::dos
