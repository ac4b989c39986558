// Internal to the dialog manager: the window objects behind a modal dialog
// and its controls.
#pragma once
#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "win/window_object.h"

class QAbstractButton;

namespace plat {

class DialogWindow;

// Converts dialog units to pixels with the metrics of the dialog's font: a
// horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height. Edges are converted, not sizes, so
// that controls that touch in the template touch on the screen.
struct DialogUnits {
  int avgCharWidth = 8;
  int charHeight = 16;
  int X(int du) const { return du * avgCharWidth / 4; }
  int Y(int du) const { return du * charHeight / 8; }
};

// The Qt rectangle (top-left origin) of a template item inside a client area
// of `clientHeight` pixels, whose origin is at its lower left.
QRect ItemRect(const DialogUnits& units, int clientHeight, int x, int y, int cx, int cy);

// Where a group box draws its frame, in the box's own coordinates: from
// half a line of its font below its top edge, the title standing on the
// frame's top edge. The controls it frames lie inside.
QRect GroupFrameRect(const QWidget* box);

// One control of a dialog.
class DialogControl : public WindowObject {
 public:
  DialogControl(DialogWindow* dialog, const DlgItemDef& def);
  QWidget* Widget() const override { return widget_; }
  void SetText(const std::string& utf8) override;
  std::string Text() const override { return text_; }
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override;

  const DlgItemDef& def() const { return def_; }
  DialogWindow* dialog() const { return dialog_; }
  // The widget that takes the focus for this control (the widget itself or
  // the part of it that handles the keyboard), null when it takes none.
  virtual QWidget* FocusTarget() const;
  bool IsChecked() const;

  QRect itemRect;  // the template's place for the control, in pixels

 protected:
  // Posts WM_CONTROL with the notification code to the dialog.
  void Notify(USHORT code) const;
  virtual void ShowText(const QString& label);

  QWidget* widget_ = nullptr;  // owned by the dialog's QDialog
  DialogWindow* dialog_;
  DlgItemDef def_;
  std::string text_;
};

// Builds the control for one template item as a child widget of `parent`,
// placed at `rect`, and registers it as a child window of the dialog.
std::unique_ptr<DialogControl> CreateControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def,
                                             const QRect& rect);

class DialogWidget;

class DialogWindow : public WindowObject {
 public:
  DialogWindow(const DlgTemplate& tmpl, PFNWP proc, HWND parent, HWND owner);
  ~DialogWindow() override;
  QWidget* Widget() const override;
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override;

  const DlgTemplate& tmpl() const { return tmpl_; }
  const std::vector<std::unique_ptr<DialogControl>>& controls() const { return controls_; }
  DialogControl* ControlOfWidget(const QWidget* w) const;
  // The radio buttons of the group that `control` belongs to, in template
  // order. A group starts at each item with WS_GROUP and runs to the next.
  std::vector<DialogControl*> GroupOf(const DialogControl* control) const;
  // Moves the focus to the next (or previous) tab stop: an item with
  // WS_TABSTOP or the first item of a group, when it can take the focus; in
  // a radio group, its checked button.
  bool FocusNext(bool forward);
  void FocusFirst();
  // Title-bar close and Escape: the dialog's procedure gets WM_CLOSE.
  void PostClose();

  void Dismiss(ULONG result);
  bool dismissed = false;
  ULONG result = 0;

 private:
  struct Stop {
    size_t first;  // index of the first control of the stop
    size_t last;   // one past the last control of its group
  };
  std::vector<Stop> TabStops() const;
  QWidget* StopTarget(const Stop& stop) const;

  const DlgTemplate& tmpl_;
  PFNWP proc_;
  std::unique_ptr<DialogWidget> widget_;
  std::vector<std::unique_ptr<DialogControl>> controls_;
  std::vector<size_t> groupStart_;  // per control: the index where its group starts
};

}  // namespace plat
