/*
 * Defines signal state shared across the program, starting null, false or zero.
 */
#include "core/buffers.h"

int16_t* PcmBuffer = nullptr;
float* SignalRe = nullptr;
bool SignalRecorded = false;
bool SignalClipped = false;
float* SignalIm = nullptr;
float SignalPeak = 0.0f;
uint64_t SignalSerial = 0;
