// The interface texts in German and English (UTF-8), one row per use; the
// column is chosen by the build's language.
#pragma once
#include <cstdint>
#include <string>

#include "core/settings.h"

// The rows of TextTable, by what they are shown for.
enum class TextRow : unsigned {
  HelpTitle = 0,       // title of the help window
  HelpLibrary = 1,     // file name of the help library
  MenuSampleRate = 2,  // menu items ...
  MenuDisplay = 3,
  MenuInput = 4,
  MenuLevel = 5,
  MenuExit = 6,
  MenuHelp = 7,
  MenuHelpIndex = 8,
  MenuHelpGeneral = 9,
  MenuHelpUsing = 10,
  MenuProductInfo = 11,
  MainTitle = 12,   // main frame's title, one "%d" for N
  FftSamples = 13,  // FFT dialog ...
  FftWindow = 14,
  FftRectangle = 15,
  HelpButton = 16,    // the Help button of every dialog
  DisplayTitle = 17,  // Display dialog ...
  DisplayHoldOff = 18,
  SampleRateTitle = 19,  // Sample Rate dialog
  InputTitle = 20,       // Select Input dialog ...
  InputSquare = 21,
  InputTriangle = 22,
  InputSawtooth = 23,
  InputMicrophone = 24,
  LevelTitle = 25,  // Input Level dialog ...
  LevelGain = 26,
  LevelVolume = 27,
  ExitQuestion = 28,      // the exit confirmation box
  ProductInfoTitle = 29,  // product-information dialog ...
  ProductName = 30,
  ProductMaker = 31,
  ProductTerms = 32,
  HeldSuffix = 33,  // appended to the main title while a frame is held
  MenuHold = 34,    // the plot's context menu ...
  MenuCopyImage = 35,
  MenuSaveImage = 36,
  MenuSaveSpectrum = 37,
  SaveImageTitle = 38,  // the save dialogs' titles and filters ...
  SaveSpectrumTitle = 39,
  PngFilter = 40,
  CsvFilter = 41,
  SaveFailed = 42,    // "%s" the file, "%s" the reason
  ReadoutRange = 43,  // the plot's readout ...
  ReadoutSingle = 44,
  ReadoutTallest = 45,
  LanguageCode = 46,      // the toolkit's translations and locale: "de", "en"
  DecimalSeparator = 47,  // in numbers shown (never in files)
  ReadoutLevel = 48,      // "%s" percent, "%s" dB, of the one bin of a column
  NoFrameYet = 49,        // the frame shown was never recorded
  SilentFrame = 50,       // the frame shown has no line
  NothingToSave = 51,     // "%s" one of the two above
  HeldMarker = 52,        // drawn into the plot while a frame is held
  DeviceErrorTitle = 53,  // title of the sound device's error box
  ReplaceQuestion = 54,   // "%s" the file chosen for saving, which exists
  MenuPeakHold = 55,  // the views in the plot's context menu ...
  MenuPeakReset = 56,
  MenuAverageOff = 57,
  MenuAverageOf = 58,  // "%u" frames
  MenuSpectrogram = 59,
  MenuSaveRecording = 60,
  SaveRecordingTitle = 61,
  WavFilter = 62,
  ReadoutPeak = 63,       // "%s" the frame's interpolated peak frequency, "%s" its level in dBFS
  SpectrogramTitle = 64,  // the spectrogram window's title, "%d" N
  SaveOverKept = 65,      // "%s" the file chosen for saving, "%s" the profile or help library it is
  MenuLogFrequency = 66,  // the frequency axis in the plot's context menu ...
  MenuWholeRange = 67,
  DisplayFrequencyGroup = 68,  // the Display dialog's frequency axis: group box,
  DisplayLogFrequency = 69,    //   the check box of the logarithmic scale
  ZoomTip = 70,                // "%s" to "%s": the range being dragged over
  SpectrogramCellTip = 71,  // "%s" time, "%s" frequencies, "%s" level of the cell under the pointer
  MenuView = 72,            // the menu bar's views submenu
  MenuPeakReadout = 73,     // the peak readout view
  PeakReadout = 74,         // drawn in the plot: "%s" frequency, "%s" level in dBFS
  ClippedMarker = 75,       // drawn in the plot and the level dialog for a clipped frame
  AverageSuffix = 76,       // appended to the main title while averaging, "%u" frames
  ReadoutHeld = 77,         // the tooltip's held level at the pointer, "%s" dB
  MenuRangeTopUp = 78,      // the spectrogram's scale ...
  MenuRangeTopDown = 79,
  MenuRangeFloorUp = 80,
  MenuRangeFloorDown = 81,
  MenuRangeReset = 82,
  SaveSpectrogramTitle = 83,
  InputChannelGroup = 84,      // the Input dialog's channel of a stereo source: group box,
  InputChannelMean = 85,       //   its three buttons
  InputChannelLeft = 86,
  InputChannelRight = 87,
  InputDeviceLabel = 88,      // the Input dialog's device list: its label,
  InputStandard = 89,         //   the standard input,
  InputMonitorOf = 90,        //   a monitor, "%s" the output it hears,
  InputAbsent = 91,           //   the chosen input when it is not there, "%s" its name
  InputMissingAtStart = 92,   // the box at start for a chosen input that is not there, "%s" its name
  Count
};

constexpr unsigned kTextRows = static_cast<unsigned>(TextRow::Count);
extern const char* const TextTable[kTextRows][2];

// The text of `row` in the build's language.
inline const char* Text(TextRow row) { return TextTable[static_cast<unsigned>(row)][SettingsRecord::Language]; }

// v with `decimals` digits after the build language's decimal separator
// ("3,015" in German), whatever the process's C locale says.
std::string DecimalText(double v, int decimals);
