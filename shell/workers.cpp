#include "shell/workers.h"

#include "analysis/analysis.h"
#include "display/paint.h"
#include "platform/dos.h"

namespace {

constexpr ULONG kAnalysisStack = 8192;
constexpr ULONG kPaintStack = 4096;

// Thread ids of the running workers, -1 when not started (user-interface
// thread only).
int g_analysisTid = -1;
int g_paintTid = -1;

}  // namespace

bool StartWorkers() {
  g_analysisTid = BeginThread(AnalysisThread, kAnalysisStack, nullptr);
  if (g_analysisTid != -1) g_paintTid = BeginThread(PaintThread, kPaintStack, nullptr);
  if (g_paintTid != -1) return true;
  StopWorkers();
  return false;
}

void StopWorkers() {
  // The stop request ends every wait on PAINTSTARTED or UPDATEWIN and the
  // hold-off sleep at once; a worker inside a computation or a drawing
  // finishes it (a recording and its playback at most) and then returns.
  PlatformRequestStop();
  if (g_analysisTid != -1) JoinThread(g_analysisTid);
  if (g_paintTid != -1) JoinThread(g_paintTid);
  g_analysisTid = -1;
  g_paintTid = -1;
  PlatformResetStop();
}
