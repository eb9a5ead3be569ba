#include "KGE/map/geGrassClasses.h"

namespace KGE {

void CollectGrassClasses() {}

} // namespace KGE
