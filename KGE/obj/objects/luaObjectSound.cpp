// The object methods of an object's own sound: what it plays from when, and its loop points.
#include "KGE/obj/objects/luaObjectCalls.h"

namespace KGE {

namespace {

// After a failed read, PlayingSound and the loop point functions hand back this one empty string.
// A script that unpacks several results finds it in the first and nil in the rest.
int ReportEmptyString(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return LuaReturnString(L, "");
}

// (obj, sound [, second sound] [, time]): the count and the type of the third argument choose the form.
int PlaySound(lua_State* L)
{
    GameObject* object = nullptr;
    const char* sound = nullptr;
    const char* second = nullptr;
    int32_t time = 0;
    const int count = lua_gettop(L);
    // The raw Lua type decides, without conversion: the number 500 as third argument is a time,
    // the text "500" a second sound. A missing argument has its own type and matches neither.
    const int third = lua_type(L, 3);
    // The count alone picks this form, the one that passes on both a second sound and a time from
    // the script.
    if (count == 4) {
        const LuaArgs::Result read = LuaArgs::Read_Obj_Str_Str_Int(L, object, sound, second, time);
        if (const char* error = ObjectReadError(read, object))
            return ReportNothing(L, error);
        object->SetSound(KSL::StrID(sound), KSL::StrID(second), time);
        return 0;
    }
    if (count == 3 && third == LUA_TNUMBER) {
        if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Str_Int(L, object, sound, time), object))
            return ReportNothing(L, error);
        object->SetSoundKeep(KSL::StrID(sound), time, true);
        return 0;
    }
    if (count == 3 && third == LUA_TSTRING) {
        if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Str_Str(L, object, sound, second), object))
            return ReportNothing(L, error);
        object->SetSoundNow(KSL::StrID(sound), KSL::StrID(second));
        return 0;
    }
    // What is left reads only the object and the sound: the plain two-argument call, but also
    // three arguments whose last is nil or of another type. Too few arguments end here too, for
    // the reader to report.
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Str(L, object, sound), object))
        return ReportNothing(L, error);
    object->SetSoundKeepNow(KSL::StrID(sound), true);
    return 0;
}

int StopSound(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    object->ClearSoundState();
    return 0;
}

int PlayingSound(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportEmptyString(L, error);
    // One copy of the state supplies the three results, so they describe the same sound; the
    // script receives them in the order pushed.
    const GameObject::PlayingSound playing = object->GetPlayingSound();
    lua_pushstring(L, playing.sound.c_str());
    lua_pushstring(L, playing.secondId.c_str());
    lua_pushinteger(L, playing.startTime);
    return 3;
}

int SetSoundLoopPoints(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t start = 0, end = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int(L, object, start, end), object))
        return ReportEmptyString(L, error);
    object->SetSoundLoopPoints(start, end);
    return 0;
}

int GetSoundLoopPoints(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportEmptyString(L, error);
    // Preset so that the script gets -1 for a point the object's getter leaves unwritten.
    int32_t start = -1, end = -1;
    object->GetSoundLoopPoints(start, end);
    lua_pushinteger(L, start);
    lua_pushinteger(L, end);
    return 2;
}

// No null entry ends the table: it leaves as a span, which takes its length from the array.
const luaL_Reg kMethods[] = {
    {"PlaySound", PlaySound},
    {"StopSound", StopSound},
    {"PlayingSound", PlayingSound},
    {"SetSoundLoopPoints", SetSoundLoopPoints},
    {"GetSoundLoopPoints", GetSoundLoopPoints},
};

} // namespace

std::span<const luaL_Reg> ObjectSoundMethods()
{
    return kMethods;
}

} // namespace KGE
