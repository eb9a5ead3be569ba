#pragma once
// Images that scripts layer into DXT5 textures at run time (emblems, composed interface pictures):
// loaded by file name and kept by handle, then painted first to last into level 0 of a target
// block by block, so that blocks left as exactly one source block are copied compressed and only
// mixed blocks are compressed again. Loading and freeing come from the script thread, blending
// from the render thread; one lock serialises every access to the images.
#include "KR/dev/textures/krTextureTypes.h"

#include <cstdint>
#include <vector>

namespace KR {

constexpr char kBlendImageError[] = "BlendImage error";

struct BlendImageSize {
    int32_t width = 0, height = 0, third = 0x7fffffff;
};

// The name with its extension replaced by "tga" (decoded) or else "rledxt5"; a name without a
// '.' has them appended. The new handle, or -1 when neither file gives an image.
int32_t LoadBlendImage(const char* name);
// Width and height, or 0 and 0 for an unknown handle.
BlendImageSize GetBlendImageSize(int32_t handle);
void DeleteBlendImage(int32_t handle);
void ReleaseBlendImages();

// Paints the images into level 0 of the target's DXT5 texture and rebuilds its other levels.
// Quality above 80 uses the slowest, best colour fit; 50 and below the fastest. Null, or the
// error kind with "Invalid blend target handle", "No images to blend" or "Invalid blend image
// handle" in the thread's error text; a failed call leaves the target untouched.
const char* BlendImages(TextureId target, int quality, const std::vector<int32_t>& handles);

// One 4x4 block of RGBA pixels blended over another: colour by the source's alpha, alpha the
// larger of the two.
void BlendBlockOver(const uint8_t (&source)[64], uint8_t (&accumulator)[64]);

} // namespace KR
