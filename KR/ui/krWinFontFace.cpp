/*
 * Turns a text description into an opened font, then measures and draws UTF-8 text with it, one
 * UTF-16 unit at a time. Init has to succeed first, because measuring and drawing use the font
 * without a check. Both convert the text into one buffer of the face, so a face serves one call at
 * a time. Font files installed from the game's folders belong to no face: their handles sit in a
 * locked list until they are removed together.
 */
#include "KR/ui/krWinFontFace.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaStackTop.h"
#include "KGE/lua/luaState.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/ui/krReadWholeFile.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace KR {

namespace {

constexpr size_t kMaxFaceName = 31;

std::mutex s_fontFilesLock;
std::vector<uintptr_t> s_fontFiles;

// FontStyles[name] of the scripts, read through the script state's table functions so that the
// name is never part of script text.
std::string LookUpFontStyle(const std::string& name)
{
    lua_State* L = KGE::g_pLuaState;
    // Without a script state each style counts as unknown, and Init reports it so.
    if (!L)
        return {};
    KSL::ScopedLock lock(KGE::g_GameLock);
    // Made before the first push, because the returns below leave the table and the field on the
    // stack.
    KGE::LuaStackTop top(L);
    lua_getglobal(L, "FontStyles");
    if (!lua_istable(L, -1))
        return {};
    lua_getfield(L, -1, name.c_str());
    // The exact type test turns away numbers, which lua_isstring would accept. The text is copied
    // into the result before the stack guard and the lock end.
    return lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : std::string();
}

} // namespace

std::string CWinFontFace::Init(const char* description)
{
    // The old font goes first, so a failed Init leaves the face without a font rather than with
    // the former one.
    m_font.reset();
    std::string text = description ? description : "";
    const size_t style = text.find("style:");
    if (style != std::string::npos) {
        const size_t begin = style + 6;
        // The name runs to the next comma or, without one, to the end of the text. The style's
        // text then replaces the whole description, including options that followed the name.
        const std::string name = text.substr(begin, text.find(',', begin) - begin);
        text = LookUpFontStyle(name);
        if (text.empty())
            return "no font style \"" + name + "\" in the scripts' FontStyles";
    }
    // In "Sans,18,bold,noaa" the commas at 4 and 7 give the family "Sans", the height "18" and the
    // options "bold,noaa".
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return "\"" + text + "\" is not \"family,height[,options]\"";
    m_request = plat::FontRequest();
    m_request.family = text.substr(0, std::min(comma, kMaxFaceName));
    const size_t second = text.find(',', comma + 1);
    // strtol keeps a number past the range at its end rather than wrapping it.
    const long height = std::strtol(text.substr(comma + 1, second - comma - 1).c_str(), nullptr, 10);
    // Text that is no number reads as 0 and is refused here too.
    if (height < 1 || height > kTallestPixelHeight)
        return "a character height of " + std::to_string(height) + " pixels is not within 1 to " +
               std::to_string(kTallestPixelHeight);
    m_request.pixelHeight = KSL::ClampToInt32(height);
    // Options are found as parts of the text, in any order. Since "noaa" contains "aa", it has to
    // be tested first.
    const std::string options = second == std::string::npos ? std::string() : text.substr(second + 1);
    m_request.bold = options.find("bold") != std::string::npos;
    m_request.italic = options.find("italic") != std::string::npos;
    // Underline and strike-out are part of a description but not of glyph images, so they change
    // nothing drawn here.
    m_antiAlias = options.find("noaa") != std::string::npos ? kOff
                  : options.find("aa") != std::string::npos ? kOn
                                                            : kAutomatic;
    // The kept advances belong to the former font and height and would give wrong widths with the
    // new one.
    m_advances.clear();
    m_font = plat::FontFace::Open(m_request);
    if (!m_font)
        return "no font of the family \"" + m_request.family + "\" is installed";
    // The distance from the top of the line to the baseline: height 20 with descent 4 gives 16.
    // Automatic anti-aliasing goes by it too, and starts at 21.
    m_ascent = m_font->Metrics().Height() - m_font->Metrics().descent;
    return {};
}

// Sizes the buffer with one unit to spare for the ending zero, then trims it to the first zero.
// The result refers to m_text and changes with the next call.
const std::u16string& CWinFontFace::Convert(const char* text)
{
    m_text.assign(size_t(KSL::Utf8Length(text)) + 1, u'\0');
    KSL::Utf8ToWide(text, m_text.data(), m_text.data() + m_text.size());
    m_text.resize(std::char_traits<char16_t>::length(m_text.c_str()));
    return m_text;
}

int32_t CWinFontFace::Advance(char16_t unit)
{
    const auto known = m_advances.find(unit);
    if (known != m_advances.end())
        return known->second;
    const int32_t advance = m_font->Advance(unit);
    m_advances.emplace(unit, advance);
    return advance;
}

KSL::Box CWinFontFace::Measure(const char* text, int32_t* overhang)
{
    if (overhang)
        *overhang = 0;
    const int32_t height = m_font->Metrics().Height();
    const std::u16string& units = Convert(text ? text : "");
    // Empty text has no width but keeps the line's height, and has no last character to ask for an
    // overhang.
    if (units.empty())
        return {{0, 0}, {0, height}};
    // Summed in 64 bits and then capped, so that a very long text cannot wrap to a negative width.
    int64_t sum = 0;
    for (char16_t unit : units)
        sum += Advance(unit);
    const auto width = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    if (overhang) {
        plat::GlyphMetrics metrics;
        // How far the last glyph's ink ends from the end of its cell, without sign: origin 1, box
        // 12 and advance 10 give 3; a box of 7 gives 2, though that ink ends short of the cell.
        if (m_font->GetGlyphMetrics(units.back(), &metrics))
            *overhang = std::abs(metrics.originX + metrics.blackBoxX - metrics.cellIncX);
        else
            KSL_ERROR(KSL::g_catKR, "Font error: %s", "the glyph of the last character cannot be had");
    }
    return {{0, 0}, {width, height}};
}

// Writes only the pixels that glyphs cover and leaves the others alone, so the caller has to clear
// the image beforehand.
void CWinFontFace::Render(const char* text, uint32_t* pixels, int32_t pitchBytes, int32_t rows)
{
    const bool antiAliased = IsAntiAliased();
    const plat::GlyphFormat format = antiAliased ? plat::GlyphFormat::Gray65 : plat::GlyphFormat::Mono;
    const int32_t columns = pitchBytes / 4;
    int32_t pen = 0;
    plat::GlyphBitmap glyph;
    for (char16_t unit : Convert(text ? text : "")) {
        // No glyph reaches an em height left of its pen: past the right edge by that, the rest of a
        // clipped text is not drawn.
        if (pen - m_request.pixelHeight >= columns)
            return;
        // A glyph that cannot be had ends the text here, with what came before it already drawn.
        if (!m_font->GetGlyph(unit, format, &glyph))
            return;
        const plat::GlyphMetrics& m = glyph.metrics;
        // originY counts up from the baseline while rows count down: ascent 16 and originY 12 put
        // the glyph's top at row 4.
        const int32_t left = m.originX + pen, top = m_ascent - m.originY;
        for (int32_t y = 0; y < m.blackBoxY && !glyph.bits.empty(); ++y) {
            const int32_t row = top + y;
            if (row < 0 || row >= rows)
                continue;
            const uint8_t* src = glyph.bits.data() + size_t(y) * size_t(glyph.pitch);
            uint32_t* dst =
                reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + ptrdiff_t(row) * pitchBytes);
            for (int32_t x = 0; x < m.blackBoxX; ++x) {
                const int32_t column = left + x;
                if (column < 0 || column >= columns)
                    continue;
                if (antiAliased) {
                    // Coverage becomes the alpha of a white pixel: level 32 gives 0x7FFFFFFF,
                    // level 1 gives 0x03FFFFFF. Level 0 has to be left out, as the subtraction
                    // would wrap it to opaque white.
                    const uint32_t level = src[x];
                    if (level >= 64)
                        dst[column] = 0xFFFFFFFFu;
                    else if (level > 0)
                        dst[column] = (level << 26) - 1;
                } else if (src[x / 8] & (0x80 >> (x % 8))) {
                    // One bit a pixel, the highest bit leftmost: x 10 is byte 1, mask 0x20.
                    dst[column] = 0xFFFFFFFFu;
                }
            }
        }
        // Moves on for glyphs without bits as well, which is how blanks take up room.
        pen += m.cellIncX;
    }
}

int CWinFontFace::LoadFontFiles()
{
    RenderTrace::Step("CWinFontFace::LoadFontFiles");
    std::vector<std::string> files;
    for (const char* folder : {"Fonts/", "Common/Fonts/"})
        for (const char* pattern : {"*.ttf", "*.otf"})
            KSL::FS::ListFiles(folder, files, pattern);
    int installed = 0;
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes;
        // A file that cannot be read is logged and passed over; the others still load.
        if (const char* error = UIL::ReadWholeFile(file.c_str(), bytes)) {
            KSL_ERROR(KSL::g_catKR, "Failed to load font from\n %s", error);
            continue;
        }
        // The face keeps the bytes alive for as long as any face made from them exists.
        if (const uintptr_t handle = plat::AddMemoryFont(std::move(bytes))) {
            std::lock_guard<std::mutex> lock(s_fontFilesLock);
            s_fontFiles.push_back(handle);
            ++installed;
        }
    }
    return installed;
}

void CWinFontFace::RemoveFontFiles()
{
    // Emptying the list under the same lock keeps a second call from removing a handle twice.
    std::lock_guard<std::mutex> lock(s_fontFilesLock);
    for (uintptr_t handle : s_fontFiles)
        plat::RemoveMemoryFont(handle);
    s_fontFiles.clear();
}

} // namespace KR
