/*
** Reads precompiled chunks in the fixed 4-byte layout written by luaChunkDump.c. A chunk is read
** only while the engine allows binary chunks (boot packs, developer mode); every count is bounded
** so that the size of its allocation cannot overflow, a chunk that ends early is an error, and the
** code of every function is verified before it can run.
*/
#include <string.h>

#define LUA_CORE
#include "lua.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lmem.h"
#include "lobject.h"
#include "lstring.h"
#include "lundump.h"
#include "lzio.h"

/* Rebuilds a prototype tree from a byte stream: luaU_undump checks permission and header, then
   ReadFunction fills one prototype and recurses through ReadConstants for the nested ones. The
   shared ChunkReader carries the stream, the scratch buffer and the chunk name used in messages.
   Errors leave through Fail, which throws, so the read helpers return only good values and their
   callers test nothing. */
typedef struct {
    lua_State* L;
    ZIO* Z;
    Mbuffer* buffer;
    const char* name;
} ChunkReader;

static void Fail(ChunkReader* r, const char* why)
{
    luaO_pushfstring(r->L, "%s: %s in precompiled chunk", r->name, why);
    luaD_throw(r->L, LUA_ERRSYNTAX);
}

static void ReadBytes(ChunkReader* r, void* out, size_t size)
{
    /* luaZ_read returns the number of bytes it could not supply, so anything but 0 means the
       stream ran out. */
    if (luaZ_read(r->Z, out, size) != 0)
        Fail(r, "unexpected end");
}

static int ReadByte(ChunkReader* r)
{
    unsigned char byte;
    ReadBytes(r, &byte, 1);
    return byte;
}

static unsigned int ReadU32(ChunkReader* r)
{
    unsigned char b[4];
    ReadBytes(r, b, 4);
    return (unsigned int)b[0] | ((unsigned int)b[1] << 8) | ((unsigned int)b[2] << 16) | ((unsigned int)b[3] << 24);
}

/* A count of elements of at least `elementSize` bytes each: bounded so that the allocation fits. */
static int ReadCount(ChunkReader* r, size_t elementSize)
{
    unsigned int n = ReadU32(r);
    /* The first test keeps the result from turning negative as an int; the second matters where
       size_t is 32 bits, where 4-byte elements are limited to 1073741823. */
    if (n > (unsigned int)INT_MAX || (size_t)n > MAX_SIZET / elementSize)
        Fail(r, "bad integer");
    return (int)n;
}

static int ReadInt(ChunkReader* r)
{
    unsigned int n = ReadU32(r);
    if (n > (unsigned int)INT_MAX)
        Fail(r, "bad integer");
    return (int)n;
}

static TString* ReadString(ChunkReader* r)
{
    unsigned int size = ReadU32(r);
    if (size == 0)
        return NULL;
    /* The scratch buffer is reused by each string, which works because luaS_newlstr makes its own
       copy. */
    char* s = luaZ_openspace(r->L, r->buffer, size);
    ReadBytes(r, s, size);
    return luaS_newlstr(r->L, s, size - 1); /* the stored terminating zero is dropped */
}

static Proto* ReadFunction(ChunkReader* r, TString* parentSource);

static void ReadConstants(ChunkReader* r, Proto* f)
{
    int n = ReadCount(r, sizeof(TValue));
    f->k = luaM_newvector(r->L, n, TValue);
    f->sizek = n;
    /* Later reads create strings, which can run the collector, and it walks this array through the
       prototype on the stack. Each slot must therefore hold a valid value before the first
       constant is read. */
    for (int i = 0; i < n; i++)
        setnilvalue(&f->k[i]);
    for (int i = 0; i < n; i++) {
        TValue* o = &f->k[i];
        switch (ReadByte(r)) {
        case LUA_TNIL: setnilvalue(o); break;
        case LUA_TBOOLEAN: setbvalue(o, ReadByte(r) != 0); break;
        case LUA_TNUMBER: setnvalue(o, (lua_Number)ReadU32(r)); break;
        case LUA_TSTRING: setsvalue2n(r->L, o, ReadString(r)); break;
        default: Fail(r, "bad constant"); break;
        }
    }
    n = ReadCount(r, sizeof(Proto*));
    f->p = luaM_newvector(r->L, n, Proto*);
    f->sizep = n;
    /* Cleared for the same reason: reading one nested function allocates while the later slots are
       still unfilled. */
    for (int i = 0; i < n; i++)
        f->p[i] = NULL;
    for (int i = 0; i < n; i++)
        f->p[i] = ReadFunction(r, f->source);
}

static void ReadDebug(ChunkReader* r, Proto* f)
{
    int n = ReadCount(r, sizeof(int));
    f->lineinfo = luaM_newvector(r->L, n, int);
    f->sizelineinfo = n;
    for (int i = 0; i < n; i++)
        f->lineinfo[i] = (int)ReadU32(r);
    n = ReadCount(r, sizeof(LocVar));
    f->locvars = luaM_newvector(r->L, n, LocVar);
    f->sizelocvars = n;
    for (int i = 0; i < n; i++)
        f->locvars[i].varname = NULL;
    for (int i = 0; i < n; i++) {
        f->locvars[i].varname = ReadString(r);
        f->locvars[i].startpc = ReadInt(r);
        f->locvars[i].endpc = ReadInt(r);
    }
    n = ReadCount(r, sizeof(TString*));
    f->upvalues = luaM_newvector(r->L, n, TString*);
    f->sizeupvalues = n;
    for (int i = 0; i < n; i++)
        f->upvalues[i] = NULL;
    for (int i = 0; i < n; i++)
        f->upvalues[i] = ReadString(r);
}

static Proto* ReadFunction(ChunkReader* r, TString* parentSource)
{
    lua_State* L = r->L;
    /* Counts nesting depth against the C stack, since each nested function recurses here; the
       count is taken back on success. */
    if (++L->nCcalls > LUAI_MAXCCALLS)
        Fail(r, "code too deep");
    Proto* f = luaF_newproto(L);
    /* Keeps the unfinished prototype on the Lua stack so that the collector does not free it while
       its parts are allocated. */
    setptvalue2s(L, L->top, f);
    incr_top(L);
    /* Must be settled before ReadConstants, which passes this source down to the nested functions. */
    f->source = ReadString(r);
    if (f->source == NULL)
        f->source = parentSource;
    f->linedefined = ReadInt(r);
    f->lastlinedefined = ReadInt(r);
    f->nups = (lu_byte)ReadByte(r);
    f->numparams = (lu_byte)ReadByte(r);
    f->is_vararg = (lu_byte)ReadByte(r);
    f->maxstacksize = (lu_byte)ReadByte(r);
    int n = ReadCount(r, sizeof(Instruction));
    f->code = luaM_newvector(L, n, Instruction);
    f->sizecode = n;
    for (int i = 0; i < n; i++)
        f->code[i] = ReadU32(r);
    ReadConstants(r, f);
    ReadDebug(r, f);
    /* Comes last because the check looks at the code together with the constants, nested functions
       and debug sizes. */
    if (!luaG_checkcode(f))
        Fail(r, "bad code");
    /* Once popped, a nested prototype is held by its parent's p array, and the parent is still on
       the stack. */
    L->top--;
    L->nCcalls--;
    return f;
}

Proto* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buffer, const char* name)
{
    ChunkReader r;
    /* Drops the marker from the chunk name, so "@init.lua" is reported as "init.lua". The name is
       set before the first Fail, which prints it. */
    if (*name == '@' || *name == '=')
        r.name = name + 1;
    else if (*name == LUA_SIGNATURE[0])
        r.name = "binary string";
    else
        r.name = name;
    r.L = L;
    r.Z = Z;
    r.buffer = buffer;
    if (!luaInt_BinaryChunksAllowed())
        Fail(&r, "binary chunks are not accepted");
    char expected[LUAC_HEADERSIZE];
    char header[LUAC_HEADERSIZE];
    luaU_header(expected);
    ReadBytes(&r, header, LUAC_HEADERSIZE);
    if (memcmp(expected, header, LUAC_HEADERSIZE) != 0)
        Fail(&r, "bad header");
    /* The main function has no parent, so a stripped chunk gets "=?" as its source. */
    return ReadFunction(&r, luaS_newliteral(L, "=?"));
}
