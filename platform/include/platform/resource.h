// The program's own module: resources looked up by id. The program (or a
// test) hands its module to the layer before it creates windows; HMODULE 0 in
// a call means that module.
#pragma once
#include <span>

#include "platform/types.h"

// ---------------------------------------------------------------- menus
constexpr ULONG MIS_TEXT = 0x0001;
constexpr ULONG MIS_SEPARATOR = 0x0004;
constexpr ULONG MIS_SUBMENU = 0x0010;
constexpr ULONG MIS_HELP = 0x0200;      // sends WM_HELP with the id instead of WM_COMMAND
constexpr ULONG MIA_DISABLED = 0x4000;

struct MenuItemDef {
  USHORT id;
  const char* text;  // UTF-8; "~" marks the mnemonic letter
  ULONG style;       // MIS_*
  ULONG attribute;   // MIA_*
  std::span<const MenuItemDef> submenu;
};

struct MenuTemplate {
  ULONG id;
  std::span<const MenuItemDef> items;
};

// ---------------------------------------------------------------- dialogs
enum class DlgItemKind {
  PushButton,
  RadioButton,  // automatic: checks itself when clicked, unchecks the others of its group
  CheckBox,     // automatic
  GroupBox,
  StaticText,
  Icon,         // picture resource `resource`
  Bitmap,       // picture resource `resource`
  Slider,
  SpinButton,
  DropDownList,  // a list of texts that shows the one selected
};

// Control flags (besides WS_GROUP and WS_TABSTOP in `style`)
constexpr ULONG DIF_HELP = 0x0001;          // push button: sends WM_HELP, never WM_COMMAND
constexpr ULONG DIF_NOPOINTERFOCUS = 0x0002;
constexpr ULONG DIF_DEFAULT = 0x0004;       // push button pressed by Enter
constexpr ULONG DIF_CENTER = 0x0008;        // static text centred
constexpr ULONG DIF_READONLY = 0x0010;      // slider takes no input (a meter); spin button shows only
constexpr ULONG DIF_RIBBONSTRIP = 0x0020;   // slider: shaft filled up to the arm
constexpr ULONG DIF_SNAPTOINCREMENT = 0x0040;
constexpr ULONG DIF_SHAFTBOTTOM = 0x0080;   // slider: shaft at the bottom of its window
constexpr ULONG DIF_BUTTONSRIGHT = 0x0100;  // slider: step buttons at the right
constexpr ULONG DIF_JUSTRIGHT = 0x0200;     // spin button: value right-aligned; static text right-aligned
constexpr ULONG DIF_SERVANT = 0x0400;       // spin button: no arrows of its own

struct DlgItemDef {
  DlgItemKind kind;
  USHORT id;
  SHORT x, y, cx, cy;  // dialog units, origin at the lower left of the dialog's client
  ULONG style;         // WS_GROUP, WS_TABSTOP, WS_VISIBLE ...
  ULONG flags;         // DIF_*
  const char* text;    // UTF-8, may be null
  ULONG resource;      // icon or bitmap id
  USHORT increments;   // slider: primary scale increments
  USHORT secondaryIncrements;
};

struct DlgTemplate {
  ULONG id;
  const char* title;   // UTF-8
  SHORT x, y, cx, cy;  // dialog units
  ULONG style;         // frame: WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS
  std::span<const DlgItemDef> items;
};

// ---------------------------------------------------------------- pictures
struct PictureDef {
  ULONG id;
  bool bitmap;               // false: icon (32 x 32 with transparency); true: bitmap
  const char* const* xpm;    // XPM image data
};

// ---------------------------------------------------------------- help tables
struct HelpSubtableEntry {
  USHORT id;     // control or menu-item id
  USHORT panel;  // help panel id
};
struct HelpSubtable {
  USHORT id;
  std::span<const HelpSubtableEntry> entries;
};
struct HelpTableEntry {
  USHORT windowId;   // frame id, dialog resource id or message-box id
  USHORT subtable;   // HelpSubtable id
  USHORT extPanel;   // the window's extended-help panel
};
struct HelpTable {
  USHORT id;
  std::span<const HelpTableEntry> entries;
};

// ---------------------------------------------------------------- the module
struct ResourceModule {
  std::span<const MenuTemplate> menus;
  std::span<const DlgTemplate> dialogs;
  std::span<const PictureDef> pictures;
  std::span<const HelpTable> helpTables;
  std::span<const HelpSubtable> helpSubtables;
};

void ResSetProgramModule(const ResourceModule* module);
const MenuTemplate* ResFindMenu(ULONG id);
const DlgTemplate* ResFindDialog(ULONG id);
const PictureDef* ResFindPicture(ULONG id);
const HelpTable* ResFindHelpTable(ULONG id);
const HelpSubtable* ResFindHelpSubtable(ULONG id);
