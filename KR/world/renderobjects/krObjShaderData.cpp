/*
 * Gives a shader's effect up to two extra values before a draw, a water texture and a wind vector.
 * SetObjectShaderValues decides from the material which apply and takes the handles from the
 * shader's ObjShaderData, which Binder creates on first need. A null handle means the effect lacks
 * that parameter, and the value is skipped.
 */
#include "KR/world/renderobjects/krObjShaderData.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/world/renderobjects/krWind.h"

namespace KR {

void ObjShaderData::BindParameters(Shader& shader)
{
    plat::FxEffect* effect = shader.GetEffect();
    waterBump = effect ? effect->GetParameterByName(nullptr, "WaterBump") : nullptr;
    windPhase = effect ? effect->GetParameterByName(nullptr, "WindPhase") : nullptr;
}

namespace {

bool WindSwitchOn(int kind)
{
    switch (kind) {
    case int(WindKind::Grass): return cv::kr_GrassWind != 0;
    case int(WindKind::Trees): return cv::kr_TreeWind != 0;
    case int(WindKind::Water): return cv::kr_WaterWind != 0;
    default: return false;
    }
}

ObjShaderData& Binder(Shader& shader)
{
    if (!shader.GetShaderData())
        shader.SetShaderData(new ObjShaderData());
    // The cast is unchecked, so a shader drawn through here must carry no other kind of
    // IShaderData.
    return *static_cast<ObjShaderData*>(shader.GetShaderData());
}

} // namespace

void SetObjectShaderValues(Shader& shader, const Material& material, plat::GfxTexture* waterBump)
{
    plat::FxEffect* effect = shader.GetEffect();
    if (!effect)
        return;
    const bool shadowMap = (shader.GetVariant().materialFlags & ShaderFlags::kMaterialShadowMap) != 0;
    if ((material.options & MaterialOption::kWater) && !shadowMap) {
        if (Shader::Handle handle = Binder(shader).waterBump)
            effect->SetTexture(handle, waterBump);
    }
    // Kinds outside the enum, such as 0 or 7, come back false, so the cast below sees valid kinds
    // only.
    if (WindSwitchOn(material.wind)) {
        if (Shader::Handle handle = Binder(shader).windPhase)
            effect->SetVector(handle, GetWindVector(WindKind(material.wind)).v);
    }
}

} // namespace KR
