// Dialog templates of the program: the five settings dialogs and the
// product-information dialog. Positions and sizes are dialog units with the
// origin at the lower left of the dialog's client area. Texts that depend on
// the language are replaced from the text table when a dialog opens; the
// texts here are the English ones of the templates.
#include "platform/win.h"
#include "resources/module.h"

namespace speko_res {
namespace {

constexpr ULONG kFrame = WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS;
constexpr ULONG V = WS_VISIBLE;
constexpr ULONG G = WS_GROUP;
constexpr ULONG T = WS_TABSTOP;
constexpr ULONG kHelpButton = DIF_HELP | DIF_NOPOINTERFOCUS;
constexpr ULONG kSlider = DIF_RIBBONSTRIP | DIF_SNAPTOINCREMENT | DIF_SHAFTBOTTOM;

using K = DlgItemKind;

constexpr DlgItemDef Item(K kind, USHORT id, SHORT x, SHORT y, SHORT cx, SHORT cy, ULONG style, ULONG flags,
                          const char* text, ULONG resource = 0, USHORT increments = 0, USHORT secondary = 0) {
  return DlgItemDef{kind, id, x, y, cx, cy, style | V, flags, text, resource, increments, secondary};
}

// FFT: transform length and window function.
constexpr DlgItemDef kFftItems[] = {
    Item(K::PushButton, 1, 166, 2, 40, 14, T, 0, "OK"),
    Item(K::GroupBox, 60001, 2, 2, 61, 86, 0, 0, "Samples"),
    Item(K::GroupBox, 60002, 71, 2, 88, 86, 0, 0, "Window"),
    Item(K::RadioButton, 10064, 7, 70, 39, 9, G, 0, "64"),
    Item(K::RadioButton, 10128, 7, 61, 39, 9, 0, 0, "128"),
    Item(K::RadioButton, 10256, 7, 52, 39, 9, 0, 0, "256"),
    Item(K::RadioButton, 10512, 7, 43, 39, 9, 0, 0, "512"),
    Item(K::RadioButton, 11024, 7, 34, 39, 9, 0, 0, "1024"),
    Item(K::RadioButton, 12048, 7, 25, 39, 9, 0, 0, "2048"),
    Item(K::RadioButton, 14096, 7, 16, 39, 9, 0, 0, "4096"),
    Item(K::RadioButton, 18192, 7, 7, 39, 9, 0, 0, "8192"),
    Item(K::RadioButton, 10001, 103, 66, 50, 10, G, 0, "Square"),
    Item(K::RadioButton, 10002, 103, 46, 50, 10, 0, 0, "Hamming"),
    Item(K::RadioButton, 10003, 103, 26, 39, 10, 0, 0, "Bartlet"),
    Item(K::RadioButton, 10004, 103, 6, 52, 10, 0, 0, "Blackman"),
    Item(K::Icon, 10005, 78, 65, 20, 16, G, 0, nullptr, 10005),
    Item(K::Icon, 10006, 78, 45, 20, 16, 0, 0, nullptr, 10006),
    Item(K::Icon, 10007, 78, 25, 20, 16, 0, 0, nullptr, 10007),
    Item(K::Icon, 10008, 78, 5, 20, 16, 0, 0, nullptr, 10008),
    Item(K::PushButton, 2, 166, 20, 40, 14, 0, kHelpButton, "Help"),
};

// Display: hold-off time and logarithmic axis.
constexpr DlgItemDef kDisplayItems[] = {
    Item(K::PushButton, 1, 146, 4, 40, 14, T, 0, "OK"),
    Item(K::Slider, 20001, 11, 28, 172, 20, G | T, kSlider, nullptr, 0, 11, 22),
    Item(K::GroupBox, 60003, 8, 24, 178, 34, G, 0, "Display hold-off time in seconds"),
    Item(K::PushButton, 2, 98, 4, 40, 14, 0, kHelpButton, "Help"),
    Item(K::CheckBox, 20004, 10, 6, 40, 10, T, 0, "Log"),
};

// Select Input: source and monitor playback. The six source buttons form one
// group.
constexpr DlgItemDef kInputItems[] = {
    Item(K::Icon, 30001, 14, 63, 20, 16, G, 0, nullptr, 30001),
    Item(K::Icon, 30002, 14, 45, 20, 16, 0, 0, nullptr, 30002),
    Item(K::Icon, 30003, 14, 27, 20, 16, 0, 0, nullptr, 30003),
    Item(K::Icon, 30004, 14, 9, 20, 16, 0, 0, nullptr, 30004),
    Item(K::Icon, 30005, 123, 63, 20, 16, G, 0, nullptr, 30005),
    Item(K::RadioButton, 30006, 43, 66, 74, 10, G, 0, "Squarewave"),
    Item(K::RadioButton, 30007, 43, 48, 62, 10, 0, 0, "Pulse"),
    Item(K::RadioButton, 30008, 43, 30, 65, 10, 0, 0, "Triangle"),
    Item(K::RadioButton, 30009, 43, 12, 62, 10, 0, 0, "Sawtooth"),
    Item(K::RadioButton, 30010, 152, 66, 67, 10, 0, 0, "Line In"),
    Item(K::RadioButton, 30011, 152, 48, 67, 10, 0, 0, "Microphone"),
    Item(K::PushButton, 1, 178, 4, 40, 14, T, 0, "OK"),
    Item(K::GroupBox, 60004, 5, 3, 106, 86, G, 0, "Simulation"),
    Item(K::GroupBox, 60005, 118, 22, 100, 67, 0, 0, "Soundadapter"),
    Item(K::Icon, 30012, 123, 45, 20, 16, G, 0, nullptr, 30012),
    Item(K::CheckBox, 30013, 152, 30, 58, 10, T, 0, "Monitor"),
    Item(K::Icon, 30014, 123, 27, 20, 16, G, 0, nullptr, 30014),
    Item(K::PushButton, 2, 118, 4, 40, 14, 0, kHelpButton, "Help"),
};

// Sample Rate: 4000 to 44100 Hz in steps of 100.
constexpr DlgItemDef kSampleRateItems[] = {
    Item(K::SpinButton, 40001, 10, 6, 31, 12, G | T, DIF_READONLY | DIF_JUSTRIGHT | DIF_SERVANT, nullptr),
    Item(K::PushButton, 1, 194, 6, 40, 14, T, 0, "OK"),
    Item(K::Slider, 40002, 7, 25, 229, 25, G | T, kSlider | DIF_BUTTONSRIGHT, nullptr, 0, 402),
    Item(K::StaticText, 40003, 46, 8, 20, 8, G, 0, "Hz"),
    Item(K::PushButton, 2, 142, 6, 40, 14, 0, kHelpButton, "Help"),
};

// Input Level: level meter, volume and gain.
constexpr DlgItemDef kLevelItems[] = {
    Item(K::Slider, 50001, 2, 45, 173, 22, 0, kSlider | DIF_READONLY, nullptr, 0, 101),
    Item(K::Slider, 50002, 51, 22, 118, 22, T, kSlider, nullptr, 0, 101),
    Item(K::PushButton, 1, 130, 4, 40, 14, T, 0, "OK"),
    Item(K::Slider, 50003, 10, 22, 40, 22, G | T, kSlider, nullptr, 0, 4),
    Item(K::StaticText, 60006, 8, 12, 46, 8, G, 0, "Gain"),
    Item(K::StaticText, 60007, 54, 12, 35, 8, G, 0, "Volume"),
    Item(K::PushButton, 2, 86, 4, 40, 14, 0, kHelpButton, "Help"),
};

// Product information.
constexpr DlgItemDef kProductInfoItems[] = {
    Item(K::Bitmap, 101, 94, 84, 20, 16, 0, 0, nullptr, 101),
    Item(K::PushButton, 1, 118, 6, 40, 14, T, 0, "OK"),
    Item(K::StaticText, 102, 10, 68, 204, 8, 0, DIF_CENTER, "SPEKO for the OS/2 Presentation Manager"),
    Item(K::StaticText, 103, 4, 58, 216, 8, 0, DIF_CENTER, "Version 1.0"),
    Item(K::StaticText, 104, 2, 48, 220, 8, 0, DIF_CENTER, "Written by the SPEKO developers"),
    Item(K::StaticText, 105, 2, 38, 220, 8, 0, DIF_CENTER, "Contact: the SPEKO project's issue tracker"),
    Item(K::StaticText, 106, 2, 28, 220, 8, 0, DIF_CENTER, "Free software under the MIT licence"),
    Item(K::PushButton, 2, 66, 6, 40, 14, T, kHelpButton, "Help"),
};

constexpr DlgTemplate kAll[] = {
    {100, "Product Information", 62, 12, 224, 124, kFrame, kProductInfoItems},
    {10000, "FFT", 48, 36, 210, 92, kFrame, kFftItems},
    {20000, "Display", 100, 50, 194, 65, kFrame, kDisplayItems},
    {30000, "Select Input", 51, 35, 222, 93, kFrame, kInputItems},
    {40000, "Sample Rate", 50, 84, 240, 52, kFrame, kSampleRateItems},
    {50000, "Input Level", 74, 50, 175, 67, kFrame, kLevelItems},
};

}  // namespace

const std::span<const DlgTemplate> kDialogs{kAll};
}  // namespace speko_res
