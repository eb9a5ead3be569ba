/*
 * Opens fonts with FreeType and delivers their metrics and glyph bitmaps. AddMemoryFont registers
 * the faces in a buffer under one handle, and FontFace::Open looks there before it asks fontconfig
 * for a system file. Load puts a glyph into the face's single slot, which Advance and GetGlyph
 * read straight afterwards, so two threads must not use the same FontFace at once. s_lock covers
 * the FreeType library object and the list of memory fonts, not the loading of glyphs.
 */
#include "platform/font/fntFontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace plat {

namespace {

// One face of a registered buffer. A font collection gives several entries that share the handle
// and the bytes and differ in `index`.
struct MemoryFont {
    uintptr_t handle = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    FT_Long index = 0;
    std::string family;
    bool bold = false, italic = false;
};

// FreeType's library object is not thread-safe: faces are made and freed under this lock.
std::mutex s_lock;
FT_Library s_library = nullptr;
std::vector<MemoryFont> s_memoryFonts;
uintptr_t s_nextHandle = 1;

// Made on first use; the caller must hold s_lock. A failure leaves null, so the next call tries
// again.
FT_Library Library()
{
    if (!s_library && FT_Init_FreeType(&s_library) != 0)
        s_library = nullptr;
    return s_library;
}

// Rounds up, for values of 0 or more and a positive divisor: 1900 * 16 over 2048 is 14.8 and gives
// 15.
int32_t CeilDiv(int64_t value, int64_t divisor)
{
    return int32_t((value + divisor - 1) / divisor);
}

// The system font file that fontconfig matches for the request; empty when there is none.
std::string MatchSystemFont(const FontRequest& request, int* index)
{
    static const bool initialised = FcInit() == FcTrue;
    if (!initialised)
        return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, request.pixelHeight);
    FcPatternAddInteger(pattern, FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // fontconfig expects both substitutions before a match: the first applies the configured rules
    // and aliases, the second fills in what the request left open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match) {
        // The string belongs to `match`, so it is copied before the pattern is destroyed.
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Weight counts 2 and slant 1: for a bold italic request, a bold upright face scores 2 and beats a
// regular italic one with 1. The first entry wins a tie, and a face of the right family is taken
// even with score 0. The pointer leads into s_memoryFonts, so it is good only while s_lock is
// held.
const MemoryFont* FindMemoryFont(const FontRequest& request)
{
    const MemoryFont* best = nullptr;
    int bestScore = -1;
    for (const MemoryFont& font : s_memoryFonts) {
        if (strcasecmp(font.family.c_str(), request.family.c_str()) != 0)
            continue;
        const int score = (font.bold == request.bold) * 2 + (font.italic == request.italic);
        if (score > bestScore)
            best = &font, bestScore = score;
    }
    return best;
}

} // namespace

struct FontFace::Impl {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> bytes; // memory fonts: alive while the face is
    bool emboldenSynth = false;
    // Takes s_lock, so an Impl with a face must not be destroyed by code that holds it. The
    // members go after this body, so the bytes outlast the face that reads them.
    ~Impl()
    {
        if (face) {
            std::lock_guard<std::mutex> lock(s_lock);
            FT_Done_Face(face);
        }
    }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Open(const FontRequest& request)
{
    if (request.pixelHeight <= 0)
        return nullptr;
    // Declared outside the locked block, so that an early return inside it releases the lock
    // before the Impl is destroyed.
    auto impl = std::make_unique<Impl>();
    {
        std::lock_guard<std::mutex> lock(s_lock);
        FT_Library library = Library();
        if (!library)
            return nullptr;
        if (const MemoryFont* font = FindMemoryFont(request)) {
            // Sharing the bytes lets an open face outlive RemoveMemoryFont.
            impl->bytes = font->bytes;
            if (FT_New_Memory_Face(library, font->bytes->data(), FT_Long(font->bytes->size()), font->index,
                                   &impl->face) != 0)
                impl->face = nullptr;
        }
        // Reached without a face when no memory font has the family or FreeType refused its data;
        // the bytes are then dropped, as a file face does not need them.
        if (!impl->face) {
            impl->bytes.reset();
            int index = 0;
            const std::string file = MatchSystemFont(request, &index);
            if (file.empty() || FT_New_Face(library, file.c_str(), index, &impl->face) != 0) {
                impl->face = nullptr;
                return nullptr;
            }
        }
    }
    FT_Face face = impl->face;
    // A width of 0 means the same as the height.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(request.pixelHeight)) != 0)
        return nullptr;
    // Bold and italic are imitated only when the face found does not have the style itself.
    impl->emboldenSynth = request.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    if (request.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
        // The entries are 16.16 fixed point: 0x10000 is 1 and 0x0366A is 13930 / 65536, about
        // 0.21. The transform stays set on the face, so it applies to each later load.
        FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000}; // x += 0.2 y
        FT_Set_Transform(face, &shear, nullptr);
    }
    std::unique_ptr<FontFace> result(new FontFace(std::move(impl)));
    FontMetrics& metrics = result->m_metrics;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Prefers the Windows ascent and descent of the OS/2 table, scaled from font units to pixels.
    // The units_per_EM test also keeps the division from meeting a zero.
    if (os2 && face->units_per_EM > 0 && (os2->usWinAscent || os2->usWinDescent)) {
        metrics.ascent = CeilDiv(int64_t(os2->usWinAscent) * request.pixelHeight, face->units_per_EM);
        metrics.descent = CeilDiv(int64_t(os2->usWinDescent) * request.pixelHeight, face->units_per_EM);
    } else {
        // FreeType's sizes are in 1/64 pixel, and adding 63 rounds up: 912 is 14.25 pixels and
        // gives 15. The descender is negative below the baseline, hence the sign change.
        metrics.ascent = int32_t((face->size->metrics.ascender + 63) >> 6);
        metrics.descent = int32_t((-face->size->metrics.descender + 63) >> 6);
    }
    result->m_family = face->family_name ? face->family_name : "";
    return result;
}

// Leaves its result in the face's glyph slot, where the next load overwrites it. Emboldening also
// widens the advance, so it is done even without rendering; otherwise Advance would miss the extra
// width.
bool FontFace::Load(char32_t character, bool render, GlyphFormat format)
{
    FT_Face face = m_impl->face;
    const FT_Int32 target = format == GlyphFormat::Mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Char(face, FT_ULong(character), FT_LOAD_DEFAULT | target) != 0)
        return false;
    if (m_impl->emboldenSynth)
        FT_GlyphSlot_Embolden(face->glyph);
    if (!render)
        return true;
    return FT_Render_Glyph(face->glyph, format == GlyphFormat::Mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
}

int32_t FontFace::Advance(char32_t character)
{
    if (!Load(character, false, GlyphFormat::Gray65))
        return 0;
    // Rounds 1/64 pixels to the nearest whole one: 480 is 7.5 pixels and gives 8.
    return int32_t((m_impl->face->glyph->advance.x + 32) >> 6);
}

bool FontFace::GetGlyphMetrics(char32_t character, GlyphMetrics* out)
{
    // The black box is known only from the rendered bitmap, so the glyph is rendered in full. On
    // failure `out` is left alone.
    GlyphBitmap glyph;
    if (!GetGlyph(character, GlyphFormat::Gray65, &glyph))
        return false;
    *out = glyph.metrics;
    return true;
}

bool FontFace::GetGlyph(char32_t character, GlyphFormat format, GlyphBitmap* out)
{
    if (!Load(character, true, format))
        return false;
    const FT_GlyphSlot slot = m_impl->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    out->metrics.cellIncX = int32_t((slot->advance.x + 32) >> 6);
    out->metrics.blackBoxX = int32_t(bitmap.width);
    out->metrics.blackBoxY = int32_t(bitmap.rows);
    // A blank glyph such as a space has no box: its origin is set to 0 and the call succeeds with
    // an advance but no bits.
    out->metrics.originX = bitmap.width ? slot->bitmap_left : 0;
    out->metrics.originY = bitmap.rows ? slot->bitmap_top : 0;
    out->bits.clear();
    out->pitch = 0;
    if (bitmap.width == 0 || bitmap.rows == 0)
        return true;
    const int32_t width = int32_t(bitmap.width), rows = int32_t(bitmap.rows);
    // Rows are padded to a multiple of 4 bytes: a width of 10 takes 4 bytes at one bit per pixel
    // and 12 at one byte.
    out->pitch = format == GlyphFormat::Mono ? (width + 31) / 32 * 4 : (width + 3) / 4 * 4;
    // The zero fill matters: the padding is not written later, and the one-bit loop only sets
    // bits.
    out->bits.assign(size_t(out->pitch) * size_t(rows), 0);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* src = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        uint8_t* dst = out->bits.data() + size_t(y) * size_t(out->pitch);
        if (format == GlyphFormat::Mono && bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Both sides keep the leftmost pixel in the highest bit, so rows are copied as they
            // are, without the padding: 2 bytes for a width of 10.
            std::memcpy(dst, src, size_t(width + 7) / 8);
        } else if (format == GlyphFormat::Mono) {
            // A grey bitmap is cut at half coverage. Pixel 10 lands in byte 1 as 0x20.
            for (int32_t x = 0; x < width; ++x)
                if (src[x] >= 128)
                    dst[x / 8] |= uint8_t(0x80 >> (x % 8));
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // The glyph came as one bit per pixel although grey was asked for, so its bits become
            // the two ends of the 0 to 64 scale.
            for (int32_t x = 0; x < width; ++x)
                dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 64 : 0;
        } else {
            // Maps 0 to 255 onto 65 levels, rounded to the nearest: 128 gives 32 and 255 gives 64.
            for (int32_t x = 0; x < width; ++x)
                dst[x] = uint8_t((src[x] * 64 + 127) / 255);
        }
    }
    return true;
}

uintptr_t AddMemoryFont(std::vector<uint8_t> bytes)
{
    // FreeType reads a memory face from the caller's buffer without copying it, so each entry and
    // each open face shares ownership of this one.
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    std::lock_guard<std::mutex> lock(s_lock);
    FT_Library library = Library();
    if (!library)
        return 0;
    const uintptr_t handle = s_nextHandle;
    // The real count is known only once a face is open: the first pass raises it to, say, 3, and
    // the loop goes on with indexes 1 and 2.
    FT_Long count = 1;
    for (FT_Long index = 0; index < count; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, shared->data(), FT_Long(shared->size()), index, &face) != 0)
            break;
        count = face->num_faces;
        if (face->family_name) {
            MemoryFont font;
            font.handle = handle;
            font.bytes = shared;
            font.index = index;
            font.family = face->family_name;
            font.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            s_memoryFonts.push_back(std::move(font));
        }
        // Opened only to read its names and style; FontFace::Open makes its own face from the
        // shared bytes.
        FT_Done_Face(face);
    }
    // The handle is used up only when at least one face was registered. Handles start at 1, so 0
    // can mean failure.
    if (std::none_of(s_memoryFonts.begin(), s_memoryFonts.end(),
                     [handle](const MemoryFont& font) { return font.handle == handle; }))
        return 0;
    ++s_nextHandle;
    return handle;
}

void RemoveMemoryFont(uintptr_t handle)
{
    std::lock_guard<std::mutex> lock(s_lock);
    // Removes each face registered under the handle; an unknown handle changes nothing.
    std::erase_if(s_memoryFonts, [handle](const MemoryFont& font) { return font.handle == handle; });
}

} // namespace plat
