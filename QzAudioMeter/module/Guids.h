// The generated interface header and the identity values of the module.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "QzAudioMeter_h.h"

namespace qz {

// Application id of the module (registry text: braces, upper case).
constexpr const wchar_t kAppIDText[] = L"{FF4AF0B9-64B7-4C31-B785-DCF04D215B8C}";

}  // namespace qz
