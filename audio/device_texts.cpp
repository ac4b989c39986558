// The multimedia layer's error texts in the build's language. The layer
// writes its texts in English, each a sentence that names what failed and,
// after a colon, why, from fixed pieces; the German build puts each piece it
// knows into German, the longest first, and leaves the rest (a number, a
// name, the sound library's own message) as it is.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "core/settings.h"

namespace {

// A key has to equal the layer's text byte for byte, capitals, closing punctuation and trailing
// space included, or that stretch stays English. Some keys are whole sentences, others are
// openings that further pieces complete: "The wave format could not be set to 44100 samples per
// second: the sound device refused the format" takes three keys, with 44100 copied between the
// first two. The German halves have to join up in the same way, which is why "Den Eingang" stands
// in the case that "gibt es nicht" needs. No key may be empty: it would match without moving the
// scan on, and the loop would not end.
constexpr std::pair<std::string_view, std::string_view> kGerman[] = {
    // What failed.
    {"The wave-audio device could not be opened for playback: ",
     "Das Audiogerät konnte nicht zur Wiedergabe geöffnet werden: "},
    {"The wave-audio device could not be opened: it is already open (device ",
     "Das Audiogerät konnte nicht geöffnet werden: es ist schon geöffnet (Gerät "},
    {"The wave-audio device could not be opened: no thread or memory can be had for it.",
     "Das Audiogerät konnte nicht geöffnet werden: es gibt keinen Thread oder Speicher dafür."},
    {"The wave-audio device could not be opened: the sound server did not answer within 3 seconds.",
     "Das Audiogerät konnte nicht geöffnet werden: der Soundserver antwortete nicht binnen 3 Sekunden."},
    {"The wave-audio device could not be opened: ", "Das Audiogerät konnte nicht geöffnet werden: "},
    {"The wave-audio device could not be opened.", "Das Audiogerät konnte nicht geöffnet werden."},
    {"The wave-audio device could not be set up: ", "Das Audiogerät konnte nicht eingerichtet werden: "},
    {"The wave-audio device did not close cleanly.", "Das Audiogerät wurde nicht sauber geschlossen."},
    {"The wave-audio device does not know command ", "Das Audiogerät kennt diesen Befehl nicht: "},
    {"The wave-audio device is already open.", "Das Audiogerät ist schon geöffnet."},
    {"The wave-audio device is not available at the moment: it is opened again shortly.",
     "Das Audiogerät ist gerade nicht verfügbar: es wird gleich wieder geöffnet."},
    {"The wave-audio device is not available: opening it failed.",
     "Das Audiogerät ist nicht verfügbar: es konnte nicht geöffnet werden."},
    {"The wave-audio device was closed, but the sound server did not answer in time.",
     "Das Audiogerät wurde geschlossen, aber der Soundserver antwortete nicht rechtzeitig."},
    {"The wave format could not be set: only 16 bits per sample are supported, not ",
     "Das Wave-Format konnte nicht eingestellt werden: nur 16 Bit je Abtastwert, nicht "},
    {"The wave format could not be set: only one channel is supported, not ",
     "Das Wave-Format konnte nicht eingestellt werden: nur ein Kanal, nicht "},
    {"The wave format could not be set to ", "Das Wave-Format konnte nicht eingestellt werden auf "},
    {"The wave format could not be set.", "Das Wave-Format konnte nicht eingestellt werden."},
    {" samples per second: ", " Abtastwerte je Sekunde: "},
    {"Recording failed: it was stopped.", "Die Aufnahme schlug fehl: sie wurde abgebrochen."},
    {"Recording failed: reading from the sound device failed ",
     "Die Aufnahme schlug fehl: das Lesen vom Audiogerät schlug fehl "},
    {"Recording failed: the capture stream could not be started ",
     "Die Aufnahme schlug fehl: der Aufnahmestrom konnte nicht gestartet werden "},
    {"Recording failed: the sound device could not be read.",
     "Die Aufnahme schlug fehl: das Audiogerät konnte nicht gelesen werden."},
    {"Recording failed: the sound device delivered ", "Die Aufnahme schlug fehl: das Audiogerät lieferte "},
    {"Recording failed: ", "Die Aufnahme schlug fehl: "},
    {"Playback failed: it was stopped.", "Die Wiedergabe schlug fehl: sie wurde abgebrochen."},
    {"Playback failed: the playback stream could not be started ",
     "Die Wiedergabe schlug fehl: der Wiedergabestrom konnte nicht gestartet werden "},
    {"Playback failed: the sound device could not be written.",
     "Die Wiedergabe schlug fehl: das Audiogerät konnte nicht beschrieben werden."},
    {"Playback failed: the sound device did not play the samples in time.",
     "Die Wiedergabe schlug fehl: das Audiogerät spielte die Abtastwerte nicht rechtzeitig."},
    {"Playback failed: ", "Die Wiedergabe schlug fehl: "},
    {"The input \"", "Den Eingang \""},
    {"\" is not there: the standard input records instead.", "\" gibt es nicht: der Standardeingang nimmt auf."},
    {"The input is not there: the standard input records instead.",
     "Den Eingang gibt es nicht: der Standardeingang nimmt auf."},
    {"The inputs command failed: ", "Der Befehl an die Eingänge schlug fehl: "},
    {"The amplifier-mixer command failed: ", "Der Befehl an den Verstärker-Mischer schlug fehl: "},
    {"The amplifier-mixer has no such item.", "Der Verstärker-Mischer hat kein solches Element."},
    {"The open command failed: ", "Der Befehl zum Öffnen schlug fehl: "},
    {"The connector command failed: ", "Der Befehl an den Anschluss schlug fehl: "},
    {"The connection command failed: ", "Die Abfrage der Verbindung schlug fehl: "},
    {"There is no such multimedia device.", "Dieses Multimediagerät gibt es nicht."},
    {"Unknown multimedia error code ", "Unbekannter Fehlercode des Multimediasystems: "},
    {"A value of the command is out of range.", "Ein Wert des Befehls liegt außerhalb seines Bereichs."},
    {"The command was given a flag it does not support.", "Der Befehl bekam eine Angabe, die er nicht kennt."},
    {"The command went to a device that is not open.", "Der Befehl ging an ein Gerät, das nicht geöffnet ist."},
    {"The command needs a parameter record and got none.", "Der Befehl braucht Parameter und bekam keine."},
    {"The device does not know this command.", "Das Gerät kennt diesen Befehl nicht."},
    {"The device has no such connector.", "Das Gerät hat keinen solchen Anschluss."},
    {"The playlist does not describe a usable data block.", "Die Playlist beschreibt keinen brauchbaren Datenblock."},
    {"The multimedia command completed successfully.", "Der Multimediabefehl wurde erfolgreich ausgeführt."},
    // Why.
    {"no sound device is configured", "es ist kein Audiogerät eingerichtet"},
    {"it is in use by another program", "es wird von einem anderen Programm benutzt"},
    {"access to the sound device is denied", "der Zugriff auf das Audiogerät wird verweigert"},
    {"the sound device is not present", "das Audiogerät ist nicht vorhanden"},
    {"the sound server is not running", "der Soundserver läuft nicht"},
    {"the sound device does not take this sample rate", "das Audiogerät nimmt diese Abtastfrequenz nicht an"},
    {"the sound device does not take one channel", "das Audiogerät nimmt keinen einzelnen Kanal an"},
    {"the sound device does not take signed 16-bit samples", "das Audiogerät nimmt keine 16-Bit-Abtastwerte an"},
    {"the sound device does not take interleaved reads and writes",
     "das Audiogerät nimmt kein verschränktes Lesen und Schreiben an"},
    {"the sound device refused the format", "das Audiogerät lehnte das Format ab"},
    {"the sound device cannot buffer 8192 samples", "das Audiogerät kann keine 8192 Abtastwerte puffern"},
    {"the sound device reports no configurations", "das Audiogerät meldet keine Konfigurationen"},
    {"the sound device did not finish playing", "das Audiogerät spielte nicht zu Ende"},
    {"the sound server did not answer in time.", "der Soundserver antwortete nicht rechtzeitig."},
    {"writing to the sound device failed", "das Schreiben auf das Audiogerät schlug fehl"},
    {"ALSA refused it", "ALSA lehnte es ab"},
};

}  // namespace

// Works in one pass from left to right: at each position the longest key that fits is exchanged,
// and where none fits one byte is copied. Only the English text is searched, so German already
// written is not matched again. For example, 'The input "Line" is not there: the standard input
// records instead.' matches up to the first quote, copies Line, then matches from the second quote
// to the end.
std::string DeviceErrorInBuildLanguage(std::string text) {
  // The table serves language 0 alone. Under another value the text goes back as it came, without
  // the length check at the end.
  if (SettingsRecord::Language != 0) return text;
  // The table is constant and grouped by meaning, so a copy is sorted instead. The copy holds only
  // views, and these stay valid because they point at string literals.
  std::vector<std::pair<std::string_view, std::string_view>> pieces(std::begin(kGerman), std::end(kGerman));
  // Several keys begin with another key. If "Recording failed: " were tried before "Recording
  // failed: it was stopped.", the rest, "it was stopped.", would stay English, since it has no key
  // of its own. Sorting here lets new entries go anywhere in the table. Two different keys of
  // equal length cannot both match at one place, so the order among them matters only for a
  // repeated key, where the earlier entry wins.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    for (const auto& [english, german] : pieces) {
      // Near the end of the text, compare takes only the bytes that are left, so a longer key is
      // simply unequal and nothing is read past the end. A match may start anywhere, even inside a
      // name, so a very short key could change text that is meant to be kept.
      if (text.compare(at, english.size(), english) == 0) {
        out += german;
        at += english.size();
        replaced = true;
        break;
      }
    }
    // Going on byte by byte keeps a multi-byte character in a name whole, because its bytes are
    // copied one after the other.
    if (!replaced) out += text[at++];
  }
  // As the layer does: the sound library's own message is a detail, kept
  // only while the whole text fits the 127 bytes an error box shows.
  const size_t detail = out.rfind(" [");
  // The size is counted in bytes after translation, so a text that fitted in English can be too
  // long here. Only a bracket that closes the text is cut, together with the space before it: 140
  // bytes ending in " [Device or resource busy]" lose 26 and leave 114. A German piece that can
  // stand before such a bracket must keep its trailing space, or the search for " [" misses it.
  // Without a closing bracket the text stays at its full length, and after the cut it is not
  // measured again.
  if (out.size() > 127 && detail != std::string::npos && out.back() == ']') out.erase(detail);
  return out;
}
