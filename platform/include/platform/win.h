// Window-system services on Qt 6 Widgets: message loop, windows, painting and
// drawing, dialogs and controls, message boxes, timers, menus, help, profile.
// Messages and values that the program's design gives keep those values; the
// rest are this layer's own. Unless a function says otherwise it is called on
// the user-interface thread (the thread that called WinInitialize).
#pragma once
#include "base/swp.h"
#include "platform/types.h"

using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
};

// ---------------------------------------------------------------- messages
constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;    // mp1 control data, mp2 0
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_COMMAND = 0x0020;   // mp1: id (low 16); mp2: source CMDSRC_* (low 16), pointer flag (high 16)
constexpr ULONG WM_HELP = 0x0022;      // as WM_COMMAND
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_TIMER = 0x0024;     // mp1: timer id (low 16)
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_CONTROL = 0x0030;   // mp1: control id (low 16), notification code (high 16); mp2: control handle
constexpr ULONG WM_INITDLG = 0x003B;   // mp1: focus window, mp2: create parameters
constexpr ULONG WM_USER = 0x1000;

constexpr USHORT CMDSRC_OTHER = 0;
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_ACCELERATOR = 3;

// Button messages and notifications
constexpr ULONG BM_CLICK = 0x0120;       // mp1 1: pressed and released as by the user; reports BN_CLICKED
constexpr ULONG BM_QUERYCHECK = 0x0124;  // result non-zero when checked
constexpr ULONG BM_SETCHECK = 0x0125;    // mp1 1 check, 0 uncheck; reports nothing
constexpr USHORT BN_CLICKED = 1;

// Spin button
constexpr ULONG SPBM_SETLIMITS = 0x0207;        // mp1 upper, mp2 lower
constexpr ULONG SPBM_SETCURRENTVALUE = 0x0208;  // mp1 value
constexpr ULONG SPBM_QUERYVALUE = 0x0205;       // mp1: LONG* that receives the value
// Notification of a spin button that takes input: its value was changed
// (an arrow, or an entry finished with Enter or by leaving the field).
constexpr USHORT SPBN_CHANGE = 0x020D;

// Slider
constexpr ULONG SLM_QUERYSLIDERINFO = 0x036C;  // mp1 MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE); result: the arm's increment
constexpr ULONG SLM_SETSCALETEXT = 0x0370;     // mp1 tick number, mp2 text
constexpr ULONG SLM_SETSLIDERINFO = 0x0371;    // mp1 as for the query, mp2 increment; reports nothing
constexpr ULONG SLM_SETTICKSIZE = 0x0372;      // mp1 MPFROM2SHORT(tick or SMA_SETALLTICKS, length in pixels)
constexpr USHORT SMA_SLIDERARMPOSITION = 3;
constexpr USHORT SMA_INCREMENTVALUE = 1;
constexpr USHORT SMA_SETALLTICKS = 0xFFFF;
constexpr USHORT SLN_CHANGE = 1;               // the arm came to rest at a new position
constexpr USHORT SLN_SLIDERTRACK = 2;          // the arm is being dragged

// Drop-down list: the closed control shows the item selected, opening it
// lists them all. Items are counted from 0; the program's own changes
// report nothing, a choice by the user reports LN_SELECT.
constexpr ULONG LM_QUERYITEMCOUNT = 0x0500;  // result: the number of items
constexpr ULONG LM_INSERTITEM = 0x0501;      // mp1 index (LIT_END: at the end), mp2 UTF-8 text; result: its index
constexpr ULONG LM_DELETEALL = 0x0502;       // removes every item
constexpr ULONG LM_SELECTITEM = 0x0503;      // mp1 index (LIT_NONE: none); result TRUE when it exists
constexpr ULONG LM_QUERYSELECTION = 0x0504;  // result: the selected item's index, LIT_NONE when none
constexpr ULONG LM_QUERYITEMTEXT = 0x0505;   // mp1 MPFROM2SHORT(index, buffer size), mp2 buffer; result: the text's length
constexpr SHORT LIT_END = -1;
constexpr SHORT LIT_NONE = -1;
constexpr USHORT LN_SELECT = 1;              // the user chose an item

// Menu
constexpr ULONG MM_SETITEMTEXT = 0x018E;  // mp1 item id, mp2 text
constexpr ULONG MM_SETITEMATTR = 0x0192;  // mp1 item id, mp2 MPFROM2SHORT(mask, values) of MIA_CHECKED, MIA_DISABLED

// Help requests, sent to a help instance
constexpr ULONG HM_DISPLAY_HELP = 0x0222;  // mp1 panel id (0: help on using help), mp2 0
constexpr ULONG HM_EXT_HELP = 0x0223;      // extended help of the active window
constexpr ULONG HM_HELP_INDEX = 0x022A;    // index of all panels

// ---------------------------------------------------------------- windows
constexpr HWND HWND_DESKTOP = 1;
constexpr HWND HWND_TOP = 3;
constexpr HWND HWND_BOTTOM = 4;

constexpr ULONG WS_VISIBLE = 0x80000000u;
constexpr ULONG WS_DISABLED = 0x40000000u;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000u;
constexpr ULONG WS_SAVEBITS = 0x04000000u;
constexpr ULONG WS_ANIMATE = 0x00400000u;
constexpr ULONG WS_GROUP = 0x00010000u;
constexpr ULONG WS_TABSTOP = 0x00020000u;

constexpr ULONG CS_SIZEREDRAW = 0x00000004u;  // a size change repaints the whole client

// Frame creation flags
constexpr ULONG FCF_TITLEBAR = 0x00000001u;
constexpr ULONG FCF_SYSMENU = 0x00000002u;
constexpr ULONG FCF_MENU = 0x00000004u;
constexpr ULONG FCF_SIZEBORDER = 0x00000008u;
constexpr ULONG FCF_MINBUTTON = 0x00000010u;
constexpr ULONG FCF_MAXBUTTON = 0x00000020u;
constexpr ULONG FCF_SHELLPOSITION = 0x00000400u;
constexpr ULONG FCF_TASKLIST = 0x00000800u;
constexpr ULONG FCF_ICON = 0x00004000u;

constexpr LONG QW_PARENT = 5;
constexpr LONG QW_OWNER = 7;
constexpr ULONG FID_MENU = 0x8005;
constexpr ULONG FID_CLIENT = 0x8008;

// Window-position flags. WinQueryWindowPos reports SWP_SIZE | SWP_MOVE |
// SWP_ZORDER | SWP_SHOW, plus SWP_MAXIMIZE or SWP_MINIMIZE for such a frame,
// so that the record passed back to WinSetWindowPos restores the window.
constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_ACTIVATE = 0x0080;
constexpr ULONG SWP_MINIMIZE = 0x0400;
constexpr ULONG SWP_MAXIMIZE = 0x0800;
constexpr ULONG SWP_RESTORE = 0x1000;

HAB WinInitialize(ULONG options);  // creates the QApplication; this thread becomes the user-interface thread
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinTerminate(HAB hab);
// The language of the window system's own texts (file dialog, message-box
// buttons, its questions) and of the numbers and dates it shows: an ISO 639
// code such as "de". English needs no translation; for another language the
// toolkit's installed translation is loaded. FALSE when there is none.
BOOL WinSetInterfaceLanguage(HAB hab, const char* language);
// Serves the requests of later starts of the program that arrive on
// `socket` (PlatformNameSocket): the frame is restored if minimised, raised
// and activated. Until the frame is destroyed.
BOOL WinServeFrontRequests(HWND frame, int socket);

// Returns posted messages first, then a paint message for a window whose
// invalidation is pending (all pending requests of a window merged into one),
// and otherwise waits in Qt's event loop. FALSE when the message is WM_QUIT.
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);  // any thread
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);  // handled before it returns

BOOL WinRegisterClass(HAB hab, const char* className, PFNWP proc, ULONG classStyle, ULONG cbWindowData);
// Creates the frame with its menu and icon (resource idResources of the
// program's module, which is also the frame's id) and the client of the class.
// The client's WM_CREATE is handled inside this call; *phwndClient is set
// before that message is sent.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* pflCreateFlags, const char* clientClass,
                        const char* title, ULONG clientStyle, HMODULE hmod, ULONG idResources,
                        HWND* phwndClient);
BOOL WinDestroyWindow(HWND hwnd);  // the client's WM_DESTROY is handled inside this call
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinWindowFromID(HWND parent, ULONG id);
BOOL WinSetWindowText(HWND hwnd, const char* text);  // UTF-8
LONG WinQueryWindowText(HWND hwnd, LONG cchBuffer, char* buffer);
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinIsWindowEnabled(HWND hwnd);
// Presentation parameters: PP_FOREGROUNDCOLORINDEX (a LONG colour index of
// the default table) sets the colour a control draws its text in.
constexpr ULONG PP_FOREGROUNDCOLORINDEX = 2;
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, const void* pbParam);
// Screen coordinates with the origin at the lower left, the frame's outer size.
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);

// ---------------------------------------------------------------- painting
// Safe from any thread: WinInvalidateRect, WinQueryWindowRect, WinGetPS,
// WinReleasePS and every Gpi call and WinFillRect on a presentation space.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL includeChildren);
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint);  // validates the window
BOOL WinEndPaint(HPS hps);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl);  // client coordinates: 0, 0, width, height
HPS WinGetPS(HWND hwnd);                          // paints into the window's backing image
BOOL WinReleasePS(HPS hps);                       // schedules the copy of the image to the screen
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG colour);  // fills xLeft..xRight-1, yBottom..yTop-1

// Colour indexes of the default table
constexpr LONG CLR_BLACK = -1;
constexpr LONG CLR_WHITE = -2;
constexpr LONG CLR_BACKGROUND = 0;
constexpr LONG CLR_BLUE = 1;
constexpr LONG CLR_RED = 2;
constexpr LONG CLR_PINK = 3;
constexpr LONG CLR_GREEN = 4;
constexpr LONG CLR_CYAN = 5;
constexpr LONG CLR_YELLOW = 6;
constexpr LONG CLR_NEUTRAL = 7;
constexpr LONG CLR_DARKGRAY = 8;
constexpr LONG CLR_DARKBLUE = 9;
constexpr LONG CLR_DARKRED = 10;
constexpr LONG CLR_DARKPINK = 11;
constexpr LONG CLR_DARKGREEN = 12;
constexpr LONG CLR_DARKCYAN = 13;
constexpr LONG CLR_BROWN = 14;
constexpr LONG CLR_PALEGRAY = 15;

constexpr LONG LINETYPE_SOLID = 7;
constexpr LONG LINETYPE_ALTERNATE = 9;  // every other pixel of each line set, starting with the first
constexpr LONG DRO_OUTLINE = 2;

// Drawing: origin at the lower left, y upwards, integer pixels, both ends of
// a line included.
BOOL GpiSetColor(HPS hps, LONG colour);
BOOL GpiSetLineType(HPS hps, LONG lineType);
BOOL GpiMove(HPS hps, const POINTL* pptl);
LONG GpiLine(HPS hps, const POINTL* pptl);
LONG GpiBox(HPS hps, LONG control, const POINTL* pptl, LONG hround, LONG vround);
LONG GpiCharStringAt(HPS hps, const POINTL* pptl, LONG count, const char* text);  // baseline at pptl
// A block of width x height pixels (0xffRRGGBB, the top row first, `stride`
// pixels from one row to the next) with its lower-left corner at (x, y):
// pictures whose every pixel has a colour of its own.
BOOL GpiDrawPixels(HPS hps, LONG x, LONG y, LONG width, LONG height, const uint32_t* pixels, LONG stride);

// ---------------------------------------------------------------- dialogs
// Modal: runs a nested message loop until WinDismissDlg; the main window goes
// on receiving its paint messages meanwhile. Returns the dismissal result.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dlgProc, HMODULE hmod, ULONG idDlg, PVOID createParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG result);
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char* text);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------- timers
// Posts WM_TIMER with the id to the window every `ms` milliseconds. Once a
// timer is stopped no timer message of it reaches its window.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG ms);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---------------------------------------------------------------- message boxes
constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
constexpr ULONG MB_YESNO = 0x0004;
constexpr ULONG MB_ENTER = 0x0007;
constexpr ULONG MB_ICONQUESTION = 0x0010;
constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
constexpr ULONG MB_INFORMATION = 0x0030;
constexpr ULONG MB_ERROR = 0x0040;
constexpr ULONG MB_HELP = 0x2000;      // a Help button that asks the help manager and leaves the box open
constexpr ULONG MB_MOVEABLE = 0x4000;

constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_HELP = 8;
constexpr ULONG MBID_ENTER = 9;
constexpr ULONG MBID_ERROR = 0xFFFF;

// Modal; returns the id of the button pressed. The window id names the box
// for the help table (its Help button shows that window's help).
ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* title, ULONG idWindow, ULONG style);

// ---------------------------------------------------------------- help manager
// Help table given by resource id: id in the low 16 bits, 0xFFFF above.
constexpr ULONG PHELPTABLE_FROM_ID(USHORT id) { return 0xFFFF0000u | id; }

struct HELPINIT {
  ULONG cb;                       // sizeof(HELPINIT)
  ULONG ulReturnCode;
  const char* pszTutorialName;
  ULONG phtHelpTable;             // PHELPTABLE_FROM_ID(resource id)
  HMODULE hmodHelpTableModule;    // 0: the program's own module
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  const char* pszHelpWindowTitle;  // UTF-8
  ULONG fShowPanelId;
  const char* pszHelpLibraryName;  // looked up in the current directory, the data directory, beside the executable
};

HWND WinCreateHelpInstance(HAB hab, HELPINIT* phinit);  // the instance is a window: send it HM_* requests
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);  // hwndHelpInstance 0 ends the association
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);

// ---------------------------------------------------------------- profile
// A profile file of sections and keys, each value raw bytes. Opening a file
// that does not exist gives an empty profile; closing writes it back
// atomically, only when something changed, through a symlink to the file it
// names, and with whatever lay beyond the part that was read. 0 on failure
// to open.
HINI PrfOpenProfile(HAB hab, const char* fileName);
// Succeeds only when the key exists and its stored length fits *pcb; sets
// *pcb to the stored length either way when the key exists.
BOOL PrfQueryProfileData(HINI hini, const char* app, const char* key, void* buffer, ULONG* pcb);
BOOL PrfWriteProfileData(HINI hini, const char* app, const char* key, const void* data, ULONG cb);
BOOL PrfCloseProfile(HINI hini);
// Only the first PRF_READ_LIMIT bytes of a file are read (the lines that end
// within them). Of a larger file: PrfIsPartlyRead is TRUE, and
// PrfIsKeyBeyondLimit tells whether a line beyond that part holds the key
// (such a line is not read; a save that writes the key makes it a comment).
constexpr ULONG PRF_READ_LIMIT = 1u << 20;
BOOL PrfIsPartlyRead(HINI hini);
BOOL PrfIsKeyBeyondLimit(HINI hini, const char* app, const char* key);
// Why the calling thread's last PrfOpenProfile or PrfCloseProfile failed, as
// one line that names the file; empty before any failure.
const char* PrfLastFailure();
