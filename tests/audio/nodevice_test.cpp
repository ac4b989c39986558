// Start-up without a sound device: the open fails and shows its error box;
// the configuration is kept for the stream a later recording opens, so it
// succeeds and shows nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/texts.h"
#include "audio/audio.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "platform/testing.h"
#include "platform/win.h"
#include "platform_mm/sound_home.h"

namespace {

SoundHome g_home(false);

alignas(16) int16_t g_pcm[kMaxFrame];

TEST(AudioWithoutDevice, OpenFailsAndIsShownTheConfigurationIsKept) {
  PcmBuffer = g_pcm;
  std::vector<MessageBoxRequest> boxes;
  PlatformSetMessageBoxHook([&](const MessageBoxRequest& r) -> ULONG {
    boxes.push_back(r);
    return MBID_OK;
  });
  SetDeviceErrorOwner(42);
  // As the main window's creation does it.
  const ULONG open = OpenWaveDevice();
  if (open != 0) ShowDeviceError(open);
  const ULONG configure = ConfigureWaveDevice();
  if (configure != 0) ShowDeviceError(configure);
  PlatformSetMessageBoxHook({});

  EXPECT_NE(open, 0u);
  EXPECT_EQ(configure, 0u);
  EXPECT_NE(WaveDeviceId, 0) << "kept from the failed open";
  EXPECT_EQ(WavePlaylist[0][2], 2 * Settings.N);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind(SettingsRecord::Language == 0
                                    ? "Das Audiogerät konnte nicht geöffnet werden: es ist kein Audiogerät eingerichtet"
                                    : "The wave-audio device could not be opened: no sound device is configured",
                                0),
            0u)
      << boxes[0].text;
  for (const MessageBoxRequest& b : boxes) {
    EXPECT_EQ(b.title, std::string(Text(TextRow::DeviceErrorTitle)));
    EXPECT_EQ(b.owner, 42u);
  }
  EXPECT_EQ(CloseWaveDevice(), 0u);
}

}  // namespace
