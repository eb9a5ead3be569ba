// The object methods of states and animation channels. The scripts count channels from 1: script
// channel 1 is the object's main channel (engine channel 0). A channel the object does not have is
// a script error, never an index into the channels.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KSL/core/crDebug.h"

namespace KGE {

// Lets scripts set and query an object's state and its animation channels. Handlers read their Lua
// arguments, turn a script channel into an engine channel, and call the matching GameObject
// method; failures go through the Report functions with a fallback result. Plain queries are not
// written out one by one: the method table instantiates ChannelGetter or ObjectGetter with a small
// lambda and the value to give on error. Methods with several optional arguments check the
// argument count themselves and start from default values.
KSL::DebugCategory g_catLuaGO(KSL::DebugCategory::kToConsole | 1, "LuaGO");

namespace {

// The 8 is written into the text, so it has to be changed together with GameObjectEx::kChannels.
constexpr char kNoChannelError[] = "a channel must be 1..8";

// Engine channel of a script channel, or -1.
int32_t EngineChannel(int32_t scriptChannel)
{
    // Script channels 1 to 8 become 0 to 7, while 0, 9 and negative numbers become -1. Callers
    // must test for -1 before they pass the result on.
    return scriptChannel >= 1 && scriptChannel <= GameObjectEx::kChannels ? scriptChannel - 1 : -1;
}

// (obj [, channel = 1]): the object and its engine channel, or the error.
const char* ReadObjectChannel(lua_State* L, GameObject*& object, int32_t& channel)
{
    // The channel is read only when exactly two arguments are given. Otherwise this 1 stays and
    // the caller gets engine channel 0, the main channel.
    int32_t scriptChannel = 1;
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, scriptChannel) : LuaArgs::Read_Obj(L, object);
    if (const char* error = ObjectReadError(read, object))
        return error;
    channel = EngineChannel(scriptChannel);
    // On this error channel holds -1, so callers must look at the returned text before using it.
    return channel < 0 ? kNoChannelError : nullptr;
}

// (obj [, channel]) -> integer, with the row's error result.
template <auto Get, int32_t ErrorValue>
int ChannelGetter(lua_State* L)
{
    // Get is a template argument, so each row of the table gets a plain function of its own that
    // Lua can call without an upvalue. ReadObjectChannel has already checked the channel when Get
    // runs.
    GameObject* object = nullptr;
    int32_t channel = 0;
    if (const char* error = ReadObjectChannel(L, object, channel))
        return ReportInt(L, error, ErrorValue);
    return LuaReturnInt(L, Get(*object, channel));
}

// (obj) -> integer.
template <auto Get, int32_t ErrorValue>
int ObjectGetter(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportInt(L, error, ErrorValue);
    return LuaReturnInt(L, Get(*object));
}

int SetState(lua_State* L)
{
    // The count includes the object, so 2 is a state alone and 5 is a state with flags, speed and
    // sound.
    const int count = lua_gettop(L);
    if (count < 2 || count > 5) {
        KSL_ERROR(KSL::g_catDebug, "object:SetState - wrong number of parameters, must be object:SetState( state [, "
                                   "flags=0 [, speed=100 [, sound = '' ]]] )!\n");
        return 0;
    }
    GameObject* object = nullptr;
    int32_t state = 0, flags = 0, speed = 100;
    const char* sound = "";
    const char* error = LuaArgs::Read<false, LuaArgs::Token::Obj, LuaArgs::Token::Int>(L, object, state).error;
    // Each optional argument is read only while no error has occurred, so the first failure is the
    // one reported. Arguments not given keep the defaults set above.
    if (!error && count >= 3)
        error = LuaArgs::GetInt(L, 3, flags);
    if (!error && count >= 4)
        error = LuaArgs::GetInt(L, 4, speed);
    if (!error && count >= 5)
        error = LuaArgs::GetString(L, 5, sound);
    // The error text is wrapped in a Result by hand so that this variable-length read passes
    // through the same object check as the fixed readers.
    if (const char* failure = ObjectReadError(LuaArgs::Result{error, L}, object))
        return ReportNothing(L, failure);
    object->SetState(state, flags, speed, KSL::StrID(sound));
    return 0;
}

int SetStaticFrame(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0, frame = 0;
    // Frame 0 still has to be written when the object has its own extension, because that may hold
    // another frame from an earlier call. GetEx is avoided otherwise, as it would give the object
    // an extension just to store 0.
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int(L, object, state, frame), object))
        return ReportNothing(L, error);
    object->SetState(state, 0, 100);
    object->SetFlags(gofPauseAnim);
    // An object without an extension of its own shows frame 0 already.
    if (frame != 0 || object->HasOwnEx())
        if (GameObjectEx* own = object->GetEx())
            own->staticFrame = frame;
    return 0;
}

int SetAnim(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 3 || count > 6) {
        KSL_ERROR(g_catLuaGO, "object:SetAnim - wrong number of parameters, must be object:SetAnim( channel, state [, "
                              "flags=0 [, speed=100 [, weight=100 ]]] )!\n");
        return 0;
    }
    GameObject* object = nullptr;
    int32_t channel = 0, state = 0, values[3] = {0, 100, 100};
    const char* error =
        LuaArgs::Read<false, LuaArgs::Token::Obj, LuaArgs::Token::Int, LuaArgs::Token::Int>(L, object, channel, state)
            .error;
    // Arguments 4, 5 and 6 land in values[0], [1] and [2] as flags, speed and weight. The count
    // check above keeps the index within the array. With five arguments, the last being 50, values
    // ends as 0, 50, 100.
    for (int i = 4; !error && i <= count; ++i)
        error = LuaArgs::GetInt(L, i, values[i - 4]);
    if (const char* failure = ObjectReadError(LuaArgs::Result{error, L}, object))
        return ReportNothing(L, failure);
    // The channel is tested after the object, so a call that is wrong in both reports the object.
    if (EngineChannel(channel) < 0)
        return ReportNothing(L, kNoChannelError);
    object->SetAnim(EngineChannel(channel), state, values[0], values[1], values[2]);
    return 0;
}

// SetAnimSpeed and SetAnimWeight: (obj, channel, value [, time = 0]).
template <void (GameObject::*Set)(int32_t, int32_t, int32_t)>
int SetChannelRamp(lua_State* L, const char* usage)
{
    // The setter is a template argument, so speed and weight share these checks and differ only in
    // the member called and the usage text. That text is printed only for a wrong argument count;
    // a wrong type or channel is reported through ReportNothing. Without a fourth argument time is
    // 0 and the value applies at once.
    const int count = lua_gettop(L);
    if (count < 3 || count > 4) {
        KSL_ERROR(g_catLuaGO, "%s", usage);
        return 0;
    }
    GameObject* object = nullptr;
    int32_t channel = 0, value = 0, time = 0;
    const LuaArgs::Result read = count == 3 ? LuaArgs::Read_Obj_Int_Int(L, object, channel, value)
                                            : LuaArgs::Read_Obj_Int_Int_Int(L, object, channel, value, time);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    if (EngineChannel(channel) < 0)
        return ReportNothing(L, kNoChannelError);
    (object->*Set)(EngineChannel(channel), value, time);
    return 0;
}

int SetAnimSpeed(lua_State* L)
{
    return SetChannelRamp<&GameObject::SetAnimSpeed>(L, "object:SetAnimSpeed - wrong number of parameters, must be "
                                                        "object:SetAnimSpeed( channel, speed [, time=0 ] );\n");
}

int SetAnimWeight(lua_State* L)
{
    return SetChannelRamp<&GameObject::SetAnimWeight>(L, "object:SetAnimWeight - wrong number of parameters, must be "
                                                         "object:SetAnimWeight( channel, weight [, time=0 ] );\n");
}

int SetAnimPhase(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t channel = 0, phase = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int(L, object, channel, phase), object))
        return ReportNothing(L, error);
    if (EngineChannel(channel) < 0)
        return ReportNothing(L, kNoChannelError);
    // The phase goes on as given; GameObject::SetAnimPhase wraps it to the length of the
    // animation.
    object->SetAnimPhase(EngineChannel(channel), phase);
    return 0;
}

int ClearAnim(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t channel = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, channel), object))
        return ReportNothing(L, error);
    if (EngineChannel(channel) < 0)
        return ReportNothing(L, kNoChannelError);
    // Script channel 1 passes the range test but becomes engine channel 0, which
    // GameObject::ClearAnim refuses with a debug message. Only script channels 2 to 8 can be
    // cleared.
    object->ClearAnim(EngineChannel(channel));
    return 0;
}

int SetAnimSpeedModifier(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t modifier = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, modifier), object))
        return ReportNothing(L, error);
    // The engine clamps the value to 1..255, so a script that sets 300 has 255 in effect, and one
    // that sets 0 has 1.
    object->SetAnimSpeedModifier(modifier);
    return 0;
}

int IsAnimLooping(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t channel = 0;
    if (const char* error = ReadObjectChannel(L, object, channel))
        return ReportBool(L, error, true);
    return LuaReturnBool(L, object->StateLoops(channel));
}

int FindAnimChannel(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, state), object))
        return ReportInt(L, error, -1);
    // Adding 1 turns the engine's channel into a script channel and its -1 for not found into 0.
    // Lua treats 0 as true, so scripts must compare the result with 0.
    return LuaReturnInt(L, object->FindAnimChannel(state) + 1);
}

int HasAnim(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, state), object))
        return ReportInt(L, error, -1);
    // Engine channel 0 is a valid hit, so the object's main state counts as well.
    return LuaReturnBool(L, object->FindAnimChannel(state) >= 0);
}

int TimeToAnimEnd(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t channel = 0;
    if (const char* error = ReadObjectChannel(L, object, channel))
        return ReportInt(L, error, -1);
    // GameObject::GetTimeToAnimEnd answers 0 for an object with no entity. That case is caught
    // first, so the script gets a report and the value 1000 instead. The text is cut to the buffer
    // if the class name is long, and classInfo may be null.
    if (!object->GetEntity()) {
        char text[256];
        std::snprintf(text, sizeof text, "GetTimeToAnimEnd called for object of class %s with no entity",
                      object->classInfo ? object->classInfo->name.c_str() : "");
        return ReportInt(L, text, 1000);
    }
    return LuaReturnInt(L, object->GetTimeToAnimEnd(channel));
}

int TimeOfActionMoment(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t state = 0;
    const bool withState = lua_gettop(L) == 2;
    const LuaArgs::Result read = withState ? LuaArgs::Read_Obj_Int(L, object, state) : LuaArgs::Read_Obj(L, object);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, -1);
    // Without a state argument the local state is still 0, so the object's own state has to be
    // chosen here.
    return LuaReturnInt(L, object->GetActionMomentTime(withState ? state : object->state));
}

// (obj, channel, type [, n = 1]) -> the time until the n-th next moment of the type, or false.
int TimeToMoment(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t scriptChannel = 0, n = 1;
    const char* type = nullptr;
    const LuaArgs::Result read = lua_gettop(L) == 3 ? LuaArgs::Read_Obj_Int_Str(L, object, scriptChannel, type)
                                                    : LuaArgs::Read_Obj_Int_Str_Int(L, object, scriptChannel, type, n);
    if (const char* error = ObjectReadError(read, object))
        return ReportBool(L, error, false);
    const int32_t channel = EngineChannel(scriptChannel);
    if (channel < 0)
        return ReportBool(L, kNoChannelError, false);
    // Scripts count moments from 1 and the engine from 0, so n = 1 becomes offset 0, the next
    // moment. With n = 0 the offset is -1, which asks for the nearest moment on the other side of
    // the current phase.
    const int32_t time = object->GetTimeToMoment(channel, KSL::StrID(type), n - 1);
    // A negative time means no such moment and becomes false. A time of 0 is a real answer and is
    // returned as a number.
    return time < 0 ? LuaReturnBool(L, false) : LuaReturnInt(L, time);
}

// (obj, channel [, n = 1]) -> the type of the n-th next moment, or false.
int TypeOfMoment(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t scriptChannel = 0, n = 1;
    const LuaArgs::Result read = lua_gettop(L) == 2 ? LuaArgs::Read_Obj_Int(L, object, scriptChannel)
                                                    : LuaArgs::Read_Obj_Int_Int(L, object, scriptChannel, n);
    if (const char* error = ObjectReadError(read, object))
        return ReportBool(L, error, false);
    const int32_t channel = EngineChannel(scriptChannel);
    if (channel < 0)
        return ReportBool(L, kNoChannelError, false);
    const KSL::StrID type = object->GetMomentType(channel, n - 1);
    // An empty type is how GetMomentType says that nothing was found, so it must not reach the
    // script as an empty string.
    return type == KSL::StrID() ? LuaReturnBool(L, false) : LuaReturnString(L, type.c_str());
}

// The third part of a getter row is its error value. TimeFromAnimStart subtracts the remaining
// time from the scaled length: with a length of 1000 and 700 left it gives 300.
const luaL_Reg kMethods[] = {
    {"SetState", SetState},
    {"GetState", ObjectGetter<[](GameObject& o) { return int32_t(o.state); }, -1>},
    {"SetStaticFrame", SetStaticFrame},
    {"TimeFromAnimStart",
     ObjectGetter<[](GameObject& o) { return o.GetAnimDuration(o.state, true) - o.GetTimeToAnimEnd(0); }, -1>},
    {"TimeToAnimEnd", TimeToAnimEnd},
    {"TimeToActionMoment", ObjectGetter<[](GameObject& o) { return o.GetTimeToActionMoment(); }, -1>},
    {"TimeOfActionMoment", TimeOfActionMoment},
    {"TimeToMoment", TimeToMoment},
    {"TypeOfMoment", TypeOfMoment},
    {"GetBornTime", ObjectGetter<[](GameObject& o) { return o.ex->tBorn; }, 0>},
    {"GetAnimSpeedModifier", ObjectGetter<[](GameObject& o) { return int32_t(o.ex->animSpeedModifier); }, 0>},
    {"SetAnimSpeedModifier", SetAnimSpeedModifier},
    {"GetAnim", ChannelGetter<[](GameObject& o, int32_t c) { return o.GetAnimState(c); }, -1>},
    {"GetAnimFlags", ChannelGetter<[](GameObject& o, int32_t c) { return o.GetAnimFlags(c); }, -1>},
    {"IsAnimLooping", IsAnimLooping},
    {"GetAnimWeight", ChannelGetter<[](GameObject& o, int32_t c) { return o.GetAnimWeight(c); }, 0>},
    {"GetAnimSpeed", ChannelGetter<[](GameObject& o, int32_t c) { return o.GetAnimSpeed(c); }, 0>},
    {"GetAnimStartTime", ChannelGetter<[](GameObject& o, int32_t c) { return o.GetAnimStartTime(c); }, 0>},
    {"GetAnimPhase", ChannelGetter<[](GameObject& o, int32_t c) { return o.GetAnimPhase(c); }, 0>},
    {"HasAnim", HasAnim},
    {"FindAnimChannel", FindAnimChannel},
    {"SetAnim", SetAnim},
    {"SetAnimWeight", SetAnimWeight},
    {"SetAnimSpeed", SetAnimSpeed},
    {"SetAnimPhase", SetAnimPhase},
    {"ClearAnim", ClearAnim},
};

} // namespace

// The array has static storage, so the span stays valid after the call. It has no terminating null
// row, so a user must go by the span's size and not look for an end marker.
std::span<const luaL_Reg> ObjectStateMethods()
{
    return kMethods;
}

} // namespace KGE
