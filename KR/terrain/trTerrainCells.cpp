/*
 * Walks the terrain patches recorded for one view, builds or hides the grass on each, and submits
 * the objects in its cells to the visitor. Grass is handled only for the main view, not for
 * reflections or shadows, while objects go through for all of them.
 */
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/terrain/trGrassRenderer.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"

#include "KSL/math/crTruncToInt.h"
#include <cmath>
#include <mutex>

namespace KR {

void Terrain::VisitViewCells(const void* view, uint32_t visitFlags)
{
    IObjectVisitor* visitor = GetObjectVisitor();
    if (!m_grid || !visitor)
        return;
    const TerrainView terrainView = visitor->GetTerrainView(view);
    if (!terrainView.records)
        return;
    const auto& map = *static_cast<const KGE::Terrain*>(m_terrain);
    const bool mainView = !terrainView.reflection && !terrainView.shadow;
    const bool grass = mainView && m_grass && cv::kr_RenderGrass && cv::kr_GrassDensity >= 1;
    const float fade = float(cv::kr_GrassFadeRangeMax), fadeSq = fade * fade;
    const float* eye = terrainView.cameraPos;
    // The eye is scaled by 100 to map units. The added 0.1 keeps a product such as 1233.9999 from
    // being cut to 1233.
    const KSL::Point eyeOnMap(KSL::SaturateToInt32(eye[0] * 100.0f + 0.1f),
                              KSL::SaturateToInt32(eye[1] * 100.0f + 0.1f));
    float ground;
    {
        // Heights change in a running realm under the grass lock among others.
        std::lock_guard lock(KGE::g_GrassLock);
        ground = float(map.GetHeight(eyeOnMap)) * 0.01f;
    }
    const float above = eye[2] - ground;
    for (const TerrainPatchRecord& record : *terrainView.records) {
        if (grass) {
            // A fade range near 0 turns hiding off, so grass is then built at any distance.
            if (fadeSq > 0.001f && record.distanceSq > fadeSq) {
                m_grass->HideCells(record.x, record.y, record.size);
            } else {
                // Adds the eye's height above the ground: 30 above with distanceSq 1600 gives 50.
                const float distance = std::sqrt(above * above + record.distanceSq);
                for (int32_t column = record.x; column < record.x + record.size; ++column)
                    for (int32_t row = record.y; row < record.y + record.size; ++row)
                        m_grass->BuildCell(column, row, distance);
            }
        }
        if (!cv::kr_MapRenderObjects)
            continue;
        // Must precede the visit, as each patch has its own clip mask.
        visitor->SetCullPlanes(view, record.clipMask);
        m_grid->VisitCell(record.x, record.y,
                          [&](IRenderObj* object) { visitor->SubmitRenderObj(object, visitFlags); });
    }
    // Otherwise the last patch's mask would stay set on the view.
    visitor->SetCullPlanes(view, 0x0fffffff);
}

} // namespace KR
