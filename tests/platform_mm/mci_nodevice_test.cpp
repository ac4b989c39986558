// The media control layer where "default" names no device, as on a machine
// without a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/mci.h"
#include "platform_mm/sound_home.h"

namespace {

SoundHome g_home(false);

TEST(NoSoundDevice, OpenFailsWithAReadableTextAndRecordingsTryAgainOnceASecond) {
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
  // A recording tries the device again, but not more than once a second,
  // and fails before it has touched the playlist's block.
  int16_t samples[64];
  for (int16_t& v : samples) v = 1234;
  playlist[0][1] = MciRegisterAddress(samples, sizeof samples);
  playlist[0][2] = sizeof samples;
  MCI_RECORD_PARMS record{};
  EXPECT_EQ(mciSendCommand(id, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0),
            MCIERR_DEVICE_NOT_READY);
  mciGetErrorString(MCIERR_DEVICE_NOT_READY, text, sizeof text);
  EXPECT_NE(std::string(text).find("at most once a second"), std::string::npos) << text;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(mciSendCommand(id, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0),
            MCIERR_RECORD_FAILED);
  mciGetErrorString(MCIERR_RECORD_FAILED, text, sizeof text);
  EXPECT_EQ(std::string(text).rfind("Recording failed: the wave-audio device could not be opened", 0), 0u) << text;
  for (int16_t v : samples) ASSERT_EQ(v, 1234);

  MCI_GENERIC_PARMS generic{};
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), 0u);
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0),
            MCIERR_OPEN_FAILED)
      << "a failed open does not keep the device locked once closed";
}

}  // namespace
