// Icons (32 x 32, transparent where the colour is None) and the bitmap of the
// product-information dialog, as XPM data. Icon 1 is also the program's window
// and desktop icon.
#include "resources/ids.h"
#include "resources/module.h"

#include "pictures/bitmap_101.xpm"
#include "pictures/icon_1.xpm"
#include "pictures/icon_3.xpm"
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
    {ID_MAINWINDOW, false, icon_1_xpm},             // blue spectrum bars, red base line, green "FFT"
    {ID_SPECTROGRAM, false, icon_3_xpm},            // the spectrogram: a rising tone over a steady one
    {IDI_WINDOW_RECTANGLE, false, icon_10005_xpm},  // rectangle window over sample bars
    {IDI_WINDOW_HAMMING, false, icon_10006_xpm},    // Hamming: raised cosine on a pedestal
    {IDI_WINDOW_BARTLETT, false, icon_10007_xpm},   // Bartlett: triangle
    {IDI_WINDOW_BLACKMAN, false, icon_10008_xpm},   // Blackman bell
    {IDI_SQUARE, false, icon_30001_xpm},            // square wave
    {IDI_PULSE, false, icon_30002_xpm},             // single pulse
    {IDI_TRIANGLE, false, icon_30003_xpm},          // triangle wave
    {IDI_SAWTOOTH, false, icon_30004_xpm},          // sawtooth
    {IDI_LINEIN, false, icon_30005_xpm},            // sound card (line input)
    {IDI_MICROPHONE, false, icon_30012_xpm},        // microphone
    {IDI_MONITOR, false, icon_30014_xpm},           // loudspeaker (monitor)
    {IDBM_PRODUCT, true, bitmap_101_xpm},           // coloured rings bearing the platform's name
};
}  // namespace

const std::span<const PictureDef> kPictures{kPictureTable};
}  // namespace speko_res
