/*
 * Answers questions about packed vertex formats from one constant table. Each lookup goes through
 * Find, which turns an id outside the table into null, and the public functions turn that into
 * their own empty answer.
 */
#include "KR/dev/krGrannyVF.h"

#include <algorithm>

namespace KR {

namespace {

using T = plat::GfxDeclType;
using U = plat::GfxDeclUsage;

// One table row. The elements describe the packed vertex, while sourceSize is the size before
// packing, so the two do not match: NUV packs 8 + 4 + 4 = 16 bytes from a 32-byte source.
struct Format {
    const char* name;
    uint32_t sourceSize;
    int elementCount;
    plat::GfxVertexElement elements[kGrannyVFMaxElements];
};

constexpr plat::GfxVertexElement E(uint16_t offset, T type, U usage, uint8_t index = 0)
{
    return {0, offset, type, 0, usage, index};
}

// Row order is the format id, so moving a row changes what existing shader keys mean. Each offset
// is the sum of the sizes before it, with Short4 taking 8 bytes and Short2 and Color 4: in NUV2S
// they run 0, 8, 16, 20. Some rows, such as TSUVS and TSUV2, share their elements and differ in
// source size.
const Format kFormats[kGrannyVFCount] = {
    {"NUV", 32, 3, {E(0, T::Short4, U::Position), E(8, T::Short2, U::TexCoord), E(12, T::Color, U::Color)}},
    {"NUVS", 32, 3, {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color)}},
    {"NUV2S", 40, 4,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Short2, U::TexCoord, 1),
      E(20, T::Color, U::Color)}},
    {"TSUVS", 56, 4,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1)}},
    {"TSUV2", 64, 4,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1)}},
    {"TSUV2S", 64, 5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Short2, U::TexCoord, 1),
      E(20, T::Color, U::Color), E(24, T::Color, U::Color, 1)}},
    {"TSUV3S", 72, 5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Short4, U::TexCoord, 1),
      E(24, T::Color, U::Color), E(28, T::Color, U::Color, 1)}},
    {"SKINNUVS", 40, 5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::BlendIndices), E(24, T::Color, U::BlendWeight)}},
    {"SKINNUV2", 48, 5,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::BlendIndices), E(24, T::Color, U::BlendWeight)}},
    {"SKINTSUVS", 64, 6,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1), E(24, T::Color, U::BlendIndices), E(28, T::Color, U::BlendWeight)}},
    {"SKINTSUV2", 72, 6,
     {E(0, T::Short4, U::Position), E(8, T::Short4, U::TexCoord), E(16, T::Color, U::Color),
      E(20, T::Color, U::Color, 1), E(24, T::Color, U::BlendIndices), E(28, T::Color, U::BlendWeight)}},
};

const Format* Find(int id)
{
    return id >= 0 && id < kGrannyVFCount ? &kFormats[id] : nullptr;
}

} // namespace

int GrannyVF_Count()
{
    return kGrannyVFCount;
}

const char* GrannyVF_GetName(int id)
{
    const Format* f = Find(id);
    return f ? f->name : nullptr;
}

uint32_t GrannyVF_GetSourceSize(int id)
{
    const Format* f = Find(id);
    return f ? f->sourceSize : 0;
}

int GrannyVF_CopyElements(int id, plat::GfxVertexElement* out)
{
    const Format* f = Find(id);
    if (!f)
        return 0;
    // Writes the used elements alone, so the rest of the caller's array keeps its content.
    std::copy_n(f->elements, f->elementCount, out);
    return f->elementCount;
}

} // namespace KR
