// The media control layer where "default" names no device, as on a machine
// without a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/mci.h"
#include "platform_mm/sound_home.h"

namespace {

SoundHome g_home(false);

TEST(NoSoundDevice, OpenFailsWithAReadableTextAndRecordingsTryAgainSoonThenLessOften) {
  ULONG playlist[2][4] = {{DATA_OPERATION, 0, 0, 0}, {EXIT_OPERATION, 0, 0, 0}};
  MCI_OPEN_PARMS open{};
  open.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
  open.ulElementName = MciRegisterAddress(playlist, sizeof playlist);
  ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0),
            MCIERR_OPEN_FAILED);
  const USHORT id = open.usDeviceID;
  EXPECT_NE(id, 0) << "the id comes back also when the open fails";

  char text[128];
  ASSERT_EQ(mciGetErrorString(MCIERR_OPEN_FAILED, text, sizeof text), 0u);
  // ALSA's own message ("Unknown PCM default") would not fit a box: left out.
  EXPECT_STREQ(text,
               "The wave-audio device could not be opened: no sound device is configured "
               "(ALSA: No such file or directory)");

  // The device keeps its configuration for the streams it opens later.
  MCI_WAVE_SET_PARMS set{};
  set.ulSamplesPerSec = 8000;
  EXPECT_EQ(mciSendCommand(id, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC, &set, 0), 0u);
  // Recordings try the device again: soon after a failure, then less often,
  // never more often than every 100 ms, and fail before they have touched
  // the playlist's block. Asked every few milliseconds for 2.5 s:
  int16_t samples[64];
  for (int16_t& v : samples) v = 1234;
  playlist[0][1] = MciRegisterAddress(samples, sizeof samples);
  playlist[0][2] = sizeof samples;
  MCI_RECORD_PARMS record{};
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> tries;
  const auto start = Clock::now();
  bool refusedSaid = false, triedSaid = false;
  while (Clock::now() - start < std::chrono::milliseconds(2500)) {
    const ULONG rc = mciSendCommand(id, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0);
    if (rc == MCIERR_RECORD_FAILED) {
      tries.push_back(Clock::now());
      mciGetErrorString(MCIERR_RECORD_FAILED, text, sizeof text);
      triedSaid = triedSaid || std::string(text).rfind("Recording failed: the wave-audio device could not be opened", 0) == 0;
    } else {
      ASSERT_EQ(rc, MCIERR_DEVICE_NOT_READY);
      mciGetErrorString(MCIERR_DEVICE_NOT_READY, text, sizeof text);
      refusedSaid = refusedSaid || std::string(text).find("opened again shortly") != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_TRUE(refusedSaid);
  EXPECT_TRUE(triedSaid) << text;
  for (int16_t v : samples) ASSERT_EQ(v, 1234);
  ASSERT_GE(tries.size(), 12u) << "tried soon, not once a second";
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // Measured between the commands' returns, so a gap can look a few
  // milliseconds shorter than the layer's own (taken at the failure).
  for (size_t i = 1; i < tries.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "try " << i);
    const double gap = ms(tries[i] - tries[i - 1]);
    EXPECT_GE(gap, 95.0) << "never more often than every 100 ms";
    if (i >= 10) EXPECT_GE(gap, 245.0) << "less often after ten tries";
  }
  // Soon: the second try within half a second of the first, even loaded.
  EXPECT_LT(ms(tries[1] - tries[0]), 500.0);

  MCI_GENERIC_PARMS generic{};
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), 0u);
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0),
            MCIERR_OPEN_FAILED)
      << "a failed open does not keep the device locked once closed";
}

}  // namespace
