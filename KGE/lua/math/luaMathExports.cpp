/*
 * Gives scripts integer arithmetic, trigonometry in whole degrees, bit flags, packed colours,
 * hashing and random numbers. Many entries only pass a formula to OfOne, OfTwo or Extreme, which
 * read the arguments, report a wrong call and return the result. Colours share one layout, with
 * alpha in the top byte and then red, green and blue, and Pack, SetComponent and PushComponents
 * must agree on it. The random functions draw from and seed two generators held elsewhere, one of
 * them reached through a pointer that may be null.
 */
#include "KGE/lua/math/luaMathExports.h"

#include <cmath>
#include <cstdio>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaScriptNumbers.h"
#include "KGE/lua/math/luaSquaredDistance.h"
#include "KGE/lua/math/luaWorldServices.h"
#include "KSL/core/crText.h"
#include "KSL/math/crLerpRange.h"
#include "KSL/math/crRandom.h"

namespace KGE {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kHalfPi = 1.5707963267948966;

// Every function here reports a wrong call and answers with its fallback.
int Fail(lua_State* L, const char* error, int32_t fallback)
{
    LuaReportError(L, error, 1);
    return LuaReturnInt(L, fallback);
}

// The formula runs only once the argument has been read, so it needs no error path of its own.
// OfTwo works the same way and passes the arguments in script order.
template <class F>
int OfOne(lua_State* L, F f)
{
    int32_t v = 0;
    if (const char* error = LuaArgs::Read_Int(L, v).error)
        return Fail(L, error, 0);
    return LuaReturnInt(L, f(v));
}

template <class F>
int OfTwo(lua_State* L, F f)
{
    int32_t a = 0, b = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, a, b).error)
        return Fail(L, error, 0);
    return LuaReturnInt(L, f(a, b));
}

int Abs(lua_State* L)
{
    int32_t v = 0;
    if (const char* error = LuaArgs::Read_Int(L, v).error)
        return Fail(L, error, 0);
    // The least integer has no positive counterpart among the script's numbers.
    if (v == INT32_MIN)
        return Fail(L, "abs(-2147483648) is beyond the largest integer", 0);
    // Negation cannot overflow here because the least integer has already been turned away.
    return LuaReturnInt(L, v < 0 ? -v : v);
}

int Sqrt(lua_State* L)
{
    int32_t n = 0;
    if (const char* error = LuaArgs::Read_Int(L, n).error)
        return Fail(L, error, 0);
    // This must come before the cast, which would turn -1 into 4294967295. The root of the largest
    // accepted input is about 46341, so converting it back to a signed integer loses nothing.
    if (n < 0)
        return Fail(L, "n >= 0", 0);
    return LuaReturnInt(L, static_cast<int32_t>(KSL::ISqrt(static_cast<uint32_t>(n))));
}

int Sin(lua_State* L)
{
    return OfOne(L, KSL::SinDeg);
}
int Cos(lua_State* L)
{
    return OfOne(L, KSL::CosDeg);
}
int Asin(lua_State* L)
{
    return OfOne(L, KSL::ArcSinDeg);
}
int Acos(lua_State* L)
{
    // Derived from the arcsine, so asin and acos of the same argument add up to exactly 90.
    return OfOne(L, [](int32_t v) { return 90 - KSL::ArcSinDeg(v); });
}

// Rounded to the nearest degree, halves upwards.
int Atan(lua_State* L)
{
    // The script passes y first, then x. For y = -1 and x = 2 the angle is about -26.57; adding
    // 0.5 and taking the floor gives -27, where truncation alone would give -26.
    return OfTwo(
        L, [](int32_t y, int32_t x) { return LuaTruncToInt(std::floor(KSL::Atan2(y, x) * kDegreesPerRadian + 0.5)); });
}

int BinaryOr(lua_State* L)
{
    return OfTwo(L, [](int32_t a, int32_t b) { return a | b; });
}
int BinaryAnd(lua_State* L)
{
    return OfTwo(L, [](int32_t a, int32_t b) { return a & b; });
}
int BinaryXor(lua_State* L)
{
    return OfTwo(L, [](int32_t a, int32_t b) { return a ^ b; });
}

int AngleNormalize(lua_State* L)
{
    return OfOne(L, [](int32_t degrees) {
        // The remainder keeps the sign of its dividend: -30 stays -30 and becomes 330, while -360
        // gives 0. The result lies in 0 to 359 for any input.
        int32_t angle = degrees % 360;
        return angle < 0 ? angle + 360 : angle;
    });
}

// The xy angle from the dot product and the integer lengths; a zero vector gives 0. The dot product
// is taken in 128 bits: in 32 it wraps once the vectors are a few ten thousand units long, in 64 at the
// ends of the coordinate range. A length may pass the largest integer, so it stays unsigned.
int AngleBetweenVectors(lua_State* L)
{
    KSL::Point* p = nullptr;
    KSL::Point* q = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point(L, p, q).error)
        return Fail(L, error, 0);
    const uint64_t lengthP = KSL::RootOfSquared(LuaSquaredSum(p->x, p->y, 0, false));
    const uint64_t lengthQ = KSL::RootOfSquared(LuaSquaredSum(q->x, q->y, 0, false));
    // Checked before the lengths are multiplied into the divisor below.
    if (lengthP == 0 || lengthQ == 0)
        return LuaReturnInt(L, 0);
    __extension__ using Wide = __int128;
    const Wide dot = Wide(static_cast<int64_t>(p->x) * q->x) + static_cast<int64_t>(p->y) * q->y;
    double ratio = static_cast<double>(dot) / (static_cast<double>(lengthP) * static_cast<double>(lengthQ));
    // Whole-number lengths can push the ratio past 1: for (1,1) against itself the dot product is
    // 2, and with both lengths cut to 1 the ratio is 2. Such values are pinned to the ends,
    // because the arcsine is undefined outside -1 to 1.
    double arc = ratio >= 1 ? kHalfPi : ratio <= -1 ? -kHalfPi : KSL::Asin(ratio);
    // The arccosine is half pi minus the arcsine. The angle carries no direction, so swapping the
    // two vectors gives the same answer.
    return LuaReturnInt(L, LuaTruncToInt((kHalfPi - arc) * kDegreesPerRadian));
}

int IsFlagSet(lua_State* L)
{
    int32_t flags = 0, mask = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, flags, mask).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    // One shared bit is enough: flags 4 with mask 6 is true. A mask of 0 is false.
    return LuaReturnBool(L, (flags & mask) != 0);
}

int SetFlag(lua_State* L)
{
    int32_t flags = 0, mask = 0;
    bool on = false;
    if (const char* error = LuaArgs::Read_Int_Int_Bool(L, flags, mask, on).error)
        return Fail(L, error, 0);
    // The script must store the returned value, since its own variable is not changed. Flags 7
    // with mask 2 switched off gives 5.
    return LuaReturnInt(L, on ? (flags | mask) : (flags & ~mask));
}

// Takes as many arguments as the script passes. The first one seeds the result, so no starting
// extreme is needed: Min(5, 2, 9) holds 5, then 2, then 2. One unreadable argument discards the
// best so far and answers 0.
template <class Better>
int Extreme(lua_State* L, Better better)
{
    int count = lua_gettop(L);
    if (count < 1)
        return Fail(L, "Invalid number of arguments at least 1 expected, got 0", 0);
    int32_t result = 0;
    for (int i = 1; i <= count; ++i) {
        int32_t v = 0;
        if (const char* error = LuaArgs::GetInt(L, i, v))
            return Fail(L, error, 0);
        if (i == 1 || better(v, result))
            result = v;
    }
    return LuaReturnInt(L, result);
}

int Min(lua_State* L)
{
    return Extreme(L, [](int32_t v, int32_t best) { return v < best; });
}
int Max(lua_State* L)
{
    return Extreme(L, [](int32_t v, int32_t best) { return v > best; });
}

int Clamp(lua_State* L)
{
    int32_t v = LuaCheckInt(L, 1);
    int32_t low = LuaCheckInt(L, 2);
    int32_t high = LuaCheckInt(L, 3);
    // The lower bound is tested first, and the bounds are expected in order. With low 10 and high
    // 0, 5 gives 10 and 20 gives 0.
    return LuaReturnInt(L, v < low ? low : (v < high ? v : high));
}

// Saturates to one byte, 300 to 255 and -5 to 0, so that a shifted component cannot spill into its
// neighbours.
uint32_t Channel(int32_t v)
{
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The shifts are done unsigned because alpha reaches the sign bit. Scripts therefore see a colour
// with alpha of 128 or more as a negative number: opaque black, 0xFF000000, is -16777216.
int32_t Pack(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return static_cast<int32_t>(Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b));
}

int Rgb(lua_State* L)
{
    int32_t r = 0, g = 0, b = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int(L, r, g, b).error)
        return Fail(L, error, 0);
    return LuaReturnInt(L, Pack(r, g, b, 255));
}

int Rgba(lua_State* L)
{
    int32_t r = 0, g = 0, b = 0, a = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int_Int(L, r, g, b, a).error)
        return Fail(L, error, 0);
    return LuaReturnInt(L, Pack(r, g, b, a));
}

// Replaces the 8 bits at `shift`, keeping the other components bit for bit.
int SetComponent(lua_State* L, int shift)
{
    return OfTwo(L, [shift](int32_t colour, int32_t value) {
        // For SetG on 0xFF102030 with value 300, the mask is 0xFF00 and the value saturates to
        // 255, giving 0xFF10FF30.
        uint32_t mask = 0xFFu << shift;
        return static_cast<int32_t>((static_cast<uint32_t>(colour) & ~mask) | Channel(value) << shift);
    });
}

int SetR(lua_State* L)
{
    return SetComponent(L, 16);
}
int SetG(lua_State* L)
{
    return SetComponent(L, 8);
}
int SetB(lua_State* L)
{
    return SetComponent(L, 0);
}
int SetA(lua_State* L)
{
    return SetComponent(L, 24);
}

// Pushes red, green, blue and, if asked, alpha as separate results; the returned count must match
// the pushes. A wrong call yields no values at all.
int PushComponents(lua_State* L, bool withAlpha)
{
    int32_t colour = 0;
    if (const char* error = LuaArgs::Read_Int(L, colour).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    // Unsigned, so that shifting down by 24 brings in zeros and opaque alpha reads 255 rather than
    // -1.
    uint32_t c = static_cast<uint32_t>(colour);
    lua_pushinteger(L, (c >> 16) & 0xFF);
    lua_pushinteger(L, (c >> 8) & 0xFF);
    lua_pushinteger(L, c & 0xFF);
    if (!withAlpha)
        return 3;
    lua_pushinteger(L, c >> 24);
    return 4;
}

int GetRGB(lua_State* L)
{
    return PushComponents(L, false);
}
int GetRGBA(lua_State* L)
{
    return PushComponents(L, true);
}

int InterpolateRGB(lua_State* L)
{
    int32_t c1 = 0, c2 = 0, numerator = 0, denominator = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int_Int(L, c1, c2, numerator, denominator).error)
        return Fail(L, error, 0);
    if (denominator == 0)
        return LuaReturnInt(L, c1);
    // Divided as floats, since 1 / 4 in integers would be 0 instead of 0.25. The fraction is not
    // limited to 0 to 1 here.
    float t = static_cast<float>(numerator) / static_cast<float>(denominator);
    return LuaReturnInt(
        L, static_cast<int32_t>(KSL::LerpColorARGB(static_cast<uint32_t>(c1), static_cast<uint32_t>(c2), t)));
}

// Strings hash their bytes and numbers their decimal text; anything else hashes to 0.
int SuperFastHash(lua_State* L)
{
    // Compares the exact type because lua_isstring also accepts numbers. The explicit length lets
    // strings with embedded zero bytes hash in full.
    if (lua_type(L, 1) == LUA_TSTRING) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, 1, &length);
        return LuaReturnInt(L, static_cast<int32_t>(KSL::HashBuffer(bytes, length)));
    }
    if (lua_type(L, 1) == LUA_TNUMBER) {
        // The longest text, -2147483648, needs 11 characters and a terminator. The terminator is
        // not hashed, so the number 42 and the string "42" give the same result.
        char text[16];
        int length = std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(lua_tointeger(L, 1)));
        return LuaReturnInt(L, static_cast<int32_t>(KSL::HashBuffer(text, static_cast<size_t>(length))));
    }
    return LuaReturnInt(L, 0);
}

int Draw(lua_State* L, KSL::IRandomGenerator* generator)
{
    int32_t n = LuaCheckInt(L, 1);
    // Answering 0 here leaves the generator untouched, so such a call does not advance its
    // sequence.
    if (n <= 0 || !generator)
        return LuaReturnInt(L, 0);
    return LuaReturnInt(L, generator->Below(n));
}

// A negative seed wraps to a large unsigned one, -1 to 4294967295. Without a generator the call
// does nothing, and the script gets no value either way.
int Reseed(lua_State* L, KSL::IRandomGenerator* generator)
{
    int32_t seed = LuaCheckInt(L, 1);
    if (generator)
        generator->Seed(static_cast<uint32_t>(seed));
    return 0;
}

int AsyncRand(lua_State* L)
{
    // The pointer is read on each call, so a generator that is installed or replaced later is
    // picked up.
    return Draw(L, KSL::g_pRandom);
}
int SyncRand(lua_State* L)
{
    return Draw(L, &LuaSyncRandom());
}
int AsyncSetSeed(lua_State* L)
{
    return Reseed(L, KSL::g_pRandom);
}
int SyncSetSeed(lua_State* L)
{
    return Reseed(L, &LuaSyncRandom());
}

// The strings are the global names scripts call, so changing one breaks scripts, while a C++
// function can be renamed freely.
const luaL_Reg kFunctions[] = {
    {"abs", Abs},
    {"sqrt", Sqrt},
    {"sin", Sin},
    {"cos", Cos},
    {"asin", Asin},
    {"acos", Acos},
    {"atan", Atan},
    {"binary_or", BinaryOr},
    {"binary_and", BinaryAnd},
    {"binary_xor", BinaryXor},
    {"AngleNormalize", AngleNormalize},
    {"AngleBetweenVectors", AngleBetweenVectors},
    {"IsFlagSet", IsFlagSet},
    {"SetFlag", SetFlag},
    {"Min", Min},
    {"Max", Max},
    {"Clamp", Clamp},
    {"RGB", Rgb},
    {"RGBA", Rgba},
    {"SetR", SetR},
    {"SetG", SetG},
    {"SetB", SetB},
    {"SetA", SetA},
    {"GetRGB", GetRGB},
    {"GetRGBA", GetRGBA},
    {"InterpolateRGB", InterpolateRGB},
    {"SuperFastHash", SuperFastHash},
    {"AsyncRand", AsyncRand},
    {"SyncRand", SyncRand},
    {"AsyncSetSeed", AsyncSetSeed},
    {"SyncSetSeed", SyncSetSeed},
};

} // namespace

void LuaRegisterMathFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
