#include "KGE/sound/luaSoundConfig.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crGameLock.h"
#include "KSL/snd/crSoundSystem.h"

namespace KGE {

namespace {

class LuaSoundConfig : public KSL::ISoundConfig {
public:
    // The script stack is left as it was found.
    void Load(const char* path) override
    {
        KSL::ScopedLock lock(g_GameLock);
        lua_State* L = g_pLuaState;
        if (!L)
            return;
        const int top = lua_gettop(L);
        LuaDoFile(path, true);
        lua_settop(L, top);
    }
    int32_t GetInt(const char* key, int32_t fallback) override { return LuaEvalInt(fallback, "return %s", key); }
    float GetFloat(const char* key, float fallback) override { return LuaEvalFloat(fallback, "return %s", key); }
    std::string GetString(const char* key, const char* fallback) override
    {
        return LuaEvalString(fallback, "return %s", key);
    }
    int32_t GetLength(const char* key) override { return LuaEvalInt(0, "return #%s", key); }
};

} // namespace

void LuaRegisterSoundConfig()
{
    static LuaSoundConfig config;
    KSL::CSoundSystem::SetConfigSource(&config);
}

} // namespace KGE
