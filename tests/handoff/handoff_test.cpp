// The frame hand-off with the real worker threads, semaphores and window
// system (offscreen): frames drawn in order and completely, the hold-off,
// bursts of paint requests, start-up and shutdown, and the pixels of a
// drawing in the client's backing image.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <QByteArray>
#include <QtGlobal>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/handoff.h"
#include "core/buffers.h"
#include "core/core.h"
#include "core/settings.h"
#include "core/texts.h"
#include "display/paint.h"
#include "platform/dos.h"
#include "platform/win.h"
#include "platform/win_testing.h"
#include "shell/workers.h"

#if defined(__SANITIZE_THREAD__)
// The window system hands work to the user-interface thread through Qt's
// event queue, whose locks the installed (uninstrumented) Qt libraries do not
// show to ThreadSanitizer; what crosses that queue is reported as racing.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QMetaObject::invokeMethodImpl\n"
         "race:QMetaCallEvent::~QMetaCallEvent\n"
         "race:QObject::event\n"
         "race:QCoreApplicationPrivate::sendPostedEvents\n"
         "race:QCoreApplication::postEvent\n"
         "race:plat::RunOnUiThread\n";
}
#endif

namespace {

// The view the workers draw for, attached to the test's client window.
FrameView g_view;
PaintTargets g_targets{&g_view, nullptr};

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the workers report through their observers. Every field is guarded by
// `m`; the gates let a test hold a worker at a known point.
struct Observed {
  std::mutex m;
  std::condition_variable cv;

  uint64_t computed = 0;             // frames computed so far
  std::vector<uint64_t> drawn;       // per drawing: the frame whose lines it drew (0: none yet)
  uint64_t drawingsStarted = 0;
  uint64_t drawingsFinished = 0;
  uint64_t holdOffs = 0;
  int orderViolations = 0;           // a computation began before the last frame's lines were drawn
  bool inHoldOff = false;
  Clock::time_point holdOffStart{};
  Clock::duration shortestHoldOff = Clock::duration::max();

  bool holdAnalysis = false;         // block at the start of a frame (FFTDATA held)
  bool analysisAtGate = false;
  bool holdPaint = false;            // block after the lines are drawn (FFTDATA held)
  bool paintAtGate = false;
  Clock::duration slowDrawing{0};    // extra time spent on the lines
  bool paintPreempts = false;        // workers on one processor, the paint thread preempting (below)

  bool replayCheck = false;          // compare every pass with the core run on its input
  std::vector<float> inRe, inIm;
  int replayed = 0;
  int replayMismatches = 0;

  void Reset() {
    std::lock_guard<std::mutex> g(m);
    computed = 0;
    drawn.clear();
    drawingsStarted = drawingsFinished = holdOffs = 0;
    orderViolations = 0;
    inHoldOff = false;
    shortestHoldOff = Clock::duration::max();
    holdAnalysis = analysisAtGate = holdPaint = paintAtGate = false;
    slowDrawing = Clock::duration{0};
    paintPreempts = false;
    replayCheck = false;
    replayed = replayMismatches = 0;
  }
  void OpenGates() {
    std::lock_guard<std::mutex> g(m);
    holdAnalysis = holdPaint = false;
    cv.notify_all();
  }
};

Observed g_obs;

// Puts the calling worker on the first processor this process may use, so
// that the two workers take turns on one processor. With `idle` it also runs
// at the lowest priority, so that a worker it wakes runs at once, before it
// goes on with its next statement.
void ShareOneProcessor(bool idle) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    break;
  }
  sched_param param{};
  pthread_setschedparam(pthread_self(), idle ? SCHED_IDLE : SCHED_OTHER, &param);
}

void OnCycle(CycleStep step, void*) {
  Observed& o = g_obs;
  std::unique_lock<std::mutex> lk(o.m);
  const uint32_t n = Settings.N;
  switch (step) {
    case CycleStep::FrameStarted:
      o.analysisAtGate = true;
      o.cv.notify_all();
      o.cv.wait(lk, [&] { return !o.holdAnalysis; });
      o.analysisAtGate = false;
      if (o.computed > 0 && (o.drawn.empty() || o.drawn.back() != o.computed)) ++o.orderViolations;
      if (o.inHoldOff) {
        o.shortestHoldOff = std::min(o.shortestHoldOff, Clock::now() - o.holdOffStart);
        o.inHoldOff = false;
      }
      if (o.replayCheck) {
        o.inRe.assign(SignalRe, SignalRe + n);
        o.inIm.assign(SignalIm, SignalIm + n);
      }
      break;
    case CycleStep::FrameComputed:
      ++o.computed;
      if (o.paintPreempts) ShareOneProcessor(true);
      if (o.replayCheck) {
        ApplyWindow(Settings.Fenster_Funktion, o.inRe.data(), o.inIm.data(), n);
        Fft(o.inRe.data(), o.inIm.data(), n);
        ComputeMagnitudes(o.inRe.data(), o.inIm.data(), n);
        ++o.replayed;
        if (std::memcmp(o.inRe.data(), SignalRe, n * sizeof(float)) != 0 ||
            std::memcmp(o.inIm.data(), SignalIm, n * sizeof(float)) != 0) {
          ++o.replayMismatches;
        }
      }
      break;
    case CycleStep::HoldOffStarted:
      if (o.paintPreempts) ShareOneProcessor(false);
      ++o.holdOffs;
      o.inHoldOff = true;
      o.holdOffStart = Clock::now();
      break;
  }
  o.cv.notify_all();
}

void OnPaint(PaintStep step, void*) {
  Observed& o = g_obs;
  std::unique_lock<std::mutex> lk(o.m);
  switch (step) {
    case PaintStep::DrawingStarted:
      if (o.paintPreempts) ShareOneProcessor(false);
      ++o.drawingsStarted;
      break;
    case PaintStep::SpectrumDrawn:
      o.drawn.push_back(o.computed);
      o.paintAtGate = true;
      o.cv.notify_all();
      o.cv.wait(lk, [&] { return !o.holdPaint; });
      o.paintAtGate = false;
      if (o.slowDrawing.count() > 0) {
        const Clock::duration d = o.slowDrawing;
        lk.unlock();
        std::this_thread::sleep_for(d);
        lk.lock();
      }
      break;
    case PaintStep::DrawingFinished:
      ++o.drawingsFinished;
      break;
  }
  o.cv.notify_all();
}

HAB g_hab = 0;
HMQ g_hmq = 0;
HWND g_frame = 0;
int g_paintMessages = 0;  // user-interface thread only

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      g_view.Attach(hwnd);
      return 0;
    case WM_PAINT:
      ++g_paintMessages;
      return PaintHandler(hwnd, g_view);
    case WM_TIMER:
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Runs the message loop until pred (called with g_obs.m held) is true, or
// the time is up. A timer on the client keeps WinGetMsg returning.
template <typename Pred>
bool PumpUntil(Pred pred, Clock::duration timeout = 60s) {
  const Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_obs.m);
      if (pred()) return true;
    }
    if (Clock::now() > end) return false;
    QMSG q;
    if (!WinGetMsg(g_hab, &q, 0, 0, 0)) return false;
    WinDispatchMsg(g_hab, &q);
  }
}

// Pumps until the paint thread is idle and nothing has changed for a while.
bool PumpUntilQuiet() {
  const Clock::time_point end = Clock::now() + 60s;
  while (Clock::now() < end) {
    uint64_t started, finished, computed;
    int paints = g_paintMessages;
    {
      std::lock_guard<std::mutex> g(g_obs.m);
      started = g_obs.drawingsStarted;
      finished = g_obs.drawingsFinished;
      computed = g_obs.computed;
    }
    PumpUntil([] { return false; }, 300ms);
    std::lock_guard<std::mutex> g(g_obs.m);
    if (started == finished && started == g_obs.drawingsStarted && finished == g_obs.drawingsFinished &&
        computed == g_obs.computed && paints == g_paintMessages) {
      return true;
    }
  }
  return false;
}

// Invalidates the client and runs the loop until its paint message has been
// handled, so that UPDATEWIN has been posted.
void PaintRequest() {
  const int before = g_paintMessages;
  WinInvalidateRect(g_view.Client(), nullptr, TRUE);
  ASSERT_TRUE(PumpUntil([&] { return g_paintMessages > before; }));
}

// Frames drawn, without repeats and without the drawings before the first.
std::vector<uint64_t> DistinctFramesDrawn() {
  std::vector<uint64_t> frames;
  for (uint64_t f : g_obs.drawn)
    if (f > 0 && (frames.empty() || frames.back() != f)) frames.push_back(f);
  return frames;
}

// Guarantees that hold for every run: frames drawn in order, each one, and
// each completely before the next one was computed.
void ExpectEveryFrameDrawnInOrder() {
  std::lock_guard<std::mutex> g(g_obs.m);
  EXPECT_EQ(g_obs.orderViolations, 0);
  EXPECT_TRUE(std::is_sorted(g_obs.drawn.begin(), g_obs.drawn.end()));
  const std::vector<uint64_t> frames = DistinctFramesDrawn();
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], i + 1) << "frame skipped";
  // The last frame may have been computed just before the stop.
  EXPECT_GE(frames.size() + 1, g_obs.computed);
}

std::string g_setupError = "not set up";

std::string BringUp() {
  // Without a display the window system runs on the offscreen platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The hand-off objects' names: every test process of this binary claims
  // them in a network namespace of its own (tests/support/private_names.cpp).
  g_hab = WinInitialize(0);
  g_hmq = WinCreateMsgQueue(g_hab, 0);
  if (APIRET rc = CreateHandoffObjects()) return "CreateHandoffObjects: " + std::to_string(rc);
  if (APIRET rc = AllocateBuffers()) return "AllocateBuffers: " + std::to_string(rc);
  if (!WinRegisterClass(g_hab, "HandoffClient", ClientProc, CS_SIZEREDRAW, 0)) return "WinRegisterClass";
  ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
  HWND client = 0;
  g_frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "HandoffClient", "SPEKO", 0, 0, 1, &client);
  if (g_frame == 0 || client != g_view.Client()) return "WinCreateStdWindow";
  WinSetWindowPos(g_frame, 0, 50, 50, 520, 440, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  WinStartTimer(g_hab, g_view.Client(), 1, 10);
  SetCycleObserver(OnCycle, nullptr);
  SetPaintObserver(OnPaint, nullptr);
  return {};
}

class Handoff : public ::testing::Test {
 protected:
  // A failure here is reported by every test of the suite (SetUp), not
  // hidden as a skip.
  static void SetUpTestSuite() { g_setupError = BringUp(); }

  static void TearDownTestSuite() {
    SetCycleObserver(nullptr, nullptr);
    SetPaintObserver(nullptr, nullptr);
    if (g_frame != 0) {
      WinStopTimer(g_hab, g_view.Client(), 1);
      WinDestroyWindow(g_frame);
    }
    FreeSignalBuffers();
    FreePcmBuffer();
    CloseHandoffObjects();
    WinDestroyMsgQueue(g_hmq);
    WinTerminate(g_hab);
  }

  void SetUp() override {
    ASSERT_EQ(g_setupError, "");
    saved_ = {Settings.DisplayDelay, Settings.Fa, Settings.N, Settings.Fenster_Funktion, Settings.InputFn,
              Settings.Log};
    Settings.DisplayDelay = 100;
    Settings.Fa = 44100;
    Settings.N = 512;
    Settings.Fenster_Funktion = 1;
    Settings.InputFn = 1;
    Settings.Log = 0;
    ASSERT_TRUE(PumpUntilQuiet());
    ULONG posts = 0;
    DosResetEventSem(hevPaintStarted, &posts);
    DosResetEventSem(hevUpdateWin, &posts);
    g_obs.Reset();
  }

  void TearDown() override {
    g_obs.OpenGates();
    StopWorkers();
    Settings.DisplayDelay = saved_[0];
    Settings.Fa = saved_[1];
    Settings.N = saved_[2];
    Settings.Fenster_Funktion = saved_[3];
    Settings.InputFn = saved_[4];
    Settings.Log = saved_[5];
  }

 private:
  std::vector<uint32_t> saved_;
};

TEST_F(Handoff, EveryFrameIsDrawnInOrderAndHeldOffAtLeastDisplayDelay) {
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.computed >= 8; }));
  StopWorkers();
  ExpectEveryFrameDrawnInOrder();
  EXPECT_GE(g_obs.holdOffs, 7u);
  EXPECT_GE(g_obs.shortestHoldOff, 100ms);
}

TEST_F(Handoff, LinesCompleteBeforeTheNextFrameWhenDrawingOutlastsTheHoldOff) {
  g_obs.slowDrawing = 250ms;  // longer than the 100 ms hold-off
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.computed >= 5; }));
  StopWorkers();
  ExpectEveryFrameDrawnInOrder();
  EXPECT_GE(g_obs.shortestHoldOff, 100ms);
}

TEST_F(Handoff, AStormOfInvalidationsNeverStallsTheCycle) {
  std::atomic<bool> stop{false};
  const HWND client = g_view.Client();
  std::thread storm([&] {
    while (!stop.load()) {
      WinInvalidateRect(client, nullptr, TRUE);
      std::this_thread::sleep_for(1ms);
    }
  });
  StartWorkers(g_view);
  const bool grew = PumpUntil([] { return g_obs.computed >= 20; }, 120s);
  stop = true;
  storm.join();
  StopWorkers();
  ASSERT_TRUE(grew) << "frames computed: " << g_obs.computed;
  ExpectEveryFrameDrawnInOrder();
}

TEST_F(Handoff, BurstDuringTheHoldOffGivesOneMoreDrawing) {
  Settings.DisplayDelay = 600000;
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.holdOffs >= 1; }));
  ASSERT_TRUE(PumpUntilQuiet());
  uint64_t base;
  {
    std::lock_guard<std::mutex> g(g_obs.m);
    base = g_obs.drawingsFinished;
    g_obs.holdPaint = true;
  }
  PaintRequest();
  ASSERT_TRUE(PumpUntil([] { return g_obs.paintAtGate; }));
  // Paint requests while that drawing is under way: each one is handled and
  // posts UPDATEWIN, which the running drawing must not swallow.
  for (int i = 0; i < 20; ++i) PaintRequest();
  g_obs.OpenGates();
  ASSERT_TRUE(PumpUntil([&] { return g_obs.drawingsFinished >= base + 2; }));
  ASSERT_TRUE(PumpUntilQuiet());
  std::lock_guard<std::mutex> g(g_obs.m);
  EXPECT_EQ(g_obs.drawingsFinished, base + 2);
  EXPECT_EQ(g_obs.computed, 1u);
  // Every drawing shows the one frame there is.
  for (uint64_t f : g_obs.drawn) EXPECT_LE(f, 1u);
}

TEST_F(Handoff, BurstDuringAComputationNeverStallsTheCycle) {
  g_obs.holdAnalysis = true;  // the first frame stays in computation, FFTDATA held
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.analysisAtGate; }));
  for (int i = 0; i < 10; ++i) PaintRequest();
  // A drawing has begun: axes drawn, now waiting for FFTDATA.
  ASSERT_TRUE(PumpUntil([] { return g_obs.drawingsStarted >= 1; }));
  {
    std::lock_guard<std::mutex> g(g_obs.m);
    EXPECT_EQ(g_obs.drawingsFinished, 0u);
  }
  g_obs.OpenGates();
  ASSERT_TRUE(PumpUntil([] { return g_obs.computed >= 4; }));
  StopWorkers();
  ExpectEveryFrameDrawnInOrder();
}

// A drawing that waits for FFTDATA while a frame is computed takes it the
// moment the analysis thread lets go and posts PAINTSTARTED at once. The
// analysis thread must have reset PAINTSTARTED before that, while it still
// held FFTDATA: reset afterwards, it would undo that post and wait for a
// drawing that never comes, since no paint message is handled meanwhile.
// The paint thread is made to win that race: both workers share one
// processor and the analysis thread runs at idle priority from the end of
// its computation, so the paint thread preempts it as soon as it is woken.
TEST_F(Handoff, ADrawingWaitingForTheFrameReleasesTheHoldOffWithoutAnotherPaint) {
  g_obs.paintPreempts = true;
  g_obs.holdAnalysis = true;
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.analysisAtGate; }));
  PaintRequest();
  ASSERT_TRUE(PumpUntil([] { return g_obs.drawingsStarted >= 1; }));
  // Time for the drawing to draw its axes and come to wait for FFTDATA.
  PumpUntil([] { return false; }, 300ms);
  std::unique_lock<std::mutex> lk(g_obs.m);
  ASSERT_EQ(g_obs.drawingsFinished, 0u);
  ASSERT_EQ(g_obs.holdOffs, 0u);
  g_obs.holdAnalysis = false;
  g_obs.cv.notify_all();
  // No message is handled from here on: only that drawing's post can start
  // the hold-off.
  EXPECT_TRUE(g_obs.cv.wait_for(lk, 10s, [] { return g_obs.holdOffs >= 1; }))
      << "the analysis thread waits for PAINTSTARTED although the drawing posted it";
  EXPECT_EQ(g_obs.drawingsStarted, 1u);
  EXPECT_EQ(g_obs.computed, 1u);
}

// Starts the paint thread, lets it finish one drawing and stops it again.
bool DrawOnceOnThePaintThread() {
  const int tid = BeginThread(PaintThread, 4096, &g_targets);
  if (tid == -1) return false;
  const bool drawn = PumpUntil([] { return g_obs.drawingsFinished >= 1; });
  PlatformRequestStop();
  JoinThread(tid);
  PlatformResetStop();
  return drawn;
}

TEST_F(Handoff, PaintRequestBeforeThePaintThreadStartsIsNotLost) {
  PaintRequest();  // UPDATEWIN posted, no paint thread yet
  ASSERT_TRUE(DrawOnceOnThePaintThread());
  {
    std::lock_guard<std::mutex> g(g_obs.m);
    EXPECT_EQ(g_obs.drawingsFinished, 1u);
  }
  // The drawing took the request: UPDATEWIN is reset.
  EXPECT_EQ(DosWaitEventSem(hevUpdateWin, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
}

TEST_F(Handoff, StopDuringALongHoldOffReturnsPromptly) {
  Settings.DisplayDelay = 10100;
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.holdOffs >= 1; }));
  const Clock::time_point t0 = Clock::now();
  StopWorkers();
  EXPECT_LT(Clock::now() - t0, 5s);
  // Nothing is held: both objects are free for the next start.
  EXPECT_EQ(DosRequestMutexSem(hmtxFftData, SEM_IMMEDIATE_RETURN), NO_ERROR);
  DosReleaseMutexSem(hmtxFftData);
}

TEST_F(Handoff, SourceOutsideTheRangeTransformsWhatTheBuffersHold) {
  for (uint32_t i = 0; i < kMaxFrame; ++i) {
    SignalRe[i] = static_cast<float>((i * 37u) % 101u) * 0.01f - 0.5f;
    SignalIm[i] = 0.25f;
  }
  Settings.InputFn = 7;
  g_obs.replayCheck = true;
  StartWorkers(g_view);
  ASSERT_TRUE(PumpUntil([] { return g_obs.replayed >= 3; }));
  StopWorkers();
  EXPECT_EQ(g_obs.replayMismatches, 0);
  ExpectEveryFrameDrawnInOrder();
}

TEST_F(Handoff, TitleCarriesTheTransformLength) {
  for (uint32_t n : {512u, 1024u, 8192u}) {
    Settings.N = n;
    PaintRequest();
    char want[80];
    std::snprintf(want, sizeof want, Text(TextRow::MainTitle), static_cast<int>(n));
    char title[128] = {};
    WinQueryWindowText(g_frame, sizeof title, title);
    EXPECT_STREQ(title, want);
  }
}

TEST_F(Handoff, ASecondProcessCannotCreateTheObjects) {
  auto childCreate = []() -> std::string {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SPEKO_HANDOFF_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HandoffChild.*"});
    if (!child.waitForFinished(60000)) return "child did not finish";
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("create=");
    if (at < 0) return "no result";
    return out.mid(at, out.indexOf('\n', at) - at).toStdString();
  };
  EXPECT_EQ(childCreate(), "create=" + std::to_string(ERROR_DUPLICATE_NAME));
  // Once this process has closed them, another one can create them.
  CloseHandoffObjects();
  EXPECT_EQ(childCreate(), "create=0");
  ASSERT_EQ(CreateHandoffObjects(), NO_ERROR);
}

// Run only as the child of ASecondProcessCannotCreateTheObjects.
TEST(HandoffChild, TriesToCreateTheObjects) {
  if (std::getenv("SPEKO_HANDOFF_CHILD") == nullptr) GTEST_SKIP() << "run by another test";
  std::printf("create=%u\n", static_cast<unsigned>(CreateHandoffObjects()));
  std::fflush(stdout);
}

// A few pixels of one drawing through the real presentation space.
TEST_F(Handoff, DrawingInTheClientImage) {
  Settings.Fa = 8000;  // kilohertz lines every (W - 60) / 4 pixels
  Settings.N = 512;
  std::fill(SignalRe, SignalRe + kMaxFrame, 0.0f);
  SignalRe[64] = 1.0f;   // 1 kHz
  SignalRe[128] = 0.5f;  // 2 kHz
  PaintRequest();
  ASSERT_TRUE(DrawOnceOnThePaintThread());

  RECTL rect{};
  ASSERT_TRUE(WinQueryWindowRect(g_view.Client(), &rect));
  const int32_t W = rect.xRight, H = rect.yTop;
  ASSERT_GE(W, 200);
  ASSERT_GE(H, 200);
  const QImage image = plat::GrabClientImage(g_view.Client());
  ASSERT_EQ(image.width(), W);  // the offscreen screen has a pixel ratio of 1
  ASSERT_EQ(image.height(), H);
  auto at = [&](int32_t x, int32_t y) { return image.pixel(x, H - 1 - y) & 0xFFFFFFu; };
  const QRgb gray = qRgb(204, 204, 204) & 0xFFFFFFu, pink = qRgb(255, 0, 255) & 0xFFFFFFu,
             blue = qRgb(0, 0, 255) & 0xFFFFFFu;

  const int32_t khz1 = 49 + (W - 60) / 4;
  const int32_t bin64 = 50 + ((W - 60) * 64) / 256;
  const int32_t bin128 = 50 + ((W - 60) * 128) / 256;
  const int32_t top128 = static_cast<int32_t>((H - 60) * 0.5 + 50.0);
  const int32_t grid1 = 49 + (H - 60) / 10;
  struct Expect {
    int32_t x, y;
    QRgb rgb;
    const char* what;
  };
  const Expect expects[] = {
      {W - 5, H / 2, gray, "background in the right margin"},
      {49, 49, pink, "frame corner"},
      {W - 10, H - 10, pink, "opposite frame corner"},
      {49, 100, pink, "left edge, solid"},
      {49, 101, pink, "left edge, solid"},
      {50, grid1, gray, "grid line: second pixel not set"},
      {51, grid1, pink, "grid line: third pixel set"},
      {52, grid1, gray, "grid line: fourth pixel not set"},
      {khz1, 50, gray, "kilohertz line: second pixel not set"},
      {khz1, 51, pink, "kilohertz line: third pixel set"},
      {khz1, 52, gray, "kilohertz line: fourth pixel not set"},
      {bin64, 49, pink, "below a spectrum line: the frame"},
      {bin64, 50, blue, "spectrum line starts inside the frame"},
      {bin64, 52, blue, "spectrum line is solid"},
      {bin64, H - 10, blue, "full-scale line ends on the frame's top edge"},
      {bin64, H - 9, gray, "nothing above the frame"},
      {bin128, top128, blue, "half-scale line top"},
  };
  EXPECT_EQ(bin64, khz1 + 1);
  for (const Expect& e : expects)
    EXPECT_EQ(at(e.x, e.y), e.rgb) << e.what << " at (" << e.x << ", " << e.y << ")";
  EXPECT_NE(at(bin128, top128 + 1), blue) << "half-scale line ends at its top";

  // The caption is dark-blue text on gray: some pixels there lean to blue.
  int bluish = 0;
  for (int32_t y = 10; y < 30; ++y)
    for (int32_t x = W - 90; x < W - 20; ++x) {
      const QRgb p = image.pixel(x, H - 1 - y);
      if (qBlue(p) > qRed(p) + 40 && qRed(p) == qGreen(p)) ++bluish;
    }
  EXPECT_GT(bluish, 10);
}

}  // namespace
