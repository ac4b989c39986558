// Menu 1: the menu bar of the main frame. Every item but "~FFT" gets the text
// of the build's language when the main window is created; the texts here are
// the resource's own. Help-style items send a help request with their id
// instead of a command.
#include "resources/module.h"

namespace speko_res {
namespace {

constexpr MenuItemDef kHelpMenu[] = {
    {1001, "Help~index", MIS_TEXT | MIS_HELP, 0, {}},
    {1002, "~General help", MIS_TEXT | MIS_HELP, 0, {}},
    {1003, "~Using Help", MIS_TEXT | MIS_HELP, 0, {}},
    {65535, nullptr, MIS_SEPARATOR, MIA_DISABLED, {}},
    {1004, "~Product information", MIS_TEXT | MIS_HELP, 0, {}},
};

constexpr MenuItemDef kMainMenu[] = {
    {98, "~FFT", MIS_TEXT, 0, {}},
    {400, "~Sample-Rate", MIS_TEXT, 0, {}},
    {200, "~Display", MIS_TEXT, 0, {}},
    {300, "~Input", MIS_TEXT, 0, {}},
    {500, "~Audio-Level", MIS_TEXT, 0, {}},
    {99, "~Exit", MIS_TEXT, 0, {}},
    {1000, "~Help", MIS_TEXT | MIS_SUBMENU | MIS_HELP, 0, kHelpMenu},
};

constexpr MenuTemplate kMenuTable[] = {
    {1, kMainMenu},
};

}  // namespace

const std::span<const MenuTemplate> kMenus{kMenuTable};
}  // namespace speko_res
