#pragma once
// The render and sampler states a pass or a sampler block may assign, by name, with the names
// their values may take.
#include <cstdint>
#include <string>

namespace plat {

enum class FxValueKind { Bool, Int, Float, Enum };

struct FxStateInfo {
    uint32_t state = 0;
    FxValueKind kind = FxValueKind::Int;
    const struct FxEnumValue* names = nullptr; // for Enum; ends with a null name
};

struct FxEnumValue {
    const char* name;
    uint32_t value;
};

// Case-insensitive lookups; false for unknown names.
bool FxFindRenderState(const std::string& name, FxStateInfo* out);
bool FxFindSamplerState(const std::string& name, FxStateInfo* out);
bool FxFindEnumValue(const FxStateInfo& info, const std::string& name, uint32_t* value);

} // namespace plat
