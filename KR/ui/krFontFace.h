#pragma once
// The font registry: a font description ("Face, size[, options]" or one naming "style:Name" from
// the scripts' table FontStyles) becomes a small font id with one face for the program's life.
// Ids are dense from 0; id 0 is the interface's default font. The registry is used under the
// interface lock, which its operations take themselves.
#include "KR/ui/krUILTypes.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <string>

namespace KR {

class IFontFace {
public:
    // The text's extent (0, 0)-(width, height) without height; `overhang` (when given) gets the
    // overhang of its last character. The empty text measures the height of a space.
    virtual KSL::Box Measure(const char* text, int32_t* overhang) = 0;
    // Draws the text in white into 32-bit ARGB pixels the caller has cleared.
    virtual void Render(const char* text, uint32_t* pixels, int32_t pitchBytes, int32_t rows) = 0;
    virtual ~IFontFace() = default;
};

namespace UIL {

// The id of a description, making its face on first use; 0 (the default font) when no face can
// be made, after logging once per description why, with the text it was asked for (when given)
// and the script line asking.
FontID GetFontID(const char* description, const char* text = nullptr);
// Null for an id GetFontID never returned.
IFontFace* GetFontFace(FontID id);
// The description the id was made under; empty for an id GetFontID never returned.
std::string GetFontDescriptionOf(FontID id);
bool IsFontID(FontID id);
// Destroys every face and removes the game's installed font files (shutdown).
void ReleaseFontFaces();

} // namespace UIL
} // namespace KR
