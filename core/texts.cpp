/*
 * Supplies the wording of the interface in two languages and formats numbers to match. Callers
 * name a row, and Text picks the column from SettingsRecord::Language, so the choice of language
 * is made in one place. DecimalText takes its separator from the same table, which keeps a number
 * in step with the sentence it is put into. The table is constant and the formatter works only
 * from its arguments, so no call has to come before another.
 */
#include "core/texts.h"

#include <charconv>

// Column 0 is German and column 1 English. A row is found by its position alone: the numbers in
// the comments are not checked by the compiler, and a row inserted in the middle shifts every
// later one. Both columns of a row must hold the same placeholders in the same order, because the
// caller passes one argument list whichever language is built; row 43 takes two %u and then two %s
// in both. A %% prints one percent sign. In menu texts the tilde stands before a letter of the
// label, and a tab parts the label from the name of its key.
const char* const TextTable[kTextRows][2] = {
    /*  0 */ {"Hilfe für SPEKO", "Help for SPEKO"},
    /*  1 */ {"SPEKO.HLP", "SPEKO.HLP"},
    /*  2 */ {"~Abtastfrequenz", "~Sample Frequency"},
    /*  3 */ {"~Darstellung", "~Display"},
    /*  4 */ {"~Eingang", "~Input"},
    /*  5 */ {"~Aussteuerung", "~Level"},
    /*  6 */ {"E~nde", "~Exit"},
    /*  7 */ {"~Hilfe", "~Help"},
    /*  8 */ {"Hilfe~index", "Help ~Index"},
    /*  9 */ {"~Erweiterte Hilfe", "~General Help"},
    /* 10 */ {"Hilfe für ~Hilfefunktion", "~Using Help"},
    /* 11 */ {"~Produktinformation", "~Product Information"},
    /* 12 */ {"Fast Fourier Transformation von %d Abtastwerten", "Fast Fourier Transformation of %d Samples"},
    /* 13 */ {"Abtastwerte", "Samples"},
    /* 14 */ {"Fensterfunktion", "Window Function"},
    /* 15 */ {"Rechteck", "Square"},
    /* 16 */ {"Hilfe", "Help"},
    /* 17 */ {"Darstellung", "Display"},
    /* 18 */ {"Anzeigezeit in Sekunden", "Display hold-off time in seconds"},
    /* 19 */ {"Abtastfrequenz", "Sample Frequency"},
    /* 20 */ {"Eingang", "Input"},
    /* 21 */ {"Rechteck", "Squarewave"},
    /* 22 */ {"Dreieck", "Triangle"},
    /* 23 */ {"Sägezahn", "Sawtooth"},
    /* 24 */ {"Mikrofon", "Microphone"},
    /* 25 */ {"Eingangspegel", "Input Level"},
    /* 26 */ {"Verst.", "Gain"},
    /* 27 */ {"Pegel", "Level"},
    /* 28 */ {"Wollen Sie wirklich das Programm beenden?", "Do you really want to exit?"},
    /* 29 */ {"Produktinformation", "Product Information"},
    /* 30 */ {"SPEKO für den Linux-Desktop", "SPEKO for the Linux desktop"},
    /* 31 */ {"Geschrieben vom SPEKO-Entwicklerteam", "Written by the SPEKO developers"},
    /* 32 */ {"Freie Software unter der MIT-Lizenz", "Free software under the MIT licence"},
    // Working with the plot: hold, context menu, saving, the readout.
    /* 33 */ {" – angehalten", " – held"},
    /* 34 */ {"~Anhalten\tLeertaste", "~Hold\tSpace"},
    /* 35 */ {"Bild ~kopieren\tStrg+C", "~Copy image\tCtrl+C"},
    /* 36 */ {"Bild ~speichern…\tStrg+S", "Save ~image…\tCtrl+S"},
    /* 37 */ {"Spek~trum speichern…\tStrg+Umschalt+S", "Save ~spectrum…\tCtrl+Shift+S"},
    /* 38 */ {"Bild speichern", "Save image"},
    /* 39 */ {"Spektrum speichern", "Save spectrum"},
    /* 40 */ {"PNG-Bild (*.png)", "PNG image (*.png)"},
    /* 41 */ {"CSV-Tabelle (*.csv)", "CSV table (*.csv)"},
    /* 42 */ {"Die Datei konnte nicht gespeichert werden:\n%s\n\n%s", "The file could not be saved:\n%s\n\n%s"},
    /* 43 */ {"Bins %u–%u: %s bis %s", "Bins %u–%u: %s to %s"},
    /* 44 */ {"Bin %u: %s", "Bin %u: %s"},
    /* 45 */ {"Größte Linie: Bin %u bei %s\n%s %% = %s dB", "Tallest line: bin %u at %s\n%s %% = %s dB"},
    // The build's language as the toolkit and the number formats know it.
    /* 46 */ {"de", "en"},
    /* 47 */ {",", "."},
    /* 48 */ {"%s %% = %s dB", "%s %% = %s dB"},
    /* 49 */ {"Noch keine Aufnahme", "no frame yet"},
    /* 50 */ {"Stilles Signal", "silent frame"},
    /* 51 */ {"Kein Spektrum zum Speichern: %s.", "There is no spectrum to save: %s."},
    /* 52 */ {"Angehalten", "Held"},
    /* 53 */ {"Fehler des Audiosystems", "Audio system error"},
    /* 54 */ {"Die Datei %s gibt es bereits.\nSoll sie ersetzt werden?", "%s already exists.\nDo you want to replace it?"},
    // The views.
    /* 55 */ {"S~pitzenwerte halten\tP", "~Peak hold\tP"},
    /* 56 */ {"Spitzenwerte ~zurücksetzen\tR", "~Reset peak hold\tR"},
    /* 57 */ {"Keine ~Mittelung\tA", "~No averaging\tA"},
    /* 58 */ {"Mittelung über %u Spektren", "Average of %u spectra"},
    /* 59 */ {"Spektro~gramm\tG", "Spectro~gram\tG"},
    /* 60 */ {"Auf~nahme speichern…\tStrg+Umschalt+R", "Save rec~ording…\tCtrl+Shift+R"},
    /* 61 */ {"Aufnahme speichern", "Save recording"},
    /* 62 */ {"WAV-Datei (*.wav)", "WAV file (*.wav)"},
    /* 63 */ {"Spitze: %s, %s dBFS", "Peak: %s, %s dBFS"},
    /* 64 */ {"Spektrogramm – %d Abtastwerte", "Spectrogram – %d samples"},
    /* 65 */ {"%s wird nicht überschrieben: unter diesem Namen steht %s, eine der eigenen Dateien von SPEKO.\nBitte einen anderen Namen wählen.",
              "%s is not written over: under that name stands %s, one of the program's own files.\nPlease choose another name."},
    // The frequency axis.
    /* 66 */ {"~Logarithmische Frequenzachse\tL", "~Logarithmic frequency axis\tL"},
    /* 67 */ {"Ganzer ~Frequenzbereich\tZ", "~Whole frequency range\tZ"},
    /* 68 */ {"Frequenzbereich in Hz", "Frequency range in Hz"},
    /* 69 */ {"Log.", "Log"},
    /* 70 */ {"Zoom: %s bis %s", "Zoom: %s to %s"},
    // The views.
    /* 71 */ {"Zeit: %s\nFrequenz: %s\nPegel: %s dBFS", "Time: %s\nFrequency: %s\nLevel: %s dBFS"},
    /* 72 */ {"An~sicht", "~View"},
    /* 73 */ {"Spitzen~wert anzeigen\tM", "Peak rea~dout\tM"},
    /* 74 */ {"Spitze %s  %s dBFS", "Peak %s  %s dBFS"},
    /* 75 */ {"Übersteuert", "Clipped"},
    /* 76 */ {" – Mittelung über %u Spektren", " – average of %u spectra"},
    /* 77 */ {"Gehalten: %s dB", "Held: %s dB"},
    /* 78 */ {"Obergrenze ~höher\tPfeil hoch", "Top ~up\tUp"},
    /* 79 */ {"Obergrenze ~tiefer\tPfeil runter", "~Top down\tDown"},
    /* 80 */ {"Untergrenze h~öher\tBild hoch", "~Floor up\tPage Up"},
    /* 81 */ {"Untergrenze t~iefer\tBild runter", "Floor dow~n\tPage Down"},
    /* 82 */ {"S~kala zurücksetzen (0 bis −120 dBFS)\tPos1", "Reset ~scale (0 to −120 dBFS)\tHome"},
    /* 83 */ {"Spektrogramm speichern", "Save spectrogram"},
    // The channel of a stereo source.
    /* 84 */ {"Kanal", "Channel"},
    /* 85 */ {"Mittel", "Mean"},
    /* 86 */ {"Links", "Left"},
    /* 87 */ {"Rechts", "Right"},
    // The input the sound adapter's sources record from.
    /* 88 */ {"Gerät:", "Device:"},
    /* 89 */ {"Standard", "Standard"},
    /* 90 */ {"Wiedergabe von %s", "Playback of %s"},
    /* 91 */ {"%s (nicht vorhanden)", "%s (not present)"},
    /* 92 */ {"Der gewählte Eingang „%s“ ist nicht vorhanden.\n\nSPEKO nimmt vom Standardeingang auf; "
              "die Wahl bleibt gespeichert.",
              "The chosen input \"%s\" is not present.\n\nSPEKO records from the standard input; "
              "the choice stays saved."},
};

// Formats v with a fixed number of decimals and the separator of the build's language, without
// grouping thousands: 12345.678 with one decimal gives 12345.7 or 12345,7. The steps run in a
// fixed order: convert with a point, drop a meaningless minus sign, then exchange the point.
std::string DecimalText(double v, int decimals) {
  // Bounds the length of the result: 1e70 without decimals needs 71 characters, does not fit and
  // ends as an empty string.
  char buf[64];
  // std::to_chars ignores the C locale and writes a point on every system, which the two steps
  // below rely on. printf could already have put a comma there.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // to_chars writes no terminating zero, so the string is built from the range up to r.ptr. After
  // a failure the buffer's contents are unspecified, and the empty range buf to buf keeps them out
  // of the result. The sign test that follows looks for any character other than minus, zero and
  // point: -0.004 with two decimals loses its sign, while -0.006 rounds to -0.01 and keeps it.
  // Negative infinity keeps its sign too, since its letters are found.
  std::string out(buf, r.ec == std::errc() ? r.ptr : buf);
  // A value that rounds to zero has no sign ("-0.00" reads as a level below
  // zero that is not there).
  if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  // This comes after the sign test because that test knows only the point; with a comma already in
  // place, a negative zero would keep its minus. Text without a point, such as a number with no
  // decimals, inf or nan, passes unchanged.
  if (const size_t dot = out.find('.'); dot != std::string::npos) out.replace(dot, 1, Text(TextRow::DecimalSeparator));
  return out;
}
