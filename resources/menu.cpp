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

constexpr MenuItemDef kMainMenu[] = {
    {IDM_FFT, "~FFT", MIS_TEXT, 0, {}},
    {IDM_SAMPLERATE, "~Sample-Rate", MIS_TEXT, 0, {}},
    {IDM_DISPLAY, "~Display", MIS_TEXT, 0, {}},
    {IDM_INPUT, "~Input", MIS_TEXT, 0, {}},
    {IDM_LEVEL, "~Audio-Level", MIS_TEXT, 0, {}},
    {IDM_EXIT, "~Exit", MIS_TEXT, 0, {}},
    {IDM_HELP, "~Help", MIS_TEXT | MIS_SUBMENU | MIS_HELP, 0, kHelpMenu},
};

constexpr MenuTemplate kMenuTable[] = {
    {ID_MAINWINDOW, kMainMenu},
};

}  // namespace

const std::span<const MenuTemplate> kMenus{kMenuTable};
}  // namespace speko_res
