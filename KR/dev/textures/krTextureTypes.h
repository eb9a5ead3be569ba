#pragma once
// The values every texture service and its callers share.
#include <cstdint>

namespace KR {

// Index of a texture table entry; ids are never reused and stay valid for the program's life.
using TextureId = int32_t;
constexpr TextureId kNoTexture = -1;

// The first character of the names the engine gives textures it makes at run time (":synth_%d"):
// such a name has no file to look for or to miss.
constexpr char kMadeTextureMark = ':';

// Mip levels of an entry whose texture was not made from a DDS header.
constexpr int32_t kUnknownLevels = 0x7fffffff;

// How a name's entry is loaded when it is first asked for.
enum class TextureLoadMode : int32_t {
    Static = 0,        // synchronously on first use
    Dynamic = 1,       // by the dynamic texture manager, for DDS and XTEX files
    Async = 2,         // whole file read in the background, started at once
    AsyncDeferred = 4, // as Async, started at the next lookup of the name
};

// A rectangle in texture coordinates.
struct TextureRect {
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    bool operator==(const TextureRect&) const = default;
};

struct TextureSize {
    int32_t width = 0, height = 0, levels = kUnknownLevels;
    bool operator==(const TextureSize&) const = default;
};

} // namespace KR
