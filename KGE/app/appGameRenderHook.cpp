#include "KGE/app/appGameRenderHook.h"

#include "KGE/app/appGame.h"
#include "KGE/editor/edEditor.h"
#include "KGE/obj/objGameObject.h"
#include "KR/dev/krConfigVars.h"
#include "KR/dev/krRenderObj.h"
#include "KR/world/krCursorState.h"

#include <cmath>

namespace KGE::Game {

namespace {

constexpr uint32_t kOpaqueRed = 0xFFFF0000;

// The debug view of picking: the marker under the cursor and a sphere around the bounds of the
// picked object's render data.
void DrawCursorDebug(const KR::CursorState& state)
{
    KR::DrawCursorMarker(state);
    GameObject* object = KR::PickObjectUnderCursor(state);
    KGE::IRenderObj* render = object ? object->renderObj.load() : nullptr;
    KSL::Point min, max;
    if (!render || !render->GetBoundingBox(min, max))
        return;
    const KSL::Point centre((min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2);
    const double dx = max.x - centre.x, dy = max.y - centre.y, dz = max.z - centre.z;
    KR::GrDrawSphere(centre, static_cast<int>(std::sqrt(dx * dx + dy * dy + dz * dz)), kOpaqueRed);
}

} // namespace

void GameRenderHook::OnRenderPhase(int phase)
{
    if (phase != KR::RenderPhase::kMainViewDone)
        return;
    if (KR::cv::kr_RenderTerrainCursor != 0 && m_frame.cursorState)
        DrawCursorDebug(*m_frame.cursorState);
    if (m_frame.editor)
        m_frame.editor->Update();
}

} // namespace KGE::Game
