/*
 * Lets Lua scripts play and control sound. A binding that takes arguments reads them into locals
 * through LuaArgs and, on an error, reports it and returns before touching any sound. It then
 * calls either the sound system directly, for types, channels and single sounds, or g_pWorldSound,
 * for attached sounds, samples and the listener. Channels reach the scripts as plain integers,
 * with -1 for none. The tables at the end pair the script names with the functions, and the two
 * register functions at the bottom install them in a Lua state.
 */
#include "KGE/sound/luaSound.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaUnknownNames.h"
#include "KGE/sound/geWorldSound.h"
#include "KSL/snd/crSoundSystem.h"

namespace KGE {

namespace {

using KSL::CSoundSystem;
namespace Sound = KSL::Sound;

// Handed to the scripts as a constant; the bindings pass volumes on as they are given.
constexpr int32_t kSoundMaxVolume = 100;
constexpr int32_t kMaxSoundMoments = 12;
// Both the start value of a channel about to be filled in and what scripts get when nothing plays.
// The channel bindings accept it back and do nothing, so a script can pass on a result without
// testing it.
constexpr int kNoChannel = -1;

// Reports an argument error of a binding and gives what the binding returns then: nothing, or
// false where the function's scripts test its result.
int ReportNothing(const LuaArgs::Result& args)
{
    LuaReportError(args.state, args.error, 1);
    // A Lua C function returns the number of its results, so with 0 the script's call gives nil.
    return 0;
}

int ReportFalse(const LuaArgs::Result& args)
{
    LuaReportError(args.state, args.error, 1);
    return LuaReturnBool(args.state, false);
}

// Returns the channel, or -1 when there is no sound system, the name is unknown or the play call
// sets no channel. Arguments are checked first, so a wrong call is reported even where sound is
// absent. The sound is given no position.
int PlaySound(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error)
        return ReportNothing(args);
    int channel = kNoChannel;
    if (!KSL::g_pSoundSystem)
        return LuaReturnInt(L, channel);
    const KSL::StrID id(name);
    if (!CSoundSystem::IsSoundValid(id)) {
        LuaReportUnknownName(L, KSL::g_catSnd, "PlaySound", "sound", name, " in the sound descriptions; nothing plays");
        return LuaReturnInt(L, channel);
    }
    CSoundSystem::PlaySound(id, 0, channel, Sound::kNone, Sound::kNone, Sound::kNone, nullptr);
    return LuaReturnInt(L, channel);
}

// Plays a file once, from its beginning, as type "Music". The channel number is not returned, so a
// script can end it only through its type.
int TestSound(lua_State* L)
{
    const char* file = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, file);
    if (args.error)
        return ReportNothing(args);
    int channel = kNoChannel;
    if (KSL::g_pSoundSystem)
        CSoundSystem::PlayInType(nullptr, file, KSL::StrID("Music"), 0, false, channel, Sound::kNone, Sound::kNone,
                                 Sound::kNone, 1000, nullptr);
    return 0;
}

int PlaySample(lua_State* L)
{
    const char* file = nullptr;
    const char* type = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str_Str(L, file, type);
    if (args.error)
        return ReportNothing(args);
    int channel = kNoChannel;
    // The call fills the channel by reference, so a failure sets it back to -1 and scripts never
    // see a number from a failed start. Without a world sound it is still -1.
    if (g_pWorldSound && !g_pWorldSound->PlaySample(channel, KSL::StrID(type), file))
        channel = kNoChannel;
    return LuaReturnInt(L, channel);
}

int IsSoundValid(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error)
        return ReportFalse(args);
    // The test of g_pSoundSystem comes first, so without a sound system every name counts as not
    // valid.
    return LuaReturnBool(L, KSL::g_pSoundSystem && CSoundSystem::IsSoundValid(KSL::StrID(name)));
}

int IsSoundLooping(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error)
        return ReportFalse(args);
    return LuaReturnBool(L, CSoundSystem::IsSoundLooping(KSL::StrID(name)));
}

int GetSampleLength(lua_State* L)
{
    const char* file = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, file);
    if (args.error)
        return ReportNothing(args);
    return LuaReturnInt(L, CSoundSystem::GetSampleLength(file));
}

int GetMaxChannels(lua_State* L)
{
    return LuaReturnInt(L, CSoundSystem::GetMaxChannels());
}

int GetSoundTypes(lua_State* L)
{
    std::vector<const char*> ids;
    // Only the pointers are collected, not the characters: the text of the ids has to last until
    // LuaReturnCStrVec has run.
    for (const KSL::StrID& id : CSoundSystem::GetSoundTypes())
        ids.push_back(id.c_str());
    return LuaReturnCStrVec(L, ids);
}

int GetTypeVolume(lua_State* L)
{
    const char* type = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, type);
    if (args.error)
        return ReportNothing(args);
    return LuaReturnInt(L, CSoundSystem::GetTypeVolume(KSL::StrID(type)));
}

int GetTypeDefaultVolume(lua_State* L)
{
    const char* type = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, type);
    if (args.error)
        return ReportNothing(args);
    return LuaReturnInt(L, CSoundSystem::GetTypeDefaultVolume(KSL::StrID(type)));
}

int SetTypeVolume(lua_State* L)
{
    const char* type = nullptr;
    int32_t volume = 0;
    LuaArgs::Result args = LuaArgs::Read_Str_Int(L, type, volume);
    if (args.error)
        return ReportNothing(args);
    CSoundSystem::SetTypeVolume(KSL::StrID(type), volume);
    return 0;
}

int StopType(lua_State* L)
{
    const char* type = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, type);
    if (args.error)
        return ReportFalse(args);
    CSoundSystem::StopType(KSL::StrID(type));
    return 0;
}

int SetChannelVolume(lua_State* L)
{
    int32_t channel = 0, volume = 0;
    LuaArgs::Result args = LuaArgs::Read_Int_Int(L, channel, volume);
    if (args.error)
        return ReportFalse(args);
    if (channel != kNoChannel)
        CSoundSystem::SetChannelVolume(channel, volume);
    return 0;
}

int GetChannelVolume(lua_State* L)
{
    int32_t channel = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, channel);
    if (args.error)
        return ReportFalse(args);
    // No channel has volume 0, and the sound system is not asked.
    return LuaReturnInt(L, channel == kNoChannel ? 0 : CSoundSystem::GetChannelVolume(channel));
}

int StopChannel(lua_State* L)
{
    int32_t channel = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, channel);
    if (args.error)
        return ReportFalse(args);
    // Goes straight to the sound system, past the world sound's records. If the channel belongs to
    // an object, RefreshChannels later finds it silent and marks its record inactive; a state
    // sound that is still due may then start again.
    if (channel != kNoChannel)
        CSoundSystem::StopChannel(channel);
    return 0;
}

int IsChannelPlaying(lua_State* L)
{
    int32_t channel = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, channel);
    if (args.error)
        return ReportFalse(args);
    return LuaReturnBool(L, channel != kNoChannel && CSoundSystem::IsChannelPlaying(channel));
}

int FadeChannelVolume(lua_State* L)
{
    int32_t channel = 0, volume = 0, duration = 0;
    bool stop = false;
    LuaArgs::Result args = LuaArgs::Read_Int_Int_Int_Bool(L, channel, volume, duration, stop);
    if (args.error)
        return ReportFalse(args);
    // With stop set, the fade is also asked to end the channel; the volume and the duration are
    // passed on unchanged.
    if (channel != kNoChannel && KSL::g_pSoundSystem)
        CSoundSystem::FadeChannel(channel, volume, duration, stop);
    return 0;
}

int ShowListener(lua_State*)
{
    if (g_pWorldSound)
        g_pWorldSound->ShowListener();
    return 0;
}

int ReloadSounds(lua_State*)
{
    if (KSL::g_pSoundSystem)
        CSoundSystem::Reload();
    // The world sound keeps its own values from sound.config, so it reads them again, after the
    // sound system has reloaded.
    if (g_pWorldSound)
        g_pWorldSound->ReadConfig();
    return 0;
}

int AttachSound(lua_State* L)
{
    const char* name = nullptr;
    int32_t a = 0, b = 0, c = 0;
    LuaArgs::Result args = LuaArgs::Read_Str_Int_Int_Int(L, name, a, b, c);
    if (args.error)
        return ReportNothing(args);
    // The script gives reference height, height range and restart delay, in that order, while the
    // method takes the delay first: 1000, 500, 3000 means height 1000, range 500 and delay 3000.
    if (g_pWorldSound)
        g_pWorldSound->AttachSound(KSL::StrID(name), c, static_cast<float>(a), static_cast<float>(b));
    return 0;
}

int IsSoundAttached(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error)
        return ReportNothing(args);
    // Find returns a pointer to an entry, so the lock is held from the lookup until the pointer
    // has been tested.
    KSL::ScopedLock lock(KSL::g_SoundLock);
    return LuaReturnBool(L, g_pWorldSound && g_pWorldSound->Find(KSL::StrID(name)));
}

// With a name alone, the attached sound starts again as it is. With a file as second argument, it
// switches to that file.
int PlayAttachedSound(lua_State* L)
{
    const char* name = nullptr;
    if (lua_gettop(L) == 2) {
        const char* sound = nullptr;
        // An explicit nil counts as an argument in lua_gettop. It is removed so that the call goes
        // on as the form with a name alone.
        if (lua_isnil(L, 2)) {
            lua_settop(L, 1);
        } else {
            LuaArgs::Result args = LuaArgs::Read_Str_Str(L, name, sound);
            if (args.error)
                return ReportNothing(args);
            if (g_pWorldSound)
                g_pWorldSound->SwitchAttachedSound(KSL::StrID(name), sound);
            return 0;
        }
    }
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error)
        return ReportNothing(args);
    if (g_pWorldSound)
        g_pWorldSound->RestartAttachedSound(KSL::StrID(name));
    return 0;
}

int StopAttachedSound(lua_State* L)
{
    const char* name = nullptr;
    int32_t fadeMs = WorldSound::kDefaultFadeMs;
    // A name alone takes the default fade of 5000 ms. An explicit nil is not dropped here: it
    // counts as a second argument and goes to the integer reader.
    LuaArgs::Result args = lua_gettop(L) == 1 ? LuaArgs::Read_Str(L, name) : LuaArgs::Read_Str_Int(L, name, fadeMs);
    if (args.error)
        return ReportNothing(args);
    if (g_pWorldSound)
        g_pWorldSound->StopAttachedSound(KSL::StrID(name), fadeMs);
    return 0;
}

int SetAttachedSoundVolume(lua_State* L)
{
    const char* name = nullptr;
    int32_t volume = 0;
    LuaArgs::Result args = LuaArgs::Read_Str_Int(L, name, volume);
    if (args.error)
        return ReportFalse(args);
    KSL::ScopedLock lock(KSL::g_SoundLock);
    // The volume is written into the entry itself, so the lock must cover both the lookup and the
    // write. No channel is touched here, and a key without an entry is ignored silently.
    if (WorldSound::AttachedSound* entry = g_pWorldSound ? g_pWorldSound->Find(KSL::StrID(name)) : nullptr)
        entry->volume = volume;
    return 0;
}

int IsAttachedSoundPlaying(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error)
        return ReportNothing(args);
    KSL::ScopedLock lock(KSL::g_SoundLock);
    const WorldSound::AttachedSound* entry = g_pWorldSound ? g_pWorldSound->Find(KSL::StrID(name)) : nullptr;
    // True means attached and not stopping, not that a channel is audible: an entry still waiting
    // for its restart time also counts.
    return LuaReturnBool(L, entry && !entry->stopping);
}

// One script function: the global name it gets and the C function behind it.
struct Binding {
    const char* name;
    lua_CFunction function;
};

// Installed by LuaRegisterSoundFunctions, apart from the larger table below; a new binding goes
// into just one of the two.
constexpr Binding kFunctions[] = {
    {"TestSound", TestSound},
    {"IsSoundLooping", IsSoundLooping},
    {"ReloadSounds", ReloadSounds},
};

constexpr Binding kLibrary[] = {
    {"ShowListener", ShowListener},
    {"AttachSound", AttachSound},
    {"IsSoundAttached", IsSoundAttached},
    {"PlayAttachedSound", PlayAttachedSound},
    {"StopAttachedSound", StopAttachedSound},
    {"SetAttachedSoundVolume", SetAttachedSoundVolume},
    {"IsAttachedSoundPlaying", IsAttachedSoundPlaying},
    {"PlaySound", PlaySound},
    {"PlaySample", PlaySample},
    {"GetSoundTypes", GetSoundTypes},
    {"GetTypeVolume", GetTypeVolume},
    {"GetTypeDefaultVolume", GetTypeDefaultVolume},
    {"SetTypeVolume", SetTypeVolume},
    {"SetChannelVolume", SetChannelVolume},
    {"GetChannelVolume", GetChannelVolume},
    {"StopChannel", StopChannel},
    {"StopType", StopType},
    {"IsChannelPlaying", IsChannelPlaying},
    {"FadeChannelVolume", FadeChannelVolume},
    {"GetMaxChannels", GetMaxChannels},
    {"IsSoundValid", IsSoundValid},
    {"GetSampleLength", GetSampleLength},
};

} // namespace

// lua_register sets a global, so a function already registered under the same name in this state
// is replaced.
void LuaRegisterSoundFunctions(lua_State* L)
{
    for (const Binding& binding : kFunctions)
        lua_register(L, binding.name, binding.function);
}

// Besides the functions, this sets the two constants, so scripts that use them need this call as
// well as the one above.
void LuaRegisterSoundLibrary(lua_State* L)
{
    for (const Binding& binding : kLibrary)
        lua_register(L, binding.name, binding.function);
    LuaSetConst(L, "SoundMaxVolume", kSoundMaxVolume);
    LuaSetConst(L, "MAX_SOUND_MOMENTS", kMaxSoundMoments);
}

} // namespace KGE
