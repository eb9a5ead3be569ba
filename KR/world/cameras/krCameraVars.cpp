/*
 * Defines the camera settings, each with its script name, its default and the range of its values.
 * The C++ name is the script name with the dot turned into an underscore, so a renamed setting has
 * to change in the string, here and in the header.
 */
#include "KR/world/cameras/krCameraVars.h"

namespace KR::cv {

// While this is true the flying camera ignores its movement keys, though the mouse still turns it.
KGE::LuaBool ui_LuaKeyboardFocus("ui.LuaKeyboardFocus", nullptr, false);
KGE::LuaInt XInput_ViewController("XInput.ViewController", nullptr, 1, KGE::Within(0, 15));
KGE::LuaFloat kr_CameraRTSPrecisionMove("kr.CameraRTSPrecisionMove", nullptr, 100.0f, KGE::Within(0.0f, 100000.0f));
KGE::LuaFloat kr_CameraRTSPrecisionRotate("kr.CameraRTSPrecisionRotate", nullptr, 100.0f, KGE::Within(0.0f, 100000.0f));
KGE::LuaFloat kr_CameraRTSPrecisionHeight("kr.CameraRTSPrecisionHeight", nullptr, 100.0f, KGE::Within(0.0f, 100000.0f));
KGE::LuaInt kr_CameraRTSZoomingMode("kr.CameraRTSZoomingMode", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_CameraRTSRelativeZoomingMode("kr.CameraRTSRelativeZoomingMode", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_CameraRTSZoomClip("kr.CameraRTSZoomClip", nullptr, 0, KGE::kOnOff);
// Unlike the on/off settings around it, this one ranges from -1 to 1, and its default is the upper
// end.
KGE::LuaInt kr_InvertMouseWheel("kr.InvertMouseWheel", nullptr, 1, KGE::Within(-1, 1));
KGE::LuaInt kr_XBoxLeftThumbLocked("kr.XBoxLeftThumbLocked", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_XBoxRightThumbLocked("kr.XBoxRightThumbLocked", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ClassicViewCamera("kr.ClassicViewCamera", nullptr, 0, KGE::kOnOff);
KGE::LuaFloat const_CameraControllerStateUpdateTime("const.CameraControllerStateUpdateTime", nullptr, 500.0f,
                                                    KGE::Within(0.0f, 3600000.0f));
KGE::LuaInt const_EditorCameraBorder("const.EditorCameraBorder", nullptr, 10, KGE::Within(0, 4096));
KGE::LuaInt const_GameCameraBorder("const.GameCameraBorder", nullptr, 150, KGE::Within(0, 4096));
// The script name of this one has no prefix, so both names are the same.
KGE::LuaFloat CameraMAXCenterDist("CameraMAXCenterDist", nullptr, 30.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaInt kr_XInputCursorRadius("kr.XInputCursorRadius", nullptr, 0, KGE::Within(0, 4096));

} // namespace KR::cv
