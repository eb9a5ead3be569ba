#pragma once
// The animated water texture that water materials of objects are drawn with. The terrain renderer
// animates the water; objects above it in the layers reach its frames through the source the
// engine installs at start. Without one, water materials draw unbumped.
#include <cstdint>

namespace plat {
class GfxTexture;
}

namespace KR {

using WaterBumpSource = plat::GfxTexture* (*)(int32_t timeMs);

// Render thread; null removes the source.
void SetWaterBumpSource(WaterBumpSource source);
// The frame at `timeMs`, or null without a source or an animation.
plat::GfxTexture* GetWaterBumpTexture(int32_t timeMs);

} // namespace KR
