// The modal settings dialog.
#include "../meter/QzAudioMeter.h"

namespace qz {

STDMETHODIMP CQzAudioMeter::ShowSettings()
{
    return E_NOTIMPL;
}

}  // namespace qz
