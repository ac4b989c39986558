// The media control layer where "default" names no device, as on a machine
// without a sound card.
#include <gtest/gtest.h>

#include <string>

#include "platform/mci.h"
#include "platform_mm/sound_home.h"

namespace {

SoundHome g_home(false);

TEST(NoSoundDevice, OpenFailsWithAReadableTextAndTheDeviceRefusesUseUntilClosed) {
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

  MCI_WAVE_SET_PARMS set{};
  set.ulSamplesPerSec = 8000;
  EXPECT_EQ(mciSendCommand(id, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC, &set, 0), MCIERR_DEVICE_NOT_READY);
  MCI_RECORD_PARMS record{};
  EXPECT_EQ(mciSendCommand(id, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0),
            MCIERR_DEVICE_NOT_READY);
  mciGetErrorString(MCIERR_DEVICE_NOT_READY, text, sizeof text);
  EXPECT_NE(std::string(text).find("opening it failed"), std::string::npos) << text;

  MCI_GENERIC_PARMS generic{};
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), 0u);
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0),
            MCIERR_OPEN_FAILED)
      << "a failed open does not keep the device locked once closed";
}

}  // namespace
