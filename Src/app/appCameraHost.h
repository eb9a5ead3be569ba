#pragma once
// The game frame as the camera script functions see it.
#include "KR/world/cameras/krCameraHost.h"

namespace KGE::Game {

KR::CameraHost& GameCameraHost();

} // namespace KGE::Game
