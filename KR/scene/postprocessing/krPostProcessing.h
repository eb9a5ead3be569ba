#pragma once
// The post-processing chain's records and the pieces of its loading and drawing that other code
// and tests reach: registers, stages, the format table, target allocation and the screen grid.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/core/crRefCounted.h"
#include "platform/gfx/gfxTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KR {

// An image stages read or write: a render target (slot 0 stands for the main scene target), a
// texture, the depth of a render target, or the linear-depth texture.
struct PostProcRegister {
    enum Kind : int32_t { kRenderTarget = 0, kTexture = 1, kDepth = 2, kLinearDepth = 3 };
    int32_t kind = kRenderTarget;
    int32_t slot = 0;
    TextureId texture = kNoTexture;
    std::string name;
};

struct PostProcStage {
    // Registers bound to tex0 to tex3; -1 for none.
    int32_t inputs[4] = {-1, -1, -1, -1};
    // -1 or -2: the stage draws nothing.
    int32_t output = -1;
    // -1: resolve the output in place; -2: nothing; else the register that takes a copy.
    int32_t resolve = -1;
    KSL::RCPtr<Shader> shader;
    int32_t pass = 0;
    int32_t predicate = -1;
    uint32_t flags = 0;
    std::string name;
};

// A colour format and the creator word of its render targets.
struct PostProcFormatRow {
    plat::GfxFormat format;
    int creatorWord;
};

// The row of a format name (case-insensitive); any other name, or none, gives the main format.
const PostProcFormatRow& LookupPostProcFormat(const char* name, plat::GfxFormat mainFormat);
// The register of a name; "#none" gives -2, another unknown name is logged and gives -1.
int FindPostProcRegister(const char* name);
// A target of that size and format from the free list, or a new one; -1 when none can be made.
int AllocatePostProcTarget(int width, int height, const PostProcFormatRow& row);
// Two triangles per cell of a kr.PostProcSubdivison grid over the target, with the half-pixel
// shift: x, y, u, v per vertex. Cached per size; empty without cells.
const std::vector<float>& BuildPostProcGrid(int width, int height);

const std::vector<PostProcRegister>& GetPostProcRegisters();
const std::vector<PostProcStage>& GetPostProcStages();
size_t GetPostProcPhaseSplit();

// The predicate bits the stages test, kept beside the names scripts switch.
bool GetPostProcPredicateBit(int index);
// A load empties the predicates; the stages make theirs again.
void ClearPostProcPredicates();

} // namespace KR
