/*
 * Turns the command line's arguments into an Options and holds the text of --help. ParseOptions
 * walks the arguments once, reading numbers through Number, and refuses a value that is bad in
 * itself on the spot. Rules that join several options wait until the walk is over, because options
 * may come in any order. The first error ends the parsing with its message in *error, which main
 * prints before it exits with status 2. What depends on the audio file, such as its channels and
 * its last frame, is checked later by Prepare.
 */
#include <charconv>

#include "analyse/analyse.h"
#include "core/export.h"
#include "core/views.h"
#include "core/waterfall.h"

namespace analyse {
namespace {

// Accepts the text only when the whole of it is one number that fits T: from_chars skips no blanks
// and takes no plus sign, and a minus sign only for signed types. "512x" parses as 512 but stops
// before the end, so it is refused, though *value has been set by then; callers must give up on
// false.
template <typename T>
bool Number(const std::string& text, T* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// A power of two shares no bit with the number below it: 512 & 511 is 0, while 384 & 383 is 256.
// The lower bound also keeps out 0, which would pass the bit test.
bool PowerOfTwoLength(uint32_t n) { return n >= 64 && n <= 8192 && (n & (n - 1)) == 0; }

// The plot's margins take 60 pixels across and 60 up (scale, labels and
// frame); the least picture leaves two pixels of plot each way.
constexpr int32_t kLeastSize = 62;
// This bound also keeps each side within int16_t, to which WritePng casts the width and height.
constexpr int32_t kMostSize = 16384;

}  // namespace

// The defaults in brackets are typed by hand and repeat those of Options, so a change to one needs
// the other changed too.
const char* HelpText() {
  return "Usage: speko-analyse FILE [options]\n"
         "       speko-analyse FILE... --out-dir DIR [options]\n"
         "Computes SPEKO's spectrum of frames of an audio file, bit for bit as the live\n"
         "program computes it, and writes it as CSV and as the plot's picture (PNG).\n"
         "\n"
         "  --n N              transform length, a power of two from 64 to 8192 (512)\n"
         "  --window W         rectangle, hamming, bartlett or blackman (hamming)\n"
         "  --log              logarithmic amplitude axis in the PNG\n"
         "  --log-frequency    logarithmic frequency axis in both pictures, from the\n"
         "                     first bin above 0 Hz or 20 Hz, whichever is higher\n"
         "  --range-hz LOW:HIGH\n"
         "                     the frequencies LOW to HIGH Hz in both pictures (a\n"
         "                     HIGH above half the rate is taken as half the rate)\n"
         "  --channel C        channel to analyse, counted from 1 (1)\n"
         "  --frame K          frame K, counted from 0 (0)\n"
         "  --frames A:B       frames A to B, both included\n"
         "  --all              every whole frame of the file\n"
         "  --hop H            samples from the start of one frame to the next (N)\n"
         "  --csv OUT.csv      write the spectra as CSV; '-' is standard output\n"
         "                     (the default when no PNG is asked for)\n"
         "  --png OUT.png      draw the plot of one frame as the window draws it\n"
         "  --spectrogram OUT.png\n"
         "                     draw the frames (--all unless others are given) as\n"
         "                     the spectrogram window draws them: a column per\n"
         "                     slice of the frames, bin 0 at the bottom, each cell's\n"
         "                     colour its level in dBFS; frequency in kHz at the\n"
         "                     left, seconds of the file at the bottom, the colour\n"
         "                     bar at the right\n"
         "  --range TOP:FLOOR  the spectrogram's colours from TOP (brightest) down\n"
         "                     to FLOOR dBFS, whole dB, at least 10 apart (0:-120)\n"
         "  --size WxH         size of the pictures in pixels, axes included\n"
         "                     (640x480 for --png, 62x62 at least; 1200x600 for\n"
         "                     --spectrogram, which has no axes below 120x64)\n"
         "  --peak-hold        the peak hold since the first frame: the CSV's rows,\n"
         "                     the PNG's trace over the last frame's lines (--png\n"
         "                     then takes --frames A:B), the spectrogram's columns\n"
         "  --average K        the power average of the last K frames (K 2, 4, 8,\n"
         "                     16, 32 or 64) in place of each frame, in every output\n"
         "  --out-dir DIR      write each FILE's outputs to DIR, named after the\n"
         "                     file's name without its extension (NAME); a file that\n"
         "                     fails is reported and the others are done\n"
         "  --write LIST       with --out-dir, the outputs, any of csv, png and\n"
         "                     spectrogram, comma-separated (csv): DIR/NAME.csv,\n"
         "                     DIR/NAME.png (the last of the frames asked for),\n"
         "                     DIR/NAME.spectrogram.png\n"
         "  --jobs J           frames computed at once (every core), over all files\n"
         "  --quiet            no progress bar\n"
         "  --help             this text\n"
         "\n"
         "Frame K holds the samples K*H to K*H+N-1. The file's sample rate is the\n"
         "analysis's sample rate. Samples are read as 16-bit values, as the live\n"
         "program records them. The CSV begins with '#' lines (N, rate, window,\n"
         "source, hop, view), then one header row and one row per frame and bin:\n"
         "frame,frame_level_dbfs,bin,frequency_hz,magnitude,level_db,peak_hz,peak_dbfs:\n"
         "frame_level_dbfs the frame's tallest line in dB relative to full scale,\n"
         "peak_hz and peak_dbfs that line's frequency and level between the bins\n"
         "(empty and -inf for silence), the frame's own with any view. The input is never\n"
         "written over. Exit status 0 on success, 2 on any error; a signal that\n"
         "ends the run leaves no temporary file.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  // These remember that an option was given, which the fields cannot tell: first = last = 0 is
  // both the default and --frame 0, and writeCsv is true without any --write.
  bool frameGiven = false, writeGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, so "--csv -" gets its "-". It moves i on,
    // which keeps the loop from reading the value as an option; a refers to the element itself and
    // still names the option afterwards.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      // Ends the parsing at once, so --help needs no audio file and later arguments go unread; a
      // bad option before it is still an error.
      o->help = true;
      return true;
    } else if (a == "--log") {
      o->log = true;
    } else if (a == "--log-frequency") {
      o->frequency.scale = kScaleLog;
    } else if (a == "--range-hz") {
      if (!value(&v)) return false;
      // "50:8000" gives low 50 and high 8000. A missing side is an empty text, which Number
      // refuses. As high must exceed low, a given range has high at least 1, and Prepare can take
      // high 0 to mean that no range was asked for.
      const size_t colon = v.find(':');
      uint32_t low = 0, high = 0;
      if (colon == std::string::npos || !Number(v.substr(0, colon), &low) || !Number(v.substr(colon + 1), &high) ||
          high <= low) {
        *error = "the range '" + v + "' is not LOW:HIGH in Hz with LOW < HIGH";
        return false;
      }
      o->frequency.low = low;
      o->frequency.high = high;
    } else if (a == "--all") {
      // One flag serves --all, --frame and --frames, so a second of them is refused in either
      // order, as is the same one given twice.
      if (frameGiven) {
        *error = "--all, --frame and --frames exclude each other";
        return false;
      }
      o->all = true;
      frameGiven = true;
    } else if (a == "--quiet") {
      o->quiet = true;
    } else if (a == "--n") {
      if (!value(&v)) return false;
      if (!Number(v, &o->n) || !PowerOfTwoLength(o->n)) {
        *error = "the length '" + v + "' is not a power of two from 64 to 8192";
        return false;
      }
    } else if (a == "--window") {
      if (!value(&v)) return false;
      int kind = WindowKindByName(v);
      uint32_t number = 0;
      // The window's number, 0 to 3, is accepted in place of its name. It is read as unsigned, so
      // "-1" fails to parse and leaves kind negative.
      if (kind < 0 && Number(v, &number) && number <= 3) kind = static_cast<int>(number);
      if (kind < 0) {
        *error = "unknown window '" + v + "' (rectangle, hamming, bartlett, blackman)";
        return false;
      }
      o->window = static_cast<uint32_t>(kind);
    } else if (a == "--channel") {
      if (!value(&v)) return false;
      if (!Number(v, &o->channel) || o->channel == 0) {
        *error = "the channel '" + v + "' is not a number from 1 on";
        return false;
      }
    } else if (a == "--frame" || a == "--frames") {
      if (!value(&v)) return false;
      if (frameGiven) {
        *error = "--all, --frame and --frames exclude each other";
        return false;
      }
      frameGiven = true;
      if (a == "--frame") {
        if (!Number(v, &o->first)) {
          *error = "the frame '" + v + "' is not a number from 0 on";
          return false;
        }
        // A single frame is a range with both ends the same, so Prepare's count, last - first + 1,
        // comes to 1.
        o->last = o->first;
      } else {
        const size_t colon = v.find(':');
        // Both ends are included: "3:7" makes Prepare count 7 - 3 + 1 = 5 frames. Whether the file
        // reaches frame B is not known until it is opened.
        if (colon == std::string::npos || !Number(v.substr(0, colon), &o->first) ||
            !Number(v.substr(colon + 1), &o->last) || o->last < o->first) {
          *error = "the frames '" + v + "' are not A:B with A <= B";
          return false;
        }
      }
    } else if (a == "--hop") {
      if (!value(&v)) return false;
      // A hop of 0 cannot be asked for because 0 in Options stands for no --hop, which Prepare
      // replaces by N.
      if (!Number(v, &o->hop) || o->hop == 0) {
        *error = "the hop '" + v + "' is not a number from 1 on";
        return false;
      }
    } else if (a == "--csv") {
      if (!value(&o->csv)) return false;
      // An empty name would read as no --csv at all, since the later checks and Run take an empty
      // csv, png or spectrogram to mean not asked for.
      if (o->csv.empty()) {
        *error = "--csv needs a file name";
        return false;
      }
    } else if (a == "--png" || a == "--spectrogram") {
      // Both pictures share the same checks; only the field that receives the name differs.
      std::string& path = a == "--png" ? o->png : o->spectrogram;
      if (!value(&path)) return false;
      if (path.empty()) {
        *error = a + " needs a file name";
        return false;
      }
    } else if (a == "--size") {
      if (!value(&v)) return false;
      const size_t x = v.find('x');
      // The sides are signed, so "-5x100" parses and it is the tests against 1 that refuse it. The
      // larger least size of the plot is tested after the loop, when it is known whether --png was
      // given.
      if (x == std::string::npos || !Number(v.substr(0, x), &o->width) || !Number(v.substr(x + 1), &o->height) ||
          o->width < 1 || o->height < 1 || o->width > kMostSize || o->height > kMostSize) {
        *error = "the size '" + v + "' is not WxH with each from 1 to " + std::to_string(kMostSize);
        return false;
      }
      o->sizeGiven = true;
    } else if (a == "--peak-hold") {
      o->peakHold = true;
    } else if (a == "--average") {
      if (!value(&v)) return false;
      if (!Number(v, &o->average) || !PowerAverage::IsDepth(o->average)) {
        *error = "the average '" + v + "' is not 2, 4, 8, 16, 32 or 64 frames";
        return false;
      }
    } else if (a == "--range") {
      if (!value(&v)) return false;
      const size_t colon = v.find(':');
      // The first colon divides the text and both numbers may be negative: "-20:-80" gives top -20
      // and floor -80.
      if (colon == std::string::npos || !Number(v.substr(0, colon), &o->rangeTop) ||
          !Number(v.substr(colon + 1), &o->rangeFloor) || !IsDbRange(o->rangeTop, o->rangeFloor)) {
        *error = "the range '" + v + "' is not TOP:FLOOR in dBFS with TOP at most " + std::to_string(kRangeHighest) +
                 ", FLOOR at least " + std::to_string(kRangeLowest) + " and TOP - FLOOR at least " +
                 std::to_string(kRangeLeast);
        return false;
      }
    } else if (a == "--write") {
      if (!value(&v)) return false;
      // The list replaces the default instead of adding to it, so "--write png" writes no CSV, and
      // a second --write replaces the first.
      o->writeCsv = o->writePng = o->writeSpectrogram = false;
      size_t from = 0;
      for (;;) {
        // With "csv,png" the first comma is at 3, giving "csv", and from becomes 4; no comma
        // follows, so the rest, "png", is the last item. An empty item, as after a trailing comma,
        // falls through to the unknown output error.
        const size_t comma = v.find(',', from);
        const std::string item = v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (item == "csv") {
          o->writeCsv = true;
        } else if (item == "png") {
          o->writePng = true;
        } else if (item == "spectrogram") {
          o->writeSpectrogram = true;
        } else {
          *error = "unknown output '" + item + "' in --write (csv, png, spectrogram)";
          return false;
        }
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      writeGiven = true;
    } else if (a == "--out-dir") {
      if (!value(&o->outDir)) return false;
      if (o->outDir.empty()) {
        *error = "--out-dir needs a directory";
        return false;
      }
    } else if (a == "--jobs") {
      if (!value(&v)) return false;
      if (!Number(v, &o->jobs) || o->jobs == 0) {
        *error = "the jobs '" + v + "' are not a number from 1 on";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    } else {
      // A lone "-" also lands here and is refused after the loop. A file whose name begins with
      // '-' has to be given with a path, as "./-x.wav".
      o->files.push_back(a);
    }
  }
  if (o->files.empty()) {
    *error = "no audio file given";
    return false;
  }
  for (const std::string& f : o->files) {
    if (f == "-") {
      *error = "the audio must be a file, not standard input";
      return false;
    }
  }
  // This leaves png and spectrogram empty whenever outDir is set; RunChecked then makes the names
  // for each input, and the checks on png below do not apply.
  if (!o->outDir.empty() && (!o->csv.empty() || !o->png.empty() || !o->spectrogram.empty())) {
    *error = "--out-dir writes DIR/NAME.csv (and with --write png and spectrogram pictures) for every file: "
             "--csv, --png and --spectrogram are for one file without it";
    return false;
  }
  if (writeGiven && o->outDir.empty()) {
    *error = "--write chooses the outputs of --out-dir: give --out-dir DIR";
    return false;
  }
  // Without a directory there is one output name for the whole run, which several inputs would
  // have to share.
  if (o->files.size() > 1 && o->outDir.empty()) {
    *error = "several files ('" + o->files[0] + "', '" + o->files[1] + "', ...) need --out-dir DIR";
    return false;
  }
  o->file = o->files[0];
  // A spectrogram shows the whole file unless frames were chosen, even if the choice was --frame
  // 0.
  if (!o->spectrogram.empty() && !frameGiven) o->all = true;
  // One --size serves both pictures; without it each keeps its own default.
  if (o->sizeGiven) {
    o->spectrogramWidth = o->width;
    o->spectrogramHeight = o->height;
  }
  if (!o->png.empty() && (o->width < kLeastSize || o->height < kLeastSize)) {
    const std::string least = std::to_string(kLeastSize);
    *error = "the size " + std::to_string(o->width) + "x" + std::to_string(o->height) +
             " leaves no room for the plot within its margins: the least is " + least + "x" + least;
    return false;
  }
  // Without a view the plot has room for a single frame's lines. Peak hold and averaging gather
  // many frames into one set of lines, so they may take a range.
  if (!o->png.empty() && !o->peakHold && o->average == 0 && (o->all || o->first != o->last)) {
    *error = "--png draws one frame: give --frame K (several frames only with --peak-hold)";
    return false;
  }
  // The same default for --out-dir, where the spectrogram's name is not made yet and --write tells
  // that one is wanted. A plot written beside it then shows the last frame, as WritePng keeps the
  // lines of the last one it reads.
  if (!o->outDir.empty() && o->writeSpectrogram && !frameGiven) o->all = true;
  // A run has one view for its rows and pictures, either the hold or the average.
  if (o->peakHold && o->average != 0) {
    *error = "--peak-hold and --average exclude each other";
    return false;
  }
  return true;
}

}  // namespace analyse
