/*
 * Resets the status flags of a slot's views, leaving their cameras and other fields as they are,
 * and uploads the slot's instance stream.
 */
#include "KR/scene/krFrameSlot.h"

namespace KR {

void FrameData::Clear()
{
    for (std::atomic<bool>* flag : {&m_bReflection, &m_bShadow, &m_bEnabled, &m_bTerrainReady, &m_bFilling, &m_bReady,
                                    &m_bDrawing, &m_bDrawn, &m_bHasWater, &m_bWaterReflection})
        flag->store(false);
}

void FrameSlot::ClearViews()
{
    for (FrameData& view : m_Views)
        view.Clear();
}

void FrameSlot::RenderQueues()
{
    m_InstStream.Upload();
}

} // namespace KR
