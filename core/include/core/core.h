// The analysis core: the settings record and the arithmetic of one frame.
// Every intermediate value is a double; samples and spectra are stored as
// floats. Built with -ffp-contract=off, so results are bit-exact.
#pragma once
#include <cstdint>

#include "core/settings.h"

// Fills re[0..n-1] with test signal `source` (1 square, 2 pulse, 3 triangle,
// 4 sawtooth) at the sample rate Settings.Fa, read at every sample, and
// im[0..n-1] with 0.0. Entries from n on are not touched.
void GenerateTestSignal(uint32_t source, float* re, float* im, uint32_t n);

// Weights re[0..n-1] in place with window `kind` (0 rectangle, 1 Hamming,
// 2 Bartlett, 3 Blackman; any other kind leaves both arrays alone) and clears
// im[0..n-1] for kinds 1 to 3.
void ApplyWindow(uint32_t kind, float* re, float* im, uint32_t n);

// In-place radix-2 transform with the positive exponent and no scaling:
// X[k] = sum x[t] e^(+2 pi i k t / n). n is a power of two up to 8192; below 2
// nothing changes.
void Fft(float* re, float* im, uint32_t n);

// Replaces re[0..n/2-1] with the magnitudes of the transform, normalised so
// that the largest is exactly 1.0. A frame whose magnitudes are all zero
// comes out as all zeros. Returns the largest magnitude before the
// normalisation, as stored in single precision (0 for a silent frame): the
// frame's level, which the normalised spectrum no longer holds.
float ComputeMagnitudes(float* re, float* im, uint32_t n);

// The window, the transform and the magnitudes exist twice with bit-identical
// results: scalar code that runs on any processor, and vector code (AVX2, no
// fused multiply-add) that is chosen at start-up where the processor has it.
// Each vector lane does the scalar operations in the scalar order; sines and
// cosines stay one C library call per value on both paths.
enum class CorePath : uint32_t { kScalar = 0, kVector = 1 };

// True when this processor can run the vector code.
bool VectorPathAvailable();

// Selects the code for all later calls (tests and benchmarks force the scalar
// code with it). kVector on a processor without AVX2 selects kScalar. Returns
// the path now in force.
CorePath SelectCorePath(CorePath path);

// The path in force: kVector where available, unless SelectCorePath chose
// otherwise.
CorePath ActiveCorePath();
