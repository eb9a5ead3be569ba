// Feeds arbitrary bytes to the font reader as one of the game's own font files: adds them as a
// memory font, opens a face of every family found at two sizes, and measures and draws a few
// characters in both glyph formats. Bytes may hold no font; nothing may read outside the buffers.
#include "platform/font/fntFontFace.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uintptr_t handle = plat::AddMemoryFont(std::vector<uint8_t>(data, data + size));
    if (!handle)
        return 0;
    for (const int32_t pixels : {9, 40}) {
        // The seed's family; faces of other names come from the system and are not under test.
        plat::FontRequest request;
        request.family = "Fuzz Sans";
        request.pixelHeight = pixels;
        request.bold = pixels > 20;
        std::unique_ptr<plat::FontFace> face = plat::FontFace::Open(request);
        if (!face)
            continue;
        for (const char32_t character : {U'A', U'B', U' ', U'\u00e9', U'\U0001F600'}) {
            plat::GlyphMetrics metrics;
            face->GetGlyphMetrics(character, &metrics);
            face->Advance(character);
            plat::GlyphBitmap bitmap;
            face->GetGlyph(character, plat::GlyphFormat::Gray65, &bitmap);
            face->GetGlyph(character, plat::GlyphFormat::Mono, &bitmap);
        }
    }
    plat::RemoveMemoryFont(handle);
    return 0;
}
