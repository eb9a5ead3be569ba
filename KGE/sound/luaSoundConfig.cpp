#include "KGE/sound/luaSoundConfig.h"

#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/snd/crSoundSystem.h"

namespace KGE {

bool SoundConfigDefined(lua_State* L)
{
    lua_getglobal(L, "sound");
    bool defined = lua_istable(L, -1);
    if (defined) {
        lua_getfield(L, -1, "config");
        defined = lua_istable(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return defined;
}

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
        // The sound system is (re)configuring itself.
        ScriptCallbackScope scope("the sound configuration");
        const bool ran = LuaDoFile(path, true);
        m_defined = SoundConfigDefined(L);
        lua_settop(L, top);
        // A file that does not run has been named with its line. Either way the defaults serve, and
        // the values asked of a configuration that is not there say nothing more.
        if (!ran && !KSL::FS::Exists(path))
            KSL_ERROR(KSL::g_catSnd, "%s is missing: sound uses its defaults\n", path);
        else if (ran && !m_defined)
            KSL_ERROR(KSL::g_catSnd, "%s defines no table sound.config: sound uses its defaults\n", path);
    }
    int32_t GetInt(const char* key, int32_t fallback) override
    {
        return m_defined ? LuaEvalInt(fallback, "return %s", key) : fallback;
    }
    float GetFloat(const char* key, float fallback) override
    {
        return m_defined ? LuaEvalFloat(fallback, "return %s", key) : fallback;
    }
    std::string GetString(const char* key, const char* fallback) override
    {
        return m_defined ? LuaEvalString(fallback, "return %s", key) : fallback;
    }
    int32_t GetLength(const char* key) override { return m_defined ? LuaEvalInt(0, "return #%s", key) : 0; }

private:
    bool m_defined = false;
};

} // namespace

void LuaRegisterSoundConfig()
{
    static LuaSoundConfig config;
    KSL::CSoundSystem::SetConfigSource(&config);
}

} // namespace KGE
