/*
 * Counts and walks UTF-8 text for Lua in byte positions, taking each byte that is not a
 * continuation byte as the start of a character. The bindings check their arguments with LuaArgs,
 * then take the text again through ToView to get its full length. Movement goes through Advance,
 * which limits the step to the characters present, so large or negative counts from scripts stop
 * at the ends of the text.
 */
#include "KGE/lua/text/luaUtf8Lib.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <string_view>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KSL/core/crText.h"

namespace KGE {

namespace {

// Continuation bytes have the top bits 10. In the two bytes C3 A9 of one letter, C3 masks to C0
// and starts the character, while A9 masks to 80 and continues it.
bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Moves `count` characters from the byte position (backwards when negative). The count is held to
// the characters that begin on that side of the position, so the walk never leaves the text.
size_t Advance(std::string_view text, size_t position, int32_t count)
{
    const auto characters = [&](size_t from, size_t to) {
        int32_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += IsContinuation(text[i]) ? 0 : 1;
        return n;
    };
    // In a text of one ASCII letter and one two-byte letter, a count of 5 from byte 0 becomes 2
    // and ends at byte 3; a count of -9 from byte 3 becomes -2 and ends at byte 0.
    if (count > 0)
        count = std::min(count, characters(position, text.size()));
    else if (count < 0)
        count = std::max(count, -characters(0, position));
    return static_cast<size_t>(KSL::Utf8Advance(text.data() + position, count) - text.data());
}

int ReturnZero(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return LuaReturnInt(L, 0);
}

// The length comes from Lua, so zero bytes inside the text are kept. The view points into Lua's
// memory and is valid while the string stays on the stack.
std::string_view ToView(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return {text, length};
}

int Length(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error)
        return ReturnZero(L, error);
    int32_t count = 0;
    for (char c : ToView(L, 1))
        count += IsContinuation(c) ? 0 : 1;
    return LuaReturnInt(L, count);
}

int AdvanceChars(lua_State* L)
{
    const char* text = nullptr;
    int32_t position = 0;
    int32_t count = 0;
    if (const char* error = LuaArgs::Read_Str_Int_Int(L, text, position, count).error)
        return ReturnZero(L, error);
    const std::string_view view = ToView(L, 1);
    // The end position counts as outside: in a text of 3 bytes, position 3 gives 0.
    if (position < 0 || static_cast<size_t>(position) >= view.size())
        return LuaReturnInt(L, 0);
    return LuaReturnInt(L, static_cast<int32_t>(Advance(view, static_cast<size_t>(position), count)));
}

int GetCharPos(lua_State* L)
{
    const char* text = nullptr;
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Str_Int(L, text, index).error)
        return ReturnZero(L, error);
    const std::string_view view = ToView(L, 1);
    // The index is 0-based here. Past the last character both positions equal the text's size, and
    // a negative index acts as 0.
    const size_t start = Advance(view, 0, index);
    const size_t end = Advance(view, start, 1);
    lua_pushinteger(L, static_cast<int32_t>(start));
    lua_pushinteger(L, static_cast<int32_t>(end));
    return 2;
}

// Letters of every script count, whatever locale the process runs in.
bool IsLetter(char16_t unit)
{
    // The locale is created once, on the first call, and kept for the life of the process. If it
    // can't be created, the process locale decides.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8 ? iswalpha_l(unit, utf8) != 0 : iswalpha(unit) != 0;
}

int IsAlpha(lua_State* L)
{
    const char* text = nullptr;
    int32_t number = 0;
    if (const char* error = LuaArgs::Read_Str_Int(L, text, number).error)
        return ReturnZero(L, error);
    const std::string_view view = ToView(L, 1);
    if (number < 1 || number > KSL::Utf8Length(text))
        return LuaReturnBool(L, false);
    const size_t start = Advance(view, 0, number - 1);
    char16_t unit[2] = {};
    // A nonzero result means that the bytes did not convert, and they then count as no letter.
    if (KSL::Utf8ToWide(text + start, unit, unit + 2, 1))
        return LuaReturnBool(L, false);
    return LuaReturnBool(L, IsLetter(unit[0]));
}

const luaL_Reg kUtf8Functions[] = {
    {"len", Length}, {"Advance", AdvanceChars}, {"GetCharPos", GetCharPos}, {"IsAlpha", IsAlpha}, {nullptr, nullptr},
};

} // namespace

void LuaOpenUtf8(lua_State* L)
{
    luaL_register(L, "Utf8", kUtf8Functions);
    lua_pop(L, 1);
}

} // namespace KGE
