#pragma once
// The packed vertex formats of Granny meshes: the row index is the vertex-format id that shader
// keys and binary packs name. Each row holds the source layout a mesh's vertices must match, the
// packed (device) layout with its stream-0 elements, and the declaration made from them.
#include "platform/gfx/gfxTypes.h"
#include "platform/model/mdlTypes.h"

#include <cstdint>
#include <vector>

namespace plat {
class GfxDevice;
class GfxVertexDecl;
} // namespace plat

namespace KR {

constexpr int kGrannyVFCount = 11;
// The most stream-0 elements a format has.
constexpr int kGrannyVFMaxElements = 6;

// Format flags.
constexpr uint32_t kGrannyVFInstanced = 1; // may serve a mesh drawn with more than one instance
constexpr uint32_t kGrannyVFNoise = 2;     // carries the two-value wind-sway channel

// Creates the declarations of every format on `device`: each format's stream-0 elements plus the
// instance stream (stream 1, offset 0, SHORT2 TEXCOORD7). A refusal is logged and leaves that
// format without a declaration.
void GrannyVF_Init(plat::GfxDevice* device);
// Releases every declaration.
void GrannyVF_Done();

int GrannyVF_Count();
// Format id of `name` (compared without case), -1 when none.
int GrannyVF_Find(const char* name);
// The first format whose source layout `meshLayout` has and whose flags hold every bit of
// `requiredFlags`; -1 when none.
int GrannyVF_Match(const std::vector<plat::MdlVertexMember>& meshLayout, uint32_t requiredFlags);
// Every member of `meshLayout` equals the format member at its position in type, name (without
// case) and width, and the layouts have the same length: a mesh with fewer members than the format
// has shorter vertices than the converters read.
bool GrannyVF_SameLayout(const std::vector<plat::MdlVertexMember>& formatLayout,
                         const std::vector<plat::MdlVertexMember>& meshLayout);

// Accessors by format id; null, 0 or false outside 0..count-1.
const char* GrannyVF_GetName(int id);
uint32_t GrannyVF_GetSourceSize(int id);
uint32_t GrannyVF_GetPackedSize(int id);
const std::vector<plat::MdlVertexMember>* GrannyVF_GetSourceLayout(int id);
plat::GfxVertexDecl* GrannyVF_GetDeclaration(int id);
// Set by GrannyVF_Init from the first POSITION element: true when it is SHORT4.
bool GrannyVF_ArePositionsQuantised(int id);
// Copies the stream-0 elements (without the end marker) into `out`, which holds
// kGrannyVFMaxElements; answers their count, 0 outside the table.
int GrannyVF_CopyElements(int id, plat::GfxVertexElement* out);

} // namespace KR
