/*
 * Saves the lock flag and switches a controller between frames.
 */
#include "KR/world/cameras/krFrameController.h"

namespace KR {

const char* FrameController::Persist(KSL::IPersistStream* stream)
{
    // PersistBool needs a plain bool, not the atomic.
    bool locked = m_bLocked;
    const char* error = stream->PersistBool(&locked);
    if (error)
        return error;
    m_bLocked = locked;
    if (!stream->IsWriting())
        m_pFrame = nullptr;
    return nullptr;
}

void FrameController::AttachFrame(CameraFrame* frame)
{
    // OnDetach runs while the old frame is still held.
    if (m_pFrame && !frame)
        OnDetach();
    m_pFrame = frame;
    if (frame && frame->IsPlaced())
        OnAttach();
}

} // namespace KR
