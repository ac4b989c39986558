// The two worker threads' life: the analysis thread and the paint thread are
// started and stopped together, by the main window's creation and destruction.
#pragma once

// Starts AnalysisThread (8192-byte stack), then PaintThread (4096). hwndClient
// must already hold the client window. False when either cannot be started
// (then neither runs).
bool StartWorkers();
// Asks both workers to stop, which ends their waits and the hold-off at once,
// and waits until both have returned: at most one recording and playback in
// progress. Then waits and sleeps block again, so the workers can be started
// anew. Call before the buffers are freed and the device is closed.
void StopWorkers();
