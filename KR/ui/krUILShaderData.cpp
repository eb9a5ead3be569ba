/*
 * Looks up the six texture handles of the interface effect by name, overwriting the old ones;
 * without an effect all become null.
 */
#include "KR/ui/krUILShaderData.h"

namespace KR {

void UILShaderData::BindParameters(Shader& shader)
{
    plat::FxEffect* effect = shader.GetEffect();
    const auto find = [effect](const char* name) {
        return effect ? effect->GetParameterByName(nullptr, name) : nullptr;
    };
    tex = find("tex");
    tex2wrap = find("tex2wrap");
    tex2clamp = find("tex2clamp");
    texY = find("tex_Y");
    texCr = find("tex_Cr");
    texCb = find("tex_Cb");
}

} // namespace KR
