/*
 * Maps each GfxFormat to the internal format, client format and type that GL uses to store and
 * upload it. GfxGLFormatOf picks the row, and the two small helpers fill in the result. A channel
 * swizzle is added where the channels GL stores don't match what a shader should read. The
 * functions keep no state, so the answer depends on the format alone.
 */
#include "platform/gfx/gfxGLFormats.h"

namespace plat {

namespace {

// Each argument names what the shader sees in r, g, b and a in turn: a stored channel, or the
// constants GL_ZERO and GL_ONE. Formats that don't call this keep the identity swizzle.
void Swizzle(GfxGLFormat* f, GLint r, GLint g, GLint b, GLint a)
{
    f->swizzle[0] = r, f->swizzle[1] = g, f->swizzle[2] = b, f->swizzle[3] = a;
}

void Set(GfxGLFormat* f, GLenum internal, GLenum format, GLenum type)
{
    f->internalFormat = internal;
    f->format = format;
    f->type = type;
}

} // namespace

// The output is reset first, so a false return leaves default values with an internalFormat of 0
// rather than those of an earlier call.
bool GfxGLFormatOf(GfxFormat format, GfxGLFormat* f)
{
    *f = GfxGLFormat{};
    switch (format) {
    // As a 32-bit word this is 0xAARRGGBB. GL_BGRA with the reversed packed type takes blue from
    // the lowest byte and alpha from the highest.
    case GfxFormat::A8R8G8B8: Set(f, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV); break;
    case GfxFormat::X8R8G8B8:
        // The storage has an alpha channel, but the X byte holds no meaningful value, so the
        // swizzle makes alpha read as 1.
        Set(f, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV);
        Swizzle(f, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case GfxFormat::A8B8G8R8: Set(f, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); break;
    case GfxFormat::X8B8G8R8:
        Set(f, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        Swizzle(f, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case GfxFormat::R8G8B8: Set(f, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE); break;
    case GfxFormat::R5G6B5: Set(f, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); break;
    case GfxFormat::A1R5G5B5: Set(f, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); break;
    case GfxFormat::X1R5G5B5:
        Set(f, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        Swizzle(f, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case GfxFormat::A4R4G4B4: Set(f, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); break;
    case GfxFormat::X4R4G4B4:
        Set(f, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        Swizzle(f, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case GfxFormat::L8:
        Set(f, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        Swizzle(f, GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    case GfxFormat::A8:
        // The single byte is stored in red. Shaders read it back as alpha, with black in the
        // colour channels.
        Set(f, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        Swizzle(f, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        break;
    case GfxFormat::A8L8:
        Set(f, GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        Swizzle(f, GL_RED, GL_RED, GL_RED, GL_GREEN);
        break;
    case GfxFormat::G16R16:
        Set(f, GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
        // GL would give 0 for a missing blue channel; the swizzle makes it 1. The one- and
        // two-channel float formats below do likewise.
        Swizzle(f, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case GfxFormat::A16B16G16R16: Set(f, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); break;
    case GfxFormat::R16F:
        Set(f, GL_R16F, GL_RED, GL_HALF_FLOAT);
        Swizzle(f, GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case GfxFormat::G16R16F:
        Set(f, GL_RG16F, GL_RG, GL_HALF_FLOAT);
        Swizzle(f, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case GfxFormat::A16B16G16R16F: Set(f, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); break;
    case GfxFormat::R32F:
        Set(f, GL_R32F, GL_RED, GL_FLOAT);
        Swizzle(f, GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case GfxFormat::G32R32F:
        Set(f, GL_RG32F, GL_RG, GL_FLOAT);
        Swizzle(f, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case GfxFormat::A32B32G32R32F: Set(f, GL_RGBA32F, GL_RGBA, GL_FLOAT); break;
    case GfxFormat::DXT1:
        // Compressed formats leave format and type at 0, because block data is uploaded by
        // internal format and size alone.
        f->internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        f->compressed = true;
        break;
    // DXT2 and DXT3 share one block layout and differ only in whether colour is premultiplied by
    // alpha, so one GL format holds both. DXT4 and DXT5 pair up the same way.
    case GfxFormat::DXT2:
    case GfxFormat::DXT3:
        f->internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        f->compressed = true;
        break;
    case GfxFormat::DXT4:
    case GfxFormat::DXT5:
        f->internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        f->compressed = true;
        break;
    case GfxFormat::D16:
    case GfxFormat::D16Lockable:
        Set(f, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
        f->depth = true;
        break;
    case GfxFormat::D24X8:
        Set(f, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
        f->depth = true;
        break;
    case GfxFormat::D32:
        Set(f, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
        f->depth = true;
        break;
    case GfxFormat::D32FLockable:
        Set(f, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
        f->depth = true;
        break;
    case GfxFormat::D24S8:
    case GfxFormat::INTZ:
        // Depth and stencil share one 32-bit word: depth in the upper 24 bits, stencil in the
        // lower 8.
        Set(f, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        f->depth = true;
        f->stencil = true;
        break;
    default: return false;
    }
    return true;
}

} // namespace plat
