#pragma once
// The scripts' access to the current realm's scene parameters: timed values and colours set over a
// duration of game time and read at the current game time, the skybox and cubemap names and the reverb.
#include <cstdint>
#include <string>

struct lua_State;

namespace KGE {

// The renderer's sky, which the skybox exports talk to. The renderer registers it at start; without
// one the skybox exports only keep the name in the scene.
class ISceneSky {
public:
    virtual ~ISceneSky() = default;
    virtual void SetSkybox(const char* name, int32_t duration, int32_t value, bool flag) = 0;
    virtual std::string GetSkybox() = 0;
    virtual void PrefetchStart(const char* name) = 0;
    virtual bool PrefetchDone() = 0;
    virtual std::string PrefetchedName() = 0;
    virtual void Reset() = 0;
    // The near plane in renderer units.
    virtual float GetNearZ() = 0;
};
void SetSceneSky(ISceneSky* sky);

void RegisterSceneParamsLua(lua_State* L);

} // namespace KGE
