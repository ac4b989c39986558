// Window-system services for working with the plot: the pointer and keys
// over a client window, tooltips, pop-up menus, the clipboard, the desktop's
// file dialog, and off-screen windows whose picture can be saved as PNG.
// User-interface thread unless a function says otherwise.
#pragma once
#include <functional>
#include <string>

#include "platform/types.h"

// ---------------------------------------------------------------- messages
// Sent to a client window's procedure while the pointer moves over it.
// mp1: x (low 16) and y (high 16) in client pixels, origin lower left.
constexpr ULONG WM_MOUSEMOVE = 0x0070;
// Sent when the left pointer button goes down or up over a client window;
// mp1 as for WM_MOUSEMOVE. While the button is down the client keeps
// getting the pointer's moves, also outside it.
constexpr ULONG WM_BUTTON1DOWN = 0x0071;
constexpr ULONG WM_BUTTON1UP = 0x0072;
// Sent for a key pressed while the client has the focus. mp1: KC_* flags
// (low 16); mp2: the character (low 16: ' ', or a lower-case letter a to z),
// the virtual key (high 16, VK_SPACE or 0; the arrows up and down, page up
// and down and Home come as a virtual key alone, character 0). Return TRUE
// when handled.
constexpr ULONG WM_CHAR = 0x007A;
// Sent when the user asks for a context menu (right button, the menu key).
// mp1: position as for WM_MOUSEMOVE; mp2 high 16: 1 when from the pointer.
constexpr ULONG WM_CONTEXTMENU = 0x0410;

constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT KC_SHIFT = 0x0008;
constexpr USHORT KC_CTRL = 0x0010;
constexpr USHORT KC_ALT = 0x0020;
constexpr USHORT KC_PREVDOWN = 0x0100;  // the key repeats: it was down already
constexpr USHORT VK_SPACE = 0x0013;
constexpr USHORT VK_PAGEUP = 0x0011;
constexpr USHORT VK_PAGEDOWN = 0x0012;
constexpr USHORT VK_HOME = 0x0014;
constexpr USHORT VK_UP = 0x0016;
constexpr USHORT VK_DOWN = 0x0018;

// ---------------------------------------------------------------- tooltips
// Shows text (UTF-8, lines separated by '\n') as a tooltip near the client
// point, kept while the pointer stays inside `area` (client pixels, both
// edges inside); text null hides it. Never draws into the client's image.
BOOL WinShowTip(HWND hwnd, const POINTL* at, const RECTL* area, const char* text);
// The tooltip's text while one is shown, else empty (for tests).
std::string WinQueryTip();

// ---------------------------------------------------------------- pop-up menus
constexpr ULONG MIA_CHECKED = 0x2000;

struct POPUPITEM {
  USHORT id;            // 0 with a null text: a separator
  ULONG attribute;      // MIA_CHECKED, MIA_DISABLED
  const char* text;     // "~" marks the mnemonic, "\t" starts the key's name
};

// Opens a pop-up menu at the client point and returns at once; the item
// chosen posts WM_COMMAND with its id and CMDSRC_MENU to the window.
BOOL WinPopupItems(HWND hwnd, const POINTL* at, const POPUPITEM* items, ULONG count);

// ---------------------------------------------------------------- clipboard
// Puts the picture of a client or memory window on the clipboard.
BOOL WinCopyWindowImage(HWND hwnd);

// ---------------------------------------------------------------- file dialog
struct FileDialogRequest {
  HWND owner;
  std::string title;        // UTF-8
  std::string filter;       // "PNG image (*.png)"
  std::string suggestion;   // file name offered, or a path
};
// The file dialog for saving, in the language set with
// WinSetInterfaceLanguage. TRUE with the chosen path in *path, FALSE when the
// user cancelled. It does not ask before a file is replaced: the caller, who
// may still add a suffix, does. The keyboard goes back to the owner's window.
BOOL WinSaveFileDlg(HWND owner, const char* title, const char* filter, const char* suggestion, std::string* path);
// Test seam: while set, the hook answers instead of the dialog; an empty
// answer is a cancel. An empty function shows the real dialog again.
void PlatformSetFileDialogHook(std::function<std::string(const FileDialogRequest&)> hook);

// ---------------------------------------------------------------- off-screen pictures
// Starts the window system without a screen, for programs that only draw
// into memory windows. Fonts and drawing are those of every client window.
HAB WinInitializeOffscreen();
// A window that is never shown, with a picture of cx by cy pixels filled with
// pale gray: WinGetPS, WinQueryWindowRect and WinReleasePS work on it as on
// a client window, so the same drawing gives the same pixels. 0 on failure.
HWND WinCreateMemoryWindow(LONG cx, LONG cy);
BOOL WinDestroyMemoryWindow(HWND hwnd);
// Saves the picture of a client or memory window as a PNG file, atomically.
// FALSE with the reason (UTF-8) when it cannot be written.
BOOL WinSaveWindowImage(HWND hwnd, const char* path, std::string* reason);
// Saves cx by cy pixels (0xffRRGGBB, the top row first, cx a row) as a PNG
// file, atomically. FALSE with the reason (UTF-8) when it cannot be written.
BOOL WinSavePixelsImage(const uint32_t* pixels, LONG cx, LONG cy, const char* path, std::string* reason);
