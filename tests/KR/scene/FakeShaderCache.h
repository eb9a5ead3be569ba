#pragma once
// A shader cache that makes nothing: it reports a GPU-flag change once, as after a driver or
// setting change, and counts the version recalculations asked of it.
#include "KR/dev/shaders/krShaderCache.h"

#include <utility>

namespace krtest {

class FakeShaderCache final : public KR::IShaderCache {
public:
    KSL::RCPtr<KR::Shader>& GetShader(KSL::RCPtr<KR::Shader>& out, const char*, const KR::ShaderVariant&, bool) override
    {
        return out;
    }
    KSL::RCPtr<KR::Shader>& GetDefaultShader(KSL::RCPtr<KR::Shader>& out, const char*) override { return out; }
    bool RefreshGpuFlags() override { return std::exchange(changed, false); }
    KSL::StrID GetFallbackShaderName() override { return {}; }
    void SetFallbackShaderName(KSL::StrID) override {}
    const char* RecalcShaderVersion() override
    {
        ++recalculations;
        return nullptr;
    }
    void ClearIndexes() override {}
    void ReloadAll() override {}
    void OnLateInit() override {}
    bool ProcessPending() override { return false; }
    const char* Precompile(const char*) override { return nullptr; }
    KSL::IProgressiveLoad* CreateProgressiveLoad() override { return nullptr; }

    bool changed = true;
    int recalculations = 0;
};

} // namespace krtest
