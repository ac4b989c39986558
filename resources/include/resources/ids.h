// The numbers by which the program, its resources and the help manager know
// every menu item, dialog, control, picture, message box, help table and help
// panel. They are fixed: the help tables map them to panels, and a radio
// button's number encodes the value it stands for (IDB_LENGTH_BASE + N,
// IDB_WINDOW_BASE + Fenster_Funktion, IDB_SOURCE_BASE + InputFn).
#pragma once
#include "platform/types.h"

// The main window: the frame's id, its menu and its icon.
constexpr USHORT ID_MAINWINDOW = 1;
// The spectrogram window: its frame's id (help table), its icon.
constexpr USHORT ID_SPECTROGRAM = 3;

// Menu bar (menu ID_MAINWINDOW).
constexpr USHORT IDM_FFT = 98;
constexpr USHORT IDM_EXIT = 99;
constexpr USHORT IDM_DISPLAY = 200;
constexpr USHORT IDM_INPUT = 300;
constexpr USHORT IDM_SAMPLERATE = 400;
constexpr USHORT IDM_LEVEL = 500;
constexpr USHORT IDM_HELP = 1000;  // the help submenu
constexpr USHORT IDM_HELP_INDEX = 1001;
constexpr USHORT IDM_HELP_GENERAL = 1002;
constexpr USHORT IDM_HELP_USING = 1003;
constexpr USHORT IDM_PRODUCTINFO = 1004;
constexpr USHORT IDM_SEPARATOR = 65535;

// The plot's context menu; Space, Ctrl+C, Ctrl+S and Ctrl+Shift+S give the
// same commands.
constexpr USHORT IDM_HOLD = 600;
constexpr USHORT IDM_COPY_IMAGE = 601;
constexpr USHORT IDM_SAVE_IMAGE = 602;
constexpr USHORT IDM_SAVE_SPECTRUM = 603;
// The views: peak hold (P), its reset (R), the spectrogram window (G),
// averaging (A steps through off and the depths) and saving the recording
// (Ctrl+Shift+R).
constexpr USHORT IDM_PEAK_HOLD = 604;
constexpr USHORT IDM_PEAK_RESET = 605;
constexpr USHORT IDM_SPECTROGRAM = 606;
constexpr USHORT IDM_SAVE_RECORDING = 607;
constexpr USHORT IDM_PEAK_READOUT = 608;
constexpr USHORT IDM_VIEW = 700;  // the menu bar's submenu of the views, after the help
constexpr USHORT IDM_AVERAGE_OFF = 610;  // 611 .. 616: the average of 2, 4 .. 64 frames
constexpr USHORT IDM_AVERAGE_LAST = 616;
// The frequency axis: the logarithmic scale (L) and back to the whole range
// after a zoom (Z); dragging across the plot zooms.
constexpr USHORT IDM_LOG_FREQUENCY = 620;
constexpr USHORT IDM_WHOLE_RANGE = 621;

// Dialog templates; each procedure belongs to the template of its id.
constexpr USHORT IDD_PRODUCTINFO = 100;
constexpr USHORT IDD_FFT = 10000;
constexpr USHORT IDD_DISPLAY = 20000;
constexpr USHORT IDD_INPUT = 30000;
constexpr USHORT IDD_SAMPLERATE = 40000;
constexpr USHORT IDD_LEVEL = 50000;

// Message boxes that have help or an id of their own.
constexpr USHORT IDMB_EXIT = 9901;            // exit confirmation
constexpr USHORT IDMB_PROFILE_NOTICE = 9902;  // incomplete profile
constexpr USHORT IDMB_SAVE_ERROR = 9903;      // a failed save of the plot
constexpr USHORT IDMB_NOTHING_TO_SAVE = 9904;  // Save spectrum of a frame without a line
constexpr USHORT IDMB_REPLACE = 9905;          // replace the file chosen for saving?
constexpr USHORT IDMB_INPUT_MISSING = 9906;    // the chosen input is not there at start

// The push buttons of every dialog.
constexpr USHORT IDC_OK = 1;
constexpr USHORT IDC_HELP = 2;  // help style: a help request, never a command

// FFT dialog. Length buttons IDB_LENGTH_BASE + N for N = 64 ... 8192; window
// buttons IDB_WINDOW_BASE + Fenster_Funktion (0 rectangle ... 3 Blackman).
constexpr USHORT IDB_LENGTH_BASE = 10000;
constexpr USHORT IDB_WINDOW_BASE = 10001;
constexpr USHORT IDC_WINDOW_RECTANGLE = IDB_WINDOW_BASE + 0;
constexpr USHORT IDC_WINDOW_HAMMING = IDB_WINDOW_BASE + 1;
constexpr USHORT IDC_WINDOW_BARTLETT = IDB_WINDOW_BASE + 2;
constexpr USHORT IDC_WINDOW_BLACKMAN = IDB_WINDOW_BASE + 3;
constexpr USHORT IDC_SAMPLES_GROUP = 60001;
constexpr USHORT IDC_WINDOW_GROUP = 60002;

// Display dialog.
constexpr USHORT IDC_HOLDOFF = 20001;  // slider, seconds
constexpr USHORT IDC_LOG = 20004;      // check box
constexpr USHORT IDC_HOLDOFF_GROUP = 60003;
constexpr USHORT IDC_RANGE_LOW = 20005;        // spin button, Hz
constexpr USHORT IDC_RANGE_HIGH = 20006;       // spin button, Hz
constexpr USHORT IDC_LOG_FREQUENCY = 20007;    // check box
constexpr USHORT IDC_RANGE_GROUP = 60008;
constexpr USHORT IDC_RANGE_DASH = 60009;       // static text between the two

// Select Input dialog. Source buttons IDB_SOURCE_BASE + InputFn for InputFn
// 1 ... 6.
constexpr USHORT IDB_SOURCE_BASE = 30005;
constexpr USHORT IDC_SOURCE_SQUARE = IDB_SOURCE_BASE + 1;
constexpr USHORT IDC_SOURCE_PULSE = IDB_SOURCE_BASE + 2;
constexpr USHORT IDC_SOURCE_TRIANGLE = IDB_SOURCE_BASE + 3;
constexpr USHORT IDC_SOURCE_SAWTOOTH = IDB_SOURCE_BASE + 4;
constexpr USHORT IDC_SOURCE_LINEIN = IDB_SOURCE_BASE + 5;
constexpr USHORT IDC_SOURCE_MICROPHONE = IDB_SOURCE_BASE + 6;
constexpr USHORT IDC_MONITOR = 30013;  // check box
constexpr USHORT IDC_SIMULATION_GROUP = 60004;
constexpr USHORT IDC_SOUNDADAPTER_GROUP = 60005;
// Channel buttons IDB_CHANNEL_BASE + Channel for Channel 0 ... 2.
constexpr USHORT IDB_CHANNEL_BASE = 30020;
constexpr USHORT IDC_CHANNEL_MEAN = IDB_CHANNEL_BASE + 0;
constexpr USHORT IDC_CHANNEL_LEFT = IDB_CHANNEL_BASE + 1;
constexpr USHORT IDC_CHANNEL_RIGHT = IDB_CHANNEL_BASE + 2;
constexpr USHORT IDC_CHANNEL_GROUP = 60010;
// The input the sound adapter's sources record from: a drop-down list and
// its label.
constexpr USHORT IDC_INPUT_DEVICE = 30030;
constexpr USHORT IDC_INPUT_DEVICE_TEXT = 60011;

// Sample Rate dialog.
constexpr USHORT IDC_RATE_SPIN = 40001;  // read-only servant spin button, Hz
constexpr USHORT IDC_RATE = 40002;       // slider, 100 Hz steps from 4000 Hz
constexpr USHORT IDC_RATE_UNIT = 40003;  // "Hz"
// Radio buttons: the slider's rate, then one for each of kHighRates in order.
constexpr USHORT IDC_RATE_SLIDER = 40004;
constexpr USHORT IDB_HIGH_RATE_BASE = 40005;  // + index into kHighRates

// Input Level dialog.
constexpr USHORT IDC_LEVEL_METER = 50001;  // read-only slider, InputLevel
constexpr USHORT IDC_VOLUME = 50002;       // slider, 0 ... 100
constexpr USHORT IDC_GAIN = 50003;         // slider, doublings
constexpr USHORT IDC_GAIN_TEXT = 60006;
constexpr USHORT IDC_VOLUME_TEXT = 60007;
constexpr USHORT IDC_CLIPPED_TEXT = 60008;  // "Clipped" while the last frame clipped, else empty

// Product-information dialog.
constexpr USHORT IDC_PRODUCT_NAME = 102;
constexpr USHORT IDC_PRODUCT_VERSION = 103;
constexpr USHORT IDC_PRODUCT_MAKER = 104;
constexpr USHORT IDC_PRODUCT_CONTACT = 105;
constexpr USHORT IDC_PRODUCT_TERMS = 106;

// Pictures. An icon or bitmap control has the id of the picture it shows.
// Icon ID_MAINWINDOW is the program's own.
constexpr USHORT IDI_WINDOW_RECTANGLE = 10005;
constexpr USHORT IDI_WINDOW_HAMMING = 10006;
constexpr USHORT IDI_WINDOW_BARTLETT = 10007;
constexpr USHORT IDI_WINDOW_BLACKMAN = 10008;
constexpr USHORT IDI_SQUARE = 30001;
constexpr USHORT IDI_PULSE = 30002;
constexpr USHORT IDI_TRIANGLE = 30003;
constexpr USHORT IDI_SAWTOOTH = 30004;
constexpr USHORT IDI_LINEIN = 30005;
constexpr USHORT IDI_MICROPHONE = 30012;
constexpr USHORT IDI_MONITOR = 30014;
constexpr USHORT IDBM_PRODUCT = 101;  // bitmap, also the product-information dialog's control

// Help table and its subtables, one per window.
constexpr USHORT IDH_TABLE = 5000;
constexpr USHORT IDH_MAINWINDOW = 5002;
constexpr USHORT IDH_FFT = 5003;
constexpr USHORT IDH_SAMPLERATE = 5004;
constexpr USHORT IDH_DISPLAY = 5005;
constexpr USHORT IDH_INPUT = 5006;
constexpr USHORT IDH_LEVEL = 5007;
constexpr USHORT IDH_EXIT = 5008;
constexpr USHORT IDH_PRODUCTINFO = 5009;
constexpr USHORT IDH_SPECTROGRAM = 5010;
// The one entry of IDH_PRODUCTINFO names no control of the dialog, so that
// F1 there always gives the dialog's own panel.
constexpr USHORT IDH_PRODUCTINFO_NO_CONTROL = 8192;

// Help panels of the help library.
constexpr USHORT IDP_MAINWINDOW = 20000;
constexpr USHORT IDP_FFT = 20001;
constexpr USHORT IDP_SAMPLERATE = 20002;
constexpr USHORT IDP_DISPLAY = 20003;
constexpr USHORT IDP_INPUT = 20004;
constexpr USHORT IDP_LEVEL = 20005;
constexpr USHORT IDP_EXIT = 20006;
constexpr USHORT IDP_HELP_MENU = 20007;
constexpr USHORT IDP_PRODUCTINFO = 20010;
// The views' panels, each in the help index: the spectrogram window (its
// extended help), peak hold, averaging, the peak readout.
constexpr USHORT IDP_SPECTROGRAM = 20011;
constexpr USHORT IDP_PEAK_HOLD = 20012;
constexpr USHORT IDP_AVERAGE = 20013;
constexpr USHORT IDP_PEAK_READOUT = 20014;
