#pragma once
// The camera script tables: camera (the current controller and the game camera), cameraRTS,
// cameraFly, cameraMax and camera3p, and the globals giving the ground under the cursor. Registered with the engine's script libraries at boot.
struct lua_State;

namespace KR {

void RegisterCameraLua(lua_State* L);

} // namespace KR
