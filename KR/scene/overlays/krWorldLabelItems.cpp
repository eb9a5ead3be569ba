/*
 * Turns each world label into a billboard item for this frame: an image where the label names one,
 * otherwise its text.
 */
#include "KR/scene/overlays/krWorldLabelItems.h"

#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/overlays/krBillboardRenderer.h"
#include "KR/world/labels/krWorldLabels.h"

namespace KR {

void AddWorldLabelItems(ShaderParams& view)
{
    const Float4 eye = view.GetVector(ShaderVector::EyePosWorld);
    for (const WorldLabel& label : CopyWorldLabels()) {
        BillboardItem item;
        for (int i = 0; i < 3; ++i)
            item.position[i] = label.position[i];
        const float dx = label.position[0] - eye.x, dy = label.position[1] - eye.y, dz = label.position[2] - eye.z;
        item.depth = dx * dx + dy * dy + dz * dz;
        // The shift is 16, 8, 0, which takes red, green and blue out of an ARGB word: 0xFF804020
        // gives about 0.50, 0.25 and 0.13, and alpha 1.0 from the top byte.
        for (int i = 0; i < 3; ++i)
            item.colour[i] = float((label.colour >> (16 - 8 * i)) & 0xFF) / 255.0f;
        item.colour[3] = float(label.colour >> 24) / 255.0f;
        // An image wins over text: the text of a label that has both is not passed on.
        if (label.image.empty()) {
            item.kind = BillboardItem::kText;
            item.text = label.text;
        } else {
            item.kind = BillboardItem::kImage;
            item.texture = g_pTextureManager ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, label.image.c_str())
                                             : kNoTexture;
        }
        BillboardRenderer::AddItem(item);
    }
}

} // namespace KR
