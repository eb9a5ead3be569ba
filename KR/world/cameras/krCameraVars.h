/*
 * Gives the controllers access to one shared instance of each setting; the defaults and ranges are
 * set where they are defined. Code that runs during static initialisation in another source file
 * should not read them, as they may not be constructed yet.
 */
#pragma once
// The configuration variables the camera controllers read.
#include "KSL/settings/crConfigVar.h"

namespace KR::cv {

extern KGE::LuaBool ui_LuaKeyboardFocus;
extern KGE::LuaInt XInput_ViewController;
extern KGE::LuaFloat kr_CameraRTSPrecisionMove;
extern KGE::LuaFloat kr_CameraRTSPrecisionRotate;
extern KGE::LuaFloat kr_CameraRTSPrecisionHeight;
extern KGE::LuaInt kr_CameraRTSZoomingMode;
extern KGE::LuaInt kr_CameraRTSRelativeZoomingMode;
extern KGE::LuaInt kr_CameraRTSZoomClip;
extern KGE::LuaInt kr_InvertMouseWheel;
extern KGE::LuaInt kr_XBoxLeftThumbLocked;
extern KGE::LuaInt kr_XBoxRightThumbLocked;
extern KGE::LuaInt kr_ClassicViewCamera;
extern KGE::LuaFloat const_CameraControllerStateUpdateTime;
extern KGE::LuaInt const_EditorCameraBorder;
extern KGE::LuaInt const_GameCameraBorder;
extern KGE::LuaFloat CameraMAXCenterDist;
extern KGE::LuaInt kr_XInputCursorRadius;

} // namespace KR::cv
