#include "core/buffers.h"

int16_t* PcmBuffer = nullptr;
float* SignalRe = nullptr;
float* SignalIm = nullptr;
