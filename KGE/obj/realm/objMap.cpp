#include "KGE/obj/realm/objMap.h"

namespace KGE {

KSL::CriticalSection g_MapLock;

} // namespace KGE
