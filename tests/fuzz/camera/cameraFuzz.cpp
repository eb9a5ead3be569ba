// Feeds arbitrary bytes to the reader of the camera save file: the camera frame, then the stored
// controller by its class tag. A controller that reads is attached to a placed frame and moves it
// for a few frames, as the game does after loading it.
#include "KR/world/cameras/krFlyingCam.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KR/world/cameras/krThirdPersonCam.h"
#include "KSL/data/crPersistStream.h"
#include "fuzz/support/FuzzChecks.h"

namespace {

// The controllers register their classes from their own files; naming them links those files.
void LinkControllerClasses()
{
    static const bool linked = [] {
        for (KSL::IPersistent* controller : {static_cast<KSL::IPersistent*>(KR::RtsCam::CreateForReading()),
                                             static_cast<KSL::IPersistent*>(KR::FlyingCam::CreateForReading()),
                                             static_cast<KSL::IPersistent*>(KR::MaxCam::CreateForReading()),
                                             static_cast<KSL::IPersistent*>(KR::ThirdPersonCam::CreateForReading())})
            delete controller;
        return true;
    }();
    (void)linked;
}

// Beside the file layer's errors, the persistence layer reports its own (unknown class tags, objects
// nested too deeply).
void ExpectKnown(const char* error)
{
    if (error != KSL::Error::PersistError)
        fuzz::ExpectKnown(error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LinkControllerClasses();
    KSL::RCPtr<KSL::IPersistStream> stream;
    KSL::CreatePersistStream(&stream, fuzz::MemBlockOf(data, size), KSL::kPersistRead);
    KR::CameraFrame frame;
    if (const char* error = frame.Persist(*stream)) {
        ExpectKnown(error);
        return 0;
    }
    KSL::IPersistent* object = nullptr;
    ExpectKnown(stream->PersistPtr(&object));
    // What the stream made and the reader does not take stays the stream's.
    if (object && !stream->ClaimObject(object))
        object = nullptr;
    if (auto* controller = dynamic_cast<KR::FrameController*>(object)) {
        KR::CameraFrame placed;
        placed.LookAt({100, 90, 0}, {100, 50, 40}, {0, 0, 1});
        controller->AttachFrame(&placed);
        for (int i = 0; i < 3; ++i)
            controller->Update(0.05f);
        controller->AttachFrame(nullptr);
    }
    delete object;
    return 0;
}
