#pragma once
// Labels anchored at world positions: short texts in a fixed-pitch bitmap font, or whole images at
// their pixel size, facing the viewer and never scaled by distance. Each frame's list is drawn,
// farthest first, at the end of the frame on the render thread; an item lives for one frame.
#include "KR/dev/textures/krTextureTypes.h"

#include <string>

namespace KR {

class IShaderCache;
class ShaderParams;

struct BillboardItem {
    enum Kind : int32_t { kText = 0, kImage = 1 };
    // Renderer units (1.0 = 100 world units).
    float position[3] = {0, 0, 0};
    // Larger is drawn first; equal depths keep their order.
    float depth = 0;
    Kind kind = kText;
    float colour[4] = {1, 1, 1, 1};
    // Lines separated by '\n'.
    std::string text;
    // The image of an image item; a text item draws with the font.
    TextureId texture = -1;
};

namespace BillboardRenderer {

// Takes the font and the shader (a previous one is released) and empties the list.
void Init(IShaderCache* shaderCache);
void Done();
bool IsInitialised();
// Empties the list and keeps the main view's view-projection for the frame.
void SetViewParams(ShaderParams& params);
// Between SetViewParams and Render of a frame.
void AddItem(const BillboardItem& item);
void Render();

} // namespace BillboardRenderer

} // namespace KR
