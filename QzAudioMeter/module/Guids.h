// The generated interface header and the identity values of the module.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "QzAudioMeter_h.h"

namespace qz {

// Application id of the module (registry text: braces, upper case).
// {FF4AF0B9-64B7-4C31-B785-DCF04D215B8C}
constexpr GUID kAppID = {0xff4af0b9, 0x64b7, 0x4c31, {0xb7, 0x85, 0xdc, 0xf0, 0x4d, 0x21, 0x5b, 0x8c}};
constexpr const wchar_t kAppIDText[] = L"{FF4AF0B9-64B7-4C31-B785-DCF04D215B8C}";

}  // namespace qz
