// Control-program services: named semaphores, memory, sleeping, threads and
// process exit, with the behaviour their callers rely on.
#pragma once
#include "platform/types.h"

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_ACCESS_DENIED = 5;        // a name cannot be claimed (PlatformNameFailure says why)
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_INTERRUPT = 95;           // a wait or sleep ended by a stop request
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_DUPLICATE_NAME = 285;     // the name is held, by this or another process
constexpr APIRET ERROR_NOT_OWNER = 288;
constexpr APIRET ERROR_TIMEOUT = 640;

constexpr ULONG DC_SEM_SHARED = 1;
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;

// Named semaphores. A name ("\SEM32\...") is claimed for the user, across
// processes, for as long as the handle is open; a second claim of the same
// name fails with ERROR_DUPLICATE_NAME, also from another process of the same
// user, and that result means nothing else. Where the claim lives does not
// depend on the environment; a process that dies releases its names, and
// another user cannot take them. Any other failure to claim a name is
// ERROR_ACCESS_DENIED, with the reason in PlatformNameFailure.
APIRET DosCreateMutexSem(const char* name, HMTX* phmtx, ULONG attr, BOOL initiallyOwned);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG timeoutMs);
APIRET DosReleaseMutexSem(HMTX hmtx);
APIRET DosCloseMutexSem(HMTX hmtx);

// An event stays posted until it is reset; a wait on a posted event returns
// at once and does not reset it. The reset reports the posts since the last
// reset through postCount (may be null).
APIRET DosCreateEventSem(const char* name, HEV* phev, ULONG attr, BOOL initiallyPosted);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, ULONG* postCount);
APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs);
APIRET DosCloseEventSem(HEV hev);

// Committed, zero-filled memory at a fixed address.
constexpr ULONG PAG_READ = 0x1;
constexpr ULONG PAG_WRITE = 0x2;
constexpr ULONG PAG_COMMIT = 0x10;
APIRET DosAllocMem(void** ppb, ULONG cb, ULONG flags);
APIRET DosFreeMem(void* pb);

// Suspends the caller at least ms milliseconds; a stop request ends the sleep
// early with ERROR_INTERRUPT.
APIRET DosSleep(ULONG ms);

// Thread start with a stack size. The stack asked for is raised to at least
// 256 KiB: Linux cannot create threads with the few kilobytes older systems
// took, and text drawing needs far more. Returns the thread id, or -1.
using ThreadEntry = void (*)(void* arg);
int BeginThread(ThreadEntry entry, ULONG stackSize, void* arg);
// Waits until the thread has ended. Returns 0 on success.
int JoinThread(int tid);

// Ends the process with the status at once.
constexpr ULONG EXIT_THREAD = 0;
constexpr ULONG EXIT_PROCESS = 1;
[[noreturn]] void DosExit(ULONG action, ULONG result);

// Shutdown support. Once a stop is requested, every DosWaitEventSem and
// DosSleep in progress or to come returns ERROR_INTERRUPT at once, so that a
// worker blocked in either ends within milliseconds. Mutex requests are not
// interrupted: every holder releases in bounded time. PlatformResetStop makes
// waits and sleeps block again (for tests that start workers repeatedly).
void PlatformRequestStop();
bool PlatformStopRequested();
void PlatformResetStop();
// A descriptor that poll() reports readable from a stop request until
// PlatformResetStop, for code that waits on other descriptors too (the sound
// device). -1 if the system could not make one.
int PlatformStopDescriptor();
// `listener` is called by every later PlatformRequestStop, after the stop is
// visible to PlatformStopRequested: for code that waits on condition
// variables of its own (the sound worker). At most a few, for the process's
// life.
void PlatformAddStopListener(void (*listener)());
// `listener` is called on a thread that is about to block in a semaphore
// wait or a sleep, just before it blocks and with none of the layer's locks
// held: for work a thread puts off until it waits (the window layer shows a
// drawing in progress only once its thread waits half-way). Null removes it.
void PlatformSetWaitListener(void (*listener)());

// Why the calling thread's last creation of a named semaphore failed, as one
// line of text; empty before any failure.
const char* PlatformNameFailure();

// Whether the process's address space has room for `bytes` more (reserved
// and given back at once).
bool PlatformHasRoom(ULONG bytes);

// A second start meets the copy that holds a name: it asks that copy to
// bring its main window to the front, through the socket of the name's
// claim. TRUE when a copy of the same user took the request (it need not
// act on it); never waits.
BOOL PlatformAskNameHolderToFront(const char* name);
// The holder's side: the listening socket of a named mutex's claim, on which
// such requests arrive; -1 when the claim has none (a name claimed through
// the private lock file) or the handle is unknown.
int PlatformNameSocket(HMTX hmtx);

// Test seam: the next `count` calls of DosAllocMem after `skip` successful
// ones fail with ERROR_NOT_ENOUGH_MEMORY. PlatformFailAllocations(0, 0) ends it.
void PlatformFailAllocations(int skip, int count);
