/*
 * Gives a shader's wind parameter a cached handle: Of finds or attaches the binder, BindParameters
 * looks the handle up, and SetWindPhase writes through it, doing nothing while handle or effect is
 * missing.
 */
#include "KR/world/krObjShaderData.h"

namespace KR {

void ObjShaderData::BindParameters(Shader& shader)
{
    plat::FxEffect* effect = shader.GetEffect();
    windPhase = effect ? effect->GetParameterByName(nullptr, "WindPhase") : nullptr;
}

ObjShaderData& ObjShaderData::Of(Shader& shader)
{
    auto* binder = dynamic_cast<ObjShaderData*>(shader.GetShaderData());
    if (!binder) {
        binder = new ObjShaderData();
        shader.SetShaderData(binder);
    }
    return *binder;
}

void ObjShaderData::SetWindPhase(Shader& shader, const WindVector& wind)
{
    if (windPhase && shader.GetEffect())
        shader.GetEffect()->SetVector(windPhase, wind.v);
}

} // namespace KR
