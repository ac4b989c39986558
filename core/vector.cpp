// AVX2 versions of the frame's arithmetic. Every lane carries one value
// through exactly the operations of the scalar code, in the same order:
// single-precision operands widened to double, products, sums and quotients
// in double, rounded to single precision when stored. The compiler is given
// AVX2 only (no FMA) for these functions and contraction is off, so no product
// is fused into a sum. Sines and cosines stay one C library call per value.
//
// The test signals have no vector code: their time is nearly all in the
// library's cosines and sines, and moving the lanes' values to and from those
// calls costs what the four-wide sums save (measured: more instructions, no
// less time).
//
// The dispatch in the scalar files calls these kernels only when the
// processor has AVX2 (core/path.cpp).
#include "core/core.h"
#include "kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Every function from here to the end of the x86 part is compiled for AVX2,
// template instances included; the library headers above are not.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace core_kernels {
namespace {

// ---- transform ----------------------------------------------------------

// Four butterflies of one twiddle factor, one per lane: the lanes hold
// re[i], im[i], re[q], im[q] of four groups.
inline void Butterfly4(__m256d wr, __m256d wi, __m128& reI, __m128& imI, __m128& reQ, __m128& imQ) {
  const __m256d rq = _mm256_cvtps_pd(reQ);
  const __m256d iq = _mm256_cvtps_pd(imQ);
  const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(wr, rq), _mm256_mul_pd(wi, iq));
  const __m256d ti = _mm256_add_pd(_mm256_mul_pd(wr, iq), _mm256_mul_pd(wi, rq));
  const __m256d ri = _mm256_cvtps_pd(reI);
  const __m256d ii = _mm256_cvtps_pd(imI);
  reQ = _mm256_cvtpd_ps(_mm256_sub_pd(ri, tr));
  imQ = _mm256_cvtpd_ps(_mm256_sub_pd(ii, ti));
  reI = _mm256_cvtpd_ps(_mm256_add_pd(ri, tr));
  imI = _mm256_cvtpd_ps(_mm256_add_pd(ii, ti));
}

// Stage half = 1: the one twiddle over the pairs (2g, 2g + 1); eight
// neighbouring floats hold four groups. n is a multiple of 8.
void StageOne(float* re, float* im, uint32_t n, Twiddle w) {
  const __m256d wr = _mm256_set1_pd(w.wr);
  const __m256d wi = _mm256_set1_pd(w.wi);
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i merge = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (uint32_t b = 0; b < n; b += 8) {
    const __m256 r = _mm256_permutevar8x32_ps(_mm256_loadu_ps(re + b), split);
    const __m256 x = _mm256_permutevar8x32_ps(_mm256_loadu_ps(im + b), split);
    __m128 reI = _mm256_castps256_ps128(r), reQ = _mm256_extractf128_ps(r, 1);
    __m128 imI = _mm256_castps256_ps128(x), imQ = _mm256_extractf128_ps(x, 1);
    Butterfly4(wr, wi, reI, imI, reQ, imQ);
    _mm256_storeu_ps(re + b, _mm256_permutevar8x32_ps(_mm256_set_m128(reQ, reI), merge));
    _mm256_storeu_ps(im + b, _mm256_permutevar8x32_ps(_mm256_set_m128(imQ, imI), merge));
  }
}

// The i and q floats of one twiddle in four groups of the second stage, out
// of 16 neighbouring floats, and back, leaving the other twiddle's floats as
// they were.
inline void PickTwo(const float* p, __m256i pick, __m128& i4, __m128& q4) {
  const __m128 a = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_loadu_ps(p), pick));
  const __m128 b = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 8), pick));
  i4 = _mm_movelh_ps(a, b);
  q4 = _mm_movehl_ps(b, a);
}
template <int kMine>
inline void PutTwo(float* p, __m256i put, __m128 i4, __m128 q4) {
  const __m128 a = _mm_movelh_ps(i4, q4);
  const __m128 b = _mm_movehl_ps(q4, i4);
  const __m256 oldA = _mm256_loadu_ps(p), oldB = _mm256_loadu_ps(p + 8);
  _mm256_storeu_ps(p, _mm256_blend_ps(oldA, _mm256_permutevar8x32_ps(_mm256_castps128_ps256(a), put), kMine));
  _mm256_storeu_ps(p + 8, _mm256_blend_ps(oldB, _mm256_permutevar8x32_ps(_mm256_castps128_ps256(b), put), kMine));
}

// Stage half = 2, twiddle M (0 or 1): positions M + 4g and M + 2 + 4g.
// Sixteen neighbouring floats hold four groups; the other twiddle's
// positions are written back as they were read. n is a multiple of 16.
template <int M>
void StageTwo(float* re, float* im, uint32_t n, Twiddle w) {
  const __m256d wr = _mm256_set1_pd(w.wr);
  const __m256d wi = _mm256_set1_pd(w.wi);
  // Low half of each pick: [i of group a, i of group b, q of a, q of b].
  const __m256i pick = _mm256_setr_epi32(M, M + 4, M + 2, M + 6, M, M + 4, M + 2, M + 6);
  const __m256i put = M == 0 ? _mm256_setr_epi32(0, 0, 2, 0, 1, 0, 3, 0) : _mm256_setr_epi32(0, 0, 0, 2, 0, 1, 0, 3);
  constexpr int kMine = M == 0 ? 0x55 : 0xAA;
  for (uint32_t b = 0; b < n; b += 16) {
    __m128 reI, reQ, imI, imQ;
    PickTwo(re + b, pick, reI, reQ);
    PickTwo(im + b, pick, imI, imQ);
    Butterfly4(wr, wi, reI, imI, reQ, imQ);
    PutTwo<kMine>(re + b, put, reI, reQ);
    PutTwo<kMine>(im + b, put, imI, imQ);
  }
}

// The butterflies of four neighbouring twiddles in one group, from re[0 ... 3]
// and im[0 ... 3] to the entries `half` further on.
inline void Butterflies4(__m256d wr, __m256d wi, float* re, float* im, uint32_t half) {
  __m128 reI = _mm_loadu_ps(re), imI = _mm_loadu_ps(im);
  __m128 reQ = _mm_loadu_ps(re + half), imQ = _mm_loadu_ps(im + half);
  Butterfly4(wr, wi, reI, imI, reQ, imQ);
  _mm_storeu_ps(re + half, reQ);
  _mm_storeu_ps(im + half, imQ);
  _mm_storeu_ps(re, reI);
  _mm_storeu_ps(im, imI);
}

// Any later stage, the groups of one block of consecutive twiddles: the
// lanes hold four neighbouring twiddles' butterflies of one group, whose
// entries lie side by side, and each twiddle is widened once per block.
void StageBlock(float* re, float* im, uint32_t n, uint32_t half, uint32_t m0, const TwiddleBlock& b) {
  const uint32_t step = 2 * half;
  if (b.count == 4) {  // half 4: one vector per group
    const __m256d wr = _mm256_cvtps_pd(_mm_load_ps(b.wr)), wi = _mm256_cvtps_pd(_mm_load_ps(b.wi));
    for (uint32_t g = m0; g < n; g += step) Butterflies4(wr, wi, re + g, im + g, half);
    return;
  }
  if (b.count == 8) {
    const __m256d wr0 = _mm256_cvtps_pd(_mm_load_ps(b.wr)), wi0 = _mm256_cvtps_pd(_mm_load_ps(b.wi));
    const __m256d wr1 = _mm256_cvtps_pd(_mm_load_ps(b.wr + 4)), wi1 = _mm256_cvtps_pd(_mm_load_ps(b.wi + 4));
    for (uint32_t g = m0; g < n; g += step) {
      Butterflies4(wr0, wi0, re + g, im + g, half);
      Butterflies4(wr1, wi1, re + g + 4, im + g + 4, half);
    }
    return;
  }
  const __m256d wr0 = _mm256_cvtps_pd(_mm_load_ps(b.wr)), wi0 = _mm256_cvtps_pd(_mm_load_ps(b.wi));
  const __m256d wr1 = _mm256_cvtps_pd(_mm_load_ps(b.wr + 4)), wi1 = _mm256_cvtps_pd(_mm_load_ps(b.wi + 4));
  const __m256d wr2 = _mm256_cvtps_pd(_mm_load_ps(b.wr + 8)), wi2 = _mm256_cvtps_pd(_mm_load_ps(b.wi + 8));
  const __m256d wr3 = _mm256_cvtps_pd(_mm_load_ps(b.wr + 12)), wi3 = _mm256_cvtps_pd(_mm_load_ps(b.wi + 12));
  for (uint32_t g = m0; g < n; g += step) {
    Butterflies4(wr0, wi0, re + g, im + g, half);
    Butterflies4(wr1, wi1, re + g + 4, im + g + 4, half);
    Butterflies4(wr2, wi2, re + g + 8, im + g + 8, half);
    Butterflies4(wr3, wi3, re + g + 12, im + g + 12, half);
  }
}

}  // namespace

void FftVector(float* re, float* im, uint32_t n) {
  BitReverse(re, im, n);
  // Stage by stage, each twiddle factor computed once. The first two stages
  // broadcast their twiddles alone; from half 4 on the lanes take
  // consecutive twiddles of a block.
  StageOne(re, im, n, TwiddleOf(0, 1));
  StageTwo<0>(re, im, n, TwiddleOf(0, 2));
  StageTwo<1>(re, im, n, TwiddleOf(1, 2));
  TwiddleBlock w;
  for (uint32_t half = 4; half < n; half *= 2) {
    for (uint32_t m0 = 0; m0 < half; m0 += kTwiddleBlock) {
      TwiddlesOf(m0, half, w);
      StageBlock(re, im, n, half, m0, w);
    }
  }
}

// ---- magnitudes ---------------------------------------------------------

float MagnitudesVector(float* re, float* im, uint32_t n) {
  const uint32_t bins = n / 2;
  // Each lane keeps the scalar running maximum over its own bins: a float
  // replaced by the rounded magnitude whenever the unrounded one is larger.
  // Rounding to single precision is monotonic, so every such chain ends at
  // the rounded largest magnitude of its bins, and the largest of the lanes'
  // ends is the rounded largest magnitude of all bins: the scalar result.
  __m256d laneMax = _mm256_setzero_pd();  // the lanes' floats, widened
  uint32_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    const __m256d r = _mm256_cvtps_pd(_mm_loadu_ps(re + k));
    const __m256d i = _mm256_cvtps_pd(_mm_loadu_ps(im + k));
    const __m256d mag = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i)));
    const __m128 stored = _mm256_cvtpd_ps(mag);
    _mm_storeu_ps(re + k, stored);
    const __m256d larger = _mm256_cmp_pd(mag, laneMax, _CMP_GT_OQ);
    laneMax = _mm256_blendv_pd(laneMax, _mm256_cvtps_pd(stored), larger);
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, laneMax);
  float max = 0.0f;
  for (double v : lanes) {
    if (v > static_cast<double>(max)) max = static_cast<float>(v);
  }
  for (; k < bins; ++k) Magnitude(re, im, k, max);
  // A frame without any energy stays at zero, as in the scalar code.
  if (max == 0.0f) return max;
  const __m256d by = _mm256_set1_pd(static_cast<double>(max));
  k = 0;
  for (; k + 4 <= bins; k += 4) {
    _mm_storeu_ps(re + k, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(_mm_loadu_ps(re + k)), by)));
  }
  for (; k < bins; ++k) Normalise(re, k, max);
  return max;
}

// ---- windows ------------------------------------------------------------

// Helpers of this file have internal linkage, so that no AVX2 copy of an
// inline function can stand in for a scalar one elsewhere.
namespace {

// The indices i ... i + 3 as doubles.
inline __m256d Indices(uint32_t i) {
  return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(i)), _mm_setr_epi32(0, 1, 2, 3)));
}

// The cosines of four lanes' arguments: one library call each. The
// lanes go in and out through registers; through memory, a wide store read
// back narrow, or narrow stores read back wide, would stall the loads.
template <double (*F)(double)>
inline __m256d EachLane(__m256d arg) {
  const __m128d lo = _mm256_castpd256_pd128(arg);
  const __m128d hi = _mm256_extractf128_pd(arg, 1);
  const double r0 = F(_mm_cvtsd_f64(lo));
  const double r1 = F(_mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
  const double r2 = F(_mm_cvtsd_f64(hi));
  const double r3 = F(_mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
  return _mm256_setr_pd(r0, r1, r2, r3);
}
inline double Cos(double x) { return std::cos(x); }
inline __m256d Cos4(__m256d arg) { return EachLane<Cos>(arg); }

inline void StoreWeighted(float* re, float* im, uint32_t i, __m256d value) {
  _mm_storeu_ps(im + i, _mm_setzero_ps());
  _mm_storeu_ps(re + i, _mm256_cvtpd_ps(value));
}

inline __m256d Samples(const float* re, uint32_t i) { return _mm256_cvtps_pd(_mm_loadu_ps(re + i)); }

}  // namespace

void WindowVector(uint32_t kind, float* re, float* im, uint32_t n) {
  if (kind < kWindowHamming || kind > kWindowBlackman) return;  // rectangle or none: nothing changes
  const __m256d len = _mm256_set1_pd(static_cast<double>(n));
  const __m256d two = _mm256_set1_pd(2.0);
  uint32_t i = 0;
  switch (kind) {
    case kWindowHamming: {
      const __m256d twoPi = _mm256_set1_pd(kTwoPi);
      const __m256d a = _mm256_set1_pd(0.54), b = _mm256_set1_pd(0.46);
      for (; i + 4 <= n; i += 4) {
        const __m256d c = Cos4(_mm256_div_pd(_mm256_mul_pd(Indices(i), twoPi), len));
        const __m256d w = _mm256_sub_pd(a, _mm256_mul_pd(b, c));
        StoreWeighted(re, im, i, _mm256_mul_pd(w, Samples(re, i)));
      }
      break;
    }
    case kWindowBartlett: {  // the rising half, then the falling half
      const uint32_t mid = n / 2;
      for (; i + 4 <= mid; i += 4) {
        const __m256d x = Samples(re, i);
        StoreWeighted(re, im, i, _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(x, two), Indices(i)), len));
      }
      if (i < mid) {  // n below 8: finish the rising half one by one
        WindowSamples(kind, re, im, i, n);
        return;
      }
      for (; i + 4 <= n; i += 4) {
        const __m256d x = Samples(re, i);
        StoreWeighted(re, im, i, _mm256_mul_pd(_mm256_sub_pd(two, _mm256_div_pd(_mm256_mul_pd(Indices(i), two), len)), x));
      }
      break;
    }
    case kWindowBlackman: {
      const __m256d r = _mm256_div_pd(_mm256_set1_pd(1.0), len);
      const __m256d twoPi = _mm256_set1_pd(kTwoPi), fourPi = _mm256_set1_pd(kFourPi);
      const __m256d a = _mm256_set1_pd(0.42), b = _mm256_set1_pd(0.5), c = _mm256_set1_pd(0.08);
      for (; i + 4 <= n; i += 4) {
        const __m256d di = Indices(i);
        const __m256d c1 = Cos4(_mm256_mul_pd(_mm256_mul_pd(di, twoPi), r));
        const __m256d c2 = Cos4(_mm256_mul_pd(_mm256_mul_pd(di, fourPi), r));
        const __m256d w = _mm256_add_pd(_mm256_sub_pd(a, _mm256_mul_pd(b, c1)), _mm256_mul_pd(c, c2));
        StoreWeighted(re, im, i, _mm256_mul_pd(w, Samples(re, i)));
      }
      break;
    }
  }
  WindowSamples(kind, re, im, i, n);
}

}  // namespace core_kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // not x86: VectorActive() is always false and these are never called

namespace core_kernels {
void FftVector(float*, float*, uint32_t) {}
float MagnitudesVector(float*, float*, uint32_t) { return 0.0f; }
void WindowVector(uint32_t, float*, float*, uint32_t) {}
}  // namespace core_kernels

#endif
