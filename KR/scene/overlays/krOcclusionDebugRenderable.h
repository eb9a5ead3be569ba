#pragma once
// The terrain's occlusion debug segments, drawn over the scene so that what the horizon hid and
// what raised it can be seen through the ground.
#include "KR/scene/overlays/krDebugRenderables.h"

namespace KR {

class OcclusionDebugRenderable final : public IDebugRenderable {
public:
    static OcclusionDebugRenderable& Get();
    void Render() override;
};

} // namespace KR
