/*
 * Turns a GfxResult into a short fixed phrase. The phrases are string literals, so the pointer
 * stays valid for the whole run and must not be freed.
 */
#include "platform/gfx/gfxResult.h"

namespace plat {

const char* GfxResultText(GfxResult r)
{
    switch (r) {
    case GfxResult::Ok: return "ok";
    case GfxResult::Fail: return "unspecified failure";
    case GfxResult::OutOfMemory: return "out of memory";
    case GfxResult::InvalidCall: return "invalid call";
    case GfxResult::DeviceLost: return "device lost";
    case GfxResult::DeviceNotReset: return "device lost and not yet reset";
    case GfxResult::DriverInternalError: return "driver internal error";
    case GfxResult::OutOfVideoMemory: return "out of video memory";
    case GfxResult::NotAvailable: return "not available";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "unknown result";
}

} // namespace plat
