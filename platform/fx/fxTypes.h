#pragma once
// Names and descriptions callers of effects see.
#include <cstdint>
#include <string>

namespace plat {

// A define given from outside, like a `#define name definition` line before the source.
struct FxMacro {
    const char* name;
    const char* definition; // null means "1"
};

// Opens included files; the effect gives the name as written between the quotes.
class FxInclude {
public:
    virtual ~FxInclude() = default;
    virtual bool Open(const std::string& name, std::string* contents) = 0;
    virtual void Close() {}
};

enum class FxClass : uint32_t { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4, Struct = 5 };
enum class FxType : uint32_t { Void = 0, Bool = 1, Int = 2, Float = 3, String = 4, Texture = 5, Sampler = 10 };

struct FxParameterDesc {
    const char* name = nullptr;
    FxClass cls = FxClass::Scalar;
    FxType type = FxType::Float;
    uint32_t rows = 1, columns = 1;
    uint32_t elements = 0; // 0 when not an array
    uint32_t bytes = 0;
};

struct FxTechniqueDesc {
    const char* name = nullptr;
    uint32_t passes = 0;
};

struct FxPassDesc {
    const char* name = nullptr;
};

// Flags of Begin: which device state the effect need not save and restore around its passes.
namespace FxBegin {
constexpr uint32_t DoNotSaveState = 1;
constexpr uint32_t DoNotSaveShaderState = 2;
constexpr uint32_t DoNotSaveSamplerState = 4;
} // namespace FxBegin

// The name effect messages give the source passed in memory.
constexpr const char* kFxMainFileName = "memory";

} // namespace plat
