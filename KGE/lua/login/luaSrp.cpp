/*
 * Gives Lua scripts the table "srp" for login sessions, account data, hashing and random keys. A
 * session lives in native memory, and its userdata holds one pointer to it that turns null when
 * the session ends. A script sets the user and group data first, then generates keys, trades
 * public values to get the session key, and last trades proofs. Group numbers, salts, keys and
 * proofs cross as Lua strings with explicit lengths, so zero bytes inside them survive.
 */
#include "KGE/lua/login/luaSrp.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "KGE/lua/login/luaSrpCrypto.h"
#include "KGE/lua/login/luaSrpGroups.h"
#include "KGE/lua/login/luaSrpSession.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"

namespace KGE {

namespace {

// Sessions are full userdata holding the session, so that a script can neither forge one nor
// free one twice; the collector frees a session that a script forgot to end.
constexpr const char* kSessionMeta = "srp.session";
constexpr size_t kSaltBytes = 10;
constexpr uint32_t kMaxRandomKeyBytes = 1024;

// Built on the first call and kept for the whole run, so the group pointer it hands out stays
// valid and the file is read at most once.
Srp::ParameterFile& GroupFile()
{
    static Srp::ParameterFile file("srp-tpasswd.conf");
    return file;
}

Srp::Session** SessionSlot(lua_State* L)
{
    return static_cast<Srp::Session**>(LuaToUserdataByName(L, 1, kSessionMeta));
}

// The live session of argument 1, or null for any other value or an ended session.
Srp::Session* ToSession(lua_State* L)
{
    Srp::Session** slot = SessionSlot(L);
    return slot ? *slot : nullptr;
}

// Both the done functions and the collector come here. Nulling the slot makes a second visit
// harmless: deleting null does nothing, and ToSession then reports no live session.
void EndSession(lua_State* L)
{
    if (Srp::Session** slot = SessionSlot(L)) {
        delete *slot;
        *slot = nullptr;
    }
}

// The bytes of a string argument; null for any other value.
const char* StringArg(lua_State* L, int index, size_t& length)
{
    length = 0;
    // The type test comes first because lua_tolstring also accepts numbers and would turn the
    // stack value itself into a string.
    return lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
}

// A text argument up to its first zero byte ("" for a non-string).
std::string_view TextArg(lua_State* L, int index)
{
    size_t length = 0;
    const char* bytes = StringArg(L, index, length);
    // The view is built from the pointer alone, so its length is measured to the zero byte:
    // "ab\0c" gives "ab".
    return bytes ? std::string_view(bytes) : std::string_view();
}

int PushBytes(lua_State* L, const std::string& bytes)
{
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int NewSession(lua_State* L, Srp::Session::Role role)
{
    auto** slot = static_cast<Srp::Session**>(LuaNewUserdataByName(L, sizeof(Srp::Session*), kSessionMeta));
    *slot = new Srp::Session(role);
    return 1;
}

int InitClient(lua_State* L)
{
    return NewSession(L, Srp::Session::Role::Client);
}

int InitServer(lua_State* L)
{
    return NewSession(L, Srp::Session::Role::Server);
}

int Done(lua_State* L)
{
    EndSession(L);
    return 0;
}

int SetUsername(lua_State* L)
{
    if (Srp::Session* session = ToSession(L))
        session->SetUsername(TextArg(L, 2));
    return 0;
}

int SetPassword(lua_State* L)
{
    if (Srp::Session* session = ToSession(L))
        session->SetPassword(TextArg(L, 2));
    return 0;
}

// Reports nothing to the script. After a refused group the session holds none, which get_params
// shows as two empty strings.
int SetParams(lua_State* L)
{
    Srp::Session* session = ToSession(L);
    size_t nLength, gLength, saltLength;
    const char* N = StringArg(L, 2, nLength);
    const char* g = StringArg(L, 3, gLength);
    const char* salt = StringArg(L, 4, saltLength);
    if (session && N && g && salt)
        session->SetParams({N, nLength}, {g, gLength}, {salt, saltLength});
    return 0;
}

int GetParams(lua_State* L)
{
    Srp::Session* session = ToSession(L);
    if (!session)
        return 0;
    PushBytes(L, session->GetN());
    PushBytes(L, session->GetG());
    return 2;
}

// Loads a server session from a stored account: name, verifier and salt, with the group taken from
// the parameter file. The result is false for a missing argument, an ended session, a client
// session or a missing group.
int SetAccountData(lua_State* L)
{
    const Srp::Group* group = GroupFile().GetGroup();
    Srp::Session* session = ToSession(L);
    size_t userLength, verifierLength, saltLength;
    const char* user = StringArg(L, 2, userLength);
    const char* verifier = StringArg(L, 3, verifierLength);
    const char* salt = StringArg(L, 4, saltLength);
    bool ok = group && session && user && verifier && salt;
    if (ok) {
        session->SetUsername(user);
        // SetParams must run first, because SetVerifier needs the modulus to reduce the verifier;
        // the && skips the verifier when the group is refused.
        ok = session->SetParams(group->N, group->g, {salt, saltLength}) &&
             session->SetVerifier({verifier, verifierLength});
    }
    return LuaReturnBool(L, ok);
}

// Returns the verifier, then the salt, in the order set_account_data takes them after the user
// name. Both must be stored, since the verifier can only be matched with the same salt. Without a
// usable group there are no results.
int GenerateAccountData(lua_State* L)
{
    const Srp::Group* group = GroupFile().GetGroup();
    if (!group)
        return 0;
    std::string salt = Srp::RandomString(kSaltBytes);
    std::string verifier = Srp::MakeVerifier(*group, TextArg(L, 2), TextArg(L, 3), salt);
    PushBytes(L, verifier);
    PushBytes(L, salt);
    return 2;
}

int GenerateKeys(lua_State* L)
{
    Srp::Session* session = ToSession(L);
    return session ? PushBytes(L, session->GenerateKeys()) : 0;
}

// An ended session gives no result at all, while a peer value that is not a string, or a failed
// computation, gives one empty string.
int GetSessionKey(lua_State* L)
{
    Srp::Session* session = ToSession(L);
    if (!session)
        return 0;
    size_t length = 0;
    const char* peer = StringArg(L, 2, length);
    return PushBytes(L, peer ? session->ComputeKey({peer, length}) : std::string());
}

int GetKeyVerifier(lua_State* L)
{
    Srp::Session* session = ToSession(L);
    return session ? PushBytes(L, session->GetProof()) : 0;
}

int VerifyKey(lua_State* L)
{
    Srp::Session* session = ToSession(L);
    if (!session)
        return 0;
    size_t length = 0;
    const char* proof = StringArg(L, 2, length);
    // The null test must stay in front, so that a proof that is not a string counts as a failed
    // check and never reaches the session.
    return LuaReturnBool(L, proof && session->VerifyProof({proof, length}));
}

std::string ToHex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The loop variable is unsigned so that bytes from 128 up shift to an index of 0 to 15: 0xAB
    // gives 10 and 11, hence "ab".
    for (unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

int RandomKey(lua_State* L)
{
    auto bits = static_cast<uint32_t>(lua_tointeger(L, 1));
    // Rounds the bit count to the nearest whole byte, with a half rounded up, and caps the result:
    // 128 bits give 132 / 8 = 16 bytes or 32 hex digits, and 100 bits give 104 / 8 = 13 bytes.
    uint32_t count = std::min((bits + 4) / 8, kMaxRandomKeyBytes);
    return PushBytes(L, ToHex(Srp::RandomString(count)));
}

// A number hashes as its decimal text, anything else but a string as "".
std::string_view HashedBytes(lua_State* L)
{
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return {};
    size_t length = 0;
    // For a number this replaces argument 1 by its text, which keeps the returned bytes alive
    // while the argument stays on the stack.
    const char* bytes = lua_tolstring(L, 1, &length);
    return {bytes, length};
}

int Hash(lua_State* L)
{
    return PushBytes(L, ToHex(Srp::Sha1(HashedBytes(L))));
}

int HashBin(lua_State* L)
{
    return PushBytes(L, Srp::Sha1(HashedBytes(L)));
}

int CollectSession(lua_State* L)
{
    EndSession(L);
    return 0;
}

// The done functions share one body because the session itself knows its role. The null pair ends
// the list for luaL_register.
const luaL_Reg kFunctions[] = {
    {"init_client", InitClient},
    {"init_server", InitServer},
    {"done_client", Done},
    {"done_server", Done},
    {"set_username", SetUsername},
    {"set_password", SetPassword},
    {"set_params", SetParams},
    {"get_params", GetParams},
    {"set_account_data", SetAccountData},
    {"generate_account_data", GenerateAccountData},
    {"generate_keys", GenerateKeys},
    {"get_session_key", GetSessionKey},
    {"get_key_verifier", GetKeyVerifier},
    {"verify_key", VerifyKey},
    {"random_key", RandomKey},
    {"hash", Hash},
    {"hash_bin", HashBin},
    {nullptr, nullptr},
};

} // namespace

void LuaOpenSrp(lua_State* L)
{
    luaL_newmetatable(L, kSessionMeta);
    lua_pushcfunction(L, CollectSession);
    // Collection calls this with the userdata as argument 1, the same place where EndSession looks
    // for it.
    lua_setfield(L, -2, "__gc");
    // Scripts see a session as an opaque handle.
    lua_pushboolean(L, 0);
    // With this field set, getmetatable returns false and setmetatable raises an error, so a
    // script cannot reach or replace __gc through them.
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
    luaL_register(L, "srp", kFunctions);
    lua_pop(L, 1);
}

} // namespace KGE
