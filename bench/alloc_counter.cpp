// Counts the program's heap allocations, calls and bytes. The allocation
// functions of the C library are replaced here, so that both operator new
// (which allocates through malloc) and Qt's containers and strings (which
// call malloc themselves) are counted.
#include "alloc_counter.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// The executable's own thread-local storage lives in the static block, so
// reaching it allocates nothing.
constinit thread_local uint64_t t_calls = 0;
constinit thread_local uint64_t t_bytes = 0;

inline void Count(size_t bytes) {
  ++t_calls;
  t_bytes += bytes;
}

}  // namespace

namespace bench {
AllocCount AllocationsOnThisThread() { return AllocCount{t_calls, t_bytes}; }
}  // namespace bench

extern "C" {

void* malloc(size_t size) {
  Count(size);
  return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
  Count(n * size);
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
  Count(size);
  return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(size_t align, size_t size) {
  Count(size);
  return __libc_memalign(align, size);
}

void* aligned_alloc(size_t align, size_t size) {
  Count(size);
  return __libc_memalign(align, size);
}

int posix_memalign(void** out, size_t align, size_t size) {
  Count(size);
  void* p = __libc_memalign(align, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

}  // extern "C"
