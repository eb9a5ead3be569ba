#pragma once
// A frame controller moves the camera: once per built frame it updates the game frame's camera
// frame from input, scripts and time. Exactly one is current; the game frame owns it, attaches its
// camera frame to it and stores it in the camera save file by its class tag.
#include <atomic>

#include "KR/world/cameras/krCamera.h"
#include "KSL/data/crPersist.h"
#include "KSL/data/crPersistFactory.h"

namespace KR {

class FrameController : public KSL::IPersistent {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("fctl");

    // The lock flag; reading also forgets the frame.
    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    ~FrameController() override = default;

    // A frame whose eye is set has just been attached: take the controller's state from it.
    virtual void OnAttach() = 0;
    virtual void OnDetach() = 0;
    virtual void Update(float seconds) = 0;
    // While locked, user input is ignored.
    virtual bool IsLocked() { return m_bLocked; }
    virtual void Lock() { m_bLocked = true; }
    virtual void Unlock() { m_bLocked = false; }

    // Detaches when `frame` is null and one is held, keeps `frame`, and attaches when its eye is set.
    void AttachFrame(CameraFrame* frame);
    CameraFrame* GetFrame() const { return m_pFrame; }

protected:
    CameraFrame* m_pFrame = nullptr;
    // Scripts lock on the script thread while the builder reads it.
    std::atomic<bool> m_bLocked{false};
};

// Registers a controller class with the persistent-class factory through the static registrations,
// which a factory made again after shutdown is filled from. The creator gives the controller only
// its identity (no frame, unlocked, no input target); Persist fills in the rest.
template <class T>
struct ControllerClass {
    KSL::PersistCreators registration{
        {{T::kClassTag, []() -> KSL::IPersistent* { return T::CreateForReading(); }}}};
};

} // namespace KR
