/*
** The 32-bit integer arithmetic of the script core and its text-to-number rule.
*/
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define LUA_CORE
#include "lua.h"
#include "ldebug.h"
#include "lstate.h"

int luaInt_StrToNumber(const char* text, char** end)
{
    errno = 0;
    long value = strtol(text, end, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return (int)value;
}

unsigned long luaInt_StrToUL32(const char* restrict text, char** restrict end, int base)
{
    errno = 0;
    unsigned long value = strtoul(text, end, base);
    if (errno == ERANGE)
        return 0xFFFFFFFFul;
    /* A leading minus sign negates the magnitude, as strtoul does; only the magnitude is bounded. */
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    unsigned long magnitude = (*p == '-') ? 0ul - value : value;
    if (magnitude > 0xFFFFFFFFul)
        return 0xFFFFFFFFul;
    return value & 0xFFFFFFFFul;
}

/* INT_MIN / -1 overflows: the quotient wraps to INT_MIN and the remainder is 0. */
int luaInt_Div(int a, int b)
{
    if (b == -1)
        return (int)(0u - (unsigned)a);
    return a / b;
}

int luaInt_Mod(int a, int b)
{
    if (b == -1)
        return 0;
    return a % b;
}

int luaInt_Pow(int a, int b)
{
    double result = trunc(pow((double)a, (double)b));
    if (!(result >= -2147483648.0 && result <= 2147483647.0))
        return INT_MIN;
    return (int)result;
}

void luaInt_RaiseDivisionByZero(lua_State* L, const unsigned int* savedPc)
{
    if (savedPc)
        L->savedpc = savedPc;
    luaG_runerror(L, "Division by zero");
}

void luaInt_ApiCheckFailed(const char* condition)
{
    fprintf(stderr, "script core API check failed: %s\n", condition);
    fflush(stderr);
    abort();
}

/* Per thread: one thread loading a boot pack file must not open the door for another's load. */
static _Thread_local int g_binaryChunksAllowed;

void luaInt_AllowBinaryChunks(int allowed)
{
    g_binaryChunksAllowed = allowed;
}

int luaInt_BinaryChunksAllowed(void)
{
    return g_binaryChunksAllowed;
}
