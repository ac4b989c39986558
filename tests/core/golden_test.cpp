/*
 * Runs the signal source, the windows, the transform and the magnitudes, and compares their
 * single-precision results bit for bit with stored values. Data moves through Frame objects, whose
 * re and im arrays the stages overwrite in place, so each case builds a fresh frame and checks a
 * stage before the next one destroys its result. Two kinds of table complement each other: single
 * samples show where a result went wrong, and hashes of whole frames notice a change at the
 * indices in between. The sample rate is not passed to the source but set globally for the length
 * of one case.
 */
#include <gtest/gtest.h>

#include "bits.h"
#include "core/core.h"
#include "sample_rate.h"

// Bit patterns worked out by a separate implementation of the same arithmetic,
// written independently of this code (same C library sine and cosine): they
// pin down the constants, the order of every sum and where values are rounded
// to single precision.

namespace {

// One expected sample. The index must lie below the frame length, which is always 8192 for
// kSignals but is param itself for kWindows.
struct SampleBits {
  uint32_t what;   // source or window kind
  // Holds the sample rate in kSignals and the frame length in kWindows, so a row moved between the
  // tables would change its meaning.
  uint32_t param;  // sample rate or frame length
  uint32_t index;
  uint32_t bits;
};

// Square wave (1), triangle (3) and sawtooth (4) deep into 8192-sample frames.
const SampleBits kSignals[] = {
    {1, 4000, 1, 0xb4ac94e7u},
    {1, 4000, 2, 0xbf39616du},
    {1, 4000, 3, 0x35816fadu},
    {1, 4000, 100, 0x3f39616du},
    {1, 4000, 511, 0x392c3e9cu},
    {1, 4000, 4095, 0x3aac8a4au},
    {1, 4000, 8191, 0x3b2c8f28u},
    {1, 8000, 1, 0xbf333c29u},
    {1, 8000, 2, 0xb4ac94e7u},
    {1, 8000, 3, 0x3f333c29u},
    {1, 8000, 100, 0xbf39616du},
    {1, 8000, 511, 0xbf333c29u},
    {1, 8000, 4095, 0xbf333c2cu},
    {1, 8000, 8191, 0xbf333c32u},
    {1, 22050, 1, 0x3f36cc45u},
    {1, 22050, 2, 0xbf04f134u},
    {1, 22050, 3, 0xbf496ebbu},
    {1, 22050, 100, 0xbf3ca12fu},
    {1, 48000, 1, 0x3f5a1599u},
    {1, 48000, 3, 0x3f6e0615u},
    {1, 48000, 100, 0x3633c5c5u},
    {1, 48000, 8191, 0x3f5a1598u},
    {1, 88200, 1, 0x3f4bc54du},
    {1, 88200, 100, 0xbf42d9aau},
    {1, 88200, 8191, 0xbf3ca22bu},
    {1, 96000, 1, 0x3f4982a8u},
    {1, 96000, 3, 0x3f4796cdu},
    {1, 96000, 4095, 0x3f49831du},
    {1, 96000, 8191, 0x3f498392u},
    {1, 22050, 511, 0xbf43949eu},
    {1, 22050, 4095, 0x3f3c71f3u},
    {1, 22050, 8191, 0xbf54c0dbu},
    {1, 44100, 1, 0x3f5967bfu},
    {1, 44100, 2, 0x3f36cc45u},
    {1, 44100, 3, 0x3f5d7aedu},
    {1, 44100, 100, 0x3f6886b6u},
    {1, 44100, 511, 0x3e962d08u},
    {1, 44100, 4095, 0xbf585444u},
    {1, 44100, 8191, 0x3f4c06a0u},
    {3, 4000, 1, 0xb379e6ecu},
    {3, 4000, 2, 0xbf95f40au},
    {3, 4000, 3, 0x343b6d31u},
    {3, 4000, 100, 0x3f95f40au},
    {3, 4000, 511, 0x37f969f7u},
    {3, 4000, 4095, 0x3979d795u},
    {3, 4000, 8191, 0x39f9deb9u},
    {3, 8000, 1, 0xbf1d5ca6u},
    {3, 8000, 2, 0xb379e6ecu},
    {3, 8000, 3, 0x3f1d5ca8u},
    {3, 8000, 100, 0xbf95f40au},
    {3, 8000, 511, 0xbf1d5d98u},
    {3, 8000, 4095, 0xbf1d6435u},
    {3, 8000, 8191, 0xbf1d6bc3u},
    {3, 22050, 1, 0x3f10d501u},
    {3, 22050, 2, 0xbdd1607fu},
    {3, 22050, 3, 0xbf44d935u},
    {3, 22050, 100, 0xbf33d973u},
    {3, 22050, 511, 0xbf90715eu},
    {3, 22050, 4095, 0x3f08f228u},
    {3, 22050, 8191, 0xbf57770au},
    {3, 44100, 1, 0x3f66668bu},
    {3, 44100, 2, 0x3f10d501u},
    {3, 44100, 3, 0x3e6285deu},
    {3, 44100, 100, 0x3e839703u},
    {3, 44100, 511, 0x3d5ee122u},
    {3, 44100, 4095, 0xbf615fd7u},
    {3, 44100, 8191, 0x3e3ea147u},
    {4, 4000, 1, 0xbf39616cu},
    {4, 4000, 2, 0x342c72e0u},
    {4, 4000, 3, 0x3f396171u},
    {4, 4000, 100, 0xb86bfa39u},
    {4, 4000, 511, 0x3f39641eu},
    {4, 4000, 4095, 0x3f397704u},
    {4, 4000, 8191, 0x3f398ca2u},
    {4, 8000, 1, 0x3ebbce19u},
    {4, 8000, 2, 0xbf39616cu},
    {4, 8000, 3, 0x3f8448a4u},
    {4, 8000, 100, 0x3686b9bfu},
    {4, 8000, 511, 0xbebbcb66u},
    {4, 8000, 4095, 0xbebbb882u},
    {4, 8000, 8191, 0xbebba2ecu},
    {4, 22050, 1, 0x3f7cb4acu},
    {4, 22050, 2, 0x3f216319u},
    {4, 22050, 3, 0x3e64ea67u},
    {4, 22050, 100, 0xbe86ec90u},
    {4, 22050, 511, 0xbe09fdccu},
    {4, 22050, 4095, 0x3f7ae238u},
    {4, 22050, 8191, 0x3e560b8au},
    {4, 44100, 1, 0x3fd1ddfeu},
    {4, 44100, 2, 0x3f7cb4acu},
    {4, 44100, 3, 0x3f850011u},
    {4, 44100, 100, 0xbf87e037u},
    {4, 44100, 511, 0xbf4ee31bu},
    {4, 44100, 4095, 0xbe54edadu},
    {4, 44100, 8191, 0x3f80ba54u},
};

// Hamming (1) and Blackman (3) applied to samples of 0.3f.
const SampleBits kWindows[] = {
    {1, 64, 1, 0x3cca0d39u},
    {1, 64, 7, 0x3d629c01u},
    {1, 64, 17, 0x3e33bd2fu},
    {1, 64, 31, 0x3e994281u},
    {1, 64, 35, 0x3e968ebeu},
    {1, 64, 63, 0x3cca0d3au},
    {1, 512, 1, 0x3cc4b171u},
    {1, 512, 7, 0x3cc8c6ceu},
    {1, 512, 129, 0x3e279f43u},
    {1, 512, 255, 0x3e99983du},
    {1, 512, 259, 0x3e998d58u},
    {1, 512, 511, 0x3cc4b171u},
    {1, 8192, 1, 0x3cc49bbcu},
    {1, 8192, 7, 0x3cc49fd2u},
    {1, 8192, 2049, 0x3e25ff13u},
    {1, 8192, 4095, 0x3e999999u},
    {1, 8192, 4099, 0x3e99998eu},
    {1, 8192, 8191, 0x3cc49bbcu},
    {3, 64, 1, 0x3988e950u},
    {3, 64, 7, 0x3c71589du},
    {3, 64, 17, 0x3deff389u},
    {3, 64, 31, 0x3e98fe7cu},
    {3, 64, 35, 0x3e9438ddu},
    {3, 64, 63, 0x3988e964u},
    {3, 512, 1, 0x368871e0u},
    {3, 512, 7, 0x395179c7u},
    {3, 512, 129, 0x3dd4ae3du},
    {3, 512, 255, 0x3e99972cu},
    {3, 512, 259, 0x3e9983c1u},
    {3, 512, 511, 0x3688727du},
    {3, 8192, 1, 0x32886ffcu},
    {3, 8192, 7, 0x3550ec06u},
    {3, 8192, 2049, 0x3dd121b6u},
    {3, 8192, 4095, 0x3e999998u},
    {3, 8192, 4099, 0x3e999984u},
    {3, 8192, 8191, 0x328879bfu},
};

TEST(Golden, TestSignals) {
  for (const SampleBits& c : kSignals) {
    // Sets Settings.Fa, since GenerateTestSignal takes no rate argument. It has to be a named
    // variable: a temporary would put the old rate back at the end of this statement, before the
    // signal is generated.
    SampleRate rate(c.param);
    Frame f(8192);
    GenerateTestSignal(c.what, f.re.data(), f.im.data(), f.n);
    // Comparing bits leaves no tolerance at all. At 48000 Hz a 3 kHz period is 16 samples, so
    // samples 1 and 8191 (15 modulo 16) mirror each other, yet the table expects 0x3f5a1599 and
    // 0x3f5a1598, one unit apart in the last place.
    EXPECT_EQ(Bits(f.re[c.index]), c.bits) << "source " << c.what << " Fa " << c.param << " sample " << c.index;
  }
}

TEST(Golden, Windows) {
  for (const SampleBits& c : kWindows) {
    Frame f(c.param);
    // With a constant input each output is 0.3 times the window's factor at that index, so a wrong
    // bit points straight at the factor. Near the edge of the Hamming window that is about 0.3 *
    // 0.08 = 0.024.
    for (uint32_t i = 0; i < f.n; ++i) f.re[i] = 0.3f, f.im[i] = 0.0f;
    ApplyWindow(c.what, f.re.data(), f.im.data(), f.n);
    // The rows pair indices around the middle n / 2, not (n - 1) / 2: for Hamming at length 512,
    // indices 1 and 511 expect the same bits. For Blackman the same pair differs in its last bits,
    // so one half cannot be filled in by copying the other.
    EXPECT_EQ(Bits(f.re[c.index]), c.bits) << "kind " << c.what << " n " << c.param << " i " << c.index;
  }
}

// A 32-point complex frame through the transform and the magnitudes.
TEST(Golden, TransformAndMagnitudes) {
  // A constant expression, because it sizes the three tables below. Another length needs all of
  // them worked out anew.
  const uint32_t n = 32;
  const uint32_t wantRe[n] = {
    0xbfa49249u, 0xbfc63d88u, 0xc09e11dau, 0x3f512b62u, 0xc0792880u, 0xc18bc42eu,
    0x40b5c945u, 0xbfae8076u, 0x3fea0ea0u, 0x3fd4f872u, 0xc0bf4263u, 0xc0d0bed8u,
    0x3e3429a0u, 0xbf747d28u, 0x3f651d0fu, 0xbfd2138eu, 0x3edb6db5u, 0xbf487335u,
    0x3e7b07a3u, 0xbffefc1cu, 0x402c5bb4u, 0xc0acc1a3u, 0x3fa59778u, 0xbebdbaa5u,
    0xbf78af8au, 0x402a051du, 0x40f2bdd3u, 0x40b1903au, 0xc0df3ae7u, 0xc070e832u,
    0xbfad76f8u, 0xbf601f40u,
  };
  const uint32_t wantIm[n] = {
    0xbe4cccccu, 0x3e2102aau, 0xbffd2ce2u, 0x3f8f54deu, 0x3fbc8fdeu, 0xc039d621u,
    0xc0ccca0au, 0xbfed474bu, 0xbf4ccccdu, 0x3ff574d1u, 0xc101fd5eu, 0xc06adac0u,
    0xc043e6bbu, 0x401b5773u, 0x3fb0488fu, 0xbf0dba16u, 0xbfb33334u, 0xc108f5a9u,
    0x3fbeae53u, 0x3f1767f8u, 0xc05a9fb5u, 0x3f952f81u, 0xc04a088cu, 0x3e2529b3u,
    0x404ccccdu, 0xbfec31edu, 0x4097429bu, 0xc11ccf1cu, 0xbf189f96u, 0xbe05320au,
    0x3f5d6c56u, 0xbf1fa0d8u,
  };
  // Magnitudes are relative to the strongest bin, here bin 5, which is exactly 1.0 (0x3f800000).
  // Bin 0 has magnitude 1.301 against 17.71 in bin 5, which gives 0.0735, the first entry.
  const uint32_t wantMag[n / 2] = {
    0x3d967726u, 0x3db403e7u, 0x3e99d38au, 0x3da04b9au, 0x3e70abccu, 0x3f800000u,
    0x3ef7631fu, 0x3e050ba4u, 0x3de6cdaeu, 0x3e12cad2u, 0x3f11ca7du, 0x3ed86050u,
    0x3e314609u, 0x3e16cfccu, 0x3dbdee7bu, 0x3dc84b59u,
  };
  Frame f(n);
  for (uint32_t t = 0; t < n; ++t) {
    // The cast to int comes before the subtraction, since an unsigned remainder below 8 would wrap
    // to a huge number. For t = 1, 37 % 17 = 3 gives -5 / 7; the division is done in double and
    // rounded once to float.
    f.re[t] = static_cast<float>(static_cast<double>(static_cast<int>((t * 37) % 17) - 8) / 7);
    f.im[t] = static_cast<float>(static_cast<double>(static_cast<int>((t * 11) % 13) - 6) / 5);
  }
  // The transform does not scale by n: bin 0 is the plain sum of the inputs. The real parts cancel
  // over each 17 samples, and the remaining 15 add up to -9 / 7 = -1.2857, which is wantRe[0].
  Fft(f.re.data(), f.im.data(), n);
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_EQ(Bits(f.re[k]), wantRe[k]) << "re[" << k << "]";
    EXPECT_EQ(Bits(f.im[k]), wantIm[k]) << "im[" << k << "]";
  }
  // Overwrites re with the magnitudes, so the transform has to be checked before this call.
  ComputeMagnitudes(f.re.data(), f.im.data(), n);
  for (uint32_t k = 0; k < n / 2; ++k) EXPECT_EQ(Bits(f.re[k]), wantMag[k]) << "bin " << k;
}

// Whole frames, compared through a 64-bit FNV-1a hash of their bit patterns
// (each float's four bytes, least significant first).
uint64_t Hash(const float* v, uint32_t count, uint64_t h = 0xcbf29ce484222325ull) {
  // Passing an earlier result as h continues that hash, so two arrays can be hashed as if they
  // were one. A count of 0 returns h unchanged.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t b = Bits(v[i]);
    for (int k = 0; k < 4; ++k) {
      // Shifting the value instead of reading memory keeps the hash independent of the machine's
      // byte order: 1.0f, 0x3f800000, is fed in as 00, 00, 80, 3f. FNV-1a needs the xor before the
      // multiplication, which wraps modulo 2 to the 64th.
      h ^= (b >> (8 * k)) & 0xffu;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// A fixed, irregular frame with values in about [-1, 1].
float Input(uint32_t i) { return static_cast<float>(static_cast<double>(static_cast<int>((i * 7919) % 2001) - 1000) / 997.0); }
float InputIm(uint32_t i) {
  // For i = 1, 104729 % 1999 = 781 gives -218 / 1013, about -0.215. The product stays within 32
  // bits for the frames used here: 8191 * 104729 is about 858 million.
  return static_cast<float>(static_cast<double>(static_cast<int>((i * 104729u) % 1999) - 999) / 1013.0);
}

// A mismatch in the hash tells that some bit of the frame changed, not which sample.
struct FrameHash {
  uint32_t what;
  uint32_t param;
  uint64_t hash;
};

TEST(Golden, WholeTestSignalFrames) {
  // Includes the pulse (2), which kSignals leaves out. At 35000 Hz its sample 7 falls at 7 / 35000
  // = 0.0002 s, right on the pulse's end, so rounding decides whether it is still 1.0.
  const FrameHash cases[] = {
    {1, 4000, 0x27eeeb7f4e22787full},
    {1, 8000, 0xa8af7f262b2e4826ull},
    {1, 11025, 0x94cf24a57a6407d6ull},
    {1, 22050, 0x36716f89ef08990bull},
    {1, 35000, 0x31d85255845d2225ull},
    {1, 44100, 0x51fc195cca2f10cfull},
    {1, 48000, 0x72754f0351a3c6c7ull},
    {1, 88200, 0x14d933a25abf7876ull},
    {1, 96000, 0x7632f515465be420ull},
    {2, 4000, 0x29baa2eb50a36218ull},
    {2, 8000, 0xe6a2f3f3ece44cd5ull},
    {2, 11025, 0xa0168dd573c16fc8ull},
    {2, 22050, 0xc5b4c4f13a3d8878ull},
    {2, 35000, 0x45fd7bdc9db9ae28ull},
    {2, 44100, 0x3b6583d9a10a0658ull},
    {2, 48000, 0x3a2006f9ee940995ull},
    {2, 88200, 0xe867007320125655ull},
    {2, 96000, 0x06e807dc4b600905ull},
    {3, 4000, 0xb83bf6d087052156ull},
    {3, 8000, 0x027742120b242e7dull},
    {3, 11025, 0xfcc89e8fbf1d13beull},
    {3, 22050, 0xde1c5a788c2d3ea0ull},
    {3, 35000, 0x2fb3086932c4f12bull},
    {3, 44100, 0x088f5ee379f37793ull},
    {3, 48000, 0x3cab0719228bb602ull},
    {3, 88200, 0x3aa92c1bdfda02eaull},
    {3, 96000, 0x805a9b2862d9eb9full},
    {4, 4000, 0x17d855d1bac09888ull},
    {4, 8000, 0x448f9560004fc143ull},
    {4, 11025, 0x6c4425f7e5140280ull},
    {4, 22050, 0x22484c1f74af386dull},
    {4, 35000, 0x202773829e6d1f0aull},
    {4, 44100, 0x3a709ecde9faa211ull},
    {4, 48000, 0xf69810ac0baa9192ull},
    {4, 88200, 0xda0ae591a84c3840ull},
    {4, 96000, 0xf1d0740858cf2b95ull},
  };
  for (const FrameHash& c : cases) {
    SampleRate rate(c.param);
    Frame f(8192);
    GenerateTestSignal(c.what, f.re.data(), f.im.data(), f.n);
    // Hashes f.n entries and not the whole vector, which also holds a tail behind the frame. The
    // imaginary parts are not part of this hash.
    EXPECT_EQ(Hash(f.re.data(), f.n), c.hash) << "source " << c.what << " Fa " << c.param;
  }
}

TEST(Golden, WholeWindowedFrames) {
  const FrameHash cases[] = {
    {1, 64, 0xd88c0ef8f6f98a12ull},
    {1, 512, 0x7277e7d59f0d9927ull},
    {1, 8192, 0x17cc9d15eff91308ull},
    {2, 64, 0x094f545d990888aeull},
    {2, 512, 0x897758e75ada7bc7ull},
    {2, 8192, 0xec0f44f910f8601bull},
    {3, 64, 0x9c377d00435210c5ull},
    {3, 512, 0xe164f24587e474c8ull},
    {3, 8192, 0xeaedfe3b4f6c7162ull},
  };
  for (const FrameHash& c : cases) {
    Frame f(c.param);
    // An irregular input makes a factor applied at the wrong index show up, which a constant frame
    // could hide where neighbouring factors are nearly equal.
    for (uint32_t i = 0; i < f.n; ++i) f.re[i] = Input(i), f.im[i] = 0.0f;
    ApplyWindow(c.what, f.re.data(), f.im.data(), f.n);
    EXPECT_EQ(Hash(f.re.data(), f.n), c.hash) << "kind " << c.what << " n " << c.param;
  }
}

TEST(Golden, WholeSpectra) {
  struct Case {
    // Written as 0 or 1 in the table. Zero keeps all imaginary inputs at 0, as in the frames a
    // signal source delivers.
    bool complex;
    uint32_t n;
    uint64_t transform;   // re then im after the transform
    uint64_t magnitudes;  // re[0 .. n/2 - 1] afterwards
  };
  const Case cases[] = {
    {0, 64, 0x3f5a73fae314db85ull, 0xf860b298502bae09ull},
    {0, 512, 0x3ce35422ced6c169ull, 0x6b0b2c879be0b46dull},
    {0, 4096, 0xb582449767d53f75ull, 0x7a5687412dd4e8a9ull},
    {0, 8192, 0x734b96eb8f621612ull, 0xdc2370a007dece5dull},
    {1, 64, 0x901a9edf78f66ff5ull, 0xacdfb70c3a622e84ull},
    {1, 512, 0x1245ff6e3565b68eull, 0x76968aef3d6ca7f8ull},
    {1, 4096, 0x8563eae852c01649ull, 0xe868af11878f6432ull},
    {1, 8192, 0x590f72b0c34f7220ull, 0xcb1656d717f553ccull},
  };
  for (const Case& c : cases) {
    Frame f(c.n);
    for (uint32_t i = 0; i < f.n; ++i) f.re[i] = Input(i), f.im[i] = c.complex ? InputIm(i) : 0.0f;
    Fft(f.re.data(), f.im.data(), f.n);
    // The inner call runs over re first and its result seeds the hash over im; swapping them would
    // give another value. Both arrays are hashed in full, before the magnitudes replace re.
    EXPECT_EQ(Hash(f.im.data(), f.n, Hash(f.re.data(), f.n)), c.transform) << "complex " << c.complex << " n " << c.n;
    ComputeMagnitudes(f.re.data(), f.im.data(), f.n);
    // Only the first n / 2 entries count as magnitudes, 32 of them for n = 64. What re holds above
    // them is not checked here.
    EXPECT_EQ(Hash(f.re.data(), f.n / 2), c.magnitudes) << "complex " << c.complex << " n " << c.n;
  }
}

}  // namespace
