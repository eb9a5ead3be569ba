#include "KGE/obj/objMap.h"

namespace KGE {

KSL::CriticalSection g_MapLock;

} // namespace KGE
