#pragma once
// A font face at one pixel size, measured and drawn glyph by glyph the way the game's text code
// expects of a system font: whole-pixel hinted advances without kerning, cell metrics of each
// glyph, and glyph images of 65 grey levels or one bit per pixel. Faces are found by family name
// among the fonts added from memory first, then among the system's fonts. A face is used by one
// thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct FontRequest {
    std::string family;
    int32_t pixelHeight = 16; // the em height in pixels
    bool bold = false;
    bool italic = false;
};

struct FontMetrics {
    int32_t ascent = 0;  // pixels above the base line
    int32_t descent = 0; // pixels below it
    int32_t Height() const { return ascent + descent; }
};

// The cell of one glyph: the ink box's size and its top-left corner relative to the pen on the
// base line (y upward), and the pen's advance.
struct GlyphMetrics {
    int32_t originX = 0, originY = 0;
    int32_t blackBoxX = 0, blackBoxY = 0;
    int32_t cellIncX = 0;
};

enum class GlyphFormat {
    Gray65, // one byte per pixel, levels 0..64, rows padded to 4 bytes
    Mono,   // one bit per pixel, most significant first, rows padded to 4 bytes
};

struct GlyphBitmap {
    GlyphMetrics metrics;
    int32_t pitch = 0;         // bytes per row
    std::vector<uint8_t> bits; // empty for a glyph without ink
};

class FontFace {
public:
    // Null when no font can be had at all.
    static std::unique_ptr<FontFace> Open(const FontRequest& request);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const FontMetrics& Metrics() const { return m_metrics; }
    // The family the face was found under.
    const std::string& FamilyName() const { return m_family; }
    // False when the character's glyph cannot be had.
    bool GetGlyphMetrics(char32_t character, GlyphMetrics* out);
    bool GetGlyph(char32_t character, GlyphFormat format, GlyphBitmap* out);
    int32_t Advance(char32_t character);

private:
    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);
    bool Load(char32_t character, bool render, GlyphFormat format);

    std::unique_ptr<Impl> m_impl;
    FontMetrics m_metrics;
    std::string m_family;
};

// Fonts given as file bytes (the game's own fonts): found by family name before the system's fonts.
// The bytes live on while any face made from them does. 0 when the bytes hold no font.
uintptr_t AddMemoryFont(std::vector<uint8_t> bytes);
void RemoveMemoryFont(uintptr_t handle);

} // namespace plat
