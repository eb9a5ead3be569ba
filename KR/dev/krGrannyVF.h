#pragma once
// The packed vertex formats of Granny meshes: the row index is the vertex-format id that shader
// keys name. Holds each format's name, source vertex size and stream-0 elements; the declarations
// and vertex converters come with the Granny meshes.
#include "platform/gfx/gfxTypes.h"

#include <cstdint>

namespace KR {

constexpr int kGrannyVFCount = 11;
// The most stream-0 elements a format has.
constexpr int kGrannyVFMaxElements = 6;

int GrannyVF_Count();
// Null outside 0..count-1.
const char* GrannyVF_GetName(int id);
// Bytes of one vertex in the source layout; 0 outside the table.
uint32_t GrannyVF_GetSourceSize(int id);
// Copies the stream-0 elements (without the end marker) into `out`, which holds
// kGrannyVFMaxElements; answers their count, 0 outside the table.
int GrannyVF_CopyElements(int id, plat::GfxVertexElement* out);

} // namespace KR
