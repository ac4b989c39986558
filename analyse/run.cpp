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
#include <new>
#include <thread>

#include "analyse/analyse.h"
#include "analyse/job_ring.h"
#include "analyse/outputs.h"
#include "analyse/sound_file.h"
#include "analyse/spectrogram.h"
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
  // Why the input cannot be read (a failed read, open or allocation), the
  // first reason any worker met; "" while none. Such an input fails; one
  // that only ends early is analysed as far as it goes.
  std::mutex failureLock;
  std::string failure;
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> g(failureLock);
    if (failure.empty()) failure = why;
  }
  // Short of memory: said without making the message now.
  std::atomic<bool> outOfMemory{false};
  std::string memoryMessage;  // made beforehand
  void OutOfMemory() { outOfMemory.store(true); }
  std::string Failure() {
    if (outOfMemory.load()) return memoryMessage;
    std::lock_guard<std::mutex> g(failureLock);
    return failure;
  }
  std::unique_ptr<SpectrumRows> rows;
  std::unique_ptr<RowsView> view;  // touched by the one worker of a run with a view
};

// Opens an input and works out its frames; false with *error.
bool Prepare(Input& in, std::unique_ptr<SoundFile>* probe, std::string* error) {
  const Options& o = in.o;
  if (IdentityOf(o.file).directory) {
    *error = Quoted(o.file) + " is a directory";
    return false;
  }
  *probe = std::make_unique<SoundFile>();
  if (!(*probe)->Open(o.file, error)) return false;
  const SF_INFO info = (*probe)->info();
  if (o.channel > static_cast<uint32_t>(info.channels)) {
    *error = Quoted(o.file) + " has " + std::to_string(info.channels) + " channel(s), not " + std::to_string(o.channel);
    return false;
  }
  if (info.samplerate <= 0) {
    *error = Quoted(o.file) + " has no sample rate";
    return false;
  }
  if ((*probe)->LengthKnown()) {
    in.samples = static_cast<uint64_t>(info.frames);
  } else {
    // No length in the header: the file is read once to find it.
    in.samples = (*probe)->CountSamples();
    if (!(*probe)->failure().empty()) {
      *error = "cannot read " + Quoted(o.file) + ": " + (*probe)->failure();
      return false;
    }
    *probe = std::make_unique<SoundFile>();
    if (!(*probe)->Open(o.file, error)) return false;
  }
  const std::string shortfall = (*probe)->HeaderShortfall();
  if (!shortfall.empty())
    Say(Quoted(o.file) + " is shorter than its header says (" + shortfall + "): the " + std::to_string(in.samples) +
        " samples in it are analysed");
  in.fa = static_cast<uint32_t>(info.samplerate);
  // A range that starts at or above half the rate has nothing to show.
  if (o.frequency.high != 0 && 2ull * o.frequency.low >= in.fa) {
    *error = "the range " + std::to_string(o.frequency.low) + ":" + std::to_string(o.frequency.high) +
             " Hz starts at or above half the rate of '" + o.file + "' (" + std::to_string(in.fa / 2) + " Hz)";
    return false;
  }
  in.hop = o.hop != 0 ? o.hop : o.n;
  const uint64_t whole = in.samples >= o.n ? (in.samples - o.n) / in.hop + 1 : 0;
  if (whole == 0) {
    *error = Quoted(o.file) + " holds " + std::to_string(in.samples) + " samples, fewer than one frame of " +
             std::to_string(o.n);
    return false;
  }
  if (o.all) {
    in.first = 0;
    in.count = whole;
  } else {
    if (o.last >= whole) {
      *error = "frame " + std::to_string(o.last) + " is past the end of " + Quoted(o.file) + ", which holds frames 0 to " +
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
    try {
      return ComputeBlock(b, text);
    } catch (const std::bad_alloc&) {
      // Short of memory: this input fails, the others go on.
      text->clear();
      InputOf(b).OutOfMemory();
      return false;
    }
  }

 private:
  Input& InputOf(uint64_t b) const {
    const auto it = std::upper_bound(inputs_.begin(), inputs_.end(), b,
                                     [](uint64_t x, const Input* in) { return x < in->firstBlock; });
    return **(it - 1);
  }

  // Opens the input's file at *file, the worker's one handle given up first
  // so that the workers never hold more than one each; false, the input
  // failed, when it cannot be opened.
  static bool Reopen(Input& in, std::unique_ptr<SoundFile>* file) {
    file->reset();
    auto f = std::make_unique<SoundFile>();
    std::string error;
    if (!f->Open(in.o.file, &error)) {
      in.Fail(error);
      return false;
    }
    *file = std::move(f);
    return true;
  }

  // Why the frame just read failed: the end of the file (nothing), or a
  // failure, which fails the input.
  static void Unread(Input& in, const SoundFile& file) {
    if (!file.failure().empty()) in.Fail("cannot read " + Quoted(in.o.file) + ": " + file.failure());
  }

  bool ComputeBlock(uint64_t b, std::string* text) {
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
        ownInput_ = i;
        if (!Reopen(in, &own_)) return false;
      }
      got = Prime(in, *own_, local) ? ReadFrames(in, *own_, from, to) : from;
      if (got != to) Unread(in, *own_);
    } else {
      own_.reset();  // the shared handle takes its place
      std::unique_lock<std::mutex> g(in.inOrder.lock);
      in.inOrder.turnCv.wait(g, [&] { return in.inOrder.turn == local; });
      if (!in.done.load() && in.Failure().empty()) {
        if (in.inOrder.file != nullptr || Reopen(in, &in.inOrder.file)) {
          got = Prime(in, *in.inOrder.file, local) ? ReadFrames(in, *in.inOrder.file, from, to) : from;
          if (got != to) Unread(in, *in.inOrder.file);
        }
      } else {
        got = in.done.load() ? to : from;  // done: nothing to do; failed: nothing read
      }
      if (++in.inOrder.turn == in.blocks) in.inOrder.file.reset();  // read through
      in.inOrder.turnCv.notify_all();
      if (in.done.load()) return true;
    }
    std::string lead, tail;
    const FrameShape shape{o.n, in.fa, o.window};
    for (uint64_t f = from; f < got; ++f) {
      const float peak =
          AnalyseSamples(pcm_.data() + static_cast<size_t>(f - from) * o.n, o.n, o.window, re_.data(), im_.data());
      lead = std::to_string(f);
      lead += ',';
      lead += LevelText(LevelDbfs(peak, o.n, o.window, kFullScaleRecorded));
      lead += ',';
      // The frame's own peak, as its level, whatever view the rows show.
      PeakColumns(EstimatePeak(re_.data(), o.n, in.fa, o.window, peak, kFullScaleRecorded), &tail);
      in.rows->Append(*text, in.view->on() ? in.view->Take(shape, re_.data(), peak) : re_.data(), lead, tail);
    }
    if (got == to) return true;
    uint64_t was = in.endedAt.load();
    while (got < was && !in.endedAt.compare_exchange_weak(was, got)) {
    }
    return false;
  }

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
// `ended` are there (said unless `say` is false). False, with *error, when
// not one is.
bool ShortFile(const Input& in, uint64_t ended, std::string* error, bool say = true) {
  const std::string claim = Quoted(in.o.file) + " ends before the " + std::to_string(in.samples) +
                            " samples its header gives, within frame " + std::to_string(ended);
  if (ended == in.first) {
    *error = claim + ": frame " + std::to_string(ended) + " cannot be read";
    return false;
  }
  if (say) Say(claim + "; frames " + std::to_string(in.first) + " to " + std::to_string(ended - 1) + " are analysed");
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
    try {
      return TakeBlock(in, b, text, ok);
    } catch (const std::bad_alloc&) {
      return Failed(in, in.memoryMessage);
    }
  }

 private:
  bool CannotWrite(Input& in, const std::string& reason) {
    return Failed(in, "cannot write " + (in.target == "-" ? std::string("standard output") : Quoted(in.target)) +
                          ": " + reason);
  }

  bool TakeBlock(Input& in, uint64_t b, std::string& text, bool ok) {
    // A block that failed fails its input, the old output kept.
    if (!ok) {
      if (const std::string why = in.Failure(); !why.empty()) return Failed(in, why);
    }
    std::string reason;
    if (!text.empty()) {
      if (!opened_ && !Open(in, &reason)) return CannotWrite(in, reason);
      if (!header_.empty()) {
        if (!out_->Write(header_, &reason)) return CannotWrite(in, reason);
        header_.clear();
      }
      if (!out_->Write(text, &reason)) return CannotWrite(in, reason);
    }
    const uint64_t local = b - in.firstBlock;
    progress_.Update(done_ + std::min(in.count, (local + 1) * in.framesPerBlock));
    if (ok && local + 1 < in.blocks) return true;
    // The input's last block, or the one where it ends early.
    std::string error;
    if (!ok && !ShortFile(in, in.endedAt.load(), &error)) return Failed(in, error);
    if (!opened_ && !Open(in, &reason)) return CannotWrite(in, reason);
    if (!out_->Commit(&reason)) return CannotWrite(in, reason);
    Finish(in);
    return true;
  }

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
// read through the file's fault, or one before the first; a file that ends
// early ends the walk there, *ended the frame (counted from in.first) that
// could not be read, else count.
template <typename Each>
bool ForEachFrame(const Input& in, SoundFile& file, uint64_t count, RowsView* view, Each each, uint64_t* ended,
                  std::string* error) {
  const Options& o = in.o;
  const FrameShape shape{o.n, in.fa, o.window};
  std::vector<int16_t> pcm(o.n);
  std::vector<float> re(kMaxFrame), im(kMaxFrame);
  *ended = count;
  const uint64_t from = view != nullptr ? view->Before(in.first) : in.first;
  for (uint64_t f = from; f < in.first + count; ++f) {
    if (!file.Read(f * in.hop, o.n, o.channel - 1, pcm.data())) {
      if (!file.failure().empty()) {
        *error = "cannot read " + Quoted(o.file) + ": " + file.failure();
        return false;
      }
      if (f < in.first) {
        *error = "frame " + std::to_string(f) + " of " + Quoted(o.file) + " cannot be read";
        return false;
      }
      *ended = f - in.first;  // the frames before it are there, unless it is the first
      return true;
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
  uint64_t seen = 0, ended = 0;
  const bool ok = ForEachFrame(
      in, file, in.count, view.on() && !view.peakHold() ? &view : nullptr,
      [&](uint64_t, const float* m, float peak) {
        ++seen;
        if (o.peakHold) {
          hold.Add(shape, m, peak);
          for (uint32_t k = 0; k < bins; ++k) lines[k] = BinLevel(m[k], peak);
        } else {
          std::copy(m, m + bins, lines.begin());
        }
      },
      &ended, &error);
  if (!ok) return Fail(error);
  if (ended < in.count && !ShortFile(in, in.first + ended, &error)) return Fail(error);
  if (seen == 0) return Fail("no frame of " + Quoted(o.file) + " could be read");
  if (o.peakHold) {
    RelativeTo(lines.data(), bins, hold.largest(), lines.data());
    RelativeTo(hold.held(), bins, hold.largest(), trace.data());
  }

  WinInitializeOffscreen();
  PlotInput input = PlotInputFor(static_cast<int16_t>(o.width), static_cast<int16_t>(o.height), o.n, in.fa,
                                 o.log ? 1 : 0, o.frequency);
  input.magnitudes = lines.data();
  if (o.peakHold) input.trace = trace.data();
  const HWND window = DrawPlotOffscreen(input);
  if (window == NULLHANDLE) return Fail("cannot make a picture of " + std::to_string(o.width) + "x" +
                                        std::to_string(o.height) + " pixels");
  std::string reason;
  const bool saved = WinSaveWindowImage(window, target.c_str(), &reason) != FALSE;
  WinDestroyMemoryWindow(window);
  if (!saved) return Fail("cannot write " + Quoted(target) + ": " + reason);
  return 0;
}

// What the drawing and the encoding need besides the picture: a few
// threads' stacks and buffers, the encoder's rows.
constexpr size_t kDrawingRoom = 64u << 20;

// The largest picture of the shape of width x height whose memory can be
// had now (the picture with its axes, and its cells), as "WxH".
std::string LargestPicture(uint32_t width, uint32_t height) {
  double fits = 0, fails = 1;  // of the size asked for
  for (int k = 0; k < 24; ++k) {
    const double scale = (fits + fails) / 2;
    const size_t pixels = static_cast<size_t>(width * scale) * static_cast<size_t>(height * scale);
    // With room besides for the threads and the encoder.
    const std::unique_ptr<uint32_t[]> p(new (std::nothrow) uint32_t[2 * pixels + kDrawingRoom / 4]);
    (p != nullptr ? fits : fails) = scale;
  }
  return std::to_string(static_cast<uint32_t>(width * fits)) + "x" +
         std::to_string(static_cast<uint32_t>(height * fits));
}

// The spectrogram window's picture of the frames, on one absolute dBFS scale
// between the range's top and floor, with its axes and colour bar; the cells
// fill what the axes leave of the size. The cells are drawn in bands of
// columns straight into one picture: each thread takes the next band (some
// 64 frames) and draws its columns (SpectrogramColumns), so the memory is
// the picture's, whatever the number of threads. A file read in order is
// read by one thread; a thread or a handle that cannot be had leaves its
// bands to the others. A view (peak hold, average) takes the frames in
// order on one thread, each column drawn once its frames are in
// (SpectrogramSweep). A file that ends early is drawn anew with its whole
// frames, as a file of those frames alone would be.
int WriteSpectrogram(const Input& in, unsigned jobs, const std::string& target) {
  const Options& o = in.o;
  const SpectrogramLayout layout = LayoutSpectrogram(o.spectrogramWidth, o.spectrogramHeight);
  const uint32_t columns = static_cast<uint32_t>(layout.w);
  const uint32_t rows = static_cast<uint32_t>(layout.h);
  const uint32_t bins = o.n / 2;
  const DbRange range{o.rangeTop, o.rangeFloor};
  const size_t whole = static_cast<size_t>(o.spectrogramWidth) * static_cast<size_t>(o.spectrogramHeight);
  const size_t size = static_cast<size_t>(columns) * rows;
  // The picture with its axes first, then the cells' pixels.
  WinInitializeOffscreen();
  const HWND window = WinCreateMemoryWindow(o.spectrogramWidth, o.spectrogramHeight);
  std::unique_ptr<uint32_t[]> pixels(window != NULLHANDLE ? new (std::nothrow) uint32_t[size] : nullptr);
  if (pixels != nullptr) {
    // The room the drawing needs besides, or fewer threads take it.
    const std::unique_ptr<char[]> room(new (std::nothrow) char[kDrawingRoom]);
    if (room == nullptr) pixels.reset();
  }
  if (pixels == nullptr) {
    if (window != NULLHANDLE) WinDestroyMemoryWindow(window);
    return Fail("a spectrogram of " + std::to_string(o.spectrogramWidth) + "x" + std::to_string(o.spectrogramHeight) +
                " pixels needs " + std::to_string(((whole + size) * 4) >> 20) +
                " MiB, more memory than there is: the largest that fits now is " +
                LargestPicture(static_cast<uint32_t>(o.spectrogramWidth), static_cast<uint32_t>(o.spectrogramHeight)));
  }
  // Whatever way out, the window goes.
  struct WindowGoes {
    HWND window;
    ~WindowGoes() { WinDestroyMemoryWindow(window); }
  } const windowGoes{window};
  // The rows on the live spectrogram's frequency axis, bin 0 at the bottom.
  const FrequencyAxis axis(o.frequency, static_cast<int32_t>(rows), o.n, in.fa);
  const double reference = FullScaleReference(o.n, o.window, kFullScaleRecorded);
  const bool inOrderView = RowsView(o).on();
  uint64_t count = in.count;
  bool shortened = false;
  for (;;) {
    if (inOrderView) {
      // The frames in order through the view, on this thread.
      SoundFile file;
      std::string error;
      if (!file.Open(o.file, &error)) return Fail(error);
      uint64_t ended = count;
      try {
        RowsView view(o);
        SpectrogramSweep sweep(columns, count, axis, range, pixels.get(), columns);
        std::vector<float> values(kMaxBins);
        const bool ok = ForEachFrame(
            in, file, count, &view,
            [&](uint64_t j, const float* m, float top) {
              FullScaleValues(m, bins, top, reference, values.data());
              sweep.Add(j, values.data());
            },
            &ended, &error);
        if (!ok) return Fail(error);
        sweep.Finish();
      } catch (const std::bad_alloc&) {
        return Fail("cannot draw the spectrogram of " + Quoted(o.file) + ": out of memory");
      }
      if (ended == count) break;
      if (!ShortFile(in, in.first + ended, &error, false)) return Fail(error);
      count = ended;  // drawn again with the frames there are
      shortened = true;
      continue;
    }
    SpectrogramFrames frames{o.n, o.window, o.channel - 1, in.first, count, in.hop};
    frames.reference = reference;
    constexpr uint64_t kRun = 64;  // frames a band holds, about
    const uint64_t band = std::clamp<uint64_t>(kRun * columns / count, 1, columns);
    const uint64_t bands = (columns + band - 1) / band;
    std::atomic<uint64_t> next{0}, ended{UINT64_MAX};
    std::mutex lock;
    std::string failure;
    auto fail = [&](const std::string& why) {
      next.store(bands);  // the others stop too
      std::lock_guard<std::mutex> g(lock);
      if (failure.empty()) failure = why;
    };
    auto draw = [&](SoundFile& file) {
      try {
        SpectrogramColumns painter(frames, columns, axis, range);
        for (uint64_t b; (b = next.fetch_add(1)) < bands;) {
          uint64_t unread = 0;
          const uint32_t from = static_cast<uint32_t>(b * band);
          const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(columns, (b + 1) * band));
          if (painter.Draw(file, from, to, pixels.get(), &unread)) continue;
          if (!file.failure().empty()) {
            fail("cannot read " + Quoted(o.file) + ": " + file.failure());
          } else {
            uint64_t was = ended.load();
            while (unread < was && !ended.compare_exchange_weak(was, unread)) {
            }
            next.store(bands);
          }
          return;
        }
      } catch (const std::bad_alloc&) {
        fail("cannot draw the spectrogram of " + Quoted(o.file) + ": out of memory");
      }
    };
    {
      // A handle for each thread before it starts: where no more can be
      // had, fewer threads.
      const uint64_t want = in.random ? std::clamp<uint64_t>(bands, 1, jobs) : 1;
      std::vector<std::unique_ptr<SoundFile>> files;
      std::string error;
      while (files.size() < want) {
        auto file = std::make_unique<SoundFile>();
        if (!file->Open(o.file, &error)) break;
        files.push_back(std::move(file));
      }
      if (files.empty()) return Fail(error);
      std::vector<std::thread> threads;
      {
        const BlockEndingSignals blocked;
        for (size_t j = 1; j < files.size(); ++j) {
          std::thread t;
          if (!StartThread([&draw, &files, j] { draw(*files[j]); }, &t)) break;
          threads.push_back(std::move(t));
        }
      }
      draw(*files[0]);
      for (std::thread& t : threads) t.join();
    }
    if (!failure.empty()) return Fail(failure);
    const uint64_t unread = ended.load();
    if (unread == UINT64_MAX) break;
    std::string error;
    if (!ShortFile(in, in.first + unread, &error, false)) return Fail(error);
    count = unread;  // drawn again with the frames there are
    shortened = true;
  }
  std::string error;
  if (shortened) ShortFile(in, in.first + count, &error, true);
  // The cells into the picture, its axes and colour bar around them.
  const HPS hps = WinGetPS(window);
  GpiDrawPixels(hps, layout.x, layout.y, static_cast<LONG>(columns), static_cast<LONG>(rows), pixels.get(),
                static_cast<LONG>(columns));
  SpectrogramAxesScratch scratch;
  DrawSpectrogramAxes(hps, layout, axis, range, FileTimeLabels(layout, in.first, count, in.hop, in.fa), "", &scratch);
  WinReleasePS(hps);
  std::string reason;
  if (WinSaveWindowImage(window, target.c_str(), &reason) == FALSE)
    return Fail("cannot write " + Quoted(target) + ": " + reason);
  return 0;
}

// Handles the writer keeps to spare while workers are made: its output's
// temporary file, the directory's sync and the search for stale temporaries.
constexpr int kWriterHandles = 4;

// DIR/NAME<suffix> for an input: its name without the directory and without
// its last extension.
std::string OutputIn(const std::string& dir, const std::string& file, const char* suffix = ".csv") {
  const size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return dir + (dir.back() == '/' ? "" : "/") + name + suffix;
}

int RunChecked(const Options& options) {
  // Every input with its output.
  std::vector<std::unique_ptr<Input>> all;
  std::vector<Output> outputs;
  for (const std::string& file : options.files) {
    auto in = std::make_unique<Input>();
    in->o = options;
    in->o.file = file;
    in->memoryMessage = "cannot analyse " + Quoted(file) + ": out of memory";
    if (!options.outDir.empty()) {
      in->target = OutputIn(options.outDir, file);
      // Each of the files asked for (--write), so that the check meets
      // every one of them.
      if (options.writeCsv) outputs.push_back({in->target, "", file});
      if (options.writePng) {
        in->o.png = OutputIn(options.outDir, file, ".png");
        outputs.push_back({in->o.png, "", file});
      }
      if (options.writeSpectrogram) {
        in->o.spectrogram = OutputIn(options.outDir, file, ".spectrogram.png");
        outputs.push_back({in->o.spectrogram, "", file});
      }
    } else {
      in->target = options.csv.empty() && options.png.empty() && options.spectrogram.empty() ? "-" : options.csv;
      if (!in->target.empty()) outputs.push_back({in->target, options.csv.empty() ? "" : "--csv", file});
    }
    all.push_back(std::move(in));
  }
  if (!options.png.empty()) outputs.push_back({options.png, "--png", options.file});
  if (!options.spectrogram.empty()) outputs.push_back({options.spectrogram, "--spectrogram", options.file});
  // No output is an input of the run or another output, under any of their
  // names: otherwise nothing is written.
  if (const std::string clash = OutputClash(options.files, outputs); !clash.empty()) return Fail(clash);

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
    std::string openError;
    unsigned made = 0;  // workers made
    size_t firstRandom = 0;
    while (firstRandom < inputs.size() && !inputs[firstRandom]->random) ++firstRandom;
    const RingResult r = RunRing(
        plan,
        [&]() -> std::unique_ptr<RingWorker> {
          // The first worker reads the first file with the probe's handle;
          // each worker holds one handle, made here, and is made only while
          // the writer keeps a few to spare (its output, the directory's
          // sync): where handles are short, fewer workers.
          // (A file read in order shares one handle: it is never opened
          // again here, a pipe would lose its samples.)
          std::unique_ptr<SoundFile> own;
          size_t ownInput = 0;
          if (firstWorker && firstProbe != nullptr) own = std::move(firstProbe);
          firstWorker = false;
          if (own == nullptr && firstRandom < inputs.size()) {
            own = std::make_unique<SoundFile>();
            ownInput = firstRandom;
            if (!own->Open(inputs[firstRandom]->o.file, &openError)) return nullptr;
          }
          // The one worker there must be needs only the writer's least: its
          // temporary file and the directory's sync.
          const int spare = made == 0 ? 2 : kWriterHandles;
          if (!HandlesToSpare(own == nullptr ? spare + 1 : spare)) {
            if (openError.empty()) openError = "cannot read " + Quoted(inputs[0]->o.file) + ": Too many open files";
            return nullptr;
          }
          ++made;
          return std::make_unique<FrameWorker>(inputs, std::move(own), ownInput);
        },
        [&](uint64_t b, std::string& text, bool ok) { return writer.Take(b, text, ok); });
    failed += writer.failed();
    if (r.taken < blocks && writer.failed() == 0) {
      Say(openError.empty() ? "cannot read " + Quoted(inputs[0]->o.file) : openError);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 2;
}

}  // namespace

int Run(const Options& options) {
  // Short of memory anywhere outside the workers (which fail their input
  // alone): a message, and every temporary file gone with its writer.
  try {
    return RunChecked(options);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace analyse
