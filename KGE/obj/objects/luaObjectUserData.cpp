// The object methods of the scripts' own integers on an object: the user data word of the record
// and the eight slots of the extension, each also as two 16-bit halves. The word's halves read
// unsigned and combine by XOR; the slots' halves read signed and combine by OR over a masked low half.
#include "KGE/obj/objects/luaObjectCalls.h"

namespace KGE {

namespace {

// The word is stored unsigned but handed out signed, so 0xFFFFFFFF reads as -1; SetUserData casts
// the other way, and a negative number survives the round trip.
int GetUserData(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    return LuaReturnInt(L, static_cast<int32_t>(object->userData));
}

int SetUserData(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t value = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, value), object))
        return ReportNothing(L, error);
    object->userData = static_cast<uint32_t>(value);
    return 0;
}

// Returns the high half first, then the low, each from 0 to 65535: a word of 0xFFFF0002 gives
// 65535 and 2.
int GetUserData16(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    lua_pushinteger(L, static_cast<int32_t>(object->userData >> 16));
    lua_pushinteger(L, static_cast<int32_t>(object->userData & 0xFFFF));
    return 2;
}

int SetUserData16(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t high = 0, low = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int(L, object, high, low), object))
        return ReportNothing(L, error);
    // With low between 0 and 65535 the halves share no bits and the XOR simply joins them: high 2
    // and low 3 give 0x00020003. Bits of high above the sixteenth are shifted out.
    object->userData = (static_cast<uint32_t>(high) << 16) ^ static_cast<uint32_t>(low);
    return 0;
}

int SetUserData16Hi(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t value = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, value), object))
        return ReportNothing(L, error);
    // The mask clears the old high half first, so the XOR meets zeros there and writes the new
    // value as it is: 0x00050007 with value 2 becomes 0x00020007.
    object->userData = (object->userData & 0xFFFF) ^ (static_cast<uint32_t>(value) << 16);
    return 0;
}

int SetUserData16Lo(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t value = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, value), object))
        return ReportNothing(L, error);
    // Masking the value keeps the sign bits of a negative number out of the high half: 0x00050007
    // with value -1 becomes 0x0005FFFF.
    object->userData = (object->userData & 0xFFFF0000) | (static_cast<uint32_t>(value) & 0xFFFF);
    return 0;
}

// The slot number goes on unshifted, so scripts must count slots as GetIntSlot does; the other
// slot functions here pass it on the same way.
int GetUserDataEx(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t slot = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, slot), object))
        return ReportNothing(L, error);
    return LuaReturnInt(L, object->GetIntSlot(slot));
}

int SetUserDataEx(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t slot = 0, value = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int(L, object, slot, value), object))
        return ReportNothing(L, error);
    object->SetIntSlot(slot, value);
    return 0;
}

int GetUserDataEx16(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t slot = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, slot), object))
        return ReportNothing(L, error);
    // These zeros are what the script reads if the call below leaves the halves unwritten.
    uint16_t high = 0, low = 0;
    object->GetIntSlotPair(slot, high, low);
    // The cast to a signed 16-bit type makes 0xFFFF come out as -1, where GetUserData16 would give
    // 65535 for the same bits.
    lua_pushinteger(L, static_cast<int16_t>(high));
    lua_pushinteger(L, static_cast<int16_t>(low));
    return 2;
}

int SetUserDataEx16(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t slot = 0, high = 0, low = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int_Int(L, object, slot, high, low), object))
        return ReportNothing(L, error);
    // Both halves are passed at full width; fitting them into 16 bits is left to SetIntSlotPair.
    object->SetIntSlotPair(slot, high, low);
    return 0;
}

const luaL_Reg kMethods[] = {
    {"GetUserData", GetUserData},         {"SetUserData", SetUserData},         {"GetUserData16", GetUserData16},
    {"SetUserData16", SetUserData16},     {"SetUserData16Hi", SetUserData16Hi}, {"SetUserData16Lo", SetUserData16Lo},
    {"GetUserDataEx", GetUserDataEx},     {"SetUserDataEx", SetUserDataEx},     {"GetUserDataEx16", GetUserDataEx16},
    {"SetUserDataEx16", SetUserDataEx16},
};

} // namespace

std::span<const luaL_Reg> ObjectUserDataMethods()
{
    return kMethods;
}

} // namespace KGE
