// Icons (32 x 32, transparent where the colour is None) and the bitmap of the
// product-information dialog, as XPM data. Icon 1 is also the program's window
// and desktop icon.
#include "resources/module.h"

#include "pictures/bitmap_101.xpm"
#include "pictures/icon_1.xpm"
#include "pictures/icon_10005.xpm"
#include "pictures/icon_10006.xpm"
#include "pictures/icon_10007.xpm"
#include "pictures/icon_10008.xpm"
#include "pictures/icon_30001.xpm"
#include "pictures/icon_30002.xpm"
#include "pictures/icon_30003.xpm"
#include "pictures/icon_30004.xpm"
#include "pictures/icon_30005.xpm"
#include "pictures/icon_30012.xpm"
#include "pictures/icon_30014.xpm"

namespace speko_res {
namespace {
const PictureDef kPictureTable[] = {
    {1, false, icon_1_xpm},          // blue spectrum bars, red base line, green "FFT"
    {10005, false, icon_10005_xpm},  // rectangle window over sample bars
    {10006, false, icon_10006_xpm},  // Hamming: raised cosine on a pedestal
    {10007, false, icon_10007_xpm},  // Bartlett: triangle
    {10008, false, icon_10008_xpm},  // Blackman bell
    {30001, false, icon_30001_xpm},  // square wave
    {30002, false, icon_30002_xpm},  // single pulse
    {30003, false, icon_30003_xpm},  // triangle wave
    {30004, false, icon_30004_xpm},  // sawtooth
    {30005, false, icon_30005_xpm},  // sound card (line input)
    {30012, false, icon_30012_xpm},  // microphone
    {30014, false, icon_30014_xpm},  // loudspeaker (monitor)
    {101, true, bitmap_101_xpm},     // coloured rings bearing the platform's name
};
}  // namespace

const std::span<const PictureDef> kPictures{kPictureTable};
}  // namespace speko_res
