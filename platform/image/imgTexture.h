#pragma once
// Loading images into device textures and surfaces, converting between surfaces, and saving them.
#include "platform/gfx/gfxDevice.h"
#include "platform/image/imgImage.h"
#include "platform/image/imgScale.h"

namespace plat {

// Creates a texture from a file in memory. width/height 0 take the file's size; levels 0 makes
// the full chain; format Unknown keeps a DDS file's format and makes A8R8G8B8 for the others.
// Levels the file lacks are box-filtered from the top level.
GfxResult CreateTextureFromMemory(GfxDevice& device, const void* data, size_t size, uint32_t width, uint32_t height,
                                  uint32_t levels, uint32_t usage, GfxFormat format, GfxPool pool, ImageInfo* info,
                                  GfxTexture** out);
GfxResult CreateCubeTextureFromMemory(GfxDevice& device, const void* data, size_t size, GfxTexture** out);
// A texture holding a decoded image, all of its faces and levels, in the image's format.
GfxResult CreateTextureFromImage(GfxDevice& device, const Image& image, GfxPool pool, GfxTexture** out);

// Decodes a file into a rectangle of a surface, converting and scaling as needed.
GfxResult LoadSurfaceFromMemory(GfxSurface& dst, const GfxRect* dstRect, const void* data, size_t size,
                                const GfxRect* srcRect, ImageFilter filter, ImageInfo* info = nullptr);
GfxResult LoadSurfaceFromSurface(GfxSurface& dst, const GfxRect* dstRect, GfxSurface& src, const GfxRect* srcRect,
                                 ImageFilter filter);
GfxResult LoadSurfaceFromImage(GfxSurface& dst, const GfxRect* dstRect, const Image& image, uint32_t face,
                               uint32_t level, const GfxRect* srcRect, ImageFilter filter);

// Rebuilds the levels after `fromLevel` with the box filter.
GfxResult FilterTexture(GfxTexture& texture, uint32_t fromLevel);

// The surface's image (render targets are read back from the GPU on the device thread).
GfxResult SurfaceToImage(GfxSurface& surface, const GfxRect* rect, Image* out);
GfxResult TextureToImage(GfxTexture& texture, Image* out);
GfxResult SaveSurfaceToMemory(std::vector<uint8_t>* out, ImageFileFormat format, GfxSurface& surface,
                              const GfxRect* rect);
GfxResult SaveTextureToFile(const char* path, ImageFileFormat format, GfxTexture& texture);

} // namespace plat
