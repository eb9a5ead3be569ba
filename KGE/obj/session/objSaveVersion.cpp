/*
 * Defines the shared save layout number, starting at the current layout.
 */
#include "KGE/obj/session/objSaveVersion.h"

namespace KGE {

std::atomic<int32_t> g_SaveVersion{kCurrentSaveVersion};

} // namespace KGE
