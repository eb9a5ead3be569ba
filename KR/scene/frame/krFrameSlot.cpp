/*
 * Keeps what one frame needs between building and drawing. A slot owns three views, for scene,
 * reflection and shadow, and their queues share the slot's single instance stream. The builder
 * fills the queues, RenderQueues prepares them and uploads the stream, and ClearViews empties the
 * slot for its next use.
 */
#include "KR/scene/frame/krFrameSlot.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/views/krRenderQueue.h"
#include "KR/scene/shadows/krShadowBias.h"

#include <algorithm>

namespace KR {

void FrameData::Clear()
{
    for (IRenderQueue* queue : {m_pQueue.get(), m_pZPassQueue.get()})
        if (queue)
            queue->Clear();
    // Camera, frusta and parameters are left as they are, so the next build must write those it
    // uses.
    for (std::atomic<bool>* flag : {&m_bReflection, &m_bShadow, &m_bEnabled, &m_bTerrainReady, &m_bFilling, &m_bReady,
                                    &m_bDrawing, &m_bDrawn, &m_bHasWater, &m_bWaterReflection})
        flag->store(false);
}

TerrainView FrameData::MakeTerrainView(float shadowRange)
{
    TerrainView view;
    // The result points into this object, so it must not outlive the view or be used across a
    // rebuild.
    view.camera = &m_Camera;
    view.frustum = &m_ViewFrustum;
    std::copy(m_vCameraPos, m_vCameraPos + 3, view.cameraPos);
    view.reflection = m_bReflection;
    view.shadow = m_bShadow;
    view.hasWater = m_bHasWater;
    view.shadowmap = g_RenderSwitches.shadowmap != 0;
    view.shadowRange = shadowRange;
    if (g_pEngine && g_pEngine->m_pShadowBias)
        view.shadowReceiverBias = g_pEngine->m_pShadowBias->GetSet(1).ssrb;
    view.records = &m_TerrainPatches;
    return view;
}

FrameSlot::FrameSlot(RenderDevice* device)
{
    // Decided once, when the slot is made: later changes to these settings neither add nor remove
    // the extra queues, so other code must test the pointer.
    const bool zPass = cv::kr_EnableZPass && cv::kr_ZPass;
    const int passes[3] = {QueuePass::Scene, QueuePass::Reflection, QueuePass::Shadow};
    for (int i = 0; i < 3; ++i) {
        FrameData& view = m_Views[i];
        view.m_pQueue.reset(CreateRenderQueue(device, &m_InstStream));
        view.m_pQueue->SetPass(passes[i]);
        view.m_pQueue->Clear();
        if (zPass) {
            view.m_pZPassQueue.reset(CreateRenderQueue(device, &m_InstStream));
            view.m_pZPassQueue->SetPass(QueuePass::ZPass);
            view.m_pZPassQueue->Clear();
        }
    }
}

void FrameSlot::ClearViews()
{
    for (FrameData& view : m_Views)
        view.Clear();
    m_FullResolutionMaterials.clear();
}

void FrameSlot::RenderQueues()
{
    for (FrameData* view : {ReflectionView(), ShadowView(), MainView()}) {
        if (view->m_pZPassQueue)
            view->m_pZPassQueue->Prepare();
        view->m_pQueue->Prepare();
    }
    // One upload serves all views, so it has to follow the last Prepare.
    m_InstStream.Upload();
}

} // namespace KR
