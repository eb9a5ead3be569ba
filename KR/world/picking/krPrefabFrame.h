#pragma once
// The world editor's prefab frame: the four corners of the ground where the prefab being placed
// would be stamped, which the minimap draws over the objects. The editor lives above the renderer
// and registers its source at start; without one there is no frame.
#include "KSL/math/crPoint.h"

namespace KR {

class PrefabFrameSource {
public:
    virtual ~PrefabFrameSource() = default;
    // The corners in world units, in order round the frame; false while no prefab is shown.
    virtual bool GetCorners(KSL::Point corners[4]) = 0;
};

// Null removes the source.
void SetPrefabFrameSource(PrefabFrameSource* source);
// The registered source's corners; false without a source or while it shows no frame.
bool GetPrefabFrame(KSL::Point corners[4]);

} // namespace KR
