/*
 * Keeps the table of packed vertex formats and answers questions about it by row index.
 * GrannyVF_Init goes over the rows once, making each device declaration and noting whether
 * positions are SHORT4; GrannyVF_Done releases the declarations. A mesh gets its format through
 * GrannyVF_Match, which compares layouts and flags, or by name through GrannyVF_Find, and the id
 * then feeds the accessors. The table is shared by the whole process and has no lock. Names, sizes
 * and layouts can be read at any time, while declarations and the quantised flag need
 * GrannyVF_Init first.
 */
#include "KR/dev/shaders/krGrannyVF.h"

#include "KSL/core/crDebug.h"
#include "platform/gfx/gfxDevice.h"

#include <algorithm>
#include <strings.h>

namespace KR {

namespace {

KSL::DebugCategory g_catGrVF(KSL::DebugCategory::kAll, "GrVF");

using T = plat::GfxDeclType;
using U = plat::GfxDeclUsage;
using M = plat::MdlVertexMember;
using MT = plat::MdlMemberType;

// One row of the table. The members up to elements are constant data from the initialiser;
// declaration and positionsQuantised are filled in by GrannyVF_Init.
struct Format {
    const char* name;
    uint32_t flags;
    // Bytes per packed vertex, which can be more than the elements cover: those of TSUV2S end at
    // byte 28 of 32.
    uint32_t packedSize;
    // Order counts here, because GrannyVF_SameLayout compares member by member.
    std::vector<M> sourceLayout;
    int elementCount;
    plat::GfxVertexElement elements[kGrannyVFMaxElements];
    plat::GfxVertexDecl* declaration = nullptr;
    bool positionsQuantised = false;
};

// Makes an element of stream 0, the leading zero; the instance element that GrannyVF_Init appends
// is in stream 1.
constexpr plat::GfxVertexElement E(uint16_t offset, T type, U usage, uint8_t index = 0)
{
    return {0, offset, type, 0, usage, index};
}

// The source members that the rows below combine. The last value is the number of components, so
// NUV reads 3 + 3 + 2 floats, 32 bytes, and packs them into 16.
const M kPosition{MT::Real32, "Position", 3};
const M kNormal{MT::Real32, "Normal", 3};
const M kTangent{MT::Real32, "Tangent", 3};
const M kBinormal{MT::Real32, "Binormal", 3};
const M kUV0{MT::Real32, "TextureCoordinates0", 2};
const M kUV1{MT::Real32, "TextureCoordinates1", 2};
const M kUV2{MT::Real32, "TextureCoordinates2", 2};
const M kWeights{MT::NormalUInt8, "BoneWeights", 4};
const M kIndices{MT::UInt8, "BoneIndices", 4};

// Rows must keep their places, and where two share a source layout the earlier one wins. NUV and
// NUVS both take position, normal and one UV set: required flags 0 or 1 give NUV, while 2 or 3
// give NUVS. No skinned row has the instanced bit, so a skinned mesh that requires it finds no
// format. Adding a row means raising kGrannyVFCount too; a count above the number of rows would
// leave null names for GrannyVF_Find to compare.
Format s_formats[kGrannyVFCount] = {
    {"NUV",
     1,
     16,
     {kPosition, kNormal, kUV0},
     3,
     {E(0, T::Short4, U::Position), E(8, T::Short2, U::TexCoord), E(12, T::Color, U::Color)}},
    {"NUVS",
     3,
     24,
     {kPosition, kNormal, kUV0},
     3,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color)}},
    {"NUV2S",
     3,
     24,
     {kPosition, kNormal, kUV0, kUV1},
     4,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Short2, U::TexCoord, 1),
      E(20, T::Color, U::Color)}},
    {"TSUVS",
     3,
     24,
     {kPosition, kNormal, kTangent, kBinormal, kUV0},
     4,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1)}},
    {"TSUV2",
     1,
     24,
     {kPosition, kNormal, kTangent, kBinormal, kUV0, kUV1},
     4,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1)}},
    {"TSUV2S",
     3,
     32,
     {kPosition, kNormal, kTangent, kBinormal, kUV0, kUV1},
     5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Short2, U::TexCoord, 1),
      E(20, T::Color, U::Color), E(24, T::Color, U::Color, 1)}},
    {"TSUV3S",
     3,
     32,
     {kPosition, kNormal, kTangent, kBinormal, kUV0, kUV1, kUV2},
     5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Short4, U::TexCoord, 1),
      E(24, T::Color, U::Color), E(28, T::Color, U::Color, 1)}},
    {"SKINNUVS",
     2,
     28,
     {kPosition, kWeights, kIndices, kNormal, kUV0},
     5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::BlendIndices), E(24, T::Color, U::BlendWeight)}},
    {"SKINNUV2",
     0,
     28,
     {kPosition, kWeights, kIndices, kNormal, kUV0, kUV1},
     5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::BlendIndices), E(24, T::Color, U::BlendWeight)}},
    {"SKINTSUVS",
     2,
     32,
     {kPosition, kWeights, kIndices, kNormal, kTangent, kBinormal, kUV0},
     6,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1), E(24, T::Color, U::BlendIndices), E(28, T::Color, U::BlendWeight)}},
    {"SKINTSUV2",
     0,
     32,
     {kPosition, kWeights, kIndices, kNormal, kTangent, kBinormal, kUV0, kUV1},
     6,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1), E(24, T::Color, U::BlendIndices), E(28, T::Color, U::BlendWeight)}},
};

Format* Find(int id)
{
    return id >= 0 && id < kGrannyVFCount ? &s_formats[id] : nullptr;
}

// Looks at the first position element only; a format without one counts as not quantised.
bool FirstPositionIsShort4(const Format& f)
{
    for (int i = 0; i < f.elementCount; ++i)
        if (f.elements[i].usage == U::Position)
            return f.elements[i].type == T::Short4;
    return false;
}

} // namespace

// Run GrannyVF_Done before calling this a second time, because the declaration pointers are
// overwritten here without being released.
void GrannyVF_Init(plat::GfxDevice* device)
{
    for (int id = 0; id < kGrannyVFCount; ++id) {
        Format& f = s_formats[id];
        // Two more places than the largest format needs, for the instance element and the end
        // marker: SKINTSUVS fills 0-5, then 6 and 7.
        plat::GfxVertexElement list[kGrannyVFMaxElements + 2];
        std::copy_n(f.elements, f.elementCount, list);
        list[f.elementCount] = {1, 0, T::Short2, 0, U::TexCoord, 7};
        list[f.elementCount + 1] = plat::GfxDeclEnd;
        f.declaration = nullptr;
        // A null device is treated as a refusal, so each format is logged and the loop still goes
        // through all of them.
        if (!device || plat::GfxFailed(device->CreateVertexDeclaration(list, &f.declaration))) {
            f.declaration = nullptr;
            KSL_PRINTF(g_catGrVF, "GrannyVF_Init(): unable to create a vertex declaration for vertex format %d ('%s')!",
                       id, f.name);
        }
        // Set even when the declaration failed, since it depends on the table alone.
        f.positionsQuantised = FirstPositionIsShort4(f);
    }
}

// Clearing the pointers makes a second call harmless and lets GrannyVF_GetDeclaration answer null
// afterwards.
void GrannyVF_Done()
{
    for (Format& f : s_formats) {
        if (f.declaration)
            f.declaration->Release();
        f.declaration = nullptr;
    }
}

int GrannyVF_Count()
{
    return kGrannyVFCount;
}

int GrannyVF_Find(const char* name)
{
    if (!name)
        return -1;
    for (int id = 0; id < kGrannyVFCount; ++id)
        if (strcasecmp(s_formats[id].name, name) == 0)
            return id;
    return -1;
}

bool GrannyVF_SameLayout(const std::vector<plat::MdlVertexMember>& formatLayout,
                         const std::vector<plat::MdlVertexMember>& meshLayout)
{
    // Equal lengths also keep the loop's index inside both vectors.
    if (formatLayout.size() != meshLayout.size())
        return false;
    for (size_t i = 0; i < meshLayout.size(); ++i) {
        const M& a = formatLayout[i];
        const M& b = meshLayout[i];
        if (a.type != b.type || a.width != b.width || !plat::MdlNameEquals(a.name, b.name))
            return false;
    }
    return true;
}

int GrannyVF_Match(const std::vector<plat::MdlVertexMember>& meshLayout, uint32_t requiredFlags)
{
    for (int id = 0; id < kGrannyVFCount; ++id) {
        const Format& f = s_formats[id];
        // Each required bit must be present, and extra bits do no harm: flags 1 against required 3
        // leaves 1 and fails, flags 3 against required 1 passes.
        if ((f.flags & requiredFlags) == requiredFlags && GrannyVF_SameLayout(f.sourceLayout, meshLayout))
            return id;
    }
    return -1;
}

const char* GrannyVF_GetName(int id)
{
    const Format* f = Find(id);
    return f ? f->name : nullptr;
}

uint32_t GrannyVF_GetSourceSize(int id)
{
    const Format* f = Find(id);
    return f ? plat::MdlLayoutSize(f->sourceLayout) : 0;
}

uint32_t GrannyVF_GetPackedSize(int id)
{
    const Format* f = Find(id);
    return f ? f->packedSize : 0;
}

// The pointer leads into the static table, so the caller must not free it.
const std::vector<plat::MdlVertexMember>* GrannyVF_GetSourceLayout(int id)
{
    const Format* f = Find(id);
    return f ? &f->sourceLayout : nullptr;
}

// No reference is added for the caller, and GrannyVF_Done ends the declaration's use.
plat::GfxVertexDecl* GrannyVF_GetDeclaration(int id)
{
    const Format* f = Find(id);
    return f ? f->declaration : nullptr;
}

bool GrannyVF_ArePositionsQuantised(int id)
{
    const Format* f = Find(id);
    return f && f->positionsQuantised;
}

int GrannyVF_CopyElements(int id, plat::GfxVertexElement* out)
{
    const Format* f = Find(id);
    if (!f)
        return 0;
    // `out` gets no end marker; a caller that builds a declaration adds its own after the returned
    // count.
    std::copy_n(f->elements, f->elementCount, out);
    return f->elementCount;
}

} // namespace KR
