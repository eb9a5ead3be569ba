#pragma once
// The frame of the prefab being placed as the minimap draws it: the editor's frame step computes
// its corners while the editor is active with a prefab, and the minimap reads them from the
// interface's update, which cannot take the game lock.
#include "KSL/math/crPoint.h"

namespace EDIT {

class Prefab;

// The corners the frame step computed last (Prefab::ComputeCorners); read through the lock.
extern KSL::Point g_PrefabCorners[4];

// Makes the editor the minimap's source of the prefab frame; done once the editor exists.
void RegisterPrefabFrame();
// The frame of the prefab, or none for null; under the game lock, where the prefab changes.
void ShowPrefabFrame(const Prefab* prefab);

} // namespace EDIT
