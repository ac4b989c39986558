// Periodic window functions, weights computed afresh for every sample; the
// arithmetic is in core/kernels.h, shared with the vector code's last samples.
#include "core/core.h"
#include "kernels.h"

void ApplyWindow(uint32_t kind, float* re, float* im, uint32_t n) {
  if (core_kernels::VectorActive()) {
    core_kernels::WindowVector(kind, re, im, n);
    return;
  }
  core_kernels::WindowSamples(kind, re, im, 0, n);
}
