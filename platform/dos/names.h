// System-wide semaphore names, claimed for the user. Internal to the
// control-program services; the tests use it to check the rules.
//
// A name is claimed by binding an abstract-namespace Unix socket named after
// the user's id and the name ("speko/<uid>/SEM32-MUTEX.FFTDATA"). The kernel
// frees the socket with the process however it ends, no file or directory is
// involved, and nothing in the environment changes where the claim lives, so
// every copy of one user's program meets every other one.
//
// The abstract namespace has no permissions: another local user could bind
// the user's socket first. The holder of a socket is known from the kernel's
// socket diagnostics (or its peer credentials); a name held by another user is claimed instead through a lock
// file in the user's private directory "<home>/.speko" (home from the
// password database, not $HOME), which no other user can create or enter. A
// copy that binds the socket also looks for that file's lock, so one that
// went the private way is still seen after the other user has left.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/dos_testing.h"
#include "platform/types.h"

namespace plat::dos {

// The byte by which a later start asks the holder of a name to come to the
// front (PlatformAskNameHolderToFront).
inline constexpr char kFrontRequest = 'F';

// The file name for a semaphore name such as "\SEM32\MUTEX.FFTDATA":
// "speko-SEM32-MUTEX.FFTDATA.lock". Letters are folded to upper case (the
// names are case-blind), path separators become '-', every byte outside
// [A-Z0-9._] is written as %XX, so no two names share a file and none can
// leave the directory. Empty when the name is not "\SEM32\" followed by at
// least one character, or when the result would be too long for a file name.
std::string LockFileName(std::string_view semName);

// SocketName, the abstract socket's name for a semaphore name and a user, is
// in platform/dos_testing.h.

// Opens (creating it with mode 0700 when missing) the private directory
// home + "/.speko" and returns its descriptor (O_CLOEXEC), or -1 with the
// reason in *why. A directory of the user's own with too open a mode (left by
// a umask, or changed) is set back to 0700; a symlink, a non-directory or a
// directory of another user is refused.
int OpenPrivateDir(const std::string& home, std::string* why);

// Claims a semaphore name for the user. On success returns NO_ERROR and in
// *fd the descriptor that holds the claim. ERROR_DUPLICATE_NAME means that
// another claim of the user's holds the name (in this or another process):
// the only result that says so. ERROR_INVALID_PARAMETER for an unusable name;
// ERROR_ACCESS_DENIED when the name cannot be claimed for another reason,
// which *why then gives. `home` is the user's home directory, used only when
// another user holds the socket (or to look for a lock file left there).
APIRET ClaimNameIn(const char* semName, const std::string& home, int* fd, std::string* why);
// The same with the home directory of the effective user from the password
// database.
APIRET ClaimName(const char* semName, int* fd, std::string* why);
// Gives a claimed name back.
void ReleaseName(int fd);
// fd when it is a claim's listening socket, else -1 (a private lock file).
int ListeningSocket(int fd);

// The user id that holds the abstract socket sockName (bound, listening or
// not), from the kernel's socket diagnostics; nothing when it is not bound
// or the diagnostics cannot answer.
std::optional<uid_t> SocketHolderByDiagnostics(const std::string& sockName);
// The same by connecting to it, which finds only a listening socket and
// leaves a connection in its queue: for kernels without the diagnostics.
std::optional<uid_t> SocketHolderByConnecting(const std::string& sockName);

}  // namespace plat::dos
