/* The generated dlldata, with the proxy/stub's factory under IQzAudioMeter's
   id: the id every registration names as ProxyStubClsid32 for both
   interfaces (ProxyGlue.c) and hosts of the first interface have in their
   registry. Left alone, the factory would take the id of the first
   interface in widl's sorted list, which is IQzAudioMeter2's. */
/* clang-format off */
#define PROXY_CLSID_IS {0x83EFD8C1, 0xADD7, 0x4444, {0x89, 0x2D, 0x40, 0x14, 0x9B, 0xDB, 0xCC, 0xD1}}
/* clang-format on */
#include "dlldata.c"
