// Help table IDH_TABLE and its subtables: for each window (the main frame, the
// dialogs by resource id, the exit confirmation box) the panel of its extended
// help and the panels of its controls and menu items.
#include "resources/ids.h"
#include "resources/module.h"

namespace speko_res {
namespace {

constexpr HelpSubtableEntry kMainWindow[] = {
    {IDM_FFT, IDP_FFT},        {IDM_SAMPLERATE, IDP_SAMPLERATE}, {IDM_DISPLAY, IDP_DISPLAY},
    {IDM_INPUT, IDP_INPUT},    {IDM_LEVEL, IDP_LEVEL},           {IDM_EXIT, IDP_EXIT},
    {IDM_HELP, IDP_HELP_MENU},
};
constexpr HelpSubtableEntry kFftDialog[] = {{IDB_LENGTH_BASE + 64, IDP_FFT}};
constexpr HelpSubtableEntry kSampleRateDialog[] = {{IDC_RATE_SPIN, IDP_SAMPLERATE}};
constexpr HelpSubtableEntry kDisplayDialog[] = {{IDC_HOLDOFF, IDP_DISPLAY}};
constexpr HelpSubtableEntry kInputDialog[] = {{IDC_SOURCE_SQUARE, IDP_INPUT}};
constexpr HelpSubtableEntry kLevelDialog[] = {{IDC_LEVEL_METER, IDP_LEVEL}};
constexpr HelpSubtableEntry kExitBox[] = {{IDMB_EXIT, IDP_EXIT}};
constexpr HelpSubtableEntry kProductInfo[] = {{IDH_PRODUCTINFO_NO_CONTROL, IDP_PRODUCTINFO}};

constexpr HelpSubtable kSubtables[] = {
    {IDH_MAINWINDOW, kMainWindow}, {IDH_FFT, kFftDialog},           {IDH_SAMPLERATE, kSampleRateDialog},
    {IDH_DISPLAY, kDisplayDialog}, {IDH_INPUT, kInputDialog},       {IDH_LEVEL, kLevelDialog},
    {IDH_EXIT, kExitBox},          {IDH_PRODUCTINFO, kProductInfo},
};

constexpr HelpTableEntry kMainHelpTable[] = {
    {ID_MAINWINDOW, IDH_MAINWINDOW, IDP_MAINWINDOW},
    {IDD_FFT, IDH_FFT, IDP_FFT},
    {IDD_SAMPLERATE, IDH_SAMPLERATE, IDP_SAMPLERATE},
    {IDD_DISPLAY, IDH_DISPLAY, IDP_DISPLAY},
    {IDD_INPUT, IDH_INPUT, IDP_INPUT},
    {IDD_LEVEL, IDH_LEVEL, IDP_LEVEL},
    {IDMB_EXIT, IDH_EXIT, IDP_EXIT},
    {IDD_PRODUCTINFO, IDH_PRODUCTINFO, IDP_PRODUCTINFO},
};

constexpr HelpTable kTables[] = {{IDH_TABLE, kMainHelpTable}};

}  // namespace

const std::span<const HelpTable> kHelpTables{kTables};
const std::span<const HelpSubtable> kHelpSubtables{kSubtables};
}  // namespace speko_res
