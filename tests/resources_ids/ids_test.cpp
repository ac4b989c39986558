// The ids that tie the resources, the procedures and the help manager
// together: each names what the others expect to find under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resources/ids.h"
#include "resources/module.h"

namespace {

// Walks the dialog table in order and returns a pointer to the table's own entry, not to a copy,
// so it stays valid after the return. The first match wins, and an unknown id gives nullptr, which
// callers test before using the result.
const DlgTemplate* Dialog(ULONG id) {
  for (const DlgTemplate& t : speko_res::kDialogs)
    if (t.id == id) return &t;
  return nullptr;
}

// Looks in one template alone, because control ids such as IDC_OK recur from dialog to dialog and
// mean something only together with their dialog.
const DlgItemDef* Control(const DlgTemplate& t, ULONG id) {
  for (const DlgItemDef& item : t.items)
    if (item.id == id) return &item;
  return nullptr;
}

const PictureDef* Picture(ULONG id) {
  for (const PictureDef& p : speko_res::kPictures)
    if (p.id == id) return &p;
  return nullptr;
}

const HelpSubtable* Subtable(USHORT id) {
  for (const HelpSubtable& s : speko_res::kHelpSubtables)
    if (s.id == id) return &s;
  return nullptr;
}

const MenuTemplate* Menu(ULONG id) {
  for (const MenuTemplate& m : speko_res::kMenus)
    if (m.id == id) return &m;
  return nullptr;
}

// Appends ids depth first: an entry's own id, then those of its submenu, so a pulldown's id counts
// beside its commands. The recursion ends at an empty submenu. The vector is not cleared, so
// callers pass an empty one.
void CollectMenuIds(std::span<const MenuItemDef> items, std::vector<USHORT>* ids) {
  for (const MenuItemDef& item : items) {
    // Separators are skipped so that several with the same id do not look like duplicate commands.
    if (!(item.style & MIS_SEPARATOR)) ids->push_back(item.id);
    CollectMenuIds(item.submenu, ids);
  }
}

// Counts the values in a map, so the result holds each repeated value once and in ascending order:
// {7, 3, 7, 7} gives {7}. Comparing it with an empty vector makes a failing test print the
// offending ids.
template <typename T>
std::vector<T> Duplicates(const std::vector<T>& values) {
  std::map<T, int> count;
  for (T v : values) ++count[v];
  std::vector<T> out;
  for (const auto& [v, n] : count)
    if (n > 1) out.push_back(v);
  return out;
}

TEST(ResourceIds, AreUniqueWhereTheyAreLookedUp) {
  std::vector<ULONG> dialogs, pictures;
  for (const DlgTemplate& t : speko_res::kDialogs) {
    dialogs.push_back(t.id);
    // A fresh list for each dialog: ids have to be unique within a template, not across templates.
    std::vector<USHORT> controls;
    for (const DlgItemDef& item : t.items) controls.push_back(item.id);
    EXPECT_EQ(Duplicates(controls), std::vector<USHORT>{}) << "dialog " << t.id;
  }
  for (const PictureDef& p : speko_res::kPictures) pictures.push_back(p.id);
  EXPECT_EQ(Duplicates(dialogs), std::vector<ULONG>{});
  EXPECT_EQ(Duplicates(pictures), std::vector<ULONG>{});

  const MenuTemplate* menu = Menu(ID_MAINWINDOW);
  ASSERT_NE(menu, nullptr);
  std::vector<USHORT> items;
  CollectMenuIds(menu->items, &items);
  EXPECT_EQ(Duplicates(items), std::vector<USHORT>{});
  // The plot's context menu shares the menu bar's commands: each is there.
  std::vector<USHORT> shared = {IDM_HOLD,      IDM_COPY_IMAGE,  IDM_SAVE_IMAGE,   IDM_SAVE_SPECTRUM, IDM_PEAK_HOLD,
                                IDM_PEAK_RESET, IDM_PEAK_READOUT, IDM_SPECTROGRAM, IDM_SAVE_RECORDING};
  // The averaging commands are taken as one unbroken run of ids, both ends included, so an id
  // added inside the run is checked without a change here.
  for (USHORT id = IDM_AVERAGE_OFF; id <= IDM_AVERAGE_LAST; ++id) shared.push_back(id);
  for (USHORT id : shared) EXPECT_NE(std::find(items.begin(), items.end(), id), items.end()) << id;
}

TEST(ResourceIds, PictureControlsShowPicturesOfTheirKind) {
  for (const DlgTemplate& t : speko_res::kDialogs) {
    for (const DlgItemDef& item : t.items) {
      if (item.kind != DlgItemKind::Icon && item.kind != DlgItemKind::Bitmap) continue;
      SCOPED_TRACE(std::to_string(t.id) + "/" + std::to_string(item.id));
      // For icon and bitmap controls the resource field is an id in the picture table. The ASSERT
      // stops the test at an unknown id, since the next check reads through the pointer.
      const PictureDef* p = Picture(item.resource);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->bitmap, item.kind == DlgItemKind::Bitmap);
    }
  }
  // The loop reaches pictures through dialog controls alone, so the icon stored under the main
  // window's id is looked up on its own.
  ASSERT_NE(Picture(ID_MAINWINDOW), nullptr) << "the main window's icon";
}

// A radio button's id is what the procedure stores, and its label says so.
TEST(ResourceIds, RadioButtonsEncodeTheValuesTheyShow) {
  const DlgTemplate* fft = Dialog(IDD_FFT);
  ASSERT_NE(fft, nullptr);
  std::set<uint32_t> lengths;
  std::set<uint32_t> windows;
  for (const DlgItemDef& item : fft->items) {
    if (item.kind != DlgItemKind::RadioButton) continue;
    // Window buttons take the four ids from the base up; any other radio button counts as a
    // length, so a stray one turns up as an unexpected number in that set.
    if (item.id >= IDB_WINDOW_BASE && item.id <= IDB_WINDOW_BASE + 3) {
      windows.insert(item.id - IDB_WINDOW_BASE);
    } else {
      // The id is the base plus the transform length: base + 512 gives n = 512, and the label must
      // then read 512. The label is tested for null first because std::string cannot be built from
      // a null pointer.
      const uint32_t n = item.id - IDB_LENGTH_BASE;
      lengths.insert(n);
      ASSERT_NE(item.text, nullptr);
      EXPECT_EQ(std::string(item.text), std::to_string(n)) << item.id;
    }
  }
  EXPECT_EQ(lengths, (std::set<uint32_t>{64, 128, 256, 512, 1024, 2048, 4096, 8192}));
  EXPECT_EQ(windows, (std::set<uint32_t>{0, 1, 2, 3}));

  const DlgTemplate* input = Dialog(IDD_INPUT);
  ASSERT_NE(input, nullptr);
  std::set<uint32_t> sources, channels;
  for (const DlgItemDef& item : input->items) {
    if (item.kind != DlgItemKind::RadioButton) continue;
    if (item.id >= IDB_CHANNEL_BASE && item.id <= IDB_CHANNEL_BASE + 2) {
      channels.insert(item.id - IDB_CHANNEL_BASE);
    } else {
      // Sources count from 1, while channels count from 0, so a button with the bare source base
      // as its id would show up as an unexpected 0 in the set.
      sources.insert(item.id - IDB_SOURCE_BASE);
    }
  }
  EXPECT_EQ(sources, (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(channels, (std::set<uint32_t>{0, 1, 2}));
}

// The controls each procedure addresses are in its template, as the kind
// it treats them as.
TEST(ResourceIds, ProceduresFindTheirControls) {
  using K = DlgItemKind;
  const std::map<ULONG, std::vector<std::pair<USHORT, K>>> used = {
      {IDD_FFT,
       {{IDC_OK, K::PushButton},
        {IDC_HELP, K::PushButton},
        {IDC_SAMPLES_GROUP, K::GroupBox},
        {IDC_WINDOW_GROUP, K::GroupBox},
        {IDC_WINDOW_RECTANGLE, K::RadioButton}}},
      {IDD_DISPLAY,
       {{IDC_OK, K::PushButton},
        {IDC_HELP, K::PushButton},
        {IDC_HOLDOFF, K::Slider},
        {IDC_HOLDOFF_GROUP, K::GroupBox},
        {IDC_LOG, K::CheckBox},
        {IDC_RANGE_GROUP, K::GroupBox},
        {IDC_RANGE_LOW, K::SpinButton},
        {IDC_RANGE_HIGH, K::SpinButton},
        {IDC_LOG_FREQUENCY, K::CheckBox}}},
      {IDD_INPUT,
       {{IDC_OK, K::PushButton},
        {IDC_HELP, K::PushButton},
        {IDC_SOURCE_SQUARE, K::RadioButton},
        {IDC_SOURCE_TRIANGLE, K::RadioButton},
        {IDC_SOURCE_SAWTOOTH, K::RadioButton},
        {IDC_SOURCE_MICROPHONE, K::RadioButton},
        {IDC_MONITOR, K::CheckBox}}},
      {IDD_SAMPLERATE,
       {{IDC_OK, K::PushButton},
        {IDC_HELP, K::PushButton},
        {IDC_RATE, K::Slider},
        {IDC_RATE_SPIN, K::SpinButton},
        {IDC_RATE_SLIDER, K::RadioButton},
        {IDB_HIGH_RATE_BASE + 0, K::RadioButton},
        {IDB_HIGH_RATE_BASE + 1, K::RadioButton},
        {IDB_HIGH_RATE_BASE + 2, K::RadioButton}}},
      {IDD_LEVEL,
       {{IDC_OK, K::PushButton},
        {IDC_HELP, K::PushButton},
        {IDC_LEVEL_METER, K::Slider},
        {IDC_VOLUME, K::Slider},
        {IDC_GAIN, K::Slider},
        {IDC_GAIN_TEXT, K::StaticText},
        {IDC_VOLUME_TEXT, K::StaticText}}},
      {IDD_PRODUCTINFO,
       {{IDC_OK, K::PushButton},
        {IDC_HELP, K::PushButton},
        {IDC_PRODUCT_NAME, K::StaticText},
        {IDC_PRODUCT_MAKER, K::StaticText},
        {IDC_PRODUCT_TERMS, K::StaticText}}},
  };
  for (const auto& [dialog, controls] : used) {
    const DlgTemplate* t = Dialog(dialog);
    ASSERT_NE(t, nullptr) << dialog;
    for (const auto& [id, kind] : controls) {
      const DlgItemDef* item = Control(*t, id);
      ASSERT_NE(item, nullptr) << dialog << "/" << id;
      EXPECT_EQ(item->kind, kind) << dialog << "/" << id;
    }
  }
  // The keys of the map are distinct and each was found in the table, so equal sizes mean that no
  // dialog is left out. A new dialog needs an entry above.
  EXPECT_EQ(used.size(), speko_res::kDialogs.size()) << "a dialog without a procedure";
}

// Help for every window the program shows with a Help button, and every
// entry of a window's subtable names something of that window.
TEST(ResourceIds, HelpTablesNameWhatTheirWindowsHold) {
  ASSERT_EQ(speko_res::kHelpTables.size(), 1u);
  const HelpTable& table = speko_res::kHelpTables[0];
  EXPECT_EQ(table.id, IDH_TABLE);

  std::set<USHORT> windows;
  for (const HelpTableEntry& e : table.entries) {
    SCOPED_TRACE(e.windowId);
    windows.insert(e.windowId);
    const HelpSubtable* sub = Subtable(e.subtable);
    ASSERT_NE(sub, nullptr);
    ASSERT_FALSE(sub->entries.empty());
    for (const HelpSubtableEntry& s : sub->entries) {
      SCOPED_TRACE(s.id);
      // What an entry may name depends on its window: menu commands for the main and spectrogram
      // windows, the box itself for IDMB_EXIT, and controls of the template for a dialog.
      if (e.windowId == ID_MAINWINDOW) {
        std::vector<USHORT> items;
        CollectMenuIds(Menu(ID_MAINWINDOW)->items, &items);
        EXPECT_NE(std::find(items.begin(), items.end(), s.id), items.end()) << "not a menu item";
      } else if (e.windowId == IDMB_EXIT) {
        EXPECT_EQ(s.id, IDMB_EXIT);
      } else if (e.windowId == ID_SPECTROGRAM) {
        // The spectrogram window's context menu: the views' commands, which
        // the menu bar holds too.
        std::vector<USHORT> items;
        CollectMenuIds(Menu(ID_MAINWINDOW)->items, &items);
        EXPECT_NE(std::find(items.begin(), items.end(), s.id), items.end()) << "not a view's command";
      } else {
        const DlgTemplate* t = Dialog(e.windowId);
        ASSERT_NE(t, nullptr) << "not a dialog";
        // The product-information dialog's entry deliberately names nothing,
        // so that F1 there always gives the dialog's own panel.
        if (s.id == IDH_PRODUCTINFO_NO_CONTROL && e.windowId == IDD_PRODUCTINFO) {
          EXPECT_EQ(Control(*t, s.id), nullptr);
        } else {
          EXPECT_NE(Control(*t, s.id), nullptr) << "not a control of the dialog";
        }
      }
    }
  }
  // These three windows are listed by hand, and the dialogs are added from their table. Comparing
  // whole sets catches a window without help as well as help for a window that is not expected.
  std::set<USHORT> expected = {ID_MAINWINDOW, ID_SPECTROGRAM, IDMB_EXIT};
  for (const DlgTemplate& t : speko_res::kDialogs) expected.insert(static_cast<USHORT>(t.id));
  EXPECT_EQ(windows, expected);
}

}  // namespace
