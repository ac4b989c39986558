// The two worker threads' life: the analysis thread and the paint thread are
// started and stopped together, by the main window's creation and destruction.
#pragma once
#include "display/frame_view.h"
#include "display/waterfall_view.h"

// Starts AnalysisThread (8192-byte stack), then PaintThread (4096), for the
// view, which must already be attached to its client window, and the
// spectrogram's view, if any, which is drawn while a client is attached to
// it. Both must outlive the workers. False when either thread cannot be
// started (then neither runs).
bool StartWorkers(FrameView& view, SpectrogramView* spectrogram = nullptr);
// Asks both workers to stop, which ends their waits and the hold-off at once,
// and waits until both have returned: at most one recording and playback in
// progress. Then waits and sleeps block again, so the workers can be started
// anew. Call before the buffers are freed and the device is closed.
void StopWorkers();
