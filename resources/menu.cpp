// Menu ID_MAINWINDOW: the menu bar of the main frame. Every item but "~FFT" gets the text
// of the build's language when the main window is created; the texts here are
// the resource's own. Help-style items send a help request with their id
// instead of a command.
#include "resources/ids.h"
#include "resources/module.h"

namespace speko_res {
namespace {

constexpr MenuItemDef kHelpMenu[] = {
    {IDM_HELP_INDEX, "Help~index", MIS_TEXT | MIS_HELP, 0, {}},
    {IDM_HELP_GENERAL, "~General help", MIS_TEXT | MIS_HELP, 0, {}},
    {IDM_HELP_USING, "~Using Help", MIS_TEXT | MIS_HELP, 0, {}},
    {IDM_SEPARATOR, nullptr, MIS_SEPARATOR, MIA_DISABLED, {}},
    {IDM_PRODUCTINFO, "~Product information", MIS_TEXT | MIS_HELP, 0, {}},
};

// The views, with their keys; the texts and the checks are set by the main
// window.
constexpr MenuItemDef kViewMenu[] = {
    {IDM_HOLD, "~Hold", MIS_TEXT, 0, {}},
    {IDM_SEPARATOR, nullptr, MIS_SEPARATOR, MIA_DISABLED, {}},
    {IDM_PEAK_HOLD, "~Peak hold", MIS_TEXT, 0, {}},
    {IDM_PEAK_RESET, "~Reset peak hold", MIS_TEXT, 0, {}},
    {IDM_PEAK_READOUT, "Peak rea~dout", MIS_TEXT, 0, {}},
    {IDM_SPECTROGRAM, "Spectro~gram", MIS_TEXT, 0, {}},
    {IDM_SEPARATOR, nullptr, MIS_SEPARATOR, MIA_DISABLED, {}},
    {IDM_LOG_FREQUENCY, "~Logarithmic frequency axis", MIS_TEXT, 0, {}},
    {IDM_WHOLE_RANGE, "~Whole frequency range", MIS_TEXT, 0, {}},
    {IDM_SEPARATOR, nullptr, MIS_SEPARATOR, MIA_DISABLED, {}},
    {IDM_AVERAGE_OFF, "~No averaging", MIS_TEXT, 0, {}},
    {IDM_AVERAGE_OFF + 1, "Average of 2", MIS_TEXT, 0, {}},
    {IDM_AVERAGE_OFF + 2, "Average of 4", MIS_TEXT, 0, {}},
    {IDM_AVERAGE_OFF + 3, "Average of 8", MIS_TEXT, 0, {}},
    {IDM_AVERAGE_OFF + 4, "Average of 16", MIS_TEXT, 0, {}},
    {IDM_AVERAGE_OFF + 5, "Average of 32", MIS_TEXT, 0, {}},
    {IDM_AVERAGE_OFF + 6, "Average of 64", MIS_TEXT, 0, {}},
    {IDM_SEPARATOR, nullptr, MIS_SEPARATOR, MIA_DISABLED, {}},
    {IDM_COPY_IMAGE, "~Copy image", MIS_TEXT, 0, {}},
    {IDM_SAVE_IMAGE, "Save ~image", MIS_TEXT, 0, {}},
    {IDM_SAVE_SPECTRUM, "Save ~spectrum", MIS_TEXT, 0, {}},
    {IDM_SAVE_RECORDING, "Save rec~ording", MIS_TEXT, 0, {}},
};

constexpr MenuItemDef kMainMenu[] = {
    {IDM_FFT, "~FFT", MIS_TEXT, 0, {}},
    {IDM_SAMPLERATE, "~Sample-Rate", MIS_TEXT, 0, {}},
    {IDM_DISPLAY, "~Display", MIS_TEXT, 0, {}},
    {IDM_INPUT, "~Input", MIS_TEXT, 0, {}},
    {IDM_LEVEL, "~Audio-Level", MIS_TEXT, 0, {}},
    {IDM_EXIT, "~Exit", MIS_TEXT, 0, {}},
    {IDM_HELP, "~Help", MIS_TEXT | MIS_SUBMENU | MIS_HELP, 0, kHelpMenu},
    {IDM_VIEW, "~View", MIS_TEXT | MIS_SUBMENU, 0, kViewMenu},
};

constexpr MenuTemplate kMenuTable[] = {
    {ID_MAINWINDOW, kMainMenu},
};

}  // namespace

const std::span<const MenuTemplate> kMenus{kMenuTable};
}  // namespace speko_res
