#pragma once
// The grass classes of the game as the grass renderer draws them: for each class that may be packed
// into decoration records, in the order of that list, the material and mesh (static, or a skeletal
// model's rigid geometry) of the first level of its idle state.
#include "KR/terrain/trGrassRenderer.h"

#include <vector>

namespace KR {

std::vector<GrassClassSource> LoadGrassClasses();

} // namespace KR
