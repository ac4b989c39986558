/*
 * Defines the shared buffer pointers, all null at start, with nothing recorded.
 */
#include "core/buffers.h"

int16_t* PcmBuffer = nullptr;
float* SignalRe = nullptr;
bool SignalRecorded = false;
float* SignalIm = nullptr;
