#pragma once
// The interface layer's drawing as the dynamic texture manager's debug overlay sees it.
#include "KR/dev/textures/krDtmDebugOverlay.h"

namespace KR::UIL {

// The canvas the interface registers at start; it records into the interface's lists, so it is
// drawn with the interface lock held (taken before the texture lock the overlay runs under).
DtmDebugCanvas& GetDtmDebugCanvas();

} // namespace KR::UIL
