/*
** Writes precompiled chunks. Every count, length, instruction and number is stored as 4 bytes,
** least significant first, whatever the width of the build's own types, so chunks made by a
** 64-bit build are read by every build of the engine.
*/
#include <string.h>

#define LUA_CORE
#include "lua.h"
#include "lobject.h"
#include "lstate.h"
#include "lundump.h"

/* Turns a function prototype into a byte stream, depth first: luaU_dump sends the header and then
   the main function, and WriteFunction and WriteConstants call each other for nested functions.
   All output passes through WriteBytes, which hands it to the caller's writer and keeps the
   resulting status in the shared ChunkWriter. The fields carry no labels, so the order of the
   writes is the format and must match the order of the reads. */
typedef struct {
    lua_State* L;
    lua_Writer writer;
    void* data;
    int strip;
    int status;
} ChunkWriter;

static void WriteBytes(ChunkWriter* w, const void* bytes, size_t size)
{
    /* The first nonzero status from the writer sticks: later writes do nothing, so callers need no
       checks and luaU_dump returns that status. */
    if (w->status == 0) {
        lua_unlock(w->L);
        w->status = (*w->writer)(w->L, bytes, size, w->data);
        lua_lock(w->L);
    }
}

static void WriteByte(ChunkWriter* w, int value)
{
    unsigned char byte = (unsigned char)value;
    WriteBytes(w, &byte, 1);
}

static void WriteU32(ChunkWriter* w, unsigned int value)
{
    /* 1000, or 0x3E8, goes out as E8 03 00 00. */
    unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                              (unsigned char)(value >> 24)};
    WriteBytes(w, bytes, 4);
}

static void WriteString(ChunkWriter* w, const TString* s)
{
    /* A missing string is stored as length 0, an empty one as length 1 plus its zero, so the
       reader can tell them apart. */
    if (s == NULL) {
        WriteU32(w, 0);
        return;
    }
    size_t size = s->tsv.len + 1; /* the terminating zero is part of the stored string */
    WriteU32(w, (unsigned int)size);
    WriteBytes(w, getstr(s), size);
}

static void WriteFunction(ChunkWriter* w, const Proto* f, const TString* parentSource);

static void WriteConstants(ChunkWriter* w, const Proto* f)
{
    WriteU32(w, (unsigned int)f->sizek);
    for (int i = 0; i < f->sizek; i++) {
        const TValue* o = &f->k[i];
        WriteByte(w, ttype(o));
        switch (ttype(o)) {
        case LUA_TBOOLEAN: WriteByte(w, bvalue(o)); break;
        /* The cast keeps the bit pattern: -1 is stored as FF FF FF FF. */
        case LUA_TNUMBER: WriteU32(w, (unsigned int)nvalue(o)); break;
        case LUA_TSTRING: WriteString(w, rawtsvalue(o)); break;
        default: break;
        }
    }
    WriteU32(w, (unsigned int)f->sizep);
    for (int i = 0; i < f->sizep; i++)
        WriteFunction(w, f->p[i], f->source);
}

static void WriteDebug(ChunkWriter* w, const Proto* f)
{
    /* Stripping still writes the three counts, as zeros, because the reader expects them. */
    int lines = w->strip ? 0 : f->sizelineinfo;
    WriteU32(w, (unsigned int)lines);
    for (int i = 0; i < lines; i++)
        WriteU32(w, (unsigned int)f->lineinfo[i]);
    int locals = w->strip ? 0 : f->sizelocvars;
    WriteU32(w, (unsigned int)locals);
    for (int i = 0; i < locals; i++) {
        WriteString(w, f->locvars[i].varname);
        WriteU32(w, (unsigned int)f->locvars[i].startpc);
        WriteU32(w, (unsigned int)f->locvars[i].endpc);
    }
    int upvalues = w->strip ? 0 : f->sizeupvalues;
    WriteU32(w, (unsigned int)upvalues);
    for (int i = 0; i < upvalues; i++)
        WriteString(w, f->upvalues[i]);
}

static void WriteFunction(ChunkWriter* w, const Proto* f, const TString* parentSource)
{
    /* A nested function that shares its parent's source stores none, and the reader fills it in
       from the parent. Comparing pointers is enough because Lua interns its strings. */
    WriteString(w, (f->source == parentSource || w->strip) ? NULL : f->source);
    WriteU32(w, (unsigned int)f->linedefined);
    WriteU32(w, (unsigned int)f->lastlinedefined);
    WriteByte(w, f->nups);
    WriteByte(w, f->numparams);
    WriteByte(w, f->is_vararg);
    WriteByte(w, f->maxstacksize);
    WriteU32(w, (unsigned int)f->sizecode);
    for (int i = 0; i < f->sizecode; i++)
        WriteU32(w, f->code[i]);
    WriteConstants(w, f);
    WriteDebug(w, f);
}

/* The reader builds its expected header with this too, so a change here makes existing chunks
   unreadable. The buffer needs LUAC_HEADERSIZE bytes. */
void luaU_header(char* h)
{
    memcpy(h, LUA_SIGNATURE, sizeof(LUA_SIGNATURE) - 1);
    h += sizeof(LUA_SIGNATURE) - 1;
    *h++ = (char)LUAC_VERSION;
    *h++ = (char)LUAC_FORMAT;
    *h++ = 1; /* little-endian */
    *h++ = 4; /* int */
    *h++ = 4; /* size_t */
    *h++ = 4; /* instruction */
    *h++ = 4; /* number */
    *h++ = 1; /* numbers are integral */
}

int luaU_dump(lua_State* L, const Proto* f, lua_Writer writer, void* data, int strip)
{
    ChunkWriter w = {L, writer, data, strip, 0};
    char header[LUAC_HEADERSIZE];
    luaU_header(header);
    WriteBytes(&w, header, LUAC_HEADERSIZE);
    WriteFunction(&w, f, NULL);
    return w.status;
}
