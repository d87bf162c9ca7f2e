// The interface's GUID definitions for a project that compiles C++ only: a
// target leaves a .c source out when its project has not enabled C. The
// definitions are selectany, so a program may hold them more than once.
#include "QzAudioMeter_i.c"
