/*
 * Fills the minimap effect's handles by parameter name each time BindParameters runs, replacing
 * those taken from an earlier effect.
 */
#include "KR/ui/krMiShaderData.h"

namespace KR {

void MiShaderData::BindParameters(Shader& shader)
{
    plat::FxEffect* effect = shader.GetEffect();
    const auto find = [effect](const char* name) {
        // Without an effect every handle becomes null; the SetVector helper in krMinimap.cpp skips
        // null handles.
        return effect ? effect->GetParameterByName(nullptr, name) : nullptr;
    };
    skyColour = find("sky_col");
    sunColour = find("sun_col");
    heightFog = find("height_fog");
    sunDirection = find("sun_dir");
    scaleRotation = find("scale_rot");
    translation = find("trans");
    normalMap = find("NormalMap");
    terrain = find("Terrain");
    objects = find("Objects");
    maskMap = find("mask_map");
    mask = find("Mask");
    influenceMap = find("InfMap");
    influencePalette = find("InfPalette");
    influenceScale = find("inf_scale");
    buildObjectsScale = find("BuildObjsScale");
}

} // namespace KR
