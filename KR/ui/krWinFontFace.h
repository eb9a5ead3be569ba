#pragma once
// The font face of the interface: a system or game font at a character height, measured and drawn
// glyph by glyph, white on clear, in 65 grey levels when anti-aliased or one bit per pixel.
#include "KR/ui/krFontFace.h"
#include "platform/font/fntFontFace.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace KR {

class CWinFontFace final : public IFontFace {
public:
    enum AntiAlias : int { kAutomatic = 0, kOn = 1, kOff = 2 };
    // The tallest character height a description may ask for: an image of a word is its height times
    // its width in pixels, and a taller face would ask for gigabytes for one word.
    static constexpr long kTallestPixelHeight = 1024;

    // Makes the face a description names; empty, or why it cannot (no comma, unknown style, no font).
    std::string Init(const char* description);

    KSL::Box Measure(const char* text, int32_t* overhang) override;
    void Render(const char* text, uint32_t* pixels, int32_t pitchBytes, int32_t rows) override;

    int32_t GetAscent() const { return m_ascent; }
    int GetAntiAlias() const { return m_antiAlias; }
    bool IsAntiAliased() const { return m_antiAlias == kOn || (m_antiAlias == kAutomatic && m_ascent > 20); }
    const plat::FontRequest& GetRequest() const { return m_request; }

    // Installs the game's font files ("Fonts/" and "Common/Fonts/", *.ttf then *.otf) before any
    // face is made; the number installed.
    static int LoadFontFiles();
    // Removes the installed font files again.
    static void RemoveFontFiles();

private:
    // The text as UTF-16 units, one character each.
    const std::u16string& Convert(const char* text);
    // A character's advance, asked of the font once per character: a long text repeats few
    // characters, and loading a glyph costs microseconds.
    int32_t Advance(char16_t unit);

    std::unique_ptr<plat::FontFace> m_font;
    plat::FontRequest m_request;
    int32_t m_ascent = 0;
    int m_antiAlias = kAutomatic;
    std::u16string m_text;
    std::unordered_map<char16_t, int32_t> m_advances;
};

} // namespace KR
