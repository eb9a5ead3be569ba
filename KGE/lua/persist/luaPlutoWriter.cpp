// Writes one value graph as a persistence stream: every value is numbered when first met and
// referenced by its number afterwards, so shared and cyclic structures are written once.
#include "KGE/lua/luaBase.h"
#include "KGE/lua/persist/luaPlutoCore.h"

#include <cstring>

namespace KGE::Pluto {

namespace {

// Turns the value on top of the Lua stack into bytes by recursion. WriteValue is the hub: it emits
// a nil, a back reference or a new record, and WriteBody hands a new record to the function for
// its type, which returns to WriteValue through WritePushed for whatever the value contains. The
// struct carries the running number, the root flag and the nesting depth, while the numbers given
// out sit in the table at kReferencesIndex. Fields carry no tags, so their order here must match
// the order in which the reader consumes them.
struct Writer {
    lua_State* L;
    lua_Writer write;
    void* userData;
    int32_t counter; // the last reference number given out
    bool root;       // until the root's record has been started
    int depth;
};

void WriteRaw(Writer& w, const void* data, size_t size)
{
    w.write(w.L, data, size, w.userData);
}

// Low byte first whatever the host's order: 258 goes out as 2, 1, 0, 0. Going through unsigned
// keeps the shifts well defined for negative values such as LUA_MULTRET.
void WriteInt(Writer& w, int32_t value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    WriteRaw(w, bytes, 4);
}

void WriteByte(Writer& w, int value)
{
    const unsigned char byte = static_cast<unsigned char>(value);
    WriteRaw(w, &byte, 1);
}

// Numbers given out start at 1, so the pair 0, 0 cannot be mistaken for a reference. It also ends
// a table's entries and a coroutine's open upvalues.
void WriteNil(Writer& w)
{
    WriteInt(w, 0);
    WriteInt(w, 0);
}

void WriteString(Writer& w, const char* text, size_t length)
{
    WriteInt(w, static_cast<int32_t>(length));
    WriteRaw(w, text, length);
}

void WriteValue(Writer& w);

// Writes the value at L->top - 1 pushed by the caller, then pops it.
void WritePushed(Writer& w)
{
    WriteValue(w);
    lua_pop(w.L, 1);
}

// Copies a raw slot that has no stack index in this state, such as a constant or another
// coroutine's slot. The room comes from the lua_checkstack call in WriteValue.
void PushSlot(lua_State* L, const TValue* value)
{
    setobj2s(L, L->top, value);
    incr_top(L);
}

// Decides between a literal body (false, mode 0 written) and an object rebuilt by the function its
// metatable's __persist returns (true, mode 1 and the function written).
bool WriteRebuilt(Writer& w, bool isUserdata)
{
    lua_State* L = w.L;
    if (lua_getmetatable(L, -1)) {
        lua_pushliteral(L, "__persist");
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            if (lua_isboolean(L, -1)) {
                if (!lua_toboolean(L, -1))
                    luaL_error(L, "Metatable forbade persistence");
                // A __persist of true permits the literal body, even for userdata, which is
                // refused below when it has no __persist field.
                lua_pop(L, 2);
                WriteInt(w, 0);
                return false;
            }
            if (!lua_isfunction(L, -1))
                luaL_error(L, "__persist not nil, boolean, or function");
            // The stack holds object, metatable, __persist, so -3 is the object. The call replaces
            // function and argument with the rebuild function; WritePushed pops that, and the last
            // pop drops the metatable.
            lua_pushvalue(L, -3);
            lua_call(L, 1, 1);
            if (!lua_isfunction(L, -1))
                luaL_error(L, "__persist function did not return a function");
            WriteInt(w, 1);
            WritePushed(w);
            lua_pop(L, 1);
            return true;
        }
        lua_pop(L, 2);
    }
    if (isUserdata)
        luaL_error(L, "Type not literally persistable by default");
    WriteInt(w, 0);
    return false;
}

void WriteMetatable(Writer& w)
{
    if (!lua_getmetatable(w.L, -1))
        lua_pushnil(w.L);
    WritePushed(w);
}

void WriteTable(Writer& w)
{
    lua_State* L = w.L;
    if (WriteRebuilt(w, false))
        return;
    WriteMetatable(w);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // lua_next needs the key left in place, so a copy of it is written and popped first, then
        // the value. A key is never nil, which lets the closing nil mark the end.
        lua_pushvalue(L, -2);
        WritePushed(w);
        WritePushed(w);
    }
    WriteNil(w);
}

void WriteUserdata(Writer& w)
{
    if (WriteRebuilt(w, true))
        return;
    // Its bytes hold addresses and the tag no script may learn; engine types persist through
    // __persist functions.
    if (LuaIsEngineUserdata(w.L, -1))
        luaL_error(w.L, "An engine value is not literally persistable");
    const size_t size = lua_objlen(w.L, -1);
    WriteInt(w, static_cast<int32_t>(size));
    WriteRaw(w, lua_touserdata(w.L, -1), size);
    WriteMetatable(w);
}

void WriteDebugInfo(Writer& w, const Proto* p)
{
    // The source is cut at its first zero byte, as the reader does too; the other names go out at
    // their full length.
    const char* source = p->source ? getstr(p->source) : "";
    WriteString(w, source, strlen(source));
    WriteInt(w, p->sizelineinfo);
    for (int i = 0; i < p->sizelineinfo; ++i)
        WriteInt(w, p->lineinfo[i]);
    WriteInt(w, p->sizeupvalues);
    for (int i = 0; i < p->sizeupvalues; ++i) {
        const TString* name = p->upvalues[i];
        WriteString(w, name ? getstr(name) : "", name ? name->tsv.len : 0);
    }
    WriteInt(w, p->sizelocvars);
    for (int i = 0; i < p->sizelocvars; ++i) {
        const TString* name = p->locvars[i].varname;
        WriteString(w, name ? getstr(name) : "", name ? name->tsv.len : 0);
        WriteInt(w, p->locvars[i].startpc);
        WriteInt(w, p->locvars[i].endpc);
    }
}

void WriteClosure(Writer& w)
{
    lua_State* L = w.L;
    LClosure* cl = &clvalue(L->top - 1)->l;
    WriteByte(w, cl->nupvalues);
    // Prototypes and upvalues pass through WriteValue like script values and so get numbers:
    // closures that share a variable refer to one upvalue record and still share it after reading.
    PushProto(L, cl->p);
    WritePushed(w);
    for (int i = 0; i < cl->nupvalues; ++i) {
        PushUpvalue(L, cl->upvals[i]);
        WritePushed(w);
    }
    lua_getfenv(L, -1);
    // The globals table is replaced by nil, which keeps it out of the stream; the reader then
    // leaves the closure on the globals of its own state.
    if (lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
        lua_pop(L, 1);
        WriteNil(w);
    } else {
        WritePushed(w);
    }
    // Written for each closure, even when the prototype itself was only a reference, because the
    // reader expects this block after every function.
    WriteDebugInfo(w, cl->p);
}

void WriteProto(Writer& w)
{
    lua_State* L = w.L;
    Proto* p = ProtoAt(L->top - 1);
    WriteInt(w, p->sizek);
    for (int i = 0; i < p->sizek; ++i) {
        PushSlot(L, &p->k[i]);
        WritePushed(w);
    }
    WriteInt(w, p->sizep);
    for (int i = 0; i < p->sizep; ++i) {
        PushProto(L, p->p[i]);
        WritePushed(w);
    }
    WriteInt(w, p->sizecode);
    for (int i = 0; i < p->sizecode; ++i)
        WriteInt(w, static_cast<int32_t>(p->code[i]));
    WriteByte(w, p->nups);
    WriteByte(w, p->numparams);
    WriteByte(w, p->is_vararg);
    WriteByte(w, p->maxstacksize);
}

bool IsLuaFrame(const CallInfo* ci)
{
    return ttisfunction(ci->func) && !clvalue(ci->func)->c.isC;
}

int32_t SlotOf(const lua_State* thread, const TValue* slot)
{
    return static_cast<int32_t>(slot - thread->stack);
}

void WriteThread(Writer& w)
{
    lua_State* L = w.L;
    lua_State* thread = thvalue(L->top - 1);
    const int32_t slots = SlotOf(thread, thread->top);
    WriteInt(w, slots);
    // A __persist function or a permanents lookup may run the coroutine meanwhile: read its
    // stack afresh for every slot.
    for (int32_t i = 0; i < slots; ++i) {
        if (thread->stack + i < thread->top)
            PushSlot(L, thread->stack + i);
        else
            lua_pushnil(L);
        WritePushed(w);
    }
    // The base frame counts too, so a coroutine with no call in progress writes 1.
    WriteInt(w, static_cast<int32_t>(thread->ci - thread->base_ci) + 1);
    for (CallInfo* ci = thread->base_ci; ci <= thread->ci; ++ci) {
        WriteInt(w, SlotOf(thread, ci->base));
        WriteInt(w, SlotOf(thread, ci->func));
        WriteInt(w, SlotOf(thread, ci->top));
        // The base frame is never returned from: the core leaves its result count unset.
        WriteInt(w, ci == thread->base_ci ? LUA_MULTRET : ci->nresults);
        int32_t pc = 0;
        if (ci != thread->base_ci && IsLuaFrame(ci)) {
            // The current frame's position is kept in the thread, that of the frames below in
            // their CallInfo. It points past the last instruction fetched: a frame stopped at a
            // call at index 4 writes 5.
            const Instruction* saved = ci == thread->ci ? thread->savedpc : ci->savedpc;
            pc = static_cast<int32_t>(saved - clvalue(ci->func)->l.p->code);
        }
        WriteInt(w, pc);
    }
    WriteByte(w, thread->status);
    WriteInt(w, SlotOf(thread, thread->base));
    WriteInt(w, SlotOf(thread, thread->top));
    // This is a byte offset into the stack, not a slot number; the reader checks that it is a
    // multiple of sizeof(TValue).
    WriteInt(w, static_cast<int32_t>(thread->errfunc));
    // The list runs from the highest slot down, and the reader rejects slots that do not strictly
    // fall.
    for (GCObject* o = thread->openupval; o != nullptr; o = o->gch.next) {
        UpVal* uv = gco2uv(o);
        PushUpvalue(L, uv);
        WritePushed(w);
        WriteInt(w, SlotOf(thread, uv->v));
    }
    WriteNil(w);
}

void WriteBody(Writer& w, int type)
{
    lua_State* L = w.L;
    // Refusals come before the type code, so that no record is ever started without its body.
    if (type == LUA_TFUNCTION && lua_iscfunction(L, -1)) {
        // Leaves the refused function in a global, where it can be inspected after the error,
        // whose message does not identify it.
        lua_pushliteral(L, "__C_FUNCTION_PERSIST");
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
        luaL_error(L, "Attempt to persist a C function");
    }
    if (type == LUA_TTHREAD && lua_tothread(L, -1) == L)
        luaL_error(L, "Can't persist currently running thread");
    if (type == LUA_TLIGHTUSERDATA)
        luaL_error(L, "Light userdata not persistable: its address means nothing to a reader");
    WriteInt(w, type);
    switch (type) {
    case LUA_TBOOLEAN: WriteInt(w, lua_toboolean(L, -1)); break;
    case LUA_TNUMBER: WriteInt(w, lua_tointeger(L, -1)); break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        WriteString(w, text, length);
        break;
    }
    case LUA_TTABLE: WriteTable(w); break;
    case LUA_TFUNCTION: WriteClosure(w); break;
    case LUA_TUSERDATA: WriteUserdata(w); break;
    case LUA_TTHREAD: WriteThread(w); break;
    case LUA_TPROTO: WriteProto(w); break;
    case LUA_TUPVAL:
        // Works for open and closed upvalues alike, since v points either at a stack slot or at
        // the upvalue's own storage.
        PushSlot(L, UpvalueAt(L->top - 1)->v);
        WritePushed(w);
        break;
    default: luaL_error(L, "Type not persistable"); break;
    }
}

// Writes the value at the top of the stack; the stack is as before afterwards.
void WriteValue(Writer& w)
{
    lua_State* L = w.L;
    if (w.depth >= kMaxNesting || !lua_checkstack(L, 8))
        luaL_error(L, "Values nested too deeply to persist");
    ++w.depth;
    if (lua_isnil(L, -1)) {
        WriteNil(w);
        --w.depth;
        return;
    }
    lua_pushvalue(L, -1);
    // A raw lookup finds objects by identity but strings and numbers by value, so a repeated
    // string also becomes a reference.
    lua_rawget(L, kReferencesIndex);
    if (!lua_isnil(L, -1)) {
        const auto number = static_cast<int32_t>(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)));
        lua_pop(L, 1);
        WriteInt(w, 0);
        WriteInt(w, number);
        --w.depth;
        return;
    }
    lua_pop(L, 1);
    const int type = ttype(L->top - 1);
    WriteInt(w, 1);
    // The number is entered before the body is written, so a cycle below finds it and ends as a
    // reference. The root is not entered: it carries 0, and the first new value inside it gets 1.
    if (!w.root) {
        ++w.counter;
        lua_pushvalue(L, -1);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(w.counter)));
        lua_rawset(L, kReferencesIndex);
    }
    WriteInt(w, w.root ? 0 : w.counter);
    // Prototypes and upvalues are never keys of a script table, so only script values are looked up.
    if (!w.root && type <= LUA_TTHREAD) {
        lua_pushvalue(L, -1);
        // This lookup honours metamethods and may run script code. What it yields is written in
        // place of the object, as a value of its own: if the object has number 5, a new key string
        // becomes record 6. The reader looks that key up in its own permanents table.
        lua_gettable(L, kPermanentsIndex);
        if (!lua_isnil(L, -1)) {
            WriteInt(w, kTypePermanent);
            WritePushed(w);
            --w.depth;
            return;
        }
        lua_pop(L, 1);
    }
    // Cleared before the body, so that the values inside are numbered and checked against the
    // permanents, which the root is not.
    w.root = false;
    WriteBody(w, type);
    --w.depth;
}

} // namespace

int WriteRoot(lua_State* L)
{
    Writer w{L,
             reinterpret_cast<lua_Writer>(lua_touserdata(L, lua_upvalueindex(1))),
             lua_touserdata(L, lua_upvalueindex(2)),
             0,
             true,
             0};
    // Fixes the stack at three entries with the value to write on top; a missing value becomes nil
    // and is written as such.
    lua_settop(L, 3);
    WriteValue(w);
    return 0;
}

} // namespace KGE::Pluto
