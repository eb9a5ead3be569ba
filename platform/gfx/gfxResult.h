#pragma once
#include <cstdint>

namespace plat {

// Outcome of a graphics-layer call. Callers log the text of a failure and branch on the kind.
enum class GfxResult : int32_t {
    Ok = 0,
    Fail,
    OutOfMemory,
    InvalidCall,
    DeviceLost,
    DeviceNotReset,
    DriverInternalError,
    OutOfVideoMemory,
    NotAvailable,
};

inline bool GfxOk(GfxResult r)
{
    return r == GfxResult::Ok;
}
inline bool GfxFailed(GfxResult r)
{
    return r != GfxResult::Ok;
}

const char* GfxResultText(GfxResult r);

} // namespace plat
