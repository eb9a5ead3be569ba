// Reads a persistence stream back into script values. A save game is outside input, so every
// record is checked against what has been read: record numbers follow one another, references
// name values already met, counts and slots stay in range, code is verified before any of it can
// run, and a coroutine is rebuilt only with call frames the core can resume safely. Objects under
// construction stay valid for the collector at every allocation: a script called meanwhile (a
// rebuild function, a permanents lookup) may restart or step it.
#include "KGE/lua/persist/luaPlutoCore.h"

#include <climits>
#include <cstring>

namespace KGE::Pluto {

namespace {

// Bounds of what a stream may ask to be allocated; they lie beyond anything the core builds.
constexpr int32_t kMaxCode = 1 << 24;
constexpr int32_t kMaxThreadSlots = 1 << 20;
// Room a frame may reserve above the slots in use: what a C function may ask for, or a Lua
// function's registers.
constexpr int32_t kMaxFrameRoom = LUAI_MAXCSTACK + LUA_MINSTACK + MAXSTACK;
// A return instruction ends every placeholder: RETURN 0 1.
constexpr Instruction kPlaceholderReturn = 0x0080001E;
// Marks the placeholder a closure holds while its own prototype is read; the stream carries no
// line of definition, so no prototype read from it has this one.
constexpr int kPlaceholderLine = -1;

struct Reader {
    lua_State* L;
    lua_Reader read;
    void* userData;
    const char* data; // what the reader handed out and has not been used yet
    size_t available;
    int32_t counter; // the last record number met
    bool rootPending;
    int depth;
};

[[noreturn]] void Fail(Reader& r, const char* why)
{
    luaL_error(r.L, "Damaged persisted data: %s", why);
    __builtin_unreachable();
}

void ReadBytes(Reader& r, void* out, size_t size)
{
    auto* target = static_cast<unsigned char*>(out);
    while (size > 0) {
        if (r.available == 0) {
            // The reader is told how many bytes the field still needs, so it can stop exactly
            // at the end of the stream.
            size_t hint = size;
            r.data = r.read(r.L, r.userData, &hint);
            if (r.data == nullptr || hint == 0)
                Fail(r, "unexpected end");
            r.available = hint;
        }
        const size_t n = size < r.available ? size : r.available;
        memcpy(target, r.data, n);
        target += n;
        r.data += n;
        r.available -= n;
        size -= n;
    }
}

int32_t ReadInt(Reader& r)
{
    unsigned char b[4];
    ReadBytes(r, b, 4);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

int ReadByte(Reader& r)
{
    unsigned char b;
    ReadBytes(r, &b, 1);
    return b;
}

int32_t ReadCount(Reader& r, int32_t limit)
{
    const int32_t n = ReadInt(r);
    if (n < 0 || n > limit)
        Fail(r, "count out of range");
    return n;
}

// Reads a string field onto the stack, in pieces, so that a length larger than the stream
// allocates no more than the bytes that are really there.
void PushStringField(Reader& r)
{
    int32_t length = ReadCount(r, INT_MAX);
    luaL_Buffer buffer;
    luaL_buffinit(r.L, &buffer);
    while (length > 0) {
        const int32_t piece = length < LUAL_BUFFERSIZE ? length : LUAL_BUFFERSIZE;
        ReadBytes(r, luaL_prepbuffer(&buffer), static_cast<size_t>(piece));
        luaL_addsize(&buffer, piece);
        length -= piece;
    }
    luaL_pushresult(&buffer);
}

void Enter(Reader& r, int32_t number)
{
    lua_pushlightuserdata(r.L, reinterpret_cast<void*>(static_cast<intptr_t>(number)));
    lua_pushvalue(r.L, -2);
    lua_rawset(r.L, kReferencesIndex);
}

void ReadValue(Reader& r);

// A value scripts may hold; prototypes and upvalues are refused where one is expected.
void ReadScriptValue(Reader& r)
{
    ReadValue(r);
    if (ttype(r.L->top - 1) > LUA_TTHREAD)
        Fail(r, "internal object in place of a value");
}

void ReadTableOrNil(Reader& r, const char* what)
{
    ReadScriptValue(r);
    if (!lua_isnil(r.L, -1) && !lua_istable(r.L, -1))
        Fail(r, what);
}

// Mode 1: the object is what its rebuild function returns, once the function is complete.
void Rebuild(Reader& r)
{
    ReadScriptValue(r);
    if (!lua_isfunction(r.L, -1))
        Fail(r, "rebuild record without a function");
    lua_call(r.L, 0, 1);
}

int32_t ReadMode(Reader& r)
{
    const int32_t mode = ReadInt(r);
    if (mode != 0 && mode != 1)
        Fail(r, "bad literal mode");
    return mode;
}

void SetMetatableFromStream(Reader& r)
{
    ReadTableOrNil(r, "metatable is not a table");
    if (lua_isnil(r.L, -1))
        lua_pop(r.L, 1);
    else
        lua_setmetatable(r.L, -2);
}

// Returns whether the value was entered under its number already.
bool ReadTable(Reader& r, int32_t number)
{
    lua_State* L = r.L;
    if (ReadMode(r) == 1) {
        Rebuild(r);
        return false;
    }
    lua_newtable(L);
    Enter(r, number);
    SetMetatableFromStream(r);
    for (;;) {
        ReadScriptValue(r);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return true;
        }
        ReadScriptValue(r);
        lua_rawset(L, -3);
    }
}

// Whether the value at the top is a value of the registry: the metatables of the engine's own
// userdata types live there.
bool IsRegistryValue(lua_State* L)
{
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_rawequal(L, -1, -3)) {
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

bool ReadUserdata(Reader& r, int32_t number)
{
    if (ReadMode(r) == 1) {
        Rebuild(r);
        return false;
    }
    // The bytes are read first, in pieces, so that a size larger than the stream allocates no
    // more than the bytes that are really there.
    PushStringField(r);
    size_t size = 0;
    const char* bytes = lua_tolstring(r.L, -1, &size);
    memcpy(lua_newuserdata(r.L, size), bytes, size);
    lua_remove(r.L, -2);
    Enter(r, number);
    // An engine type's block holds what its C functions expect: bytes from a stream must not
    // become one. Such types travel through a __persist function instead.
    ReadTableOrNil(r, "metatable is not a table");
    if (lua_isnil(r.L, -1)) {
        lua_pop(r.L, 1);
    } else {
        if (IsRegistryValue(r.L))
            Fail(r, "raw bytes for an engine type");
        lua_setmetatable(r.L, -2);
    }
    return true;
}

TString* EmptyString(lua_State* L)
{
    return luaS_newliteral(L, "");
}

// A prototype the core can run and describe: RETURN 0 1, an empty source name, room for two
// registers. Closures hold one until their own has been read; prototypes start as one.
Proto* PushPlaceholderProto(lua_State* L, int upvalueCount, bool withLine)
{
    Proto* p = luaF_newproto(L);
    PushProto(L, p);
    p->source = EmptyString(L);
    p->maxstacksize = 2;
    p->nups = static_cast<lu_byte>(upvalueCount);
    p->code = luaM_newvector(L, 1, Instruction);
    p->code[0] = kPlaceholderReturn;
    p->sizecode = 1;
    if (withLine) {
        p->linedefined = kPlaceholderLine;
        p->lineinfo = luaM_newvector(L, 1, int);
        p->lineinfo[0] = 1;
        p->sizelineinfo = 1;
    }
    return p;
}

void ReadProto(Reader& r)
{
    lua_State* L = r.L;
    Proto* p = PushPlaceholderProto(L, 0, false);

    const int32_t constants = ReadCount(r, MAXARG_Bx);
    p->k = luaM_newvector(L, constants, TValue);
    for (int32_t i = 0; i < constants; ++i)
        setnilvalue(&p->k[i]);
    p->sizek = constants;
    for (int32_t i = 0; i < constants; ++i) {
        ReadScriptValue(r);
        const int type = lua_type(L, -1);
        if (type != LUA_TNIL && type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING)
            Fail(r, "constant of a kind code cannot hold");
        setobj(L, &p->k[i], L->top - 1);
        luaC_barrier(L, p, L->top - 1);
        lua_pop(L, 1);
    }

    const int32_t nested = ReadCount(r, MAXARG_Bx);
    p->p = luaM_newvector(L, nested, Proto*);
    for (int32_t i = 0; i < nested; ++i)
        p->p[i] = nullptr;
    p->sizep = nested;
    for (int32_t i = 0; i < nested; ++i) {
        ReadValue(r);
        if (ttype(L->top - 1) != LUA_TPROTO)
            Fail(r, "nested prototype expected");
        p->p[i] = ProtoAt(L->top - 1);
        luaC_objbarrier(L, p, p->p[i]);
        lua_pop(L, 1);
    }

    // The code array grows as words arrive, so that a count larger than the stream allocates no
    // more than the words that are really there.
    const int32_t instructions = ReadCount(r, kMaxCode);
    for (int32_t i = 0; i < instructions; ++i) {
        if (i == p->sizecode) {
            const int32_t grown = p->sizecode * 2 < instructions ? p->sizecode * 2 : instructions;
            luaM_reallocvector(L, p->code, p->sizecode, grown, Instruction);
            p->sizecode = grown;
        }
        p->code[i] = static_cast<Instruction>(ReadInt(r));
    }
    if (instructions < p->sizecode) {
        luaM_reallocvector(L, p->code, p->sizecode, instructions, Instruction);
        p->sizecode = instructions;
    }
    p->nups = static_cast<lu_byte>(ReadByte(r));
    p->numparams = static_cast<lu_byte>(ReadByte(r));
    p->is_vararg = static_cast<lu_byte>(ReadByte(r));
    p->maxstacksize = static_cast<lu_byte>(ReadByte(r));
    if (!luaG_checkcode(p))
        Fail(r, "code does not verify");
}

// Local-variable records name the registers the debug functions read and write, so they are
// installed only once they are known to fit the prototype: every range lies within its code and
// no instruction has more variables active than the function has registers.
void ReadLocalVariables(Reader& r, Proto* p)
{
    lua_State* L = r.L;
    const int32_t locals = ReadCount(r, SHRT_MAX);
    const int names = lua_gettop(L) + 1;
    lua_createtable(L, locals, 0);
    auto* ranges = static_cast<int32_t*>(lua_newuserdata(L, sizeof(int32_t) * 2 * size_t(locals)));
    for (int32_t i = 0; i < locals; ++i) {
        PushStringField(r);
        lua_rawseti(L, names, i + 1);
        ranges[2 * i] = ReadInt(r);
        ranges[2 * i + 1] = ReadInt(r);
        if (ranges[2 * i] < 0 || ranges[2 * i] > ranges[2 * i + 1] || ranges[2 * i + 1] > p->sizecode)
            Fail(r, "local variable outside its function's code");
    }
    auto* active = static_cast<int32_t*>(lua_newuserdata(L, sizeof(int32_t) * (size_t(p->sizecode) + 1)));
    memset(active, 0, sizeof(int32_t) * (size_t(p->sizecode) + 1));
    for (int32_t i = 0; i < locals; ++i) {
        ++active[ranges[2 * i]];
        --active[ranges[2 * i + 1]];
    }
    int32_t count = 0;
    for (int32_t pc = 0; pc <= p->sizecode; ++pc) {
        count += active[pc];
        if (count > p->maxstacksize)
            Fail(r, "more local variables than registers");
    }
    LocVar* vars = luaM_newvector(L, locals, LocVar);
    for (int32_t i = 0; i < locals; ++i) {
        lua_rawgeti(L, names, i + 1);
        vars[i] = LocVar{rawtsvalue(L->top - 1), ranges[2 * i], ranges[2 * i + 1]};
        lua_pop(L, 1);
    }
    luaM_freearray(L, p->locvars, p->sizelocvars, LocVar);
    p->locvars = vars;
    p->sizelocvars = locals;
    for (int32_t i = 0; i < locals; ++i)
        luaC_objbarrier(L, p, vars[i].varname);
    lua_settop(L, names - 1);
}

// The debug block that follows a function: it replaces the prototype's source name, lines,
// upvalue names and local variables.
void ReadDebugInfo(Reader& r, Proto* p)
{
    lua_State* L = r.L;
    PushStringField(r);
    // The name counts up to its first zero byte.
    p->source = luaS_new(L, lua_tostring(L, -1));
    luaC_objbarrier(L, p, p->source);
    lua_pop(L, 1);

    const int32_t lines = ReadInt(r);
    if (lines != 0 && lines != p->sizecode)
        Fail(r, "line information does not match the code");
    int* lineinfo = luaM_newvector(L, lines, int);
    luaM_freearray(L, p->lineinfo, p->sizelineinfo, int);
    p->lineinfo = lineinfo;
    p->sizelineinfo = lines;
    for (int32_t i = 0; i < lines; ++i)
        lineinfo[i] = ReadInt(r);

    const int32_t upvalueNames = ReadCount(r, p->nups);
    TString** names = luaM_newvector(L, upvalueNames, TString*);
    for (int32_t i = 0; i < upvalueNames; ++i)
        names[i] = nullptr;
    luaM_freearray(L, p->upvalues, p->sizeupvalues, TString*);
    p->upvalues = names;
    p->sizeupvalues = upvalueNames;
    for (int32_t i = 0; i < upvalueNames; ++i) {
        PushStringField(r);
        names[i] = rawtsvalue(L->top - 1);
        luaC_objbarrier(L, p, names[i]);
        lua_pop(L, 1);
    }

    ReadLocalVariables(r, p);
}

void ReadClosure(Reader& r, int32_t number)
{
    lua_State* L = r.L;
    const int upvalueCount = ReadByte(r);
    if (!lua_checkstack(L, upvalueCount + 8))
        Fail(r, "too many upvalues");
    // The placeholder and the empty upvalues are anchored on the stack until the closure holds them.
    const int first = lua_gettop(L) + 1;
    PushPlaceholderProto(L, upvalueCount, true);
    for (int i = 0; i < upvalueCount; ++i)
        PushUpvalue(L, luaF_newupval(L));
    Closure* cl = luaF_newLclosure(L, upvalueCount, hvalue(gt(L)));
    cl->l.p = ProtoAt(L->base + first - 1);
    for (int i = 0; i < upvalueCount; ++i)
        cl->l.upvals[i] = UpvalueAt(L->base + first + i);
    setclvalue(L, L->top, cl);
    incr_top(L);
    lua_replace(L, first);
    lua_settop(L, first);
    Enter(r, number);

    ReadValue(r);
    if (ttype(L->top - 1) != LUA_TPROTO || ProtoAt(L->top - 1)->nups != upvalueCount)
        Fail(r, "function without a matching prototype");
    cl->l.p = ProtoAt(L->top - 1);
    luaC_objbarrier(L, cl, cl->l.p);
    lua_pop(L, 1);
    for (int i = 0; i < upvalueCount; ++i) {
        ReadValue(r);
        if (ttype(L->top - 1) != LUA_TUPVAL)
            Fail(r, "upvalue expected");
        cl->l.upvals[i] = UpvalueAt(L->top - 1);
        luaC_objbarrier(L, cl, cl->l.upvals[i]);
        lua_pop(L, 1);
    }
    ReadTableOrNil(r, "environment is not a table");
    if (lua_istable(L, -1)) {
        cl->l.env = hvalue(L->top - 1);
        luaC_objbarrier(L, cl, cl->l.env);
    }
    lua_pop(L, 1);
    ReadDebugInfo(r, cl->l.p);
}

void ReadUpvalue(Reader& r, int32_t number)
{
    lua_State* L = r.L;
    UpVal* uv = luaF_newupval(L);
    PushUpvalue(L, uv);
    Enter(r, number);
    ReadScriptValue(r);
    setobj(L, uv->v, L->top - 1);
    luaC_barrier(L, uv, L->top - 1);
    lua_pop(L, 1);
}

// ---- coroutines ----

// The thread's arrays are reallocated through the reading state, so that running out of memory
// raises the error where a protected call catches it.
void GrowThreadStack(lua_State* L, lua_State* thread, int32_t slots)
{
    const int32_t size = slots + EXTRA_STACK + 1;
    if (size <= thread->stacksize)
        return;
    const int32_t newSize = size > 2 * thread->stacksize ? size : 2 * thread->stacksize;
    TValue* old = thread->stack;
    luaM_reallocvector(L, thread->stack, thread->stacksize, newSize, TValue);
    for (int32_t i = thread->stacksize; i < newSize; ++i)
        setnilvalue(thread->stack + i);
    thread->stacksize = newSize;
    thread->stack_last = thread->stack + newSize - EXTRA_STACK - 1;
    TValue* now = thread->stack;
    thread->top = now + (thread->top - old);
    thread->base = now + (thread->base - old);
    for (CallInfo* ci = thread->base_ci; ci <= thread->ci; ++ci) {
        ci->top = now + (ci->top - old);
        ci->base = now + (ci->base - old);
        ci->func = now + (ci->func - old);
    }
    for (GCObject* o = thread->openupval; o != nullptr; o = o->gch.next)
        gco2uv(o)->v = now + (gco2uv(o)->v - old);
}

struct FrameRecord {
    int32_t base, func, top, results, pc;
};

Proto* LuaFrameProto(const lua_State* thread, const FrameRecord& f)
{
    const TValue* fn = thread->stack + f.func;
    return ttisfunction(fn) && !clvalue(fn)->c.isC ? clvalue(fn)->l.p : nullptr;
}

// A frame's saved instruction points into its function's code, so that function must already
// hold its own prototype.
bool IsUnderConstruction(const Proto* p)
{
    return p->linedefined == kPlaceholderLine;
}

bool IsDataWord(const Proto* p, int32_t index)
{
    return index >= 1 && GET_OPCODE(p->code[index - 1]) == OP_SETLIST && GETARG_C(p->code[index - 1]) == 0;
}

// Frames the core would walk (debug functions) or resume. Returns the highest slot they reach.
int32_t CheckFrames(Reader& r, const lua_State* thread, FrameRecord* frames, int32_t count, int status, int32_t slots)
{
    const bool resumable = status == LUA_YIELD;
    if (frames[0].func != 0 || frames[0].base < 1 || frames[0].base > slots || frames[0].top < frames[0].base ||
        frames[0].top > slots + kMaxFrameRoom)
        Fail(r, "bad base frame");
    // The base frame has no function: the core's debug functions take a function there for a
    // Lua caller.
    if (!ttisnil(thread->stack))
        Fail(r, "bad base frame");
    if (resumable && count < 2)
        Fail(r, "suspended coroutine without a frame");
    int32_t reach = frames[0].top;
    for (int32_t i = 1; i < count; ++i) {
        FrameRecord& f = frames[i];
        const FrameRecord& below = frames[i - 1];
        if (f.func < below.base || f.func >= slots || f.base <= f.func || f.base > slots || f.top < f.base)
            Fail(r, "call frames out of order");
        // Results are stored from the function's slot up, inside the caller's frame: the collector
        // may shrink the stack down to the frames' tops.
        if (f.top > slots + kMaxFrameRoom || f.results < LUA_MULTRET || f.results > below.top - f.func)
            Fail(r, "call frame out of range");
        if (!ttisfunction(thread->stack + f.func))
            Fail(r, "call frame without a function");
        reach = f.top > reach ? f.top : reach;
        const Proto* p = LuaFrameProto(thread, f);
        const bool current = i == count - 1;
        if (p == nullptr) {
            // The core continues a suspended coroutine only through Lua frames, the current
            // frame (the function that yielded) excepted.
            if (resumable && !current)
                Fail(r, "suspended coroutine with an inner C frame");
            continue;
        }
        if (IsUnderConstruction(p))
            Fail(r, "call frame of a function still being read");
        // A frame below the current one stopped after its call instruction, which the debug
        // functions read.
        if (f.pc < (current ? 0 : 1) || f.pc > p->sizecode)
            Fail(r, "saved instruction out of range");
        // The debug functions reach every register of a Lua frame. A coroutine that ended in an
        // error keeps a lower top in its last frame: it is raised, since it never runs again.
        const int32_t registers = f.base + p->maxstacksize;
        if (f.top < registers && !resumable)
            f.top = registers;
        reach = f.top > reach ? f.top : reach;
        if (!resumable)
            continue;
        if (f.top != registers)
            Fail(r, "call frame does not match its function");
        // Scripts yield through a C function (coroutine.yield); only a hook written in C could
        // stop a coroutine inside a Lua function, and the engine has none that does.
        if (current)
            Fail(r, "suspended coroutine without its yield");
        const OpCode op = f.pc >= 1 ? GET_OPCODE(p->code[f.pc - 1]) : OP_RETURN;
        if (f.pc >= p->sizecode || (op != OP_CALL && op != OP_TAILCALL) || IsDataWord(p, f.pc - 1))
            Fail(r, "call frame not stopped at a call");
    }
    return reach;
}

// Makes a read upvalue an open one pointing at the thread's slot. It leaves the collector's
// general list for the thread's list (kept nearest the top first) and the global one.
void OpenUpvalue(Reader& r, lua_State* thread, UpVal* uv, int32_t slot, GCObject**& tail)
{
    global_State* g = G(r.L);
    GCObject* object = obj2gco(uv);
    GCObject** link = &g->rootgc;
    while (*link != nullptr && *link != object)
        link = &(*link)->gch.next;
    if (*link == nullptr)
        Fail(r, "upvalue cannot be opened");
    if (g->sweepgc == &uv->next)
        g->sweepgc = link;
    *link = uv->next;
    uv->marked = luaC_white(g);
    uv->v = thread->stack + slot;
    uv->next = nullptr;
    *tail = object;
    tail = &uv->next;
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
}

void ReadThread(Reader& r, int32_t number)
{
    lua_State* L = r.L;
    lua_State* thread = lua_newthread(L);
    Enter(r, number);
    // Until it is complete the coroutine looks dead, so no script can resume it.
    thread->status = LUA_ERRRUN;
    thread->top = thread->stack;
    thread->base = thread->stack;

    const int32_t slots = ReadCount(r, kMaxThreadSlots);
    for (int32_t i = 0; i < slots; ++i) {
        ReadScriptValue(r);
        GrowThreadStack(L, thread, static_cast<int32_t>(thread->top - thread->stack) + 1);
        setobj2s(L, thread->top, L->top - 1);
        ++thread->top;
        lua_pop(L, 1);
    }
    if (thread->top - thread->stack != slots)
        Fail(r, "coroutine changed while being read");

    const int32_t frameCount = ReadCount(r, LUAI_MAXCALLS);
    if (frameCount < 1)
        Fail(r, "coroutine without a base frame");
    auto* frames = static_cast<FrameRecord*>(lua_newuserdata(L, sizeof(FrameRecord) * size_t(frameCount)));
    for (int32_t i = 0; i < frameCount; ++i)
        frames[i] = FrameRecord{ReadInt(r), ReadInt(r), ReadInt(r), ReadInt(r), ReadInt(r)};
    const int status = ReadByte(r);
    const int32_t base = ReadInt(r);
    const int32_t top = ReadInt(r);
    const int32_t errorFunction = ReadInt(r);
    if (status > LUA_ERRERR)
        Fail(r, "bad coroutine status");
    if (top != slots || base != frames[frameCount - 1].base || base > top)
        Fail(r, "coroutine stack out of range");
    if (errorFunction != 0 && (errorFunction < 0 || errorFunction % int32_t(sizeof(TValue)) != 0 ||
                               errorFunction / int32_t(sizeof(TValue)) >= slots))
        Fail(r, "bad error handler slot");
    const int32_t reach = CheckFrames(r, thread, frames, frameCount, status, slots);

    GrowThreadStack(L, thread, reach);
    luaM_reallocvector(L, thread->base_ci, thread->size_ci, 2 * frameCount, CallInfo);
    thread->size_ci = 2 * frameCount;
    thread->end_ci = thread->base_ci + thread->size_ci - 1;
    TValue* stack = thread->stack;
    for (int32_t i = 0; i < frameCount; ++i) {
        CallInfo* ci = thread->base_ci + i;
        const FrameRecord& f = frames[i];
        const Proto* p = i > 0 ? LuaFrameProto(thread, f) : nullptr;
        *ci = CallInfo{stack + f.base, stack + f.func, stack + f.top, p ? p->code + f.pc : nullptr, f.results, 0};
    }
    lua_pop(L, 1);
    thread->ci = thread->base_ci + frameCount - 1;
    thread->savedpc = thread->ci->savedpc;
    thread->base = stack + base;
    thread->top = stack + top;
    thread->errfunc = errorFunction;
    for (TValue* slot = thread->top; slot < stack + reach; ++slot)
        setnilvalue(slot);

    GCObject** tail = &thread->openupval;
    int32_t above = slots;
    for (;;) {
        ReadValue(r);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (ttype(L->top - 1) != LUA_TUPVAL)
            Fail(r, "open upvalue expected");
        UpVal* uv = UpvalueAt(L->top - 1);
        const int32_t slot = ReadInt(r);
        if (slot < 0 || slot >= above)
            Fail(r, "open upvalues out of order");
        if (uv->v != &uv->u.value)
            Fail(r, "upvalue opened twice");
        above = slot;
        OpenUpvalue(r, thread, uv, slot, tail);
        lua_pop(L, 1);
    }
    thread->status = static_cast<lu_byte>(status);
}

// Reads the record's body and leaves its value on the stack. Returns whether the value has been
// entered under its number already.
bool ReadBody(Reader& r, int type, int32_t number)
{
    lua_State* L = r.L;
    switch (type) {
    case kTypePermanent:
        ReadScriptValue(r);
        lua_gettable(L, kPermanentsIndex);
        return false;
    case LUA_TBOOLEAN: lua_pushboolean(L, ReadInt(r) != 0); return false;
    case LUA_TLIGHTUSERDATA: Fail(r, "raw addresses are not restored");
    case LUA_TNUMBER: lua_pushinteger(L, ReadInt(r)); return false;
    case LUA_TSTRING: PushStringField(r); return false;
    case LUA_TTABLE: return ReadTable(r, number);
    case LUA_TFUNCTION: ReadClosure(r, number); return true;
    case LUA_TUSERDATA: return ReadUserdata(r, number);
    case LUA_TTHREAD: ReadThread(r, number); return true;
    case LUA_TPROTO: ReadProto(r); return false;
    case LUA_TUPVAL: ReadUpvalue(r, number); return true;
    default: Fail(r, "unknown record type");
    }
}

void ReadValue(Reader& r)
{
    lua_State* L = r.L;
    if (r.depth >= kMaxNesting || !lua_checkstack(L, 8))
        Fail(r, "values nested too deeply");
    ++r.depth;
    const int32_t kind = ReadInt(r);
    const int32_t number = ReadInt(r);
    if (kind == 0) {
        if (number == 0) {
            lua_pushnil(L);
        } else {
            if (number < 0 || number > r.counter)
                Fail(r, "reference to a value not met");
            // A value still being rebuilt is not entered yet: such a reference reads as nil.
            lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(number)));
            lua_rawget(L, kReferencesIndex);
        }
        --r.depth;
        return;
    }
    if (kind != 1)
        Fail(r, "bad record");
    if (r.rootPending) {
        if (number != 0)
            Fail(r, "bad root record");
        r.rootPending = false;
    } else {
        if (number != r.counter + 1)
            Fail(r, "records out of order");
        r.counter = number;
    }
    if (!ReadBody(r, ReadInt(r), number) && number != 0)
        Enter(r, number);
    --r.depth;
}

} // namespace

int ReadRoot(lua_State* L)
{
    Reader r{L,
             reinterpret_cast<lua_Reader>(lua_touserdata(L, lua_upvalueindex(1))),
             lua_touserdata(L, lua_upvalueindex(2)),
             nullptr,
             0,
             0,
             true,
             0};
    lua_settop(L, 2);
    ReadValue(r);
    return 1;
}

} // namespace KGE::Pluto
