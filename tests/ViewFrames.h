// A frame of the view's internals with the first two channels' levels, no
// clip marks and time 0, as the stereo tests feed it.
#pragma once

#include <cstdint>

#include "view/FrameInput.h"

inline qz::FrameInput Frame(int32_t nLeft_dB, int32_t nRight_dB)
{
    qz::FrameInput input;
    input.anLevel_dB[0] = nLeft_dB;
    input.anLevel_dB[1] = nRight_dB;
    return input;
}
