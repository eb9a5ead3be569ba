#pragma once
// A named shader value a render operation binds for its draws: the caller's data, read at each
// upload, and the effect handles of the value in each pass's shader and instanced shader.
#include "KSL/core/crStrID.h"
#include "platform/fx/fxEffect.h"

#include <cstdint>

namespace KR {

// Kinds of constant data; the same numbers as the kinds of Shader::GetParameter.
namespace ShaderConstantKind {
enum : int32_t { Float = 0, Vector = 1, Matrix = 2, Int = 3 };
}

constexpr int kShaderConstantSlots = 4;

struct ShaderConstant {
    KSL::StrID name;
    const void* data = nullptr; // not owned
    int32_t kind = ShaderConstantKind::Float;
    plat::FxHandle handles[kShaderConstantSlots] = {};
    plat::FxHandle instancedHandles[kShaderConstantSlots] = {};
    uint32_t count = 1; // elements: 1 for a single value
};

} // namespace KR
