/*
 * Gives scripts the global table "UIL" and runs script functions as renderers of the interface. A
 * binding reads its arguments, often choosing a reader by their count, and passes them to UIL or
 * the Bink player; bad arguments are mostly reported, while a bad slot, font id or parameter table
 * raises a Lua error. LuaOpenUIL fills the table and registers "RenderUIL", and Register adds
 * further names. Render later calls the named function, whose drawing calls come back in through
 * these bindings. The set of registered names is shared by those steps, and names are added to it
 * under the interface lock.
 */
#include "KR/ui/krUILScript.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaStackTop.h"
#include "KGE/lua/luaWatchdog.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krBinkPlayer.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krUILParams.h"
#include "KR/ui/krUILState.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crText.h"

#include <algorithm>
#include <set>
#include <strings.h>

namespace KGE {

namespace {

using namespace KR;
namespace T = LuaArgs::Token;
using LuaArgs::Read;

// The highest slot a script may name. Slot 0 is what SetTransition selects when it is given no
// number.
constexpr int32_t kMaxSlot = UIL::kTransitionSlots - 1;

// The functions registered by name, so that a script reload adds none twice.
std::set<std::string> s_rendererNames;

float Angle(int32_t degrees)
{
    // The remainder keeps the sign of the value: 725 becomes 5 and -450 becomes -90. It is taken
    // on whole degrees, before the conversion to float.
    return float(degrees % 360);
}

// A drawing's desaturation, 0 (full colour) to 255 (grey): a value past either end is held there,
// never wrapped round to the other.
uint8_t Desat(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

int Report(lua_State* L, const char* error)
{
    // Control comes back to the binding, which hands this result to Lua as its count of return
    // values. luaL_error, used by the checks below, does not return.
    return LuaReportAndReturn(L, error);
}

// A transition slot from a script: above the table raises a script error.
int32_t CheckSlot(lua_State* L, int32_t slot)
{
    // Only the upper end is checked. Zero and negative slots pass through, so callers sort them
    // out themselves, before or after this call.
    if (slot > kMaxSlot)
        luaL_error(L, "transition slot %d out of range (1..%d)", slot, kMaxSlot);
    return slot;
}

UIL::FontID CheckFontID(lua_State* L, int32_t id)
{
    // An unknown id ends the binding with a script error, so what is returned has passed
    // UIL::IsFontID.
    if (!UIL::IsFontID(id))
        luaL_error(L, "unknown font id %d", id);
    return id;
}

std::unique_ptr<UIL::AnimationRecord> Animation(lua_State* L, int index)
{
    // An argument that was not passed means no animation, but an explicit nil or boolean raises,
    // and other values that are no table raise in ReadUilAnimationParams. The caller owns the
    // record and lends UIL a plain pointer for the drawing call.
    if (lua_gettop(L) < index)
        return nullptr;
    if (lua_isnil(L, index) || lua_isboolean(L, index))
        luaL_error(L, "table with animation parameters expected.");
    return ReadUilAnimationParams(L, index);
}

int Register(lua_State* L)
{
    // A first argument that is not a string is ignored without a report; a number does not count
    // as a name here.
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    // Three cases: no second argument gives -1, one that GetInt refuses gives 0, and a readable
    // one is used as it is, up to the maximum.
    int32_t priority = -1;
    if (lua_gettop(L) >= 2 && LuaArgs::GetInt(L, 2, priority))
        priority = 0;
    if (priority > UIL::kMaxRendererPriority)
        return Report(L, ("Register - priority above " + std::to_string(UIL::kMaxRendererPriority)).c_str());
    const std::string name = lua_tostring(L, 1);
    // Held over both the look-up and the registration. The new renderer's constructor puts the
    // name into the set, so without the lock two callers could both find the name missing and
    // register it twice.
    KSL::ScopedLock lock(UIL::g_Lock);
    if (!s_rendererNames.count(name))
        UIL::RegisterRenderer(priority, new CUilLuaRenderer(L, name.c_str()));
    return 0;
}

int Invalidate(lua_State*)
{
    UIL::Invalidate();
    return 0;
}

int EnableInvalidate(lua_State* L)
{
    // A call without an argument passes false. By Lua's rules the number 0 counts as true.
    UIL::EnableInvalidate(lua_toboolean(L, 1) != 0);
    return 0;
}

int SetColor(lua_State* L)
{
    int32_t color = 0;
    if (const char* error = LuaArgs::Read_Int(L, color).error)
        return Report(L, error);
    // The colour travels through Lua as a signed number and keeps its bits: -1 is 0xFFFFFFFF.
    // GetColor returns it in the same signed form, so its result can be passed back here.
    UIL::SetColor(uint32_t(color));
    return 0;
}

int GetColor(lua_State* L)
{
    return LuaReturnInt(L, int32_t(UIL::GetColor()));
}

int SetDesaturation(lua_State* L)
{
    int32_t value = 0;
    if (const char* error = LuaArgs::Read_Int(L, value).error)
        return Report(L, error);
    // The lasting setting refuses a value out of range, whereas the drawing functions hold theirs
    // within it through Desat.
    if (value < 0 || value > UINT8_MAX)
        return Report(L, "a desaturation must be 0..255");
    UIL::SetDesaturation(static_cast<uint8_t>(value));
    return 0;
}

int GetDesaturation(lua_State* L)
{
    return LuaReturnInt(L, UIL::GetDesaturation());
}

int SetFont(lua_State* L)
{
    // lua_isnumber also accepts numeric strings, so "12" selects font id 12 here. The text
    // functions go by the Lua type and treat the same string as a description.
    if (lua_isnumber(L, 1)) {
        int32_t id = 0;
        if (const char* error = LuaArgs::Read_Int(L, id).error)
            return Report(L, error);
        UIL::SetFontID(CheckFontID(L, id));
        return 0;
    }
    const char* description = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, description).error)
        return Report(L, error);
    UIL::SetFont(description);
    return 0;
}

int GetFont(lua_State* L)
{
    return LuaReturnString(L, UIL::GetFontDescription());
}

int GetFontID(lua_State* L)
{
    // A number is taken to be an id already and comes back unchanged, without a check against the
    // known fonts.
    if (lua_isnumber(L, 1))
        return LuaReturnInt(L, int32_t(lua_tointeger(L, 1)));
    const char* description = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, description).error)
        return Report(L, error);
    return LuaReturnInt(L, UIL::GetFontID(description));
}

int GetFontDescription(lua_State* L)
{
    int32_t id = 0;
    if (const char* error = LuaArgs::Read_Int(L, id).error)
        return Report(L, error);
    // The id is checked first, so an unknown one raises instead of reaching the look-up.
    return LuaReturnString(L, UIL::GetFontDescriptionOf(CheckFontID(L, id)));
}

int SetClipRect(lua_State* L)
{
    KSL::Box* box = nullptr;
    if (const char* error = LuaArgs::Read_Box(L, box).error)
        return Report(L, error);
    UIL::SetClipRect(*box);
    return 0;
}

int GetClipRect(lua_State* L)
{
    return LuaReturnBox(L, UIL::GetClipRect());
}
int GetScreenSize(lua_State* L)
{
    return LuaReturnBox(L, UIL::GetScreenSize());
}
int GetSafeArea(lua_State* L)
{
    return LuaReturnBox(L, UIL::GetSafeArea());
}

int DrawImage(lua_State* L)
{
    const int count = lua_gettop(L);
    const char* name = nullptr;
    KSL::Box* target = nullptr;
    KSL::Box* source = nullptr;
    // What the script leaves out keeps these values. The colour defaults to -1, all bits set, and
    // not to the current colour that the solid shapes and texts start from; the desaturation does
    // follow the current setting.
    int32_t color = -1, desaturation = UIL::GetDesaturation(), angle = 0;
    LuaArgs::Result read{};
    switch (count) {
    case 2: read = Read<true, T::Str, T::Box>(L, name, target); break;
    case 3: read = Read<true, T::Str, T::Box, T::Box>(L, name, target, source); break;
    case 4: read = Read<true, T::Str, T::Box, T::Box, T::Int>(L, name, target, source, color); break;
    case 5:
        read = Read<true, T::Str, T::Box, T::Box, T::Int, T::Int>(L, name, target, source, color, desaturation);
        break;
    // Six arguments and more come here, and so do fewer than two. The seventh, the animation
    // table, is not part of this read and is taken separately below.
    default:
        read = LuaArgs::ReadNoCount_Str_Box_Box_Int_Int_Int(L, name, target, source, color, desaturation, angle);
        break;
    }
    if (read.error)
        return Report(L, read.error);
    // Read before the name is looked at, so a bad animation table raises even when the empty name
    // would draw nothing.
    const std::unique_ptr<UIL::AnimationRecord> animation = count >= 7 ? Animation(L, 7) : nullptr;
    if (!name || !*name)
        return 0;
    // Without a source argument an empty-constructed box is passed on in its place.
    UIL::DrawImage(*target, name, source ? *source : KSL::Box(), uint32_t(color), Desat(desaturation), Angle(angle),
                   animation.get());
    return 0;
}

int DrawFrame(lua_State* L)
{
    const char* name = nullptr;
    KSL::Box *target = nullptr, *center = nullptr;
    bool stretch = false, hollow = false;
    if (const char* error = LuaArgs::Read_Str_Box_Box_Bool_Bool(L, name, target, center, stretch, hollow).error)
        return Report(L, error);
    // An empty name draws nothing and is no error, though the other arguments must still be valid.
    if (*name)
        UIL::DrawFrame(name, *target, *center, stretch, hollow);
    return 0;
}

int DrawTexture(lua_State* L)
{
    int32_t texture = 0, color = -1;
    KSL::Box* box = nullptr;
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_Int_Box(L, texture, box) : LuaArgs::Read_Int_Box_Int(L, texture, box, color);
    if (read.error)
        return Report(L, read.error);
    // Desaturation and angle are fixed at 0 here: unlike DrawImage, this call does not follow the
    // current desaturation.
    UIL::DrawTexture(texture, *box, uint32_t(color), 0, 0.0f, nullptr);
    return 0;
}

int MeasureImage(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return Report(L, error);
    const KSL::Box box = *name ? UIL::MeasureImage(name) : KSL::Box();
    // An empty name, an invalid box or one whose corners coincide is answered with the box from
    // (0, 0) to (1, 1), so a script that divides by the size gets no zero in these cases.
    const bool usable = *name && box.IsValid() && !(box.min == box.max);
    return LuaReturnBox(L, usable ? box : KSL::Box({0, 0}, {1, 1}));
}

int RefetchImage(lua_State* L)
{
    const char *name = nullptr, *newName = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, name, newName).error)
        return Report(L, error);
    return LuaReturnBool(L, UIL::RefetchImage(name, newName));
}

int GetCenterRectangle(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return Report(L, error);
    return LuaReturnBox(L, UIL::GetCenterRectangle(name));
}

int SetSecondTexture(lua_State* L)
{
    const int count = lua_gettop(L);
    // A call without arguments passes a null name and the default settings. With any argument at
    // all, the first must be a string or a number, or luaL_checkstring raises.
    if (count == 0) {
        UIL::SetSecondTexture({}, nullptr, true, true, 0.0f, nullptr);
        return 0;
    }
    const char* name = luaL_checkstring(L, 1);
    const KSL::Box box = count >= 2 ? *LuaCheckBox(L, 2) : KSL::Box();
    // Both switches default to true only when they are left out: an explicit nil is a passed
    // argument and counts as false.
    const bool mapped = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    const bool clamp = count >= 4 ? lua_toboolean(L, 4) != 0 : true;
    // Read leniently: a value that is no number gives angle 0 and no report.
    const int32_t angle = count >= 5 && lua_isnumber(L, 5) ? int32_t(lua_tointeger(L, 5)) : 0;
    const std::unique_ptr<UIL::AnimationRecord> animation = count >= 6 ? Animation(L, 6) : nullptr;
    UIL::SetSecondTexture(box, name, mapped, clamp, Angle(angle), animation.get());
    return 0;
}

int GetImageCacheUsage(lua_State* L)
{
    return LuaReturnInt(L, UIL::GetImageCacheUsage());
}
int GetTextCacheUsage(lua_State* L)
{
    return LuaReturnInt(L, 0);
}

int DrawSolidRect(lua_State* L)
{
    KSL::Box* box = nullptr;
    // The defaults are read at the time of the call, so a shape drawn without a colour takes
    // whatever SetColor last set.
    int32_t color = int32_t(UIL::GetColor()), desaturation = UIL::GetDesaturation();
    const int count = lua_gettop(L);
    // One and two arguments have their own readers. Every other count goes to the longest form, so
    // a call without arguments is judged by that form too.
    const LuaArgs::Result read = count == 1   ? LuaArgs::Read_Box(L, box)
                                 : count == 2 ? LuaArgs::Read_Box_Int(L, box, color)
                                              : LuaArgs::Read_Box_Int_Int(L, box, color, desaturation);
    if (read.error)
        return Report(L, read.error);
    UIL::DrawSolidRect(*box, uint32_t(color), Desat(desaturation));
    return 0;
}

int DrawSolidTriangle(lua_State* L)
{
    KSL::Point *a = nullptr, *b = nullptr, *c = nullptr;
    int32_t color = int32_t(UIL::GetColor()), desaturation = UIL::GetDesaturation();
    const int count = lua_gettop(L);
    // The same scheme as in DrawSolidRect: three points, then colour, then desaturation, with any
    // other count left to the longest form.
    const LuaArgs::Result read = count == 3 ? Read<true, T::Point, T::Point, T::Point>(L, a, b, c)
                                 : count == 4
                                     ? LuaArgs::Read_Point_Point_Point_Int(L, a, b, c, color)
                                     : LuaArgs::Read_Point_Point_Point_Int_Int(L, a, b, c, color, desaturation);
    if (read.error)
        return Report(L, read.error);
    UIL::DrawSolidTriangle(*a, *b, *c, uint32_t(color), Desat(desaturation));
    return 0;
}

int DrawLine(lua_State* L)
{
    KSL::Point *a = nullptr, *b = nullptr;
    int32_t color = int32_t(UIL::GetColor()), desaturation = UIL::GetDesaturation();
    const int count = lua_gettop(L);
    // Two points are required; colour and desaturation follow in that order, and the current
    // settings stand in for those not given.
    const LuaArgs::Result read = count == 2 ? LuaArgs::Read_Point_Point(L, a, b)
                                 : count == 3
                                     ? Read<true, T::Point, T::Point, T::Int>(L, a, b, color)
                                     : Read<true, T::Point, T::Point, T::Int, T::Int>(L, a, b, color, desaturation);
    if (read.error)
        return Report(L, read.error);
    UIL::DrawLine(*a, *b, uint32_t(color), Desat(desaturation));
    return 0;
}

int DrawHRect(lua_State* L)
{
    KSL::Box* box = nullptr;
    const char* direction = nullptr;
    if (const char* error = LuaArgs::Read_Box_Str(L, box, direction).error)
        return Report(L, error);
    // The direction is compared without regard to case. A wrong one is printed through a Lua
    // chunk, and the binding still returns normally.
    if (strcasecmp(direction, "vertical") != 0 && strcasecmp(direction, "horizontal") != 0)
        LuaDoString(L, "print('bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"')");
    return 0;
}

int DrawSVRect(lua_State* L)
{
    KSL::Box* box = nullptr;
    int32_t a = 0, b = 0;
    const LuaArgs::Result read =
        lua_gettop(L) == 2 ? LuaArgs::Read_Box_Int(L, box, a) : LuaArgs::Read_Box_Int_Int(L, box, a, b);
    return read.error ? Report(L, read.error) : 0;
}

// The font argument of a text function: a font id or a description (null for the current font).
struct FontArg {
    // Decides which of the other two fields counts: the id when set, otherwise the description.
    bool isId = false;
    UIL::FontID id = 0;
    const char* description = nullptr;
};

const char* ReadFont(lua_State* L, int index, FontArg& font)
{
    // Returns null on success and the error text otherwise. Only a true Lua number is an id. The
    // id is not checked here; that is left to CheckFontID at the point of use, after the other
    // arguments have been read.
    if (lua_type(L, index) == LUA_TNUMBER) {
        font.isId = true;
        font.id = int32_t(lua_tointeger(L, index));
        return nullptr;
    }
    return LuaArgs::GetString(L, index, font.description);
}

UIL::FontID ResolveFont(lua_State* L, const FontArg& font, const char* text)
{
    // For the functions whose UIL call takes only an id. A null or empty description falls back to
    // the current font, and an unknown id raises. DrawText and StretchText do without it and pass
    // a description straight on.
    if (font.isId)
        return CheckFontID(L, font.id);
    return font.description && *font.description ? UIL::GetFontID(font.description, text) : UIL::GetFontID();
}

// Reads the optional numbers from `first` on, as far as they were passed.
const char* ReadOptional(lua_State* L, int first, std::initializer_list<int32_t*> values)
{
    // Stops at the first argument that was not passed and leaves the remaining targets at their
    // defaults. With five arguments and `first` 4, a list of colour, angle and desaturation gets
    // the first two, and the desaturation keeps its preset value. A refused argument ends the
    // reading with its error.
    int index = first;
    for (int32_t* value : values) {
        if (lua_gettop(L) < index)
            break;
        if (const char* error = LuaArgs::GetInt(L, index, *value))
            return error;
        ++index;
    }
    return nullptr;
}

int DrawText(lua_State* L)
{
    const char* text = nullptr;
    KSL::Point* at = nullptr;
    FontArg font;
    // For texts the angle comes before the desaturation, the reverse of DrawImage. The list given
    // to ReadOptional below must keep this order.
    int32_t color = int32_t(UIL::GetColor()), angle = 0, desaturation = UIL::GetDesaturation();
    const char* error = LuaArgs::GetString(L, 1, text);
    if (!error)
        error = LuaArgs::GetPoint(L, 2, at);
    if (!error && lua_gettop(L) >= 3)
        error = ReadFont(L, 3, font);
    if (!error)
        error = ReadOptional(L, 4, {&color, &angle, &desaturation});
    if (error)
        return Report(L, error);
    // Read only after the other arguments have passed, so their error is reported before a bad
    // table can raise.
    const std::unique_ptr<UIL::AnimationRecord> animation = lua_gettop(L) >= 7 ? Animation(L, 7) : nullptr;
    // The id form is checked here. The description form may carry null when no font was given,
    // which stands for the current font.
    if (font.isId)
        UIL::DrawTextWithFontID(*at, text, CheckFontID(L, font.id), uint32_t(color), Desat(desaturation), Angle(angle),
                                animation.get());
    else
        UIL::DrawText(*at, font.description, text, uint32_t(color), Desat(desaturation), Angle(angle), animation.get());
    return 0;
}

// Takes the arguments of DrawText with a box in place of the point, and no animation.
int StretchText(lua_State* L)
{
    const char* text = nullptr;
    KSL::Box* box = nullptr;
    FontArg font;
    int32_t color = int32_t(UIL::GetColor()), angle = 0, desaturation = UIL::GetDesaturation();
    const char* error = LuaArgs::GetString(L, 1, text);
    if (!error)
        error = LuaArgs::GetBox(L, 2, box);
    if (!error && lua_gettop(L) >= 3)
        error = ReadFont(L, 3, font);
    if (!error)
        error = ReadOptional(L, 4, {&color, &angle, &desaturation});
    if (error)
        return Report(L, error);
    if (font.isId)
        UIL::StretchTextWithFontID(CheckFontID(L, font.id), text, *box, uint32_t(color), Desat(desaturation),
                                   Angle(angle));
    else
        UIL::StretchText(font.description, text, *box, uint32_t(color), Desat(desaturation), Angle(angle));
    return 0;
}

// Runs argument readers in order up to the first error.
class ReadChain {
public:
    template <class Reader>
    ReadChain& Then(Reader reader)
    {
        // Once an error is set, later readers are not run, so the first error is the one reported.
        // Each reader runs at once inside its Then call, not at the end of the chain. A direct
        // read may also store its result in `error`, as the short forms below do.
        if (!error)
            error = reader();
        return *this;
    }
    const char* error = nullptr;
};

int StretchTextOutline(lua_State* L)
{
    const int count = lua_gettop(L);
    const char* text = nullptr;
    KSL::Box* box = nullptr;
    FontArg font;
    int32_t color = int32_t(UIL::GetColor()), outline = 0, size = 0, angle = 0, desaturation = UIL::GetDesaturation();
    ReadChain read;
    // The count decides what the numbers mean. Four arguments are text, box, outline and size in
    // the current font and colour; five put a font before the outline. Any other count expects
    // font, colour, outline and size, with angle and desaturation optional after them.
    if (count == 4) {
        read.error = LuaArgs::Read_Str_Box_Int_Int(L, text, box, outline, size).error;
    } else {
        read.Then([&] { return LuaArgs::GetString(L, 1, text); })
            .Then([&] { return LuaArgs::GetBox(L, 2, box); })
            .Then([&] { return ReadFont(L, 3, font); });
        if (count == 5)
            read.Then([&] { return ReadOptional(L, 4, {&outline, &size}); });
        else
            read.Then([&] { return LuaArgs::GetInt(L, 4, color); })
                .Then([&] { return LuaArgs::GetInt(L, 5, outline); })
                .Then([&] { return LuaArgs::GetInt(L, 6, size); })
                .Then([&] {
                    // With seven arguments only the angle is read, and the desaturation stays at
                    // the current one.
                    return ReadOptional(L, 7, {&angle, &desaturation});
                });
    }
    if (read.error)
        return Report(L, read.error);
    // The two zeros and NoHeight fill the places where StretchTextShadow passes its direction. An
    // unknown font id raises while these arguments are evaluated, before anything is drawn.
    UIL::StretchTextEffectWithFontID(ResolveFont(L, font, text), text, *box, uint32_t(color), UIL::TextEffect::kOutline,
                                     uint32_t(outline), size, 0, 0, KSL::Point::NoHeight, Desat(desaturation),
                                     Angle(angle));
    return 0;
}

int StretchTextShadow(lua_State* L)
{
    const int count = lua_gettop(L);
    const char* text = nullptr;
    KSL::Box* box = nullptr;
    KSL::Point* direction = nullptr;
    FontArg font;
    int32_t color = int32_t(UIL::GetColor()), shadow = 0, size = 0, angle = 0, desaturation = UIL::GetDesaturation();
    bool extruded = false;
    ReadChain read;
    // Five arguments are the short form: text, box, shadow, size and direction, in the current
    // font and colour.
    if (count == 5) {
        read.error = LuaArgs::Read_Str_Box_Int_Int_Point(L, text, box, shadow, size, direction).error;
    } else {
        read.Then([&] { return LuaArgs::GetString(L, 1, text); })
            .Then([&] { return LuaArgs::GetBox(L, 2, box); })
            .Then([&] { return ReadFont(L, 3, font); });
        // The position of the next argument, which moves on with each read. With six arguments
        // there is no colour, so shadow, size and direction are numbers 4, 5 and 6; with seven the
        // colour is number 4 and the others follow at 5 to 7. This works because Then runs its
        // reader immediately, in the order written.
        int next = 4;
        if (count != 6)
            read.Then([&] { return LuaArgs::GetInt(L, next++, color); });
        read.Then([&] { return LuaArgs::GetInt(L, next++, shadow); })
            .Then([&] { return LuaArgs::GetInt(L, next++, size); })
            .Then([&] { return LuaArgs::GetPoint(L, next++, direction); });
        // Fixed positions are right from here on: a call with eight or more arguments always
        // includes the colour, so the direction was number 7.
        if (count >= 8)
            read.Then([&] { return LuaArgs::GetInt(L, 8, angle); });
        if (count >= 9)
            read.Then([&] { return LuaArgs::GetBool(L, 9, extruded); });
        if (count >= 10)
            read.Then([&] { return LuaArgs::GetInt(L, 10, desaturation); });
    }
    if (read.error)
        return Report(L, read.error);
    // The direction is set only by a successful read, so it may be used only after the error check
    // above.
    UIL::StretchTextEffectWithFontID(ResolveFont(L, font, text), text, *box, uint32_t(color),
                                     extruded ? UIL::TextEffect::kExtrudedShadow : UIL::TextEffect::kDropShadow,
                                     uint32_t(shadow), size, direction->x, direction->y, direction->z,
                                     Desat(desaturation), Angle(angle));
    return 0;
}

int MeasureText(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::GetString(L, 1, text))
        return Report(L, error);
    FontArg font;
    // The font is read only when there are exactly two arguments; with any other count the text is
    // measured in the current font.
    if (lua_gettop(L) == 2)
        if (const char* error = ReadFont(L, 2, font))
            return Report(L, error);
    int32_t overhang = 0;
    const KSL::Box box = UIL::MeasureTextWithFontID(ResolveFont(L, font, text), text, &overhang);
    // The box is pushed first and the overhang after it. The count returned by LuaReturnBox is
    // ignored, because this function returns two values.
    LuaReturnBox(L, box);
    lua_pushinteger(L, overhang);
    return 2;
}

int CreateTransition(lua_State* L)
{
    if (!lua_istable(L, 1))
        luaL_error(L, "table with interpolation parameters expected.");
    // With `requireRect` set, a new transition cannot give "srcrect" or "transrect" without
    // "rect". The record then passes to UIL, and the script gets back the number that UIL returns.
    std::unique_ptr<UIL::TransitionRecord> record = ReadUilTransitionParams(L, 1, true);
    if (!record)
        return 0;
    return LuaReturnInt(L, UIL::CreateTransition(std::move(record)));
}

int ChangeTransition(lua_State* L)
{
    // No number, zero or a negative number does nothing, without a report. Only a slot above the
    // table raises.
    if (!lua_isnumber(L, 1) || lua_tointeger(L, 1) <= 0)
        return 0;
    const int32_t slot = CheckSlot(L, int32_t(lua_tointeger(L, 1)));
    if (!lua_istable(L, 2))
        luaL_error(L, "table with interpolation parameters expected.");
    // `requireRect` is off here, so a change may give "srcrect" or "transrect" alone. The record's
    // start times are counted from the clock at this call.
    if (std::unique_ptr<UIL::TransitionRecord> record = ReadUilTransitionParams(L, 2, false))
        UIL::ChangeTransition(std::move(record), slot);
    return 0;
}

int SetTransition(lua_State* L)
{
    // Three outcomes: anything that is no number selects slot 0, a negative number leaves the
    // selection as it is, and a slot above the table raises.
    if (!lua_isnumber(L, 1)) {
        UIL::SetTransition(0);
        return 0;
    }
    const int32_t slot = int32_t(lua_tointeger(L, 1));
    if (slot >= 0)
        UIL::SetTransition(CheckSlot(L, slot));
    return 0;
}

// The slot of Cancel, Pause and Resume: the last argument, read leniently; 0 for none.
int32_t LastSlot(lua_State* L)
{
    // Taking the last argument lets UIL.PauseTransition(5) and UIL:PauseTransition(5) both reach
    // slot 5, since the colon form puts the table first. Negative numbers are returned as they
    // are, and the callers drop them with their test for a slot above 0.
    const int top = lua_gettop(L);
    if (top == 0 || !lua_isnumber(L, top))
        return 0;
    return CheckSlot(L, int32_t(lua_tointeger(L, top)));
}

int CancelTransition(lua_State* L)
{
    if (const int32_t slot = LastSlot(L); slot > 0)
        UIL::CancelTransition(slot);
    return 0;
}

int PauseTransition(lua_State* L)
{
    // The time comes from RealTime, the same clock that ReadUilTransitionParams adds the delays
    // to, so pause, resume and start times can be compared.
    if (const int32_t slot = LastSlot(L); slot > 0)
        UIL::PauseTransition(slot, CallRealTime(L));
    return 0;
}

int ResumeTransition(lua_State* L)
{
    if (const int32_t slot = LastSlot(L); slot > 0)
        UIL::ResumeTransition(slot, CallRealTime(L));
    return 0;
}

int IsTransitionFinished(lua_State* L)
{
    // Returns no value at all for a missing or non-positive slot, which a script reads as nil and
    // so as not finished.
    if (!lua_isnumber(L, 1) || lua_tointeger(L, 1) <= 0)
        return 0;
    return LuaReturnBool(L, UIL::IsTransitionFinished(CheckSlot(L, int32_t(lua_tointeger(L, 1)))));
}

int GetTransitionRect(lua_State* L)
{
    int32_t slot = 0, time = 0;
    // The one-argument form asks the scripts' clock; when it does not fit, the two-argument form's
    // error is the one reported.
    LuaArgs::Result read{};
    // In the one-argument form `read` keeps its empty state, so the error check below lets it
    // through. Any other call must pass the slot and the time.
    if (lua_gettop(L) == 1 && !LuaArgs::Read_Int(L, slot).error)
        time = CallRealTime(L);
    else
        read = LuaArgs::Read_Int_Int(L, slot, time);
    // Reports and then returns an explicit nil, so the caller still gets one value.
    if (read.error) {
        LuaReportError(L, read.error, 1);
        lua_pushnil(L);
        return 1;
    }
    // A negative slot returns nothing. Slot 0 goes on to UIL like the others.
    if (slot < 0)
        return 0;
    KSL::Box box;
    UIL::GetTransitionRect(CheckSlot(L, slot), time, box);
    return LuaReturnBox(L, box);
}

int CountFreeTransitions(lua_State* L)
{
    return LuaReturnInt(L, UIL::CountFreeTransitions());
}

int DrawMinimap(lua_State* L)
{
    KSL::Box* box = nullptr;
    int32_t angle = 0;
    // The angle is optional and stays 0 when only the box is passed.
    const LuaArgs::Result read = lua_gettop(L) < 2 ? LuaArgs::Read_Box(L, box) : LuaArgs::Read_Box_Int(L, box, angle);
    if (read.error)
        return Report(L, read.error);
    UIL::DrawMinimap(*box, Angle(angle));
    return 0;
}

int SetMinimapMask(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return Report(L, error);
    UIL::SetMinimapMask(name);
    return 0;
}

int RGBtoHSV(lua_State* L)
{
    int32_t r = 0, g = 0, b = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int(L, r, g, b).error) {
        // A failed read returns a single 0 instead of three values, so a script that assigns three
        // variables gets 0, nil and nil.
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    int32_t h = 0, s = 0, v = 0;
    UIL::RGBtoHSV(r, g, b, h, s, v);
    // Pushed in this order, so the script receives hue first; the last value pushed is the last
    // result.
    for (int32_t value : {h, s, v})
        lua_pushinteger(L, value);
    return 3;
}

int HSVtoRGB(lua_State* L)
{
    int32_t h = 0, s = 0, v = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int(L, h, s, v).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    int32_t r = 0, g = 0, b = 0;
    UIL::HSVtoRGB(h, s, v, r, g, b);
    for (int32_t value : {r, g, b})
        lua_pushinteger(L, value);
    return 3;
}

int PlayBink(lua_State* L)
{
    // Numbers are let through as well, because lua_tostring turns them into strings. Any other
    // type is ignored without a report.
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    // A missing or non-numeric volume plays at 100.
    const int32_t volume = lua_gettop(L) >= 3 && lua_isnumber(L, 3) ? int32_t(lua_tointeger(L, 3)) : 100;
    BinkPlayer::RequestPlay(lua_tostring(L, 1), lua_toboolean(L, 2) != 0, volume);
    return 0;
}

int StopBink(lua_State*)
{
    BinkPlayer::RequestStop();
    return 0;
}

int IsBinkPlaying(lua_State* L)
{
    return LuaReturnBool(L, BinkPlayer::IsPlaying());
}

int Lenient(lua_State* L, int index)
{
    // Numeric strings count, and everything else becomes 0: SetBinkVolume("50") sets 50, while a
    // call without an argument sets 0.
    return lua_isnumber(L, index) ? int32_t(lua_tointeger(L, index)) : 0;
}

int SetBinkVolume(lua_State* L)
{
    BinkPlayer::SetVolume(Lenient(L, 1));
    return 0;
}

int SetBinkDesaturaion(lua_State* L)
{
    BinkPlayer::SetDesaturation(Lenient(L, 1), Lenient(L, 2));
    return 0;
}

int DbgSetDebugTextures(lua_State* L)
{
    int32_t on = 0;
    if (const char* error = LuaArgs::Read_Int(L, on).error)
        return Report(L, error);
    // Without a texture manager the switch has no effect, but the argument is still checked.
    if (g_pTextureManager)
        g_pTextureManager->SetDtmDebugTextures(on != 0);
    return 0;
}

int DbgDrawSlots(lua_State* L)
{
    KSL::Box* box = nullptr;
    int32_t size = 0;
    if (const char* error = LuaArgs::Read_Box_Int(L, box, size).error)
        return Report(L, error);
    // The overlay records through the interface while holding the texture lock.
    KSL::ScopedLock lock(UIL::g_Lock);
    // Nothing is drawn unless the manager exists and reports its DTM as enabled. The box's corners
    // are passed on as four separate numbers.
    if (g_pTextureManager && g_pTextureManager->IsDtmEnabled())
        g_pTextureManager->DrawDtmDebug({box->min.x, box->min.y, box->max.x, box->max.y}, uint32_t(size));
    return 0;
}

int DbgDraw(lua_State* L)
{
    int32_t id = 0;
    KSL::Box* box = nullptr;
    const char* error = LuaArgs::Read_Int_Box(L, id, box).error;
    return error ? Report(L, error) : 0;
}

int DbgLoad(lua_State* L)
{
    int32_t id = 0;
    const char* name = nullptr;
    const char* error = LuaArgs::Read_Int_Str(L, id, name).error;
    return error ? Report(L, error) : 0;
}

int DbgSlotDesc(lua_State* L)
{
    int32_t id = 0;
    const char* error = LuaArgs::Read_Int(L, id).error;
    return error ? Report(L, error) : 0;
}

int DoNothing(lua_State*)
{
    // Returns no values. Binding it to a key lets scripts call that key, where a nil entry would
    // raise an error.
    return 0;
}

// The strings are the names scripts use, so changing one breaks the scripts that call it. The null
// pair at the end must stay last, since luaL_register reads until it finds it.
const luaL_Reg kFunctions[] = {
    {"Register", Register},
    {"Invalidate", Invalidate},
    {"EnableInvalidate", EnableInvalidate},
    {"SetColor", SetColor},
    {"GetColor", GetColor},
    {"SetDesaturation", SetDesaturation},
    {"GetDesaturation", GetDesaturation},
    {"SetFont", SetFont},
    {"GetFont", GetFont},
    {"GetFontID", GetFontID},
    {"GetFontDescription", GetFontDescription},
    {"SetClipRect", SetClipRect},
    {"GetClipRect", GetClipRect},
    {"GetScreenSize", GetScreenSize},
    {"GetSafeArea", GetSafeArea},
    {"DrawImage", DrawImage},
    {"DrawFrame", DrawFrame},
    {"DrawTexture", DrawTexture},
    {"MeasureImage", MeasureImage},
    {"RefetchImage", RefetchImage},
    {"GetCenterRectangle", GetCenterRectangle},
    {"SetSecondTexture", SetSecondTexture},
    {"GetImageCacheUsage", GetImageCacheUsage},
    {"GetTextCacheUsage", GetTextCacheUsage},
    {"DrawSolidRect", DrawSolidRect},
    {"DrawSolidTriangle", DrawSolidTriangle},
    {"DrawLine", DrawLine},
    {"DrawHRect", DrawHRect},
    {"DrawSVRect", DrawSVRect},
    {"DrawText", DrawText},
    {"StretchText", StretchText},
    {"StretchTextOutline", StretchTextOutline},
    {"StretchTextShadow", StretchTextShadow},
    {"MeasureText", MeasureText},
    {"CreateTransition", CreateTransition},
    {"ChangeTransition", ChangeTransition},
    {"SetTransition", SetTransition},
    {"CancelTransition", CancelTransition},
    {"PauseTransition", PauseTransition},
    {"ResumeTransition", ResumeTransition},
    {"IsTransitionFinished", IsTransitionFinished},
    {"GetTransitionRect", GetTransitionRect},
    {"CountFreeTransitions", CountFreeTransitions},
    {"DrawMinimap", DrawMinimap},
    {"SetMinimapMask", SetMinimapMask},
    {"RGBtoHSV", RGBtoHSV},
    {"HSVtoRGB", HSVtoRGB},
    {"OpenBink", UilOpenBink},
    {"PlayBink", PlayBink},
    {"StopBink", StopBink},
    {"IsBinkPlaying", IsBinkPlaying},
    {"SetBinkVolume", SetBinkVolume},
    {"SetBinkDesaturaion", SetBinkDesaturaion},
    {"l_dbgSetDebugTextures", DbgSetDebugTextures},
    {"l_dbgDrawSlots", DbgDrawSlots},
    {"l_dbgDraw", DbgDraw},
    {"l_dbgLoad", DbgLoad},
    {"l_dbgSlotDesc", DbgSlotDesc},
    {"l_dbgSlotCount", DoNothing},
    {"l_dbgListUsedSlots", DoNothing},
    {nullptr, nullptr},
};

} // namespace

CUilLuaRenderer::CUilLuaRenderer(lua_State* L, const char* name) : m_L(L), m_name(name)
{
    // The set is not locked here, so whoever creates a renderer must hold the interface lock, as
    // Register and LuaOpenUIL do. The Lua state is kept as a plain pointer and must outlive the
    // renderer.
    s_rendererNames.insert(m_name);
}

CUilLuaRenderer::~CUilLuaRenderer()
{
    // Frees the name, so that a later Register with it creates a renderer again.
    s_rendererNames.erase(m_name);
}

void CUilLuaRenderer::Render()
{
    // Held for the whole run of the script function, including the reporting of its error.
    KSL::ScopedLock lock(g_GameLock);
    LuaStackTop top(m_L);
    // The function is looked up by name on each run and no reference to it is kept, so a script
    // that defines it anew is followed without registering again.
    LuaPushNamedFunction(m_L, nullptr, m_name.c_str());
    // The interface's lists are being rebuilt, under their lock.
    KGE::ScriptCallbackScope scope(m_name.c_str());
    // Called without arguments or results. A script error ends here as a status and goes to the
    // console, and does not pass on to the caller of Render.
    const int status = KGE::LuaWatchedPcall(m_L, 0, 0, 0);
    if (status != 0) {
        const char* error = lua_tostring(m_L, -1);
        // lua_tostring gives null when the error value is neither a string nor a number, for
        // example a table, hence the empty text.
        ConsoleError(error ? error : "");
    }
}

int LuaOpenUIL(lua_State* L)
{
    luaL_register(L, "UIL", kFunctions);
    // luaL_register leaves the library table on the stack; popping it keeps the stack balanced.
    lua_pop(L, 1);
    {
        KSL::ScopedLock lock(UIL::g_Lock);
        // The same test as in Register: when the scripts are opened again while the renderer still
        // exists, no second one is added. Its priority of -1 is also what Register uses when none
        // is given.
        if (!s_rendererNames.count("RenderUIL"))
            UIL::RegisterRenderer(-1, new CUilLuaRenderer(L, "RenderUIL"));
    }
    // Comes after the block above, so the interface lock is already released when the Bink class
    // is registered.
    LuaRegisterBinkClass(L);
    return 0;
}

} // namespace KGE
