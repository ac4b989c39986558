// Test seam of the control program: where a semaphore name is claimed, so
// that a test can take a name as another user would.
#pragma once
#include <string>
#include <string_view>

#include <sys/types.h>

namespace plat::dos {

// The abstract socket's name (without the leading NUL) for a semaphore name
// and a user: "speko/<uid>/SEM32-MUTEX.FFTDATA". Empty when LockFileName
// refuses the name or the result does not fit a socket address.
std::string SocketName(std::string_view semName, uid_t uid);

}  // namespace plat::dos
