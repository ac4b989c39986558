// Dialog templates of the program: the five settings dialogs and the
// product-information dialog. Positions and sizes are dialog units with the
// origin at the lower left of the dialog's client area. Texts that depend on
// the language are replaced from the text table when a dialog opens; the
// texts here are the English ones of the templates.
#include "platform/win.h"
#include "resources/ids.h"
#include "resources/module.h"

namespace speko_res {
namespace {

// Every template in kAll takes this one frame style, so a change here reaches all the dialogs.
constexpr ULONG kFrame = WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS;
// Item adds this bit to each control itself; the rows below pass only the style bits that go
// beyond it, and a style of 0 still means a visible control.
constexpr ULONG V = WS_VISIBLE;
// Marks the first control of a group, which runs in row order up to the next row with this bit. In
// kFftItems the button "64" carries it and the seven lengths after it do not; "Square" carries it
// again and so starts the window choices. Moving a row can therefore move a radio button into
// another group.
constexpr ULONG G = WS_GROUP;
// Lets the Tab key stop at the control. The Help buttons go without it, except the one in the
// product-information dialog.
constexpr ULONG T = WS_TABSTOP;
// The first flag turns a press into a help request instead of a command. The second keeps a mouse
// click from taking the focus, so the control the user was working in stays focused and the
// request can still name it.
constexpr ULONG kHelpButton = DIF_HELP | DIF_NOPOINTERFOCUS;
// The look and behaviour common to all sliders; a row adds its own flags with "|", as the level
// meter does with DIF_READONLY. Because the arm snaps to increments, a position is a whole step
// number counted from 0.
constexpr ULONG kSlider = DIF_RIBBONSTRIP | DIF_SNAPTOINCREMENT | DIF_SHAFTBOTTOM;

using K = DlgItemKind;

// Builds one table row at compile time. The trailing arguments matter only to some kinds: resource
// is the picture of an icon or bitmap, increments the number of slider positions, and secondary is
// given for the hold-off slider alone. A slider must pass 0 for resource to reach increments. That
// number counts both ends: the sample rate runs from 4000 to 44100 in steps of 100, which makes
// 401 steps and so 402 positions; a range of 0 to 100 needs 101.
constexpr DlgItemDef Item(K kind, USHORT id, SHORT x, SHORT y, SHORT cx, SHORT cy, ULONG style, ULONG flags,
                          const char* text, ULONG resource = 0, USHORT increments = 0, USHORT secondary = 0) {
  // The values go in by position, so their order must match that of DlgItemDef. Only style is
  // changed on the way: G | T becomes group, tab stop and visible.
  return DlgItemDef{kind, id, x, y, cx, cy, style | V, flags, text, resource, increments, secondary};
}

// FFT: transform length and window function.
constexpr DlgItemDef kFftItems[] = {
    Item(K::PushButton, IDC_OK, 166, 2, 40, 14, T, 0, "OK"),
    Item(K::GroupBox, IDC_SAMPLES_GROUP, 2, 2, 61, 86, 0, 0, "Samples"),
    Item(K::GroupBox, IDC_WINDOW_GROUP, 71, 2, 88, 86, 0, 0, "Window"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 64, 7, 70, 39, 9, G, 0, "64"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 128, 7, 61, 39, 9, 0, 0, "128"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 256, 7, 52, 39, 9, 0, 0, "256"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 512, 7, 43, 39, 9, 0, 0, "512"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 1024, 7, 34, 39, 9, 0, 0, "1024"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 2048, 7, 25, 39, 9, 0, 0, "2048"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 4096, 7, 16, 39, 9, 0, 0, "4096"),
    Item(K::RadioButton, IDB_LENGTH_BASE + 8192, 7, 7, 39, 9, 0, 0, "8192"),
    Item(K::RadioButton, IDC_WINDOW_RECTANGLE, 103, 66, 50, 10, G, 0, "Square"),
    Item(K::RadioButton, IDC_WINDOW_HAMMING, 103, 46, 50, 10, 0, 0, "Hamming"),
    Item(K::RadioButton, IDC_WINDOW_BARTLETT, 103, 26, 39, 10, 0, 0, "Bartlet"),
    Item(K::RadioButton, IDC_WINDOW_BLACKMAN, 103, 6, 52, 10, 0, 0, "Blackman"),
    Item(K::Icon, IDI_WINDOW_RECTANGLE, 78, 65, 20, 16, G, 0, nullptr, IDI_WINDOW_RECTANGLE),
    Item(K::Icon, IDI_WINDOW_HAMMING, 78, 45, 20, 16, 0, 0, nullptr, IDI_WINDOW_HAMMING),
    Item(K::Icon, IDI_WINDOW_BARTLETT, 78, 25, 20, 16, 0, 0, nullptr, IDI_WINDOW_BARTLETT),
    Item(K::Icon, IDI_WINDOW_BLACKMAN, 78, 5, 20, 16, 0, 0, nullptr, IDI_WINDOW_BLACKMAN),
    Item(K::PushButton, IDC_HELP, 166, 20, 40, 14, 0, kHelpButton, "Help"),
};

// Display: hold-off time and logarithmic axis; above them the frequency
// axis's range and scale.
constexpr DlgItemDef kDisplayItems[] = {
    Item(K::PushButton, IDC_OK, 146, 4, 40, 14, T, 0, "OK"),
    Item(K::Slider, IDC_HOLDOFF, 11, 28, 172, 20, G | T, kSlider, nullptr, 0, 11, 22),
    Item(K::GroupBox, IDC_HOLDOFF_GROUP, 8, 24, 178, 34, G, 0, "Display hold-off time in seconds"),
    Item(K::PushButton, IDC_HELP, 98, 4, 40, 14, 0, kHelpButton, "Help"),
    Item(K::CheckBox, IDC_LOG, 10, 6, 40, 10, T, 0, "Log"),
    Item(K::GroupBox, IDC_RANGE_GROUP, 8, 62, 178, 30, G, 0, "Frequency range in Hz"),
    Item(K::SpinButton, IDC_RANGE_LOW, 14, 68, 48, 12, G | T, DIF_JUSTRIGHT, nullptr),
    Item(K::StaticText, IDC_RANGE_DASH, 64, 70, 10, 8, G, 0, "-"),
    Item(K::SpinButton, IDC_RANGE_HIGH, 76, 68, 48, 12, G | T, DIF_JUSTRIGHT, nullptr),
    Item(K::CheckBox, IDC_LOG_FREQUENCY, 134, 69, 46, 10, G | T, 0, "Log"),
};

// Select Input: source and monitor playback, the channel of a stereo
// source, and above them the input the sound adapter's sources record
// from. The six source buttons form one group, the three channel buttons
// another.
constexpr DlgItemDef kInputItems[] = {
    Item(K::Icon, IDI_SQUARE, 14, 85, 20, 16, G, 0, nullptr, IDI_SQUARE),
    Item(K::Icon, IDI_PULSE, 14, 67, 20, 16, 0, 0, nullptr, IDI_PULSE),
    Item(K::Icon, IDI_TRIANGLE, 14, 49, 20, 16, 0, 0, nullptr, IDI_TRIANGLE),
    Item(K::Icon, IDI_SAWTOOTH, 14, 31, 20, 16, 0, 0, nullptr, IDI_SAWTOOTH),
    Item(K::Icon, IDI_LINEIN, 123, 107, 20, 16, G, 0, nullptr, IDI_LINEIN),
    Item(K::RadioButton, IDC_SOURCE_SQUARE, 43, 88, 74, 10, G, 0, "Squarewave"),
    Item(K::RadioButton, IDC_SOURCE_PULSE, 43, 70, 62, 10, 0, 0, "Pulse"),
    Item(K::RadioButton, IDC_SOURCE_TRIANGLE, 43, 52, 65, 10, 0, 0, "Triangle"),
    Item(K::RadioButton, IDC_SOURCE_SAWTOOTH, 43, 34, 62, 10, 0, 0, "Sawtooth"),
    Item(K::RadioButton, IDC_SOURCE_LINEIN, 152, 110, 67, 10, 0, 0, "Line In"),
    Item(K::RadioButton, IDC_SOURCE_MICROPHONE, 152, 92, 67, 10, 0, 0, "Microphone"),
    Item(K::PushButton, IDC_OK, 178, 4, 40, 14, T, 0, "OK"),
    Item(K::GroupBox, IDC_SIMULATION_GROUP, 5, 3, 106, 130, G, 0, "Simulation"),
    Item(K::GroupBox, IDC_SOUNDADAPTER_GROUP, 118, 66, 100, 67, 0, 0, "Soundadapter"),
    Item(K::Icon, IDI_MICROPHONE, 123, 89, 20, 16, G, 0, nullptr, IDI_MICROPHONE),
    Item(K::CheckBox, IDC_MONITOR, 152, 74, 58, 10, T, 0, "Monitor"),
    Item(K::Icon, IDI_MONITOR, 123, 71, 20, 16, G, 0, nullptr, IDI_MONITOR),
    Item(K::PushButton, IDC_HELP, 118, 4, 40, 14, 0, kHelpButton, "Help"),
    Item(K::GroupBox, IDC_CHANNEL_GROUP, 118, 22, 100, 40, G, 0, "Channel"),
    Item(K::RadioButton, IDC_CHANNEL_MEAN, 152, 44, 62, 9, G | T, 0, "Mean"),
    Item(K::RadioButton, IDC_CHANNEL_LEFT, 152, 35, 62, 9, 0, 0, "Left"),
    Item(K::RadioButton, IDC_CHANNEL_RIGHT, 152, 26, 62, 9, 0, 0, "Right"),
    Item(K::StaticText, IDC_INPUT_DEVICE_TEXT, 5, 139, 34, 8, G, 0, "Device:"),
    Item(K::DropDownList, IDC_INPUT_DEVICE, 40, 137, 178, 12, G | T, 0, nullptr),
};

// Sample Rate: 4000 to 44100 Hz in steps of 100 on the slider, or one of
// the rates above it; the radio buttons under the slider say which.
constexpr DlgItemDef kSampleRateItems[] = {
    Item(K::SpinButton, IDC_RATE_SPIN, 10, 6, 31, 12, G | T, DIF_READONLY | DIF_JUSTRIGHT | DIF_SERVANT, nullptr),
    Item(K::PushButton, IDC_OK, 194, 6, 40, 14, T, 0, "OK"),
    Item(K::Slider, IDC_RATE, 7, 39, 229, 25, G | T, kSlider | DIF_BUTTONSRIGHT, nullptr, 0, 402),
    Item(K::RadioButton, IDC_RATE_SLIDER, 10, 25, 62, 10, G | T, 0, "4000–44100"),
    Item(K::RadioButton, IDB_HIGH_RATE_BASE + 0, 90, 25, 44, 10, 0, 0, "48000"),
    Item(K::RadioButton, IDB_HIGH_RATE_BASE + 1, 140, 25, 44, 10, 0, 0, "88200"),
    Item(K::RadioButton, IDB_HIGH_RATE_BASE + 2, 190, 25, 44, 10, 0, 0, "96000"),
    Item(K::StaticText, IDC_RATE_UNIT, 46, 8, 20, 8, G, 0, "Hz"),
    Item(K::PushButton, IDC_HELP, 142, 6, 40, 14, 0, kHelpButton, "Help"),
};

// Input Level: level meter, volume and gain; over the meter's full-scale
// end the note of a clipped frame.
constexpr DlgItemDef kLevelItems[] = {
    Item(K::Slider, IDC_LEVEL_METER, 2, 45, 173, 22, 0, kSlider | DIF_READONLY, nullptr, 0, 101),
    Item(K::Slider, IDC_VOLUME, 51, 22, 118, 22, T, kSlider, nullptr, 0, 101),
    Item(K::PushButton, IDC_OK, 130, 4, 40, 14, T, 0, "OK"),
    Item(K::Slider, IDC_GAIN, 10, 22, 40, 22, G | T, kSlider, nullptr, 0, 4),
    Item(K::StaticText, IDC_GAIN_TEXT, 8, 12, 46, 8, G, 0, "Gain"),
    Item(K::StaticText, IDC_VOLUME_TEXT, 54, 12, 35, 8, G, 0, "Volume"),
    Item(K::PushButton, IDC_HELP, 86, 4, 40, 14, 0, kHelpButton, "Help"),
    Item(K::StaticText, IDC_CLIPPED_TEXT, 95, 71, 76, 8, 0, DIF_JUSTRIGHT, ""),
};

// Product information.
constexpr DlgItemDef kProductInfoItems[] = {
    Item(K::Bitmap, IDBM_PRODUCT, 94, 84, 20, 16, 0, 0, nullptr, IDBM_PRODUCT),
    Item(K::PushButton, IDC_OK, 118, 6, 40, 14, T, 0, "OK"),
    Item(K::StaticText, IDC_PRODUCT_NAME, 10, 68, 204, 8, 0, DIF_CENTER, "SPEKO for the OS/2 Presentation Manager"),
    Item(K::StaticText, IDC_PRODUCT_VERSION, 4, 58, 216, 8, 0, DIF_CENTER, "Version 1.0"),
    Item(K::StaticText, IDC_PRODUCT_MAKER, 2, 48, 220, 8, 0, DIF_CENTER, "Written by the SPEKO developers"),
    Item(K::StaticText, IDC_PRODUCT_CONTACT, 2, 38, 220, 8, 0, DIF_CENTER,
         "Contact: the SPEKO project's issue tracker"),
    Item(K::StaticText, IDC_PRODUCT_TERMS, 2, 28, 220, 8, 0, DIF_CENTER, "Free software under the MIT licence"),
    Item(K::PushButton, IDC_HELP, 66, 6, 40, 14, T, kHelpButton, "Help"),
};

constexpr DlgTemplate kAll[] = {
    {IDD_PRODUCTINFO, "Product Information", 62, 12, 224, 124, kFrame, kProductInfoItems},
    {IDD_FFT, "FFT", 48, 36, 210, 92, kFrame, kFftItems},
    {IDD_DISPLAY, "Display", 100, 50, 194, 97, kFrame, kDisplayItems},
    {IDD_INPUT, "Select Input", 51, 35, 222, 153, kFrame, kInputItems},
    {IDD_SAMPLERATE, "Sample Rate", 50, 84, 240, 66, kFrame, kSampleRateItems},
    {IDD_LEVEL, "Input Level", 74, 50, 175, 82, kFrame, kLevelItems},
};

}  // namespace

// A view of kAll, not a copy; the array has static storage, so the view holds for the whole run.
// Its length comes from the array, and a new row in kAll needs no change here.
const std::span<const DlgTemplate> kDialogs{kAll};
}  // namespace speko_res
