#pragma once
// The classes whose objects may be baked into the terrain's grass records: at most 32, each with the
// bake-in-grass class flag and an entity, sorted by name. A record's class index points into the list.
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <vector>

namespace KGE {

inline constexpr size_t kMaxGrassClasses = 32;
inline constexpr uint8_t kNoGrassClass = 255;

// Empties the list, collects the classes through the class manager and sorts their names.
void CollectGrassClasses();
// Sets the list directly (sorted as given); names past the 32nd are refused.
void SetGrassClasses(const std::vector<KSL::StrID>& names);
const std::vector<KSL::StrID>& GrassClasses();
// 0..31, or kNoGrassClass for a class not in the list.
uint8_t GrassClassIndex(KSL::StrID name);
// The empty name past the list.
KSL::StrID GrassClassName(uint32_t index);

} // namespace KGE
