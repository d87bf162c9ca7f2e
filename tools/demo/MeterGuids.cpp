// Defines the component's interface and class ids from its header, once for
// the demo host, which links none of the component's code.
#include <initguid.h>

#include "QzAudioMeter_h.h"
