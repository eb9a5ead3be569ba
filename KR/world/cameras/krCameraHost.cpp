/*
 * Holds the shared host pointer, null until SetCameraHost; nothing here deletes it.
 */
#include "KR/world/cameras/krCameraHost.h"

namespace KR {

namespace {
CameraHost* s_host = nullptr;
}

void SetCameraHost(CameraHost* host)
{
    s_host = host;
}

CameraHost* GetCameraHost()
{
    return s_host;
}

} // namespace KR
