// Reading the files, computing their frames on several threads, writing them
// in order, drawing the PNG.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "analyse/analyse.h"
#include "analyse/job_ring.h"
#include "analyse/sound_file.h"
#include "core/buffers.h"
#include "core/export.h"
#include "core/settings.h"
#include "core/waterfall.h"
#include "core/views.h"
#include "display/offscreen_plot.h"
#include "display/spectrogram_axes.h"
#include "display/plot_geometry.h"
#include "platform/file.h"
#include "platform/win.h"
#include "platform/winuser.h"

namespace analyse {
namespace {

void Say(const std::string& message) { std::fprintf(stderr, "speko-analyse: %s\n", message.c_str()); }

int Fail(const std::string& message) {
  Say(message);
  return 2;
}

// A file read in order by every worker in turn: block b's samples are read
// once block b-1's are, each worker then computes its block alone.
struct InOrder {
  std::mutex lock;
  std::condition_variable turnCv;
  uint64_t turn = 0;  // the file's next block to be read
  std::unique_ptr<SoundFile> file;
};

// What a CSV's rows show: the frame itself, or the peak hold or the power
// average over the frames up to it, as the live views compute them. The
// hold begins with the first frame asked for; the average of a frame takes
// the frames before it, the file's earlier frames too, so each is the
// average of the last K frames from the file's frame 0 on. A view sees every
// frame in order, so a run with one computes on one worker.
class RowsView {
 public:
  explicit RowsView(const Options& o) : average_(o.average != 0 ? o.average : 8), out_(kMaxBins) {
    name_ = ViewName(o.peakHold && o.average == 0, o.average);
    peakHold_ = o.peakHold;
  }
  bool on() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // The frames before `first` that an average of it holds.
  uint64_t Before(uint64_t first) const {
    if (!on() || peakHold_) return first;
    const uint64_t depth = average_.depth();
    return first > depth - 1 ? first - (depth - 1) : 0;
  }
  // The rows of the frame just analysed, normalised; *top, when asked,
  // the level that 1.0 of them stands for.
  const float* Take(const FrameShape& shape, const float* normalised, float peak, float* top = nullptr) {
    float largest = 0.0f;
    if (peakHold_) {
      hold_.Add(shape, normalised, peak);
      largest = hold_.largest();
      RelativeTo(hold_.held(), hold_.bins(), largest, out_.data());
    } else {
      largest = average_.Add(shape, normalised, peak, out_.data());
    }
    if (top != nullptr) *top = largest;
    return out_.data();
  }
  bool peakHold() const { return peakHold_; }

 private:
  std::string name_;
  bool peakHold_ = false;
  PeakHold hold_;
  PowerAverage average_;
  std::vector<float> out_;
};

// One input: its frames, where its blocks lie among all files' blocks, and
// its output.
struct Input {
  Options o;  // o.file: this input
  uint32_t fa = 0;
  uint64_t hop = 0;
  uint64_t first = 0;  // first frame
  uint64_t count = 0;  // frames
  uint64_t framesPerBlock = 1;
  uint64_t samples = 0;  // per channel, as the header gives them
  bool random = false;   // read by seeks, else in order (inOrder)
  uint64_t firstBlock = 0, blocks = 0;
  std::string target;  // "-" for standard output
  InOrder inOrder;
  // The first frame that any worker could not read, UINT64_MAX while none:
  // where the file ends, whichever worker comes to it first.
  std::atomic<uint64_t> endedAt{UINT64_MAX};
  std::atomic<bool> done{false};  // taken no further: its blocks are skipped
  std::unique_ptr<SpectrumRows> rows;
  std::unique_ptr<RowsView> view;  // touched by the one worker of a run with a view
};

// Opens an input and works out its frames; false with *error.
bool Prepare(Input& in, std::unique_ptr<SoundFile>* probe, std::string* error) {
  const Options& o = in.o;
  *probe = std::make_unique<SoundFile>();
  if (!(*probe)->Open(o.file, error)) return false;
  // Never written over: the input, under any of its names.
  if (SameFile(in.target, o.file)) {
    *error = (in.target == "-" ? std::string("standard output") : "'" + in.target + "'") + " is the input file '" +
             o.file + "': it is not written over";
    return false;
  }
  if (!o.png.empty() && SameFile(o.png, o.file)) {
    *error = "'" + o.png + "' is the input file '" + o.file + "': it is not written over";
    return false;
  }
  const SF_INFO info = (*probe)->info();
  if (o.channel > static_cast<uint32_t>(info.channels)) {
    *error = "'" + o.file + "' has " + std::to_string(info.channels) + " channel(s), not " + std::to_string(o.channel);
    return false;
  }
  if (info.samplerate <= 0) {
    *error = "'" + o.file + "' has no sample rate";
    return false;
  }
  if ((*probe)->LengthKnown()) {
    in.samples = static_cast<uint64_t>(info.frames);
  } else {
    // No length in the header: the file is read once to find it.
    in.samples = (*probe)->CountSamples();
    *probe = std::make_unique<SoundFile>();
    if (!(*probe)->Open(o.file, error)) return false;
  }
  const std::string shortfall = (*probe)->HeaderShortfall();
  if (!shortfall.empty())
    Say("'" + o.file + "' is shorter than its header says (" + shortfall + "): the " + std::to_string(in.samples) +
        " samples in it are analysed");
  in.fa = static_cast<uint32_t>(info.samplerate);
  in.hop = o.hop != 0 ? o.hop : o.n;
  const uint64_t whole = in.samples >= o.n ? (in.samples - o.n) / in.hop + 1 : 0;
  if (whole == 0) {
    *error = "'" + o.file + "' holds " + std::to_string(in.samples) + " samples, fewer than one frame of " +
             std::to_string(o.n);
    return false;
  }
  if (o.all) {
    in.first = 0;
    in.count = whole;
  } else {
    if (o.last >= whole) {
      *error = "frame " + std::to_string(o.last) + " is past the end of '" + o.file + "', which holds frames 0 to " +
               std::to_string(whole - 1);
      return false;
    }
    in.first = o.first;
    in.count = o.last - o.first + 1;
  }
  // At least 1024 rows (some 40 kB of text) per block: enough work for one
  // hand-over, little memory in the ring.
  in.framesPerBlock = std::max<uint64_t>(1, 1024 / (o.n / 2));
  in.blocks = (in.count + in.framesPerBlock - 1) / in.framesPerBlock;
  in.random = (*probe)->RandomAccess();
  in.rows = std::make_unique<SpectrumRows>(o.n, in.fa);
  in.view = std::make_unique<RowsView>(o);
  return true;
}

// Computes the frames of blocks into text: for a file read by seeks with a
// handle of the worker's own, else at the file's shared handle in turn.
class FrameWorker : public RingWorker {
 public:
  FrameWorker(const std::vector<Input*>& inputs, std::unique_ptr<SoundFile> own, size_t ownInput)
      : inputs_(inputs), own_(std::move(own)), ownInput_(ownInput) {}

  bool Compute(uint64_t b, std::string* text) override {
    // The input whose blocks hold b.
    const auto it = std::upper_bound(inputs_.begin(), inputs_.end(), b,
                                     [](uint64_t x, const Input* in) { return x < in->firstBlock; });
    const size_t i = static_cast<size_t>(it - inputs_.begin()) - 1;
    Input& in = *inputs_[i];
    const Options& o = in.o;
    const uint64_t local = b - in.firstBlock;
    const uint64_t from = in.first + local * in.framesPerBlock;
    const uint64_t to = std::min(in.first + in.count, from + in.framesPerBlock);
    pcm_.resize(static_cast<size_t>(to - from) * o.n);
    re_.resize(o.n);
    im_.resize(o.n);
    uint64_t got = from;
    if (in.random) {
      if (in.done.load()) return true;
      if (own_ == nullptr || ownInput_ != i) {
        own_ = std::make_unique<SoundFile>();
        ownInput_ = i;
        std::string error;
        if (!own_->Open(o.file, &error)) own_.reset();  // no more files can be opened: as if it ended here
      }
      if (own_ != nullptr) got = Prime(in, *own_, local) ? ReadFrames(in, *own_, from, to) : from;
    } else {
      std::unique_lock<std::mutex> g(in.inOrder.lock);
      in.inOrder.turnCv.wait(g, [&] { return in.inOrder.turn == local; });
      if (!in.done.load()) {
        if (in.inOrder.file == nullptr) {
          in.inOrder.file = std::make_unique<SoundFile>();
          std::string error;
          if (!in.inOrder.file->Open(o.file, &error)) in.inOrder.file.reset();
        }
        if (in.inOrder.file != nullptr)
          got = Prime(in, *in.inOrder.file, local) ? ReadFrames(in, *in.inOrder.file, from, to) : from;
      } else {
        got = to;
      }
      if (++in.inOrder.turn == in.blocks) in.inOrder.file.reset();  // read through
      in.inOrder.turnCv.notify_all();
      if (in.done.load()) return true;
    }
    std::string lead;
    const FrameShape shape{o.n, in.fa, o.window};
    for (uint64_t f = from; f < got; ++f) {
      const float peak =
          AnalyseSamples(pcm_.data() + static_cast<size_t>(f - from) * o.n, o.n, o.window, re_.data(), im_.data());
      lead = std::to_string(f);
      lead += ',';
      lead += LevelText(LevelDbfs(peak, o.n, o.window, kFullScaleRecorded));
      lead += ',';
      in.rows->Append(*text, in.view->on() ? in.view->Take(shape, re_.data(), peak) : re_.data(), lead);
    }
    if (got == to) return true;
    uint64_t was = in.endedAt.load();
    while (got < was && !in.endedAt.compare_exchange_weak(was, got)) {
    }
    return false;
  }

 private:
  // Before an input's first block, the frames ahead of it that its average
  // takes; false when they cannot be read.
  bool Prime(Input& in, SoundFile& file, uint64_t local) {
    if (local != 0 || !in.view->on()) return true;
    const Options& o = in.o;
    const FrameShape shape{o.n, in.fa, o.window};
    std::vector<int16_t> pcm(o.n);
    for (uint64_t f = in.view->Before(in.first); f < in.first; ++f) {
      if (!file.Read(f * in.hop, o.n, o.channel - 1, pcm.data())) return false;
      const float peak = AnalyseSamples(pcm.data(), o.n, o.window, re_.data(), im_.data());
      in.view->Take(shape, re_.data(), peak);
    }
    return true;
  }

  // Reads frames from .. to-1 into pcm_; the first frame not read.
  uint64_t ReadFrames(const Input& in, SoundFile& file, uint64_t from, uint64_t to) {
    const Options& o = in.o;
    for (uint64_t f = from; f < to; ++f)
      if (!file.Read(f * in.hop, o.n, o.channel - 1, pcm_.data() + static_cast<size_t>(f - from) * o.n)) return f;
    return to;
  }

  const std::vector<Input*>& inputs_;
  std::unique_ptr<SoundFile> own_;
  size_t ownInput_;
  std::vector<int16_t> pcm_;
  std::vector<float> re_, im_;
};

class Progress {
 public:
  Progress(uint64_t total, bool show) : total_(total), show_(show && total >= 2000 && StderrIsTerminal()) {}
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", StderrColumns() - 1, "");
  }
  void Update(uint64_t done) {
    if (!show_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total_) return;
    last_ = now;
    shown_ = true;
    const int width = std::max(10, std::min(60, StderrColumns() - 32));
    const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * width);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%% %llu/%llu frames", bar.c_str(), static_cast<int>(done * 100 / total_),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
    std::fflush(stderr);
  }

 private:
  uint64_t total_;
  bool show_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

std::string Source(const Options& o) { return o.file + " channel " + std::to_string(o.channel); }

// The note for a file that ends before its header says: the frames before
// `ended` are there. False, with *error, when not one is.
bool ShortFile(const Input& in, uint64_t ended, std::string* error) {
  const std::string claim = "'" + in.o.file + "' ends before the " + std::to_string(in.samples) +
                            " samples its header gives, within frame " + std::to_string(ended);
  if (ended == in.first) {
    *error = claim + ": frame " + std::to_string(ended) + " cannot be read";
    return false;
  }
  Say(claim + "; frames " + std::to_string(in.first) + " to " + std::to_string(ended - 1) + " are analysed");
  return true;
}

// The writer's side: each input's output opened at its first block, written
// in order and put in place after its last. A failed input is reported and
// its output dropped; the others go on.
class Writer {
 public:
  Writer(const std::vector<Input*>& inputs, uint64_t frames, bool quiet, bool oneInput)
      : inputs_(inputs), progress_(frames, !quiet), oneInput_(oneInput) {}
  unsigned failed() const { return failed_; }

  bool Take(uint64_t b, std::string& text, bool ok) {
    while (inputs_[current_]->firstBlock + inputs_[current_]->blocks <= b) ++current_;
    Input& in = *inputs_[current_];
    if (in.done.load()) return true;  // failed or ended: the rest of its blocks are nothing
    std::string reason;
    if (!text.empty()) {
      if (!opened_ && !Open(in, &reason)) return Failed(in, "cannot write '" + in.target + "': " + reason);
      if (!header_.empty()) {
        if (!out_->Write(header_, &reason)) return Failed(in, "cannot write '" + in.target + "': " + reason);
        header_.clear();
      }
      if (!out_->Write(text, &reason)) return Failed(in, "cannot write '" + in.target + "': " + reason);
    }
    const uint64_t local = b - in.firstBlock;
    progress_.Update(done_ + std::min(in.count, (local + 1) * in.framesPerBlock));
    if (ok && local + 1 < in.blocks) return true;
    // The input's last block, or the one where it ends early.
    std::string error;
    if (!ok && !ShortFile(in, in.endedAt.load(), &error)) return Failed(in, error);
    if (!opened_ && !Open(in, &reason)) return Failed(in, "cannot write '" + in.target + "': " + reason);
    if (!out_->Commit(&reason)) return Failed(in, "cannot write '" + in.target + "': " + reason);
    Finish(in);
    return true;
  }

 private:
  bool Open(Input& in, std::string* reason) {
    header_ = SpectraHeader(in.o.n, in.fa, in.o.window, Source(in.o), in.hop, in.view->on() ? in.view->name() : "");
    out_ = std::make_unique<AtomicFile>();
    opened_ = out_->Open(in.target, reason);
    return opened_;
  }
  void Finish(Input& in) {
    in.done.store(true);
    opened_ = false;
    done_ += in.count;
  }
  // Reports the input's failure; with one input that ends the run.
  bool Failed(Input& in, const std::string& message) {
    Say(message);
    out_.reset();  // the temporary file goes
    ++failed_;
    Finish(in);
    return !oneInput_;
  }

  const std::vector<Input*>& inputs_;
  Progress progress_;
  bool oneInput_;
  size_t current_ = 0;
  std::unique_ptr<AtomicFile> out_;
  bool opened_ = false;
  std::string header_;
  uint64_t done_ = 0;
  unsigned failed_ = 0;
};

// Runs `each(j, normalised, peak)` for the frames j = 0 .. count-1 of the
// input in order, through its view when one is on (`each` then gets the
// view's lines and the level their 1.0 stands for), after the frames before
// the first that an average takes. False with *error when a frame cannot be
// read.
template <typename Each>
bool ForEachFrame(const Input& in, SoundFile& file, RowsView* view, Each each, std::string* error) {
  const Options& o = in.o;
  const FrameShape shape{o.n, in.fa, o.window};
  std::vector<int16_t> pcm(o.n);
  std::vector<float> re(kMaxFrame), im(kMaxFrame);
  const uint64_t from = view != nullptr ? view->Before(in.first) : in.first;
  for (uint64_t f = from; f < in.first + in.count; ++f) {
    if (!file.Read(f * in.hop, o.n, o.channel - 1, pcm.data())) {
      if (f < in.first) {
        *error = "frame " + std::to_string(f) + " of '" + o.file + "' cannot be read";
        return false;
      }
      return ShortFile(in, f, error);  // the frames before it are there, unless it is the first
    }
    const float peak = AnalyseSamples(pcm.data(), o.n, o.window, re.data(), im.data());
    if (view == nullptr) {
      each(f - in.first, re.data(), peak);
    } else {
      float top = 0.0f;
      const float* lines = view->Take(shape, re.data(), peak, &top);
      if (f >= in.first) each(f - in.first, lines, top);
    }
  }
  return true;
}

// The window's drawing for the last frame asked for: background, axes,
// spectrum, on an off-screen window of the client's size; with peak hold
// the lines and the trace relative to the largest level held, as the live
// view draws them, with averaging the average's lines.
int WritePng(const Input& in, SoundFile& file, const std::string& target) {
  const Options& o = in.o;
  const uint32_t bins = o.n / 2;
  RowsView view(o);
  std::vector<float> lines(kMaxBins), trace(kMaxBins), held(kMaxBins);
  PeakHold hold;
  const FrameShape shape{o.n, in.fa, o.window};
  std::string error;
  uint64_t seen = 0;
  const bool ok = ForEachFrame(
      in, file, view.on() && !view.peakHold() ? &view : nullptr,
      [&](uint64_t, const float* m, float peak) {
        ++seen;
        if (o.peakHold) {
          hold.Add(shape, m, peak);
          for (uint32_t k = 0; k < bins; ++k) lines[k] = BinLevel(m[k], peak);
        } else {
          std::copy(m, m + bins, lines.begin());
        }
      },
      &error);
  if (!ok || seen == 0) return Fail(error.empty() ? "no frame could be read" : error);
  if (o.peakHold) {
    RelativeTo(lines.data(), bins, hold.largest(), lines.data());
    RelativeTo(hold.held(), bins, hold.largest(), trace.data());
  }

  WinInitializeOffscreen();
  PlotInput input;
  input.w = static_cast<int16_t>(o.width);
  input.h = static_cast<int16_t>(o.height);
  input.n = o.n;
  input.fa = in.fa;
  input.log = o.log ? 1 : 0;
  input.magnitudes = lines.data();
  if (o.peakHold) input.trace = trace.data();
  const HWND window = DrawPlotOffscreen(input);
  if (window == NULLHANDLE) return Fail("cannot make a picture of " + std::to_string(o.width) + "x" +
                                        std::to_string(o.height) + " pixels");
  std::string reason;
  const bool saved = WinSaveWindowImage(window, target.c_str(), &reason) != FALSE;
  WinDestroyMemoryWindow(window);
  if (!saved) return Fail("cannot write '" + target + "': " + reason);
  return 0;
}

// The spectrogram window's picture of the frames: each thread gathers the
// frames of the runs it takes into cells of its own, which are merged at the
// end (a cell is the largest level its frames and bins give, whichever
// thread saw them). A file read in order, or a view (which takes the frames
// in order), is read by one thread; a thread that cannot be made leaves its
// runs to the others. The cells fill what the axes leave of the size.
int WriteSpectrogram(const Input& in, unsigned jobs, const std::string& target) {
  const Options& o = in.o;
  const SpectrogramLayout layout = LayoutSpectrogram(o.spectrogramWidth, o.spectrogramHeight);
  const uint32_t columns = static_cast<uint32_t>(layout.w);
  const uint32_t rows = static_cast<uint32_t>(layout.h);
  const uint32_t bins = o.n / 2;
  const double reference = FullScaleReference(o.n, o.window, kFullScaleRecorded);
  constexpr uint64_t kRun = 64;  // frames a thread takes at a time, read one after another
  const uint64_t runs = (in.count + kRun - 1) / kRun;
  RowsView view(o);
  jobs = in.random && !view.on() ? static_cast<unsigned>(std::clamp<uint64_t>(runs, 1, jobs)) : 1;
  std::vector<SpectrogramCells> cells;
  for (unsigned j = 0; j < jobs; ++j) cells.emplace_back(columns, rows, in.count, bins);
  std::atomic<uint64_t> next{0};
  std::mutex lock;
  std::string failure;
  auto gather = [&](SpectrogramCells& mine) {
    SoundFile file;
    std::vector<float> values(kMaxBins);
    std::string error;
    bool ok = file.Open(o.file, &error);
    if (ok && view.on()) {
      ok = ForEachFrame(
          in, file, &view,
          [&](uint64_t j, const float* m, float top) {
            FullScaleValues(m, bins, top, reference, values.data());
            mine.Add(j, values.data());
          },
          &error);
    }
    std::vector<int16_t> pcm(o.n);
    std::vector<float> re(o.n), im(o.n);
    for (uint64_t r; ok && !view.on() && (r = next.fetch_add(1)) < runs;) {
      for (uint64_t j = r * kRun; ok && j < std::min(in.count, (r + 1) * kRun); ++j) {
        const uint64_t f = in.first + j;
        ok = file.Read(f * in.hop, o.n, o.channel - 1, pcm.data());
        if (!ok) {
          error = "frame " + std::to_string(f) + " of '" + o.file + "' cannot be read";
        } else {
          const float peak = AnalyseSamples(pcm.data(), o.n, o.window, re.data(), im.data());
          FullScaleValues(re.data(), bins, peak, reference, values.data());
          mine.Add(j, values.data());
        }
      }
    }
    if (!ok) {
      next.store(runs);  // the others stop too
      std::lock_guard<std::mutex> g(lock);
      if (failure.empty()) failure = error;
    }
  };
  std::vector<std::thread> threads;
  {
    const BlockEndingSignals blocked;
    for (unsigned j = 1; j < jobs; ++j) {
      std::thread t;
      if (!StartThread([&gather, &cells, j] { gather(cells[j]); }, &t)) break;
      threads.push_back(std::move(t));
    }
  }
  gather(cells[0]);
  for (std::thread& t : threads) t.join();
  if (!failure.empty()) return Fail(failure);
  for (size_t j = 1; j <= threads.size(); ++j) cells[0].Merge(cells[j]);
  const DbRange range{o.rangeTop, o.rangeFloor};
  std::vector<uint32_t> pixels(static_cast<size_t>(columns) * rows);
  cells[0].Render(pixels.data(), range);
  WinInitializeOffscreen();
  const HWND window = WinCreateMemoryWindow(o.spectrogramWidth, o.spectrogramHeight);
  if (window == NULLHANDLE)
    return Fail("cannot make a picture of " + std::to_string(o.spectrogramWidth) + "x" +
                std::to_string(o.spectrogramHeight) + " pixels");
  const HPS hps = WinGetPS(window);
  GpiDrawPixels(hps, layout.x, layout.y, static_cast<LONG>(columns), static_cast<LONG>(rows), pixels.data(),
                static_cast<LONG>(columns));
  SpectrogramAxesScratch scratch;
  DrawSpectrogramAxes(hps, layout, in.fa, range, FileTimeLabels(layout, in.first, in.count, in.hop, in.fa), "",
                      &scratch);
  WinReleasePS(hps);
  std::string reason;
  const bool saved = WinSaveWindowImage(window, target.c_str(), &reason) != FALSE;
  WinDestroyMemoryWindow(window);
  if (!saved) return Fail("cannot write '" + target + "': " + reason);
  return 0;
}

// DIR/NAME<suffix> for an input: its name without the directory and without
// its last extension.
std::string OutputIn(const std::string& dir, const std::string& file, const char* suffix = ".csv") {
  const size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return dir + (dir.back() == '/' ? "" : "/") + name + suffix;
}

}  // namespace

int Run(const Options& options) {
  // Every input with its output; two inputs never share one.
  std::vector<std::unique_ptr<Input>> all;
  std::map<std::string, std::string> outputs;
  for (const std::string& file : options.files) {
    auto in = std::make_unique<Input>();
    in->o = options;
    in->o.file = file;
    if (!options.outDir.empty()) {
      in->target = OutputIn(options.outDir, file);
      if (options.writePng) in->o.png = OutputIn(options.outDir, file, ".png");
      if (options.writeSpectrogram) in->o.spectrogram = OutputIn(options.outDir, file, ".spectrogram.png");
      const auto [it, fresh] = outputs.emplace(in->target, file);
      if (!fresh)
        return Fail("'" + it->second + "' and '" + file + "' would both be written to '" + in->target + "'");
    } else {
      in->target = options.csv.empty() && options.png.empty() && options.spectrogram.empty() ? "-" : options.csv;
    }
    all.push_back(std::move(in));
  }

  // Each input opened once to learn its frames; one that cannot be used is
  // reported, and the others are done.
  const bool one = all.size() == 1;
  std::vector<Input*> inputs;
  unsigned failed = 0;
  uint64_t blocks = 0, frames = 0;
  std::unique_ptr<SoundFile> firstProbe;
  for (std::unique_ptr<Input>& in : all) {
    std::unique_ptr<SoundFile> probe;
    std::string error;
    if (!Prepare(*in, &probe, &error)) {
      if (one) return Fail(error);
      Say(error);
      ++failed;
      continue;
    }
    if (!(in->o.png.empty() && in->o.spectrogram.empty())) {
      // The pictures first, each input's in turn; with several inputs one
      // that fails is reported and the others go on.
      const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
      int rc = 0;
      if (!in->o.png.empty()) rc = WritePng(*in, *probe, in->o.png);
      if (rc == 0 && !in->o.spectrogram.empty()) rc = WriteSpectrogram(*in, jobs, in->o.spectrogram);
      if (rc != 0 && one) return rc;
      const bool csv = options.outDir.empty() ? !in->o.csv.empty() : options.writeCsv;
      if (rc != 0 || !csv) {
        if (rc != 0) ++failed;
        if (one) return 0;
        continue;
      }
      probe.reset();
    }
    if (one && probe != nullptr) firstProbe = std::move(probe);  // the first worker's, or the shared one
    in->firstBlock = blocks;
    blocks += in->blocks;
    frames += in->count;
    inputs.push_back(in.get());
  }

  if (!inputs.empty()) {
    // A file read in order starts with the handle it was probed with.
    if (firstProbe != nullptr && !inputs[0]->random) inputs[0]->inOrder.file = std::move(firstProbe);
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // Workers run at most `ring` blocks ahead of the writer, which bounds the
    // memory to some 64 MB of text; a ring that long keeps the other workers
    // busy while one of them is held up (a machine with more threads than
    // free cores).
    uint64_t blockBytes = 0;
    for (const Input* in : inputs) blockBytes = std::max(blockBytes, in->framesPerBlock * (in->o.n / 2) * 50);
    RingPlan plan;
    plan.blocks = blocks;
    plan.jobs = options.peakHold || options.average != 0 ? 1 : jobs;  // a view takes the frames in order
    plan.ring = std::max<uint64_t>(static_cast<uint64_t>(jobs) * 4, (64u << 20) / blockBytes);
    Writer writer(inputs, frames, options.quiet, one);
    bool firstWorker = true;
    const RingResult r = RunRing(
        plan,
        [&]() -> std::unique_ptr<RingWorker> {
          // The first worker reads the first file with the probe's handle.
          std::unique_ptr<SoundFile> own;
          if (firstWorker && firstProbe != nullptr) own = std::move(firstProbe);
          firstWorker = false;
          return std::make_unique<FrameWorker>(inputs, std::move(own), 0);
        },
        [&](uint64_t b, std::string& text, bool ok) { return writer.Take(b, text, ok); });
    failed += writer.failed();
    if (r.taken < blocks && writer.failed() == 0) {
      Say("cannot read '" + inputs[0]->o.file + "'");
      ++failed;
    }
  }
  return failed == 0 ? 0 : 2;
}

}  // namespace analyse
