// The sample buffers' allocation and the choice of a frame's source.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/analysis.h"
#include "core/buffers.h"
#include "core/core.h"
#include "core/settings.h"
#include "platform/dos.h"

namespace {

// The members stand in the order of allocation, so each case is a run of true followed by false.
struct Buffers {
  bool pcm, re, im;
};

TEST(SampleBuffers, AllocationStopsAtTheFirstFailure) {
  struct Case {
    int skip;        // successful allocations before the failing one
    Buffers result;  // which buffers exist afterwards
  };
  const Case cases[] = {
      {0, {false, false, false}},
      {1, {true, false, false}},
      {2, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    // Lets c.skip allocations succeed and fails the next one. With skip = 1 the PCM buffer exists
    // and neither signal buffer does.
    PlatformFailAllocations(c.skip, 1);
    EXPECT_NE(AllocateBuffers(), NO_ERROR);
    // Ends the forced failures before anything else allocates.
    PlatformFailAllocations(0, 0);
    EXPECT_EQ(PcmBuffer != nullptr, c.result.pcm);
    EXPECT_EQ(SignalRe != nullptr, c.result.re);
    EXPECT_EQ(SignalIm != nullptr, c.result.im);
    // AllocateBuffers leaves the buffers it did get, so they are released here; these calls must
    // also cope with buffers that were never allocated.
    FreeSignalBuffers();
    FreePcmBuffer();
    EXPECT_EQ(PcmBuffer, nullptr);
  }
}

TEST(SampleBuffers, AllocatedWholeAndFreedInTwoSteps) {
  ASSERT_EQ(AllocateBuffers(), NO_ERROR);
  ASSERT_NE(PcmBuffer, nullptr);
  ASSERT_NE(SignalRe, nullptr);
  ASSERT_NE(SignalIm, nullptr);
  // Each buffer holds a whole largest frame and they do not overlap.
  std::memset(PcmBuffer, 0x11, kPcmBufferBytes);
  std::memset(SignalRe, 0x22, kSignalBufferBytes);
  std::memset(SignalIm, 0x33, kSignalBufferBytes);
  // The PCM buffer was filled first and the imaginary one last, so a later fill that ran into an
  // earlier buffer's end would have changed this byte.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(PcmBuffer)[kPcmBufferBytes - 1], 0x11);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(SignalRe)[kSignalBufferBytes - 1], 0x22);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(SignalIm)[0], 0x33);

  // Kept to show that freeing the signal buffers neither moves nor clears the PCM buffer.
  int16_t* const pcm = PcmBuffer;
  FreeSignalBuffers();
  EXPECT_EQ(SignalRe, nullptr);
  EXPECT_EQ(SignalIm, nullptr);
  EXPECT_EQ(PcmBuffer, pcm);  // still there while the device is closed
  pcm[kMaxFrame - 1] = 5;
  FreePcmBuffer();
  EXPECT_EQ(PcmBuffer, nullptr);
  FreeSignalBuffers();  // freeing again does nothing
  FreePcmBuffer();
}

TEST(AcquireFrame, SourceFromTheLow16BitsOfInputFn) {
  constexpr uint32_t n = 512;
  constexpr float kMarker = 7.25f;
  struct Case {
    uint32_t inputFn;
    uint32_t source;  // 0: nothing acquired
  };
  // Only the low half counts: 0x10001 selects source 1 and 0xFFFF0003 source 3, while 0x10000 has
  // a low half of 0 and selects nothing.
  const Case cases[] = {
      {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0x10001u, 1}, {0xFFFF0003u, 3},
      {0, 0}, {7, 0}, {0xFFFF, 0}, {0x10000u, 0}, {0x10007u, 0}, {0xFFFFFFFFu, 0},
  };
  // Settings is shared by the whole process. The checks in the loop are EXPECT and not ASSERT, so
  // a mismatch still reaches the line that restores it.
  const uint32_t savedInput = Settings.InputFn;
  std::vector<float> re(kMaxFrame), im(kMaxFrame), wantRe(kMaxFrame), wantIm(kMaxFrame);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "InputFn " << c.inputFn);
    std::fill(re.begin(), re.end(), kMarker);
    std::fill(im.begin(), im.end(), kMarker);
    // The expected arrays start out full of markers, so comparing all kMaxFrame elements also
    // catches writes that the chosen source does not make itself, and any write when there is no
    // source.
    wantRe = re;
    wantIm = im;
    // Relies on the generator giving the same samples for the same source and length, as the
    // results are compared byte for byte.
    if (c.source != 0) GenerateTestSignal(c.source, wantRe.data(), wantIm.data(), n);
    Settings.InputFn = c.inputFn;
    AcquireFrame(re.data(), im.data(), n);
    EXPECT_EQ(std::memcmp(re.data(), wantRe.data(), re.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(im.data(), wantIm.data(), im.size() * sizeof(float)), 0);
  }
  Settings.InputFn = savedInput;
}

}  // namespace
