// The product-information dialog, run with its real template.
#include <QPushButton>
#include <QTest>

#include "core/texts.h"
#include "resources/ids.h"
#include "shell/productinfo.h"
#include "shell_dialogs/dialog_driver.h"

namespace {

using driver::Step;

::testing::Environment* const kWindowSystem = ::testing::AddGlobalTestEnvironment(new driver::WindowSystem);

TEST(ProductInfo, ShowsTheTextsOfTheBuildsLanguage) {
  // Filled from inside the running dialog, because its controls can be read only while it is open.
  // The checks follow after it has ended.
  std::string title, t102, t103, t104, t105, t106, help;
  // The steps run in order: the first reads all texts, the second sends the OK command that ends
  // the dialog and lets Run return.
  const ULONG result = driver::Run(IDD_PRODUCTINFO, ProductInfoDialogProc,
                                   {driver::Do([&](HWND dlg) {
                                      title = driver::WindowText(dlg);
                                      t102 = driver::ItemText(dlg, IDC_PRODUCT_NAME);
                                      t103 = driver::ItemText(dlg, IDC_PRODUCT_VERSION);
                                      t104 = driver::ItemText(dlg, IDC_PRODUCT_MAKER);
                                      t105 = driver::ItemText(dlg, IDC_PRODUCT_CONTACT);
                                      t106 = driver::ItemText(dlg, IDC_PRODUCT_TERMS);
                                      help = driver::ItemText(dlg, IDC_HELP);
                                    }),
                                    driver::Command(IDC_OK)});
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(title, Text(TextRow::ProductInfoTitle));
  EXPECT_EQ(t102, Text(TextRow::ProductName));
  EXPECT_EQ(t103, "Version 1.0");
  EXPECT_EQ(t104, Text(TextRow::ProductMaker));
  // The contact line is only required to hold some text.
  EXPECT_FALSE(t105.empty());
  EXPECT_EQ(t106, Text(TextRow::ProductTerms));
  EXPECT_EQ(help, Text(TextRow::HelpButton));
}

// A marker step that runs only while the dialog is still open.
struct Ending {
  const char* name;
  std::vector<Step> steps;
  // For input that must be ignored this count is the real check. The result is 1 in every case and
  // would not show that the dialog ended too early.
  size_t stepsExpected;  // steps run, the marker after the ignored input included
};

TEST(ProductInfo, EndsWithOneOnlyOnOkAndClose) {
  // The assertion leaves only this lambda. If the button is missing, the click is skipped and the
  // failure recorded.
  auto clickOk = driver::Do([](HWND dlg) {
    auto* ok = driver::ChildOf<QAbstractButton>(dlg, IDC_OK);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  auto clickHelp = driver::Do([](HWND dlg) {
    auto* help = driver::ChildOf<QAbstractButton>(dlg, IDC_HELP);
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
  });
  // Does nothing itself. It counts as a step run, which shows that the input before it left the
  // dialog open.
  auto marker = driver::Do([](HWND) {});

  const Ending cases[] = {
      {"OK command", {driver::Command(IDC_OK)}, 1},
      {"OK clicked", {clickOk}, 1},
      {"close", {driver::Close()}, 1},
      {"other commands ignored",
       {driver::Command(IDC_HELP), driver::Command(100), driver::Command(0), marker, driver::Close()},
       5},
      {"Help button", {clickHelp, marker, clickHelp, marker, driver::Command(IDC_OK)}, 5},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.name);
    const ULONG result = driver::Run(IDD_PRODUCTINFO, ProductInfoDialogProc, c.steps);
    EXPECT_EQ(result, 1u);
    // For the ignored commands that means three commands, the marker and the close, so 5. If one
    // of the commands ended the dialog, fewer steps would have run.
    EXPECT_EQ(driver::S().next, c.stepsExpected);
  }
  // The Help button asks for help and never sends a command.
  driver::Run(IDD_PRODUCTINFO, ProductInfoDialogProc, {clickHelp, marker, driver::Command(IDC_OK)});
  EXPECT_FALSE(driver::SeenOf(WM_HELP).empty());
  // Needs the run of its own above, since an earlier case sends IDC_HELP as a command and would
  // fail this check.
  for (const driver::Seen& m : driver::SeenOf(WM_COMMAND)) EXPECT_EQ(SHORT1FROMMP(m.mp1), IDC_OK);
}

}  // namespace
