#pragma once
// The compiled form of an effect: parameter and sampler tables, techniques and passes with their
// state assignments, and the finished GLSL of every pass program. It serialises byte for byte the
// same for the same source, so stored forms can be indexed by their hash.
#include "platform/fx/fxTypes.h"
#include "platform/gfx/gfxProgram.h"

#include <string>
#include <vector>

namespace plat {

enum class FxSamplerKind : uint32_t { Texture2D = 0, Cube = 1, Shadow2D = 2 };

struct FxParamInfo {
    std::string name;
    FxClass cls = FxClass::Scalar;
    FxType type = FxType::Float;
    uint32_t rows = 1, columns = 1, elements = 0;
    std::vector<uint32_t> defaults; // float bits or ints, rows*columns per element
    int32_t sampler = -1;           // index into samplers for sampler parameters
    uint32_t Scalars() const { return rows * columns * (elements ? elements : 1); }
};

struct FxSamplerInfo {
    std::string name;
    FxSamplerKind kind = FxSamplerKind::Texture2D;
    int32_t textureParam = -1;
    std::vector<std::pair<uint32_t, uint32_t>> states; // sampler state, value
};

struct FxStateAssign {
    uint32_t state = 0;
    uint32_t value = 0;
    int32_t param = -1;      // the value comes from this parameter when set
    bool floatValue = false; // the state takes float bits
};

struct FxPassInfo {
    std::string name;
    int32_t program = -1;
    std::vector<FxStateAssign> states;
};

struct FxTechniqueInfo {
    std::string name;
    std::vector<FxPassInfo> passes;
};

struct FxProgramInfo {
    std::string vertex, fragment;
    std::vector<GfxUniformDecl> uniforms;
    std::vector<int32_t> uniformParams; // parameter behind each uniform
};

struct FxCompiled {
    std::vector<FxParamInfo> params;
    std::vector<FxSamplerInfo> samplers;
    std::vector<FxTechniqueInfo> techniques;
    std::vector<FxProgramInfo> programs;
    std::vector<std::string> files; // for messages of the GLSL compiler
};

// GLSL line numbers of the compiled programs carry the file as well: file * kFxLinesPerFile + line.
constexpr uint32_t kFxLinesPerFile = 1000000;
inline uint32_t FxEncodeLine(uint32_t file, uint32_t line)
{
    return file * kFxLinesPerFile + line;
}

void FxSerialize(const FxCompiled& compiled, std::vector<uint8_t>* out);
// False for data that is not a whole, well-formed compiled effect.
bool FxDeserialize(const uint8_t* data, size_t size, FxCompiled* out);

} // namespace plat
