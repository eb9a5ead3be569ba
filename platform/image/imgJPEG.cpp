#include "platform/image/imgJPEG.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace plat {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decode with the library's message kept.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    manager->base.format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (a corrupt stretch the decoder skips) are not errors of the file as a whole.
void QuietOutput(j_common_ptr) {}

bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// Reads the header and, with an image, the pixels. Nothing with a destructor is made in this
// frame after the jump is set: the image belongs to the caller, so a jump skips no clean-up.
bool Decode(const uint8_t* data, size_t size, ImageInfo* info, Image* image, std::string* error)
{
    if (size == 0 || size > 0xFFFFFFFFull)
        return Fail(error, "not a JPEG file");
    jpeg_decompress_struct decoder{};
    ErrorManager errors{};
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = QuietOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return Fail(error, errors.message);
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    const uint32_t width = decoder.image_width, height = decoder.image_height;
    if (width == 0 || height == 0 || width > kImageMaxEdge || height > kImageMaxEdge) {
        jpeg_destroy_decompress(&decoder);
        return Fail(error, "image size out of range");
    }
    if (info) {
        info->width = width;
        info->height = height;
        info->depth = info->mipLevels = 1;
        info->kind = GfxResourceKind::Texture;
        info->fileFormat = ImageFileFormat::Jpg;
        info->format = GfxFormat::X8R8G8B8;
    }
    if (image) {
        // Blue, green, red, alpha in memory: the A8R8G8B8 layout.
        decoder.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&decoder);
        *image = Image(GfxFormat::A8R8G8B8, width, height);
        while (decoder.output_scanline < decoder.output_height) {
            JSAMPROW row = image->Bits(0, 0) + size_t(decoder.output_scanline) * image->Pitch(0);
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        jpeg_finish_decompress(&decoder);
    }
    jpeg_destroy_decompress(&decoder);
    return true;
}

} // namespace

bool ReadJPEGInfo(const uint8_t* data, size_t size, ImageInfo* info, std::string* error)
{
    if (!info)
        return Fail(error, "no information to fill");
    return Decode(data, size, info, nullptr, error);
}

bool ReadJPEG(const uint8_t* data, size_t size, Image* image, std::string* error)
{
    if (!image)
        return Fail(error, "no image to fill");
    // The caller's image is replaced only by a whole picture.
    Image decoded;
    if (!Decode(data, size, nullptr, &decoded, error))
        return false;
    *image = std::move(decoded);
    return true;
}

} // namespace plat
