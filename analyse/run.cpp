// Reading the file, computing the frames on several threads, writing them in
// order, drawing the PNG.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "analyse/analyse.h"
#include "core/buffers.h"
#include "core/export.h"
#include "core/settings.h"
#include "core/spectrogram.h"
#include "core/views.h"
#include "display/offscreen_plot.h"
#include "platform/file.h"
#include "platform/win.h"
#include "platform/winuser.h"

namespace analyse {
namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "speko-analyse: %s\n", message.c_str());
  return 2;
}

// One open file per thread: libsndfile's handles are not shared.
class SoundFile {
 public:
  ~SoundFile() {
    if (file_ != nullptr) sf_close(file_);
  }
  bool Open(const std::string& path, std::string* error) {
    info_ = SF_INFO{};
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) {
      *error = "cannot read '" + path + "': " + sf_strerror(nullptr);
      return false;
    }
    // libsndfile hands floating-point samples to a 16-bit reader unscaled;
    // they are converted here instead (FromFloat).
    const int sub = info_.format & SF_FORMAT_SUBMASK;
    float_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    return true;
  }
  const SF_INFO& info() const { return info_; }

  // Samples start .. start+n-1 of channel c (from 0) into out; false when the
  // file ends or fails before.
  bool Read(uint64_t start, uint32_t n, uint32_t c, int16_t* out) {
    const int channels = info_.channels;
    if (position_ != start) {
      if (sf_seek(file_, static_cast<sf_count_t>(start), SEEK_SET) < 0) return false;
      position_ = start;
    }
    if (float_) {
      wide_.resize(static_cast<size_t>(n) * static_cast<size_t>(channels));
      const sf_count_t got = sf_readf_double(file_, wide_.data(), n);
      position_ += static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
      if (got != static_cast<sf_count_t>(n)) return false;
      for (uint32_t k = 0; k < n; ++k) out[k] = FromFloat(wide_[static_cast<size_t>(k) * channels + c]);
      return true;
    }
    if (channels == 1) {
      const sf_count_t got = sf_readf_short(file_, out, n);
      position_ += static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
      return got == static_cast<sf_count_t>(n);
    }
    interleaved_.resize(static_cast<size_t>(n) * static_cast<size_t>(channels));
    const sf_count_t got = sf_readf_short(file_, interleaved_.data(), n);
    position_ += static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
    if (got != static_cast<sf_count_t>(n)) return false;
    for (uint32_t k = 0; k < n; ++k) out[k] = interleaved_[static_cast<size_t>(k) * channels + c];
    return true;
  }

 private:
  // A floating-point sample (full scale +-1) as a 16-bit one: times 32767,
  // rounded to nearest (ties to even), clipped to -32768 .. 32767.
  static int16_t FromFloat(double v) {
    double s = std::nearbyint(v * 32767.0);
    if (!(s >= -32768.0)) s = -32768.0;  // also a NaN
    if (s > 32767.0) s = 32767.0;
    return static_cast<int16_t>(s);
  }

  SNDFILE* file_ = nullptr;
  bool float_ = false;
  std::vector<double> wide_;
  SF_INFO info_{};
  uint64_t position_ = 0;
  std::vector<int16_t> interleaved_;
};

struct Job {
  const Options* o;
  uint32_t fa;
  uint64_t hop;
  uint64_t first;  // first frame
  uint64_t count;  // frames
  uint64_t framesPerBlock;
};

std::string SourceOf(const Options& o, uint64_t frame, uint64_t hop) {
  const uint64_t start = frame * hop;
  return o.file + " channel " + std::to_string(o.channel) + " frame " + std::to_string(frame) + " samples " +
         std::to_string(start) + ".." + std::to_string(start + o.n - 1);
}

// Seconds from the file's start with a '.', whatever the C locale (the
// window system, started for PNG output, takes it from the environment).
std::string TimeOf(uint64_t start, uint32_t fa) {
  char t[64];
  const auto r = std::to_chars(t, t + sizeof t - 2, static_cast<double>(start) / static_cast<double>(fa),
                               std::chars_format::fixed, 6);
  return std::string(t, r.ec == std::errc() ? r.ptr : t) + " s";
}

// One thread's frames: its file, its samples and its frame buffers.
struct FrameReader {
  explicit FrameReader(const Options& o) : pcm(o.n), re(o.n), im(o.n) {}
  SoundFile file;
  std::vector<int16_t> pcm;
  std::vector<float> re, im;  // re[0 .. N/2-1]: the frame's normalised magnitudes
  float peak = 0.0f;          // its largest magnitude before normalisation

  // Reads and analyses frame f; false with *error when the file cannot be read.
  bool Analyse(const Job& job, uint64_t f, std::string* error) {
    const Options& o = *job.o;
    if (!file.Read(f * job.hop, o.n, o.channel - 1, pcm.data())) {
      *error = "cannot read frame " + std::to_string(f) + " of '" + o.file + "'";
      return false;
    }
    peak = AnalyseSamples(pcm.data(), o.n, o.window, re.data(), im.data());
    return true;
  }
};

// What a CSV block's rows show: the frame itself, or the peak hold or the
// power average over the frames up to it, as the live views compute them.
// The hold begins with the first frame asked for; the average of a frame
// takes the frames before it, the file's earlier frames too, so each is the
// average of the last K frames from the file's frame 0 on. A view sees every
// frame in order, so its blocks are computed on one thread.
class RowsView {
 public:
  explicit RowsView(const Options& o) : average_(o.average != 0 ? o.average : 8), out_(kMaxBins) {
    if (o.peakHold) name_ = "peak hold";
    if (o.average != 0) name_ = "average of " + std::to_string(o.average) + " frames";
    peakHold_ = o.peakHold;
  }
  bool on() const { return !name_.empty(); }
  // Takes the frames of the file before the first one asked for that an
  // average of it holds; false with *error when they cannot be read.
  bool Begin(const Job& job, FrameReader& reader, std::string* error) {
    if (!on() || peakHold_) return true;
    const uint64_t depth = average_.depth();
    const FrameShape shape{job.o->n, job.fa, job.o->window};
    for (uint64_t f = job.first > depth - 1 ? job.first - (depth - 1) : 0; f < job.first; ++f) {
      if (!reader.Analyse(job, f, error)) return false;
      Take(shape, reader.re.data(), reader.peak);
    }
    return true;
  }
  const std::string& name() const { return name_; }
  // The rows of the frame just analysed.
  const float* Take(const FrameShape& shape, const float* normalised, float peak) {
    if (peakHold_) {
      hold_.Add(shape, normalised, peak);
      RelativeTo(hold_.held(), hold_.bins(), hold_.largest(), out_.data());
    } else {
      average_.Add(shape, normalised, peak, out_.data());
    }
    return out_.data();
  }

 private:
  std::string name_;
  bool peakHold_ = false;
  PeakHold hold_;
  PowerAverage average_;
  std::vector<float> out_;
};

// Computes the frames of block b into text; false with *error when the file
// cannot be read. view, when on, takes the frames in order.
bool ComputeBlock(const Job& job, const SpectrumRows& rows, FrameReader& reader, uint64_t b, RowsView* view,
                  std::string* text, std::string* error) {
  const Options& o = *job.o;
  const uint64_t from = job.first + b * job.framesPerBlock;
  const uint64_t to = std::min(job.first + job.count, from + job.framesPerBlock);
  const FrameShape shape{o.n, job.fa, o.window};
  text->clear();
  for (uint64_t f = from; f < to; ++f) {
    if (!reader.Analyse(job, f, error)) return false;
    const uint64_t start = f * job.hop;
    const double dbfs = LevelDbfs(reader.peak, o.n, o.window, kFullScaleRecorded);
    const bool viewed = view != nullptr && view->on();
    *text += SpectrumHeader(o.n, job.fa, o.window, SourceOf(o, f, job.hop), TimeOf(start, job.fa), dbfs,
                            viewed ? view->name() : std::string());
    rows.Append(*text, viewed ? view->Take(shape, reader.re.data(), reader.peak) : reader.re.data());
  }
  return true;
}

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

int WriteCsv(const Job& job, unsigned jobs) {
  const Options& o = *job.o;
  const std::string target = o.csv.empty() ? "-" : o.csv;
  AtomicFile out;
  std::string reason;
  if (!out.Open(target, &reason)) return Fail("cannot write '" + target + "': " + reason);
  const uint64_t blocks = (job.count + job.framesPerBlock - 1) / job.framesPerBlock;
  Progress progress(job.count, !o.quiet);
  const SpectrumRows rows(o.n, job.fa);

  RowsView view(o);
  if (jobs <= 1 || blocks <= 1 || view.on()) {
    FrameReader reader(o);
    std::string error;
    if (!reader.file.Open(o.file, &error) || !view.Begin(job, reader, &error)) return Fail(error);
    std::string text;
    for (uint64_t b = 0; b < blocks; ++b) {
      if (!ComputeBlock(job, rows, reader, b, &view, &text, &error)) return Fail(error);
      if (!out.Write(text, &reason)) return Fail("cannot write '" + target + "': " + reason);
      progress.Update(std::min(job.count, (b + 1) * job.framesPerBlock));
    }
  } else {
    // Workers take blocks in order and leave their text in a ring of slots;
    // this thread writes the slots in order. A worker runs at most `ring`
    // blocks ahead of the writer, which bounds the memory to some 64 MB of
    // text; a ring that long keeps the other workers busy while one of them
    // is held up (a machine with more threads than free cores).
    const uint64_t blockBytes = job.framesPerBlock * (o.n / 2) * 50;
    const uint64_t ring = std::max<uint64_t>(static_cast<uint64_t>(jobs) * 4, (64u << 20) / blockBytes);
    struct Slot {
      bool ready = false;
      std::string text;
    };
    std::vector<Slot> slots(ring);
    std::mutex lock;
    std::condition_variable workerCv, writerCv;
    uint64_t next = 0, written = 0;
    bool stop = false;
    std::string failure;

    auto worker = [&] {
      FrameReader reader(o);
      std::string error;
      if (!reader.file.Open(o.file, &error)) {
        std::lock_guard<std::mutex> g(lock);
        if (failure.empty()) failure = error;
        stop = true;
        writerCv.notify_all();
        workerCv.notify_all();
        return;
      }
      std::string text;
      for (;;) {
        uint64_t b;
        {
          std::unique_lock<std::mutex> g(lock);
          workerCv.wait(g, [&] { return stop || next >= blocks || next < written + ring; });
          if (stop || next >= blocks) return;
          b = next++;
        }
        const bool ok = ComputeBlock(job, rows, reader, b, nullptr, &text, &error);
        std::lock_guard<std::mutex> g(lock);
        if (!ok) {
          if (failure.empty()) failure = error;
          stop = true;
          workerCv.notify_all();
          writerCv.notify_one();
        } else {
          Slot& s = slots[b % ring];
          s.text.swap(text);
          s.ready = true;
          if (b == written) writerCv.notify_one();  // the block the writer waits for
        }
      }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
    std::string text;
    while (written < blocks) {
      {
        std::unique_lock<std::mutex> g(lock);
        writerCv.wait(g, [&] { return stop || slots[written % ring].ready; });
        if (stop) break;
        Slot& s = slots[written % ring];
        text.swap(s.text);
        s.ready = false;
      }
      if (!out.Write(text, &reason)) {
        std::lock_guard<std::mutex> g(lock);
        failure = "cannot write '" + target + "': " + reason;
        stop = true;
        workerCv.notify_all();
        break;
      }
      {
        std::lock_guard<std::mutex> g(lock);
        ++written;
      }
      workerCv.notify_one();  // one more block may be begun
      progress.Update(std::min(job.count, written * job.framesPerBlock));
    }
    {
      // Every worker that still waits for room ends now.
      std::lock_guard<std::mutex> g(lock);
      stop = true;
    }
    workerCv.notify_all();
    for (std::thread& t : threads) t.join();
    if (!failure.empty()) return Fail(failure);
  }
  if (!out.Commit(&reason)) return Fail("cannot write '" + target + "': " + reason);
  return 0;
}

// The window's drawing for the frame: background, axes, spectrum, on an
// off-screen window of the client's size.
int WritePng(const Job& job) {
  const Options& o = *job.o;
  SoundFile file;
  std::string error;
  if (!file.Open(o.file, &error)) return Fail(error);
  std::vector<int16_t> pcm(o.n);
  std::vector<float> re(kMaxFrame), im(kMaxFrame);
  if (!file.Read(job.first * job.hop, o.n, o.channel - 1, pcm.data()))
    return Fail("cannot read frame " + std::to_string(job.first) + " of '" + o.file + "'");
  AnalyseSamples(pcm.data(), o.n, o.window, re.data(), im.data());

  WinInitializeOffscreen();
  Settings.N = o.n;
  Settings.Fa = job.fa;
  Settings.Log = o.log ? 1 : 0;
  Settings.Fenster_Funktion = o.window;
  const HWND window =
      DrawPlotOffscreen(static_cast<int16_t>(o.width), static_cast<int16_t>(o.height), re.data());
  if (window == NULLHANDLE) return Fail("cannot make a picture of " + std::to_string(o.width) + "x" +
                                        std::to_string(o.height) + " pixels");
  std::string reason;
  const bool ok = WinSaveWindowImage(window, o.png.c_str(), &reason) != FALSE;
  WinDestroyMemoryWindow(window);
  if (!ok) return Fail("cannot write '" + o.png + "': " + reason);
  return 0;
}

// The spectrogram window's cells for the frames: each thread gathers the
// frames of the runs it takes into cells of its own, which are merged at the
// end (a cell is the largest value its frames and bins give, whichever
// thread saw them).
int WriteSpectrogram(const Job& job, unsigned jobs) {
  const Options& o = *job.o;
  const uint32_t columns = static_cast<uint32_t>(o.spectrogramWidth);
  const uint32_t rows = static_cast<uint32_t>(o.spectrogramHeight);
  constexpr uint64_t kRun = 64;  // frames a thread takes at a time, read one after another
  const uint64_t runs = (job.count + kRun - 1) / kRun;
  jobs = static_cast<unsigned>(std::clamp<uint64_t>(runs, 1, jobs));
  std::vector<SpectrogramCells> cells;
  for (unsigned j = 0; j < jobs; ++j) cells.emplace_back(columns, rows, job.count, o.n / 2);
  std::atomic<uint64_t> next{0};
  std::mutex lock;
  std::string failure;
  auto gather = [&](SpectrogramCells& mine) {
    FrameReader reader(o);
    std::string error;
    bool ok = reader.file.Open(o.file, &error);
    for (uint64_t r; ok && (r = next.fetch_add(1)) < runs;) {
      for (uint64_t j = r * kRun; ok && j < std::min(job.count, (r + 1) * kRun); ++j) {
        ok = reader.Analyse(job, job.first + j, &error);
        if (ok) mine.Add(j, reader.re.data());
      }
    }
    if (!ok) {
      next.store(runs);  // the others stop too
      std::lock_guard<std::mutex> g(lock);
      if (failure.empty()) failure = error;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(gather, std::ref(cells[j]));
  gather(cells[0]);
  for (std::thread& t : threads) t.join();
  if (!failure.empty()) return Fail(failure);
  for (unsigned j = 1; j < jobs; ++j) cells[0].Merge(cells[j]);
  std::vector<uint32_t> pixels(static_cast<size_t>(columns) * rows);
  cells[0].Render(pixels.data());
  std::string reason;
  if (WinSavePixelsImage(pixels.data(), static_cast<LONG>(columns), static_cast<LONG>(rows), o.spectrogram.c_str(),
                         &reason) == FALSE)
    return Fail("cannot write '" + o.spectrogram + "': " + reason);
  return 0;
}

}  // namespace

int Run(const Options& o) {
  SoundFile probe;
  std::string error;
  if (!probe.Open(o.file, &error)) return Fail(error);
  const SF_INFO& info = probe.info();
  if (o.channel > static_cast<uint32_t>(info.channels))
    return Fail("'" + o.file + "' has " + std::to_string(info.channels) + " channel(s), not " +
                std::to_string(o.channel));
  if (info.samplerate <= 0) return Fail("'" + o.file + "' has no sample rate");
  const uint64_t samples = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  Job job{};
  job.o = &o;
  job.fa = static_cast<uint32_t>(info.samplerate);
  job.hop = o.hop != 0 ? o.hop : o.n;
  const uint64_t whole = samples >= o.n ? (samples - o.n) / job.hop + 1 : 0;
  if (whole == 0)
    return Fail("'" + o.file + "' holds " + std::to_string(samples) + " samples, fewer than one frame of " +
                std::to_string(o.n));
  if (o.all) {
    job.first = 0;
    job.count = whole;
  } else {
    if (o.last >= whole)
      return Fail("frame " + std::to_string(o.last) + " is past the end of '" + o.file + "', which holds frames 0 to " +
                  std::to_string(whole - 1));
    job.first = o.first;
    job.count = o.last - o.first + 1;
  }
  // At least 1024 rows (some 40 kB of text) per block: enough work for one
  // hand-over, little memory in the ring.
  job.framesPerBlock = std::max<uint64_t>(1, 1024 / (o.n / 2));
  unsigned jobs = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());

  if (!o.png.empty()) {
    if (int rc = WritePng(job); rc != 0) return rc;
  }
  if (!o.spectrogram.empty()) {
    if (int rc = WriteSpectrogram(job, jobs); rc != 0) return rc;
  }
  if (o.csv.empty() && !(o.png.empty() && o.spectrogram.empty())) return 0;
  return WriteCsv(job, jobs);
}

}  // namespace analyse
