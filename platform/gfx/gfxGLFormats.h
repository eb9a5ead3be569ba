#pragma once
// How each pixel format is stored in GL, chosen so that the bytes callers lock and write upload
// unchanged.
#include "platform/gfx/gfxTypes.h"

#include <epoxy/gl.h>

namespace plat {

struct GfxGLFormat {
    GLenum internalFormat = 0;
    GLenum format = 0; // 0 for compressed formats
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
};

// False for formats GL cannot hold.
bool GfxGLFormatOf(GfxFormat format, GfxGLFormat* out);

} // namespace plat
