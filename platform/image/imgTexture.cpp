/*
 * Moves pixels between image files, Image objects and device surfaces. Loading decodes the file to
 * an Image, then either copies whole levels byte for byte or sends them through Blit, which
 * decodes to floats, scales and encodes into the destination. Saving and filtering go the other
 * way, first copying the surface or texture into an Image. Each of these paths reaches surface
 * memory through SurfaceAccess, whose lifetime is the time the surface is held. Results are
 * GfxResult codes, and the functions that create textures release one they could not fill.
 */
#include "platform/image/imgTexture.h"

#include "platform/gfx/gfxFormat.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Holds a surface's CPU image for reading or writing: a lock where the surface allows one,
// otherwise its CPU copy under its mutex (texture levels of the default pool, targets).
class SurfaceAccess {
public:
    // The constructor reports failure only by leaving Bits() null, so each user must test that
    // before touching pixels.
    SurfaceAccess(GfxSurface& s, bool write) : m_s(s)
    {
        if (s.IsLockable()) {
            GfxLockedRect lr;
            m_locked = GfxOk(s.LockRect(&lr, nullptr, write ? 0 : GfxLock::ReadOnly));
            if (m_locked) {
                m_bits = static_cast<uint8_t*>(lr.bits);
                m_pitch = uint32_t(lr.pitch);
            }
            // Leaves m_guard empty and m_write false, so on this route the destructor does nothing
            // but unlock.
            return;
        }
        GfxDevice* device = s.GetDevice();
        // A render target whose pixels the backend does not keep in CPU memory, so the CPU copy
        // has to be fetched before it can be read.
        bool gpuTarget = (s.GetDesc().usage & GfxUsage::RenderTarget) && !device->Backend().KeepsGpuResourcesInCpu();
        // Such a target can be read on the device thread alone, and cannot be written through this
        // class at all.
        if (gpuTarget && (!device->IsDeviceThread() || write))
            return;
        // The copy must exist before it can be filled by the read-back, and be filled before its
        // address is taken below. A failed read-back leaves Bits() null.
        s.EnsureCpuCopy();
        if (gpuTarget && GfxFailed(device->Backend().ReadBack(s, s)))
            return;
        // Held until destruction. The mutex is not recursive, so a thread must not open a second
        // access to the same surface while this one lives.
        m_guard = std::unique_lock<std::mutex>(s.Mutex());
        m_bits = s.CpuBits();
        m_pitch = s.Pitch();
        m_write = write;
    }
    // Marks the surface and its container as changed while the mutex is still held: m_guard
    // releases it after this body has run. Read access leaves both marks alone.
    ~SurfaceAccess()
    {
        if (m_locked)
            m_s.UnlockRect();
        if (m_guard.owns_lock() && m_write) {
            m_s.MarkDirty();
            if (m_s.Container())
                m_s.Container()->contentsChanged = true;
        }
    }
    uint8_t* Bits() const { return m_bits; }
    uint32_t Pitch() const { return m_pitch; }

private:
    GfxSurface& m_s;
    // m_write is set on the mutex route only; a locked surface is finished by UnlockRect.
    bool m_locked = false, m_write = false;
    std::unique_lock<std::mutex> m_guard;
    uint8_t* m_bits = nullptr;
    uint32_t m_pitch = 0;
};

GfxRect WholeOf(uint32_t w, uint32_t h)
{
    return GfxRect{0, 0, int32_t(w), int32_t(h)};
}

// Right and bottom are exclusive, so {0, 0, 4, 4} fits a 4x4 surface. Empty and reversed
// rectangles are refused, which lets later code convert Width() and Height() to unsigned.
bool Inside(const GfxRect& r, uint32_t w, uint32_t h)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(w) &&
           r.bottom <= int32_t(h);
}

// Decodes a rectangle of a plane to RGBA floats.
bool DecodeRect(GfxFormat format, const uint8_t* bits, uint32_t pitch, uint32_t w, uint32_t h, const GfxRect& r,
                std::vector<float>* out)
{
    // The whole plane is decoded even for a small rectangle, then its rows are cut out. Each pixel
    // is four floats, hence the 16 bytes in the copy.
    std::vector<float> whole;
    if (!DecodeSurface(format, bits, pitch, w, h, &whole))
        return false;
    uint32_t rw = uint32_t(r.Width()), rh = uint32_t(r.Height());
    out->resize(size_t(rw) * rh * 4);
    for (uint32_t y = 0; y < rh; ++y)
        std::memcpy(out->data() + size_t(y) * rw * 4, whole.data() + ((size_t(r.top) + y) * w + size_t(r.left)) * 4,
                    size_t(rw) * 16);
    return true;
}

// Encodes RGBA floats into a rectangle of a plane; block formats re-encode the whole plane.
bool EncodeRect(GfxFormat format, const float* rgba, const GfxRect& r, uint8_t* bits, uint32_t pitch, uint32_t w,
                uint32_t h)
{
    uint32_t rw = uint32_t(r.Width()), rh = uint32_t(r.Height());
    // Judged by the size of the whole plane, since that is what a block format compresses again.
    bool fast = size_t(w) * h >= kImageFastCompressPixels;
    if (GfxIsBlockFormat(format)) {
        std::vector<float> whole;
        // Blocks straddling the rectangle's edge need their other pixels, so the plane is decoded,
        // patched and compressed anew, which also re-encodes pixels outside the rectangle. A
        // rectangle covering everything skips the decoding.
        if (!(r.left == 0 && r.top == 0 && rw == w && rh == h)) {
            if (!DecodeSurface(format, bits, pitch, w, h, &whole))
                return false;
            for (uint32_t y = 0; y < rh; ++y)
                std::memcpy(whole.data() + ((size_t(r.top) + y) * w + size_t(r.left)) * 4, rgba + size_t(y) * rw * 4,
                            size_t(rw) * 16);
            // `whole` is declared outside this branch so that the pointer stays valid for the
            // encoding below.
            rgba = whole.data();
        }
        return EncodeSurface(format, rgba, w, h, bits, pitch, fast);
    }
    // The rectangle is written in place by moving the start address: at 4 bytes a pixel, left = 3
    // starts 12 bytes into row `top`, and the plane's own pitch steps between rows.
    uint32_t bpp = GfxGetFormatInfo(format).bitsPerPixel / 8;
    return EncodeSurface(format, rgba, rw, rh, bits + size_t(r.top) * pitch + size_t(r.left) * bpp, pitch, fast);
}

// Source plane to destination surface, with conversion and scaling.
GfxResult Blit(GfxSurface& dst, const GfxRect* dstRect, GfxFormat srcFormat, const uint8_t* srcBits, uint32_t srcPitch,
               uint32_t srcW, uint32_t srcH, const GfxRect* srcRect, ImageFilter filter)
{
    // Null rectangles stand for the whole plane or surface. A bad rectangle gives InvalidCall and
    // a format that cannot be converted gives NotAvailable, both before the destination is
    // touched.
    const GfxSurfaceDesc& dd = dst.GetDesc();
    GfxRect s = srcRect ? *srcRect : WholeOf(srcW, srcH);
    GfxRect d = dstRect ? *dstRect : WholeOf(dd.width, dd.height);
    if (!Inside(s, srcW, srcH) || !Inside(d, dd.width, dd.height))
        return GfxResult::InvalidCall;
    if (!ImageCanConvert(srcFormat) || !ImageCanConvert(dd.format))
        return GfxResult::NotAvailable;
    std::vector<float> src;
    if (!DecodeRect(srcFormat, srcBits, srcPitch, srcW, srcH, s, &src))
        return GfxResult::InvalidCall;
    uint32_t dw = uint32_t(d.Width()), dh = uint32_t(d.Height());
    std::vector<float> scaled;
    const float* pixels = src.data();
    // With equal sizes the filter plays no part and the decoded pixels are used directly.
    // Otherwise even ImageFilter::None goes through ScaleRgba, which cuts or pads.
    if (dw != uint32_t(s.Width()) || dh != uint32_t(s.Height())) {
        scaled.resize(size_t(dw) * dh * 4);
        ScaleRgba(src.data(), uint32_t(s.Width()), uint32_t(s.Height()), scaled.data(), dw, dh, filter);
        pixels = scaled.data();
    }
    // Opened once the pixels are ready, so the destination is held just for the encoding and not
    // for decoding and scaling.
    SurfaceAccess access(dst, true);
    if (!access.Bits())
        return GfxResult::InvalidCall;
    return EncodeRect(dd.format, pixels, d, access.Bits(), access.Pitch(), dd.width, dd.height) ? GfxResult::Ok
                                                                                                : GfxResult::Fail;
}

// One level of an image of the surface's own format and size, byte for byte.
GfxResult CopyLevel(GfxSurface& s, const Image& image, uint32_t face, uint32_t level)
{
    SurfaceAccess access(s, true);
    if (!access.Bits())
        return GfxResult::InvalidCall;
    // Rows of storage, not of pixels: a block format has one for each row of 4x4 blocks, so 16
    // pixel rows make 4.
    uint32_t rows = GfxRowCount(image.Format(), image.LevelHeight(level));
    // Copied row by row because the surface's pitch may differ from the image's.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(access.Bits() + size_t(y) * access.Pitch(), image.Bits(face, level) + size_t(y) * image.Pitch(level),
                    image.Pitch(level));
    return GfxResult::Ok;
}

GfxResult FillTexture(GfxTexture& tex, const Image& image, bool sameShape)
{
    // The texture sets the loop bounds, so with `sameShape` the image needs at least as many faces
    // and levels; further levels in the image are left out.
    for (uint32_t face = 0; face < tex.FaceCount(); ++face) {
        for (uint32_t level = 0; level < tex.GetLevelCount(); ++level) {
            GfxSurface* s = tex.Level(face, level);
            if (sameShape) {
                GfxResult r = CopyLevel(*s, image, face, level);
                if (GfxFailed(r))
                    return r;
                continue;
            }
            GfxResult r = LoadSurfaceFromImage(*s, nullptr, image, face, std::min(level, image.Levels() - 1), nullptr,
                                               ImageFilter::Box);
            if (GfxFailed(r))
                return r;
        }
    }
    return GfxResult::Ok;
}

} // namespace

// Face and level are checked first because they select the plane and sizes handed to Blit.
GfxResult LoadSurfaceFromImage(GfxSurface& dst, const GfxRect* dstRect, const Image& image, uint32_t face,
                               uint32_t level, const GfxRect* srcRect, ImageFilter filter)
{
    if (face >= image.Faces() || level >= image.Levels())
        return GfxResult::InvalidCall;
    return Blit(dst, dstRect, image.Format(), image.Bits(face, level), image.Pitch(level), image.LevelWidth(level),
                image.LevelHeight(level), srcRect, filter);
}

// Takes the first face and top level of the file; other faces and levels are ignored.
GfxResult LoadSurfaceFromMemory(GfxSurface& dst, const GfxRect* dstRect, const void* data, size_t size,
                                const GfxRect* srcRect, ImageFilter filter, ImageInfo* info)
{
    Image image;
    if (!LoadImageFromMemory(static_cast<const uint8_t*>(data), size, &image, info))
        return GfxResult::InvalidCall;
    return LoadSurfaceFromImage(dst, dstRect, image, 0, 0, srcRect, filter);
}

GfxResult LoadSurfaceFromSurface(GfxSurface& dst, const GfxRect* dstRect, GfxSurface& src, const GfxRect* srcRect,
                                 ImageFilter filter)
{
    // A surface cannot be its own source, even with rectangles that do not overlap.
    if (&dst == &src)
        return GfxResult::InvalidCall;
    Image copy;
    // The source is copied out whole and its access closed before the destination is opened, so
    // the two are not held together. `srcRect` is applied later, during the blit.
    GfxResult r = SurfaceToImage(src, nullptr, &copy);
    if (GfxFailed(r))
        return r;
    return LoadSurfaceFromImage(dst, dstRect, copy, 0, 0, srcRect, filter);
}

GfxResult CreateTextureFromImage(GfxDevice& device, const Image& image, GfxPool pool, GfxTexture** out)
{
    if (!out || image.Empty())
        return GfxResult::InvalidCall;
    // Six faces make a cube texture, with the image's width as its edge.
    GfxResult r =
        image.Faces() == 6
            ? device.CreateCubeTexture(image.Width(), image.Levels(), 0, image.Format(), pool, out)
            : device.CreateTexture(image.Width(), image.Height(), image.Levels(), 0, image.Format(), pool, out);
    if (GfxFailed(r))
        return r;
    // The texture was created with the image's own format, size and level count, so its levels can
    // be copied as bytes.
    r = FillTexture(**out, image, true);
    // On failure the caller gets null instead of a partly filled texture to release.
    if (GfxFailed(r)) {
        (*out)->Release();
        *out = nullptr;
    }
    return r;
}

// Fills the texture in one of three ways: the file's levels copied as they are, the file's top
// level copied with a chain generated from it, or the top level converted and scaled and the rest
// filtered from that. The requested size, format and level count decide which.
GfxResult CreateTextureFromMemory(GfxDevice& device, const void* data, size_t size, uint32_t width, uint32_t height,
                                  uint32_t levels, uint32_t usage, GfxFormat format, GfxPool pool, ImageInfo* info,
                                  GfxTexture** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    Image image;
    // A local record is needed even when the caller passes no `info`, because the file type
    // chooses the default format below.
    ImageInfo local;
    if (!LoadImageFromMemory(static_cast<const uint8_t*>(data), size, &image, &local))
        return GfxResult::InvalidCall;
    // Filled before the texture is created, so the caller still learns about the file if a later
    // step fails.
    if (info)
        *info = local;
    if (format == GfxFormat::Unknown)
        format = local.fileFormat == ImageFileFormat::Dds ? image.Format() : GfxFormat::A8R8G8B8;
    width = width ? width : image.Width();
    height = height ? height : image.Height();
    bool cube = image.Faces() == 6;
    GfxResult r = cube ? device.CreateCubeTexture(width, levels, usage, format, pool, out)
                       : device.CreateTexture(width, height, levels, usage, format, pool, out);
    if (GfxFailed(r))
        return r;
    GfxTexture& tex = **out;
    // The texture may have fewer levels than the file but not more. A 256x256 file with one level,
    // asked for a full chain of 9, fails this test and has its chain generated.
    bool sameShape = format == image.Format() && width == image.Width() && height == image.Height() &&
                     tex.GetLevelCount() <= image.Levels();
    if (sameShape) {
        r = FillTexture(tex, image, true);
    } else {
        // Top level converted and scaled, the chain filtered from it. A file's own pixels at its own
        // size convert to themselves: they are copied, not passed through floats four times their size.
        const bool topAsItIs =
            format == GfxFormat::A8R8G8B8 && image.Format() == format && width == image.Width() && height == image.Height();
        if (topAsItIs && tex.GetLevelCount() > 1) {
            // The chain is filtered from the file's pixels before they go in, not read back out of
            // the texture afterwards.
            image.SetLevelCount(tex.GetLevelCount());
            // Every level after the top is rebuilt, including any lower levels the file did
            // supply, so the chain comes from one source.
            r = GenerateMips(&image, 0) ? FillTexture(tex, image, true) : GfxResult::NotAvailable;
        } else {
            // Only top levels are filled here, one for each face, and the loop ends at the first
            // failure.
            for (uint32_t face = 0; face < tex.FaceCount() && GfxOk(r); ++face)
                r = topAsItIs ? CopyLevel(*tex.Level(face, 0), image, face, 0)
                              : LoadSurfaceFromImage(*tex.Level(face, 0), nullptr, image, face, 0, nullptr,
                                                     ImageFilter::Box);
            // Needs all top levels in place, since it reads the texture back. The chain is thus
            // filtered from pixels already converted to the texture's format.
            if (GfxOk(r) && tex.GetLevelCount() > 1)
                r = FilterTexture(tex, 0);
        }
    }
    if (GfxFailed(r)) {
        tex.Release();
        *out = nullptr;
    }
    return r;
}

// Refuses files without six faces. The texture gets the levels the file has; none are generated.
GfxResult CreateCubeTextureFromMemory(GfxDevice& device, const void* data, size_t size, GfxTexture** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    Image image;
    if (!LoadImageFromMemory(static_cast<const uint8_t*>(data), size, &image) || image.Faces() != 6)
        return GfxResult::InvalidCall;
    return CreateTextureFromImage(device, image, GfxPool::Managed, out);
}

// Reads the whole texture into an image, rebuilds the chain there, and writes back the levels
// after `fromLevel`. Those up to and including it are not written.
GfxResult FilterTexture(GfxTexture& texture, uint32_t fromLevel)
{
    Image image;
    GfxResult r = TextureToImage(texture, &image);
    if (GfxFailed(r))
        return r;
    // A `fromLevel` past the last level is reported as NotAvailable too, just like a format that
    // cannot be converted.
    if (!GenerateMips(&image, fromLevel))
        return GfxResult::NotAvailable;
    for (uint32_t face = 0; face < texture.FaceCount(); ++face)
        for (uint32_t level = fromLevel + 1; level < texture.GetLevelCount(); ++level) {
            // Scoped to one pass of the loop, so each level is released and marked changed before
            // the next is opened.
            SurfaceAccess access(*texture.Level(face, level), true);
            if (!access.Bits())
                return GfxResult::InvalidCall;
            uint32_t rows = GfxRowCount(image.Format(), image.LevelHeight(level));
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(access.Bits() + size_t(y) * access.Pitch(),
                            image.Bits(face, level) + size_t(y) * image.Pitch(level), image.Pitch(level));
        }
    return GfxResult::Ok;
}

// Copies raw bytes and keeps the surface's format. `out` is replaced only on success.
GfxResult SurfaceToImage(GfxSurface& surface, const GfxRect* rect, Image* out)
{
    const GfxSurfaceDesc& d = surface.GetDesc();
    GfxRect r = rect ? *rect : WholeOf(d.width, d.height);
    if (!Inside(r, d.width, d.height) || !out)
        return GfxResult::InvalidCall;
    // Blocks cannot be split, so the rectangle must start on a multiple of 4. Joining the two
    // values tests both at once: 4 | 2 is 6, and 6 & 3 is not zero.
    if (GfxIsBlockFormat(d.format) && ((r.left | r.top) & 3))
        return GfxResult::InvalidCall;
    SurfaceAccess access(surface, false);
    if (!access.Bits())
        return GfxResult::InvalidCall;
    Image img(d.format, uint32_t(r.Width()), uint32_t(r.Height()));
    GfxFormatInfo info = GfxGetFormatInfo(d.format);
    // From here a unit is a block or a pixel, and x and rowStart count in those units. With 8-byte
    // blocks, left = 8 gives x = 2 and an offset of 16 bytes.
    size_t unit = info.blockBytes ? info.blockBytes : info.bitsPerPixel / 8;
    size_t x = info.blockBytes ? size_t(r.left / 4) : size_t(r.left);
    uint32_t rowStart = info.blockBytes ? uint32_t(r.top / 4) : uint32_t(r.top);
    uint32_t rows = GfxRowCount(d.format, uint32_t(r.Height()));
    // The image's pitch sets how much of each row is copied, while the surface's pitch steps
    // through the source.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(img.Bits(0, 0) + size_t(y) * img.Pitch(0),
                    access.Bits() + size_t(rowStart + y) * access.Pitch() + x * unit, img.Pitch(0));
    *out = std::move(img);
    return GfxResult::Ok;
}

// Levels are collected in a local image, so if one cannot be read `out` is left unchanged.
GfxResult TextureToImage(GfxTexture& texture, Image* out)
{
    if (!out)
        return GfxResult::InvalidCall;
    Image img(texture.Format(), texture.Width(), texture.Height(), texture.GetLevelCount(), texture.FaceCount());
    for (uint32_t face = 0; face < texture.FaceCount(); ++face)
        for (uint32_t level = 0; level < texture.GetLevelCount(); ++level) {
            Image one;
            GfxResult r = SurfaceToImage(*texture.Level(face, level), nullptr, &one);
            if (GfxFailed(r))
                return r;
            // `one` has the level's format and size, so its rows are laid out alike and the level
            // can be copied in one piece.
            std::memcpy(img.Bits(face, level), one.Bits(0, 0), img.LevelBytes(level));
        }
    *out = std::move(img);
    return GfxResult::Ok;
}

// A failed read returns the error from SurfaceToImage; a failed encoding returns Fail.
GfxResult SaveSurfaceToMemory(std::vector<uint8_t>* out, ImageFileFormat format, GfxSurface& surface,
                              const GfxRect* rect)
{
    Image image;
    GfxResult r = SurfaceToImage(surface, rect, &image);
    if (GfxFailed(r))
        return r;
    return SaveImageToMemory(image, format, out) ? GfxResult::Ok : GfxResult::Fail;
}

// Saves all faces and levels as read from the texture; nothing is written if any of them cannot be
// read.
GfxResult SaveTextureToFile(const char* path, ImageFileFormat format, GfxTexture& texture)
{
    Image image;
    GfxResult r = TextureToImage(texture, &image);
    if (GfxFailed(r))
        return r;
    return SaveImageToFile(image, format, path) ? GfxResult::Ok : GfxResult::Fail;
}

} // namespace plat
