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
    // The View menu's items.
    {IDM_VIEW, IDP_MAINWINDOW}, {IDM_SPECTROGRAM, IDP_SPECTROGRAM}, {IDM_PEAK_HOLD, IDP_PEAK_HOLD},
    {IDM_PEAK_RESET, IDP_PEAK_HOLD}, {IDM_PEAK_READOUT, IDP_PEAK_READOUT}, {IDM_AVERAGE_OFF, IDP_AVERAGE},
    {IDM_AVERAGE_OFF + 1, IDP_AVERAGE}, {IDM_AVERAGE_OFF + 2, IDP_AVERAGE}, {IDM_AVERAGE_OFF + 3, IDP_AVERAGE},
    {IDM_AVERAGE_OFF + 4, IDP_AVERAGE}, {IDM_AVERAGE_OFF + 5, IDP_AVERAGE}, {IDM_AVERAGE_OFF + 6, IDP_AVERAGE},
    // The frequency axis, set in the Display dialog too.
    {IDM_LOG_FREQUENCY, IDP_DISPLAY}, {IDM_WHOLE_RANGE, IDP_DISPLAY},
};
constexpr HelpSubtableEntry kFftDialog[] = {{IDB_LENGTH_BASE + 64, IDP_FFT}};
constexpr HelpSubtableEntry kSampleRateDialog[] = {{IDC_RATE_SPIN, IDP_SAMPLERATE}};
constexpr HelpSubtableEntry kDisplayDialog[] = {{IDC_HOLDOFF, IDP_DISPLAY}};
constexpr HelpSubtableEntry kInputDialog[] = {{IDC_SOURCE_SQUARE, IDP_INPUT}};
constexpr HelpSubtableEntry kLevelDialog[] = {{IDC_LEVEL_METER, IDP_LEVEL}};
constexpr HelpSubtableEntry kExitBox[] = {{IDMB_EXIT, IDP_EXIT}};
constexpr HelpSubtableEntry kProductInfo[] = {{IDH_PRODUCTINFO_NO_CONTROL, IDP_PRODUCTINFO}};
// The views' menu items, in the menu bar's View menu and the context menus.
constexpr HelpSubtableEntry kSpectrogram[] = {
    {IDM_SPECTROGRAM, IDP_SPECTROGRAM},
    {IDM_PEAK_HOLD, IDP_PEAK_HOLD},
    {IDM_PEAK_RESET, IDP_PEAK_HOLD},
    {IDM_PEAK_READOUT, IDP_PEAK_READOUT},
};

constexpr HelpSubtable kSubtables[] = {
    {IDH_MAINWINDOW, kMainWindow}, {IDH_FFT, kFftDialog},           {IDH_SAMPLERATE, kSampleRateDialog},
    {IDH_DISPLAY, kDisplayDialog}, {IDH_INPUT, kInputDialog},       {IDH_LEVEL, kLevelDialog},
    {IDH_EXIT, kExitBox},          {IDH_PRODUCTINFO, kProductInfo},     {IDH_SPECTROGRAM, kSpectrogram},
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
    {ID_SPECTROGRAM, IDH_SPECTROGRAM, IDP_SPECTROGRAM},
};

constexpr HelpTable kTables[] = {{IDH_TABLE, kMainHelpTable}};

}  // namespace

const std::span<const HelpTable> kHelpTables{kTables};
const std::span<const HelpSubtable> kHelpSubtables{kSubtables};
}  // namespace speko_res
