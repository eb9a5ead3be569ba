// The frames of the animated water surface, shared by every terrain: either a loop of frames played
// over kr.WaterAnimDuration, or three frames the water shader shifts against each other.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trTerrainRenderer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace KR {

namespace {

struct WaterAnimation {
    std::vector<TextureId> frames;
    // The settings the frames were named with.
    int32_t type = -1, count = -1;
    std::string base;
};

WaterAnimation s_animation;

bool IsStale()
{
    return s_animation.type != int32_t(cv::kr_WaterAnimType) || s_animation.count != int32_t(cv::kr_WaterAnimFrames) ||
           s_animation.base != cv::kr_WaterFilename.GetValue();
}

} // namespace

void TerrainRenderer::LoadWaterAnimation()
{
    ReleaseWaterAnimation();
    s_animation.type = cv::kr_WaterAnimType;
    s_animation.count = cv::kr_WaterAnimFrames;
    s_animation.base = cv::kr_WaterFilename.GetValue();
    if (!g_pTextureManager)
        return;
    std::vector<int32_t> numbers = {0, 17, 34};
    if (s_animation.type != 1) {
        numbers.clear();
        for (int32_t i = 0; i < s_animation.count; ++i)
            numbers.push_back(i);
    }
    for (int32_t number : numbers) {
        char name[300];
        std::snprintf(name, sizeof name, "%s%02i.dds", s_animation.base.c_str(), number);
        const TextureId id = g_pTextureManager->GetTextureId(TextureLoadMode::Static, name);
        g_pTextureManager->GetTexture(id);
        s_animation.frames.push_back(id);
    }
}

void TerrainRenderer::ReleaseWaterAnimation()
{
    if (g_pTextureManager)
        for (TextureId& id : s_animation.frames)
            g_pTextureManager->ReleaseTextureRef(id);
    s_animation = {};
}

plat::GfxTexture* TerrainRenderer::GetAnimatedWaterTexture(int32_t timeMs)
{
    if (IsStale())
        LoadWaterAnimation();
    if (s_animation.frames.empty())
        return nullptr;
    // A duration or frame count of 0 from a script would divide by zero.
    const int64_t duration = std::max<int64_t>(int32_t(cv::kr_WaterAnimDuration), 1);
    const int64_t t = std::max<int64_t>(timeMs, 0), frames = int64_t(s_animation.frames.size());
    const int64_t frame = s_animation.type == 1 ? (t / duration) % frames : (t % duration) * frames / duration;
    return GetWaterAnimationFrame(size_t(frame));
}

plat::GfxTexture* TerrainRenderer::GetWaterAnimationFrame(size_t index)
{
    if (IsStale())
        LoadWaterAnimation();
    if (index >= s_animation.frames.size() || !g_pTextureManager)
        return nullptr;
    return g_pTextureManager->GetTexture(s_animation.frames[index]);
}

} // namespace KR
