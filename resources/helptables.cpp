// Help table 5000 and its subtables: for each window (the frame 1, the dialogs
// by resource id, the exit confirmation box 9901) the panel of its extended
// help and the panels of its controls and menu items.
#include "resources/module.h"

namespace speko_res {
namespace {

constexpr HelpSubtableEntry kMainWindow[] = {
    {98, 20001}, {400, 20002}, {200, 20003}, {300, 20004}, {500, 20005}, {99, 20006}, {1000, 20007},
};
constexpr HelpSubtableEntry kFftDialog[] = {{10064, 20001}};
constexpr HelpSubtableEntry kSampleRateDialog[] = {{40001, 20002}};
constexpr HelpSubtableEntry kDisplayDialog[] = {{20001, 20003}};
constexpr HelpSubtableEntry kInputDialog[] = {{30006, 20004}};
constexpr HelpSubtableEntry kLevelDialog[] = {{50001, 20005}};
constexpr HelpSubtableEntry kExitBox[] = {{9901, 20006}};
constexpr HelpSubtableEntry kProductInfo[] = {{8192, 20010}};  // no such control: F1 gives the dialog's own panel

constexpr HelpSubtable kSubtables[] = {
    {5002, kMainWindow},       {5003, kFftDialog}, {5004, kSampleRateDialog}, {5005, kDisplayDialog},
    {5006, kInputDialog},      {5007, kLevelDialog}, {5008, kExitBox},        {5009, kProductInfo},
};

constexpr HelpTableEntry kMainHelpTable[] = {
    {1, 5002, 20000},      // main frame
    {10000, 5003, 20001},  // FFT dialog
    {40000, 5004, 20002},  // Sample Rate dialog
    {20000, 5005, 20003},  // Display dialog
    {30000, 5006, 20004},  // Select Input dialog
    {50000, 5007, 20005},  // Input Level dialog
    {9901, 5008, 20006},   // exit confirmation box
    {100, 5009, 20010},    // product-information dialog
};

constexpr HelpTable kTables[] = {{5000, kMainHelpTable}};

}  // namespace

const std::span<const HelpTable> kHelpTables{kTables};
const std::span<const HelpSubtable> kHelpSubtables{kSubtables};
}  // namespace speko_res
