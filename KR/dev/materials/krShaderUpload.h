#pragma once
// What the uploads of standard shader values share: the diffuse textures an operation can ask for
// in place of its material's, the batch of instances collected for one instanced draw, and where
// the engine's linear-depth texture comes from. Render thread only.
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "platform/fx/fxEffect.h"

#include <cstdint>

namespace KR {

// Selectors 1, 2 and 3 of an operation's diffuse choice; -1 until the engine sets them.
extern TextureId g_OverrideDiffuseTextures[3];

constexpr int kMaxBatchInstances = 32;
constexpr int kMaxBatchConstants = 8;
constexpr int kMaxPointLights = 8;

struct InstanceBatch {
    struct VectorConstant {
        plat::FxHandle handle;
        Float4 values[kMaxBatchInstances];
    };
    struct FloatConstant {
        plat::FxHandle handle;
        float values[kMaxBatchInstances];
    };

    int count = 0;
    Matrix4 matrices[kMaxBatchInstances];
    VectorConstant vectors[kMaxBatchConstants];
    FloatConstant floats[kMaxBatchConstants];
    int vectorCount = 0, floatCount = 0;
};
extern InstanceBatch g_InstanceBatch;

// The engine's linear-depth texture, asked for at each frame upload; null without a source.
using LinearDepthSource = plat::GfxTexture* (*)();
void SetLinearDepthSource(LinearDepthSource source);

} // namespace KR
