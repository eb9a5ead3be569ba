#pragma once
// The GPU class that selects the shader set ("GPU_DX7", "GPU_DX81", "GPU_DX9"), the adapter facts
// behind it and the cap on instanced draws.
#include "KSL/core/crStrID.h"

#include <atomic>

namespace KGE {
class LuaVar;
}

namespace KR {

// The class for a requested one: "GPU_DX7" without pixel shaders or on request, "GPU_DX9" from
// pixel shader 2.0 unless "GPU_DX81" is asked for, else "GPU_DX81". Empty asks for the best.
KSL::StrID GetGPUClass(const char* requested);
// The class in force: decided for "GPU_DX9" on first use and again at every change of
// "kr.RenderPath".
KSL::StrID GetCurrentGPUClass();

// The adapter's facts, asked for on the first call of either (from the running device's adapter,
// else a CPU-only one). The pixel shader version is major * 256 + minor.
int GetPixelShaderVersion();
bool IsOlderAtiAdapter();

// The largest number of instances one instanced draw may carry for a requested cap.
int GetInstanceCap(int requested);
extern std::atomic<int> g_MaxInstances;

// Raised by a reload request, a render-path change and the shadow map's depth option; terrain
// rendering refreshes its shader settings when it differs from the value it saw.
extern std::atomic<int> g_ShaderReloadCounter;

void OnRenderPathChanged(KGE::LuaVar* variable);
void OnMaxInstanceCapChanged(KGE::LuaVar* variable);

} // namespace KR
