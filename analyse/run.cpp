// Reading the file, computing the frames on several threads, writing them in
// order, drawing the PNG.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "analyse/analyse.h"
#include "analyse/job_ring.h"
#include "analyse/sound_file.h"
#include "core/buffers.h"
#include "core/export.h"
#include "core/settings.h"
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

struct Job {
  const Options* o;
  uint32_t fa;
  uint64_t hop;
  uint64_t first;  // first frame
  uint64_t count;  // frames
  uint64_t framesPerBlock;
  uint64_t samples;  // per channel, as the header gives them
};

uint64_t Blocks(const Job& job) { return (job.count + job.framesPerBlock - 1) / job.framesPerBlock; }

// A file read in order by every worker in turn: block b's samples are read
// once block b-1's are, each worker then computes its block alone.
struct InOrder {
  std::unique_ptr<SoundFile> file;
  std::mutex lock;
  std::condition_variable turnCv;
  uint64_t turn = 0;
};

// Computes the frames of blocks into text: each worker reads with a file of
// its own (a file read by seeks) or takes its turn at the shared one.
class FrameWorker : public RingWorker {
 public:
  // ended: the first frame that any worker could not read, UINT64_MAX while
  // none; it is where the file ends, whichever worker comes to it first.
  FrameWorker(const Job& job, const SpectrumRows& rows, std::unique_ptr<SoundFile> own, InOrder* shared,
              std::atomic<uint64_t>* ended)
      : job_(job), rows_(rows), own_(std::move(own)), shared_(shared), ended_(ended), re_(job.o->n), im_(job.o->n) {}

  bool Compute(uint64_t b, std::string* text) override {
    const Options& o = *job_.o;
    const uint64_t from = job_.first + b * job_.framesPerBlock;
    const uint64_t to = std::min(job_.first + job_.count, from + job_.framesPerBlock);
    pcm_.resize(static_cast<size_t>(to - from) * o.n);
    uint64_t got = from;
    if (own_ != nullptr) {
      got = ReadFrames(*own_, from, to);
    } else {
      std::unique_lock<std::mutex> g(shared_->lock);
      shared_->turnCv.wait(g, [&] { return shared_->turn == b; });
      got = ReadFrames(*shared_->file, from, to);
      ++shared_->turn;
      shared_->turnCv.notify_all();
    }
    std::string lead;
    for (uint64_t f = from; f < got; ++f) {
      AnalyseSamples(pcm_.data() + static_cast<size_t>(f - from) * o.n, o.n, o.window, re_.data(), im_.data());
      lead = std::to_string(f);
      lead += ',';
      rows_.Append(*text, re_.data(), lead);
    }
    if (got == to) return true;
    uint64_t was = ended_->load();
    while (got < was && !ended_->compare_exchange_weak(was, got)) {
    }
    return false;
  }

 private:
  // Reads frames from .. to-1 into pcm_; the first frame not read.
  uint64_t ReadFrames(SoundFile& file, uint64_t from, uint64_t to) {
    const Options& o = *job_.o;
    for (uint64_t f = from; f < to; ++f)
      if (!file.Read(f * job_.hop, o.n, o.channel - 1, pcm_.data() + static_cast<size_t>(f - from) * o.n)) return f;
    return to;
  }

  const Job& job_;
  const SpectrumRows& rows_;
  std::unique_ptr<SoundFile> own_;
  InOrder* shared_;
  std::vector<int16_t> pcm_;
  std::atomic<uint64_t>* ended_;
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
// `ended` are there.
int ShortFile(const Job& job, uint64_t ended) {
  const Options& o = *job.o;
  const std::string claim = "'" + o.file + "' ends before the " + std::to_string(job.samples) +
                            " samples its header gives, within frame " + std::to_string(ended);
  if (ended == job.first) return Fail(claim + ": frame " + std::to_string(ended) + " cannot be read");
  std::fprintf(stderr, "speko-analyse: %s; frames %llu to %llu are analysed\n", claim.c_str(),
               static_cast<unsigned long long>(job.first), static_cast<unsigned long long>(ended - 1));
  return 0;
}

int WriteCsv(const Job& job, unsigned jobs, std::unique_ptr<SoundFile> probe) {
  const Options& o = *job.o;
  const std::string target = o.csv.empty() ? "-" : o.csv;
  AtomicFile out;
  std::string reason;
  if (!out.Open(target, &reason)) return Fail("cannot write '" + target + "': " + reason);
  // Written with the first frame: a file of which not one frame can be read
  // leaves nothing on standard output.
  std::string header = SpectraHeader(o.n, job.fa, o.window, Source(o), job.hop);
  Progress progress(job.count, !o.quiet);
  const SpectrumRows rows(o.n, job.fa);

  InOrder inOrder;
  const bool random = probe->RandomAccess();
  if (!random) inOrder.file = std::move(probe);
  std::atomic<uint64_t> endedAt{UINT64_MAX};
  auto makeWorker = [&]() -> std::unique_ptr<RingWorker> {
    std::unique_ptr<SoundFile> own;
    if (random) {
      own = std::move(probe);  // the first worker reads with the probe
      std::string error;
      if (own == nullptr && !(own = std::make_unique<SoundFile>())->Open(o.file, &error)) return nullptr;
    }
    return std::make_unique<FrameWorker>(job, rows, std::move(own), random ? nullptr : &inOrder, &endedAt);
  };

  // Workers run at most `ring` blocks ahead of the writer, which bounds the
  // memory to some 64 MB of text; a ring that long keeps the other workers
  // busy while one of them is held up (a machine with more threads than
  // free cores).
  const uint64_t blockBytes = job.framesPerBlock * (o.n / 2) * 50;
  RingPlan plan;
  plan.blocks = Blocks(job);
  plan.jobs = jobs;
  plan.ring = std::max<uint64_t>(static_cast<uint64_t>(jobs) * 4, (64u << 20) / blockBytes);
  bool ended = false, failedWrite = false;
  uint64_t done = 0;
  const RingResult r = RunRing(plan, makeWorker, [&](uint64_t b, std::string& text, bool ok) {
    if (!text.empty() && !header.empty()) {
      if (!out.Write(header, &reason)) {
        failedWrite = true;
        return false;
      }
      header.clear();
    }
    if (!out.Write(text, &reason)) {
      failedWrite = true;
      return false;
    }
    ended = !ok;
    done = std::min(job.count, (b + 1) * job.framesPerBlock);
    progress.Update(done);
    return ok;
  });
  if (failedWrite) return Fail("cannot write '" + target + "': " + reason);
  if (r.taken == 0 && plan.blocks > 0) return Fail("cannot read '" + o.file + "'");
  if (ended)
    if (int rc = ShortFile(job, endedAt.load()); rc != 0) return rc;
  if (!out.Commit(&reason)) return Fail("cannot write '" + target + "': " + reason);
  return 0;
}

// The window's drawing for the frame: background, axes, spectrum, on an
// off-screen window of the client's size.
int WritePng(const Job& job, SoundFile& file) {
  const Options& o = *job.o;
  std::vector<int16_t> pcm(o.n);
  std::vector<float> re(kMaxFrame), im(kMaxFrame);
  if (!file.Read(job.first * job.hop, o.n, o.channel - 1, pcm.data())) return ShortFile(job, job.first);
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

}  // namespace

int Run(const Options& o) {
  auto probe = std::make_unique<SoundFile>();
  std::string error;
  if (!probe->Open(o.file, &error)) return Fail(error);
  // Never written over: the input, under any of its names.
  const std::string csv = o.csv.empty() && o.png.empty() ? "-" : o.csv;
  for (const std::string& target : {csv, o.png}) {
    if (!target.empty() && SameFile(target, o.file))
      return Fail((target == "-" ? std::string("standard output") : "'" + target + "'") + " is the input file '" +
                  o.file + "': it is not written over");
  }
  const SF_INFO info = probe->info();
  if (o.channel > static_cast<uint32_t>(info.channels))
    return Fail("'" + o.file + "' has " + std::to_string(info.channels) + " channel(s), not " +
                std::to_string(o.channel));
  if (info.samplerate <= 0) return Fail("'" + o.file + "' has no sample rate");
  uint64_t samples;
  if (probe->LengthKnown()) {
    samples = static_cast<uint64_t>(info.frames);
  } else {
    // No length in the header: the file is read once to find it.
    samples = probe->CountSamples();
    probe = std::make_unique<SoundFile>();
    if (!probe->Open(o.file, &error)) return Fail(error);
  }
  const std::string shortfall = probe->HeaderShortfall();
  if (!shortfall.empty())
    std::fprintf(stderr, "speko-analyse: '%s' is shorter than its header says (%s): the %llu samples in it are analysed\n",
                 o.file.c_str(), shortfall.c_str(), static_cast<unsigned long long>(samples));
  Job job{};
  job.o = &o;
  job.fa = static_cast<uint32_t>(info.samplerate);
  job.hop = o.hop != 0 ? o.hop : o.n;
  job.samples = samples;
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
  const unsigned jobs = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());

  if (!o.png.empty()) {
    if (int rc = WritePng(job, *probe); rc != 0) return rc;
    if (o.csv.empty()) return 0;
    probe = std::make_unique<SoundFile>();
    if (!probe->Open(o.file, &error)) return Fail(error);
  }
  return WriteCsv(job, jobs, std::move(probe));
}

}  // namespace analyse
