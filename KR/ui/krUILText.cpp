// Text as images of words: each distinct word in a font is rasterised once into the atlas and drawn
// as a textured quad; outline and extruded-shadow effects are images of the whole text drawn under
// it, a drop shadow is the words drawn twice.
#include "KR/dev/device/krRenderDevice.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krUILState.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KR::UIL {

namespace {

// A text is drawn from images of its words (a rotated or effect text from one of the whole text),
// rasterised at their natural size in the frame that first draws them. Bounds on a text's length and
// on an image's sides keep that frame cheap, whatever a script shows; no screen shows a larger image
// whole.
constexpr size_t kLongestText = 16384;
constexpr int32_t kLargestTextImage = 4096;

// An outline or an extruded shadow spreads each glyph pixel over a square or a line of this many
// pixels a side: its cost grows with the square of its size.
constexpr int64_t kWidestSpread = 16;

// True for an effect size the interface spreads; false, with the reason reported, past it.
bool SpreadFits(int32_t size)
{
    // Widened before abs, because the smallest 32-bit integer has no positive counterpart. The
    // bound is on the magnitude: 16 and -16 pass, 17 is refused.
    if (std::abs(int64_t(size)) <= kWidestSpread)
        return true;
    KSL_ERROR(KSL::g_catKR, "An outline or extruded shadow of %d pixels is not drawn: at most %lld pixels are\n", size,
              static_cast<long long>(kWidestSpread));
    return false;
}

// True, with the reason reported, for a text longer than the interface draws.
bool IsTooLong(const char* text)
{
    // The count stops one byte past the limit, so an endless text costs no more than a refused
    // one. The text must not be null; callers test that first.
    const size_t length = strnlen(text, kLongestText + 1);
    if (length <= kLongestText)
        return false;
    KSL_ERROR(KSL::g_catKR, "A text of more than %zu bytes is not drawn: \"%.40s...\"\n", kLongestText, text);
    return true;
}

// Keys start with the four numbers as fixed-width bytes, so no text can make two keys equal.
std::string MakeKey(const std::string& text, FontID font, int32_t effect, int32_t b, int32_t c)
{
    // Four 32-bit fields fill the 16 bytes exactly, so the text starts at a fixed place: the key
    // of "A" is 17 bytes long.
    std::string key(16, '\0');
    const int32_t fields[4] = {font, effect, b, c};
    std::memcpy(key.data(), fields, sizeof fields);
    return key + text;
}

// The (b, c) of an effect's key: the outline's radius twice, or the shadow's extent.
void EffectKeyValues(int32_t effect, int32_t size, int32_t dx, int32_t dy, int32_t& b, int32_t& c)
{
    // An outline of size 2 gives (2, 2); a shadow of size 3 along (1, -1) gives (3, -3). TextKey
    // and StretchTextEffectWithFontID both come here, which keeps their keys equal.
    if (effect == TextEffect::kOutline)
        b = size, c = size;
    else
        b = KSL::ClampToInt32(int64_t(size) * dx), c = KSL::ClampToInt32(int64_t(size) * dy);
}

// A null or empty description means the current drawing font. That is shared state, so the caller
// must hold the interface lock.
FontID ResolveFont(const char* description, const char* text)
{
    return description && *description ? GetFontID(description, text) : g_State.font;
}

// A box without width asks for the text's natural width, which is how DrawText passes a mere
// point.
bool HasWidth(const KSL::Box& box)
{
    return box.max.x - box.min.x > 0;
}

// value x to / from; a script's box may make it larger than the integers, which then hold it at their end.
int32_t Scale(int32_t value, int32_t to, int32_t from)
{
    // Scale(30, 200, 100) is 60. With nothing to scale from, the value is returned as it is, which
    // also avoids a division by zero.
    return from ? KSL::ClampToInt32(int64_t(value) * to / from) : value;
}

// The whole text's width (far corner plus overhang) and height.
KSL::Point MeasureWhole(FontID font, const char* text)
{
    int32_t overhang = 0;
    const KSL::Box box = MeasureTextWithFontID(font, text, &overhang);
    return {box.max.x + overhang, box.max.y};
}

// Turns one text image into a draw record, x pixels right of the box's left edge. An index of -1,
// FindOrAddText's refusal, records nothing. The caller holds the lock and has set the text
// mapping.
void AddTextQuad(const AnimationRecord* animation, const KSL::Box& box, int32_t index, int32_t x, int32_t width,
                 int32_t height, uint32_t color, uint8_t desaturation, float angle, const KSL::Box* offset)
{
    State& s = g_State;
    if (index < 0)
        return;
    // Kept at the integer limits: a script's box may lie at the ends of the coordinate range.
    KSL::Box target{{KSL::ClampToInt32(int64_t(box.min.x) + x), box.min.y},
                    {KSL::ClampToInt32(int64_t(box.min.x) + x + width), box.max.y}};
    // A box without height takes the image's own: y 10 to 10 with a height of 20 becomes 10 to 30.
    // Otherwise the box's height wins and the image is stretched to it.
    if (box.min.y == box.max.y)
        target.max.y = KSL::ClampToInt32(int64_t(box.min.y) + height);
    // The two corners move separately, so an offset can enlarge the quad as well as shift it; a
    // stretched outline needs this.
    if (offset)
        target = {target.min + offset->min, target.max + offset->max};
    TextEntry& entry = s.texts[size_t(index)];
    // Its height may need 33 bits.
    const int64_t targetHeight = std::max<int64_t>(int64_t(target.max.y) - target.min.y, 0);
    // Only the height decides, with 5 percent of tolerance: an image 20 pixels high drawn at 21
    // gives 105 and is not magnified, at 22 it gives 110 and is.
    const bool magnified = entry.height > 0 && targetHeight * 100 / entry.height > 105;
    if ((magnified || angle != 0.0f) && !entry.bordered) {
        // The entry needs a transparent border now; the render thread places it again.
        entry.bordered = 1;
        // Without cells there is nothing to replace in the atlas: a first placement reads the flag
        // itself. The test of the flag above keeps later draws from queueing the entry again.
        if (!entry.cells.empty())
            s.textsToReplace.push_back(index);
    }
    DrawRecord& record = AppendRecord(kDrawText, animation);
    record.item = index;
    record.box = target;
    record.color = color;
    record.desaturation = desaturation;
    record.angle = angle;
    // The second texture's box is relative to the start of the whole text, so a word 40 pixels in
    // continues the texture at 40 instead of starting it anew.
    const KSL::Point origin = s.mapping.set ? s.mapping.origin : KSL::Point();
    AttachSecondTexture(record,
                        {target.min - KSL::Point(origin.x, origin.y), target.max - KSL::Point(origin.x, origin.y)});
}

} // namespace

// Rebuilds the key an entry was stored under. It must follow FindOrAddText's key exactly, and for
// an effect text it holds only once the effect fields have been written to the entry.
std::string TextKey(const TextEntry& entry)
{
    if (entry.effect == TextEffect::kNone)
        return MakeKey(entry.text, entry.fontId, TextEffect::kNone, 0, 0);
    int32_t b = 0, c = 0;
    EffectKeyValues(entry.effect, entry.effectSize, entry.effectDx, entry.effectDy, b, c);
    return MakeKey(entry.text, entry.fontId, entry.effect, b, c);
}

// Returns the index of the entry, adding it if it is new, or -1 for an empty text or an oversized
// image. It neither places nor rasterises. A new entry may move the whole vector, so keep indices,
// not references, across a call. The effect fields are left for the caller to write.
int32_t FindOrAddText(const char* text, FontID font, int32_t effect, int32_t b, int32_t c)
{
    State& s = g_State;
    if (!text || !*text)
        return -1;
    const std::string key =
        effect == TextEffect::kNone ? MakeKey(text, font, effect, 0, 0) : MakeKey(text, font, effect, b, c);
    const auto known = s.textKeys.find(key);
    if (known != s.textKeys.end())
        return known->second;
    int32_t overhang = 0;
    const KSL::Box box = MeasureTextWithFontID(font, text, &overhang);
    // An effect grows the image by its extent, which a script's sizes may take past 32 bits.
    const int64_t grow = effect == TextEffect::kOutline ? 2 : effect != TextEffect::kNone ? 1 : 0;
    // An outline grows the image on both sides, a shadow on one. A far corner of (100, 20) with an
    // outline of 2 gives (104, 24); with an overhang of 3 the image is 108 x 25 and the advance
    // 105.
    const int64_t right = box.max.x + grow * std::abs(int64_t(b)), bottom = box.max.y + grow * std::abs(int64_t(c));
    const int64_t width = right + 1 + overhang, height = bottom + 1;
    // Tested in 64 bits, before clamping could hide the real size. A refused text leaves no entry,
    // so drawing it again measures and refuses it again.
    if (width > kLargestTextImage || height > kLargestTextImage) {
        KSL_ERROR(KSL::g_catKR,
                  "\"%.40s%s\" is not drawn: its image of %lld x %lld pixels is larger than %d pixels on a side\n",
                  text, std::strlen(text) > 40 ? "..." : "", static_cast<long long>(width),
                  static_cast<long long>(height), kLargestTextImage);
        return -1;
    }
    TextEntry entry;
    entry.text = text;
    entry.fontId = font;
    entry.width = KSL::ClampToInt32(width);
    entry.height = KSL::ClampToInt32(height);
    entry.advance = KSL::ClampToInt32(right + 1);
    // The entry is moved away here; the key was built earlier and does not depend on it.
    s.texts.push_back(std::move(entry));
    const int32_t index = int32_t(s.texts.size()) - 1;
    s.textKeys.emplace(key, index);
    return index;
}

// The lock covers the font lookup too, and the call below takes it again on the same thread, so it
// has to be re-entrant.
KSL::Box MeasureText(const char* font, const char* text, int32_t* overhang)
{
    KSL::ScopedLock lock(g_Lock);
    return MeasureTextWithFontID(ResolveFont(font, text), text, overhang);
}

// The overhang is zeroed first, so a font without a face yields an empty box and no overhang
// instead of a stale value. A null text is measured as an empty one.
KSL::Box MeasureTextWithFontID(FontID font, const char* text, int32_t* overhang)
{
    KSL::ScopedLock lock(g_Lock);
    if (overhang)
        *overhang = 0;
    IFontFace* face = GetFontFace(font);
    return face ? face->Measure(text ? text : "", overhang) : KSL::Box();
}

// Cuts the text into words, finds an image for each and records their quads from left to right,
// each shadow just before its word. The caller holds the lock. Each way out, also for a refused
// text, passes through ClearSecondTexture, so callers need not do it.
void DrawWords(const char* text, const KSL::Box& box, FontID font, uint32_t color, uint8_t desaturation, float angle,
               const KSL::Box* offset, uint32_t offsetColor, const AnimationRecord* animation)
{
    State& s = g_State;
    if (!text || !*text || IsTooLong(text)) {
        ClearSecondTexture();
        return;
    }
    const KSL::Point whole = MeasureWhole(font, text);
    const bool stretched = HasWidth(box);
    const KSL::Point boxSize = box.Size();
    // The mapping spans the box if the text is stretched to it, otherwise the measured text, and
    // must be set before the first quad, which reads it.
    SetTextMapping(box.min, stretched ? KSL::Point(boxSize.x, boxSize.y) : whole);
    std::vector<std::pair<std::string, bool>> pieces; // text, ended at a space
    // A rotated text stays in one piece, because each record carries its own box and angle and
    // separate words would not turn as one.
    if (angle != 0.0f) {
        pieces.emplace_back(text, false);
    } else {
        const char* start = text;
        for (const char* p = text;; ++p) {
            // The terminator ends a piece like a space does, so the last word is not lost. "a  b"
            // gives "a", an empty piece and "b": the empty piece draws nothing, but the space
            // after it still moves the pen.
            if (*p == ' ' || !*p) {
                pieces.emplace_back(std::string(start, p), *p == ' ');
                if (!*p)
                    break;
                start = p + 1;
            }
        }
    }
    int32_t space = -1;
    int32_t pen = 0;
    const auto record = [&](int32_t index) {
        if (index < 0)
            return;
        // This reference stays valid because the lookups that may grow the vector are made before
        // the lambda is called, not within it.
        const TextEntry& entry = s.texts[size_t(index)];
        // All words share the ratio of the whole text, not their own: with a text 100 wide in a
        // box 200 wide, an advance of 31 becomes 62.
        const int32_t advance = stretched ? Scale(entry.advance, boxSize.x, whole.x) : entry.advance;
        const int32_t height = entry.height;
        // A space has no visible pixels, so its shadow is left out. When the text is stretched the
        // shadow's distance is scaled along with it.
        if (offset && entry.text != " ") {
            const KSL::Box moved =
                stretched
                    ? KSL::Box{{Scale(offset->min.x, boxSize.x, whole.x), Scale(offset->min.y, boxSize.y, whole.y)},
                               {Scale(offset->max.x, boxSize.x, whole.x), Scale(offset->max.y, boxSize.y, whole.y)}}
                    : *offset;
            // The shadow is recorded first to lie under its word, and gets no animation; only the
            // word itself is animated.
            AddTextQuad(nullptr, box, index, pen, advance, height, offsetColor, desaturation, angle, &moved);
        }
        AddTextQuad(animation, box, index, pen, advance, height, color, desaturation, angle, nullptr);
        // The advance is the far corner plus one, so the extra pixel is taken off again: a corner
        // at 30 gives an advance of 31 and moves the pen by 30.
        pen += advance - 1;
    };
    for (const auto& [piece, endedAtSpace] : pieces) {
        record(FindOrAddText(piece.c_str(), font, TextEffect::kNone, 0, 0));
        if (endedAtSpace) {
            // Looked up once per call, at the first space; the index stays good while later words
            // are added.
            if (space < 0)
                space = FindOrAddText(" ", font, TextEffect::kNone, 0, 0);
            record(space);
        }
    }
    ClearSecondTexture();
}

// A box with both corners at the point has neither width nor height, so DrawWords uses the natural
// size in both directions.
void DrawText(const KSL::Point& at, const char* font, const char* text, uint32_t color, uint8_t desaturation,
              float angle, const AnimationRecord* animation)
{
    KSL::ScopedLock lock(g_Lock);
    DrawWords(text, {at, at}, ResolveFont(font, text), color, desaturation, angle, nullptr, 0, animation);
}

void DrawTextWithFontID(const KSL::Point& at, const char* text, FontID font, uint32_t color, uint8_t desaturation,
                        float angle, const AnimationRecord* animation)
{
    KSL::ScopedLock lock(g_Lock);
    DrawWords(text, {at, at}, font, color, desaturation, angle, nullptr, 0, animation);
}

// A box lacking width or height falls back to the natural size in that direction.
void StretchText(const char* font, const char* text, const KSL::Box& box, uint32_t color, uint8_t desaturation,
                 float angle)
{
    KSL::ScopedLock lock(g_Lock);
    DrawWords(text, box, ResolveFont(font, text), color, desaturation, angle, nullptr, 0, nullptr);
}

void StretchTextWithFontID(FontID font, const char* text, const KSL::Box& box, uint32_t color, uint8_t desaturation,
                           float angle)
{
    KSL::ScopedLock lock(g_Lock);
    DrawWords(text, box, font, color, desaturation, angle, nullptr, 0, nullptr);
}

void StretchTextEffect(const char* font, const char* text, const KSL::Box& box, uint32_t color, int32_t effect,
                       uint32_t effectColor, int32_t size, int32_t dx, int32_t dy, int32_t dz, uint8_t desaturation,
                       float angle)
{
    KSL::ScopedLock lock(g_Lock);
    StretchTextEffectWithFontID(ResolveFont(font, text), text, box, color, effect, effectColor, size, dx, dy, dz,
                                desaturation, angle);
}

// A drop shadow goes through DrawWords. An outline or extruded shadow becomes one image of the
// whole text, with the plain text, also as one image, recorded over it. Any other effect, kNone
// included, draws nothing and only clears the second texture.
void StretchTextEffectWithFontID(FontID font, const char* text, const KSL::Box& box, uint32_t color, int32_t effect,
                                 uint32_t effectColor, int32_t size, int32_t dx, int32_t dy, int32_t dz,
                                 uint8_t desaturation, float angle)
{
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    if (effect == TextEffect::kDropShadow) {
        // Only the signs of dx and dy count here: size 2 with dx 5 and dy -1 moves the shadow by
        // (2, -2).
        const int32_t ox = dx > 0 ? size : dx < 0 ? -size : 0, oy = dy > 0 ? size : dy < 0 ? -size : 0;
        const KSL::Box offset{{ox, oy}, {ox, oy}};
        DrawWords(text, box, font, color, desaturation, angle, &offset, effectColor, nullptr);
        return;
    }
    if ((effect != TextEffect::kOutline && effect != TextEffect::kExtrudedShadow) || !text || !*text ||
        IsTooLong(text)) {
        ClearSecondTexture();
        return;
    }
    const KSL::Point whole = MeasureWhole(font, text);
    const bool stretched = HasWidth(box);
    const KSL::Point boxSize = box.Size();
    SetTextMapping(box.min, stretched ? KSL::Point(boxSize.x, boxSize.y) : whole);
    // How far the effect reaches past the text to the left, above and below; the right side needs
    // no value, since the effect image's advance already includes it.
    int32_t left = 0, top = 0, bottom = 0;
    if (effect == TextEffect::kOutline) {
        left = top = -size;
        bottom = size;
    } else {
        left = dx < 0 ? -size : 0;
        top = dy < 0 ? -size : 0;
        bottom = dy > 0 ? size : 0;
    }
    int32_t b = 0, c = 0;
    EffectKeyValues(effect, size, dx, dy, b, c);
    // An effect that is too wide or whose image is too large gives -1, and the plain text below is
    // still drawn without it.
    const int32_t e = SpreadFits(size) ? FindOrAddText(text, font, effect, b, c) : -1;
    if (e >= 0) {
        const TextEntry& entry = s.texts[size_t(e)];
        // At natural size the image's height already includes the effect, so moving it by the top
        // left reach is enough.
        if (!stretched) {
            const KSL::Box offset{{left, top}, {left, top}};
            AddTextQuad(nullptr, box, e, 0, entry.advance, entry.height, effectColor, desaturation, angle, &offset);
        } else {
            // When stretched, the quad takes the box's height, so top and bottom must widen it. A
            // text of 100 x 20 in a box of 200 x 40 with an outline of 2 gets a left and top of -4
            // and a bottom of 4.
            const int32_t l = Scale(left, boxSize.x, whole.x);
            const KSL::Box offset{{l, Scale(top, boxSize.y, whole.y)}, {l, Scale(bottom, boxSize.y, whole.y)}};
            AddTextQuad(nullptr, box, e, 0, Scale(entry.advance, boxSize.x, whole.x), entry.height, effectColor,
                        desaturation, angle, &offset);
        }
        // RasterizeText and TextKey read these fields, and FindOrAddText does not set them. They
        // are written before the next lookup, which may move the entries.
        TextEntry& written = s.texts[size_t(e)];
        written.effect = effect;
        written.effectSize = size;
        written.effectDx = dx;
        written.effectDy = dy;
        written.effectDz = dz;
    }
    const int32_t t = FindOrAddText(text, font, TextEffect::kNone, 0, 0);
    if (t >= 0) {
        const TextEntry& entry = s.texts[size_t(t)];
        const int32_t advance = stretched ? Scale(entry.advance, boxSize.x, whole.x) : entry.advance;
        AddTextQuad(nullptr, box, t, 0, advance, entry.height, color, desaturation, angle, nullptr);
    }
    ClearSecondTexture();
}

// Finds room for the image: one cell if it is narrow, else a row of strips, else, only when
// forced, a texture of its own. False means the text has no place, and RasterizeText would have
// nowhere to write.
bool PlaceText(int32_t index, bool forced)
{
    State& s = g_State;
    TextEntry& entry = s.texts[size_t(index)];
    entry.cells.clear();
    // One transparent pixel on each side; RasterizeText writes the image inset by the same amount.
    const int32_t pad = entry.bordered ? 2 : 0;
    const int32_t height = entry.height + pad;
    const int32_t half = s.atlasWidth / 2;
    // With an atlas 2048 wide, half is 1024 and a single cell serves texts up to 341 pixels. A
    // text 2500 wide is cut into strips of 1024, 1024 and 452.
    if (entry.width <= half / 3) {
        const int32_t cell = s.packer->Allocate(entry.width + pad, height, CellOwner::Text, index);
        if (cell >= 0) {
            entry.cells.push_back(cell);
            return true;
        }
    }
    std::vector<std::pair<int32_t, int32_t>> pieces;
    for (int32_t x = 0; x < entry.width; x += half)
        pieces.emplace_back(std::min(half, entry.width - x) + pad, height);
    // The strips are tested together before the first is allocated, so that a text is not left
    // half placed. A narrow text whose single cell failed also comes here, as one strip.
    if (!pieces.empty() && s.packer->TestFit(pieces)) {
        for (const auto& [w, h] : pieces)
            entry.cells.push_back(s.packer->Allocate(w, h, CellOwner::Text, index));
        return true;
    }
    if (!forced)
        return false;
    // A texture made by an earlier call is kept and reused. After a failed creation the pointer is
    // null, which makes the result false.
    if (!entry.texture && s_pDevice && entry.width > 0 && entry.height > 0 &&
        plat::GfxFailed(s_pDevice->CreateTexture(uint32_t(entry.width), uint32_t(entry.height), 1, 0,
                                                 plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed, &entry.texture)))
        entry.texture = nullptr;
    return entry.texture != nullptr;
}

// Builds the image in ordinary memory, without its border, then copies it to the atlas cells or
// the entry's own texture. PlaceText must have run first, and an effect's fields must be set.
void RasterizeText(int32_t index)
{
    State& s = g_State;
    const TextEntry& entry = s.texts[size_t(index)];
    const int32_t width = entry.width, height = entry.height;
    if (width <= 0 || height <= 0)
        return;
    // Starts fully transparent, and stays so for a space or a font without a face.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    IFontFace* face = GetFontFace(entry.fontId);
    if (face && entry.text != " ") {
        if (entry.effect == TextEffect::kNone) {
            face->Render(entry.text.c_str(), pixels.data(), width * 4, height);
        } else {
            const int32_t size = entry.effectSize;
            const bool outline = entry.effect == TextEffect::kOutline;
            // Takes back the growth FindOrAddText added, to get the size of the bare glyphs: an
            // outline image 108 wide with size 2 leaves 104.
            const int32_t gw = outline ? width - 2 * size : width - (entry.effectDx ? size : 0);
            const int32_t gh = outline ? height - 2 * size : height - (entry.effectDy ? size : 0);
            if (gw > 0 && gh > 0) {
                std::vector<uint32_t> glyphs(size_t(gw) * size_t(gh), 0);
                face->Render(entry.text.c_str(), glyphs.data(), gw * 4, gh);
                const auto put = [&](int32_t x, int32_t y, uint32_t value) {
                    // The bounds test keeps the spread inside the buffer. Where copies overlap the
                    // larger value stays, and with alpha in the top byte the more opaque pixel
                    // wins.
                    if (x >= 0 && y >= 0 && x < width && y < height) {
                        uint32_t& to = pixels[size_t(y) * size_t(width) + size_t(x)];
                        to = std::max(to, value);
                    }
                };
                // A shadow going left or up needs room before the glyphs: with size 3 and dx -1,
                // the pixel at 0 starts from 3 and its copies land on 2, 1 and 0.
                const int32_t ox = entry.effectDx < 0 ? size : 0, oy = entry.effectDy < 0 ? size : 0;
                for (int32_t y = 0; y < gh; ++y)
                    for (int32_t x = 0; x < gw; ++x) {
                        const uint32_t value = glyphs[size_t(y) * size_t(gw) + size_t(x)];
                        if (!value)
                            continue;
                        if (outline) {
                            // Shifted by the size so the leftmost copy lands on column 0. Size 2
                            // paints a square of 25 pixels for each glyph pixel.
                            for (int32_t j = -size; j <= size; ++j)
                                for (int32_t i = -size; i <= size; ++i)
                                    put(x + size + i, y + size + j, value);
                        } else {
                            // Starts at 1, since the plain text drawn on top covers the glyphs'
                            // own position.
                            for (int32_t k = 1; k <= size; ++k)
                                put(x + ox + k * entry.effectDx, y + oy + k * entry.effectDy, value);
                        }
                    }
            }
        }
    }
    if (!entry.cells.empty()) {
        if (!s.systemAtlas)
            return;
        // The image column where the next strip begins. A bordered text 1500 wide has cells of
        // 1026 and 478; without borders they take 1024 and 476 columns, starting at 0 and 1024.
        int32_t column = 0;
        const int32_t pad = entry.bordered ? 1 : 0;
        for (int32_t cell : entry.cells) {
            const KSL::Box box = s.packer->GetCellBox(cell);
            const plat::GfxRect rect{box.min.x, box.min.y, box.max.x, box.max.y};
            const int32_t inner = rect.Width() - 2 * pad;
            plat::GfxLockedRect locked;
            if (plat::GfxFailed(s.systemAtlas->LockRect(0, &locked, &rect, 0)))
                continue;
            for (int32_t y = 0; y < rect.Height(); ++y) {
                auto* row =
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch);
                // The whole row is cleared first, because the cell may hold older pixels; rows
                // outside the image stay clear and form the top and bottom border.
                std::fill_n(row, rect.Width(), 0u);
                const int32_t source = y - pad;
                if (source < 0 || source >= height)
                    continue;
                // Limited by both the cell and what is left of the image row, so the copy never
                // reads into the next row.
                const int32_t count = std::max(0, std::min(inner, width - column));
                std::copy_n(pixels.data() + size_t(source) * size_t(width) + size_t(column), count, row + pad);
            }
            s.systemAtlas->UnlockRect(0);
            s.systemAtlas->AddDirtyRect(&rect);
            column += inner;
        }
        return;
    }
    plat::GfxLockedRect locked;
    if (!entry.texture || plat::GfxFailed(entry.texture->LockRect(0, &locked, nullptr, 0))) {
        KSL_ERROR(KSL::g_catKR, "Cannot create offscreen surface for text rasterization");
        return;
    }
    // Copied row by row, because the texture's pitch may be larger than the row's bytes. This
    // texture is exactly the image's size and gets no border.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch,
                    pixels.data() + size_t(y) * size_t(width), size_t(width) * 4);
    entry.texture->UnlockRect(0);
}

// The key map and the replacement queue hold indices into the texts, so they must be emptied
// together with them. Draw records name texts by index too and are not touched here.
void ReleaseTexts()
{
    State& s = g_State;
    for (TextEntry& entry : s.texts)
        if (entry.texture)
            entry.texture->Release();
    s.texts.clear();
    s.textKeys.clear();
    s.textsToReplace.clear();
    s.placedTexts = 0;
}

} // namespace KR::UIL
