/*
 * Translates keys in two stages: an SDL scan code and key code become a virtual key, and a virtual
 * key becomes its unshifted character. The first stage looks up a table built once from contiguous
 * ranges plus a list of single keys; the second needs no table beyond a switch, because letters
 * and digits have their ASCII codes as virtual keys.
 */
#include "platform/window/winKeyTables.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>

namespace plat {

namespace {

struct KeyPair {
    SDL_Scancode scancode;
    uint8_t virtualKey;
};

// Keys whose virtual key does not follow from a range. Both Ctrl, Shift and Alt keys report the
// generic virtual key, as key messages do; the numeric keypad's Enter is Return.
constexpr KeyPair kNamedKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_BACKSPACE, 0x08},    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_SPACE, 0x20},        {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_NONUSHASH, 0xDC},    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_COMMA, 0xBC},        {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},        {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_PAUSE, 0x13},        {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_HOME, 0x24},         {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_PAGEDOWN, 0x22},     {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_LEFT, 0x25},         {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_MINUS, 0x6D},     {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},     {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_APPLICATION, 0x5D},  {SDL_SCANCODE_HELP, 0x2F},
    {SDL_SCANCODE_SELECT, 0x29},       {SDL_SCANCODE_EXECUTE, 0x2B},
    {SDL_SCANCODE_CLEAR, 0x0C},        {SDL_SCANCODE_LCTRL, 0x11},
    {SDL_SCANCODE_RCTRL, 0x11},        {SDL_SCANCODE_LSHIFT, 0x10},
    {SDL_SCANCODE_RSHIFT, 0x10},       {SDL_SCANCODE_LALT, 0x12},
    {SDL_SCANCODE_RALT, 0x12},         {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},         {SDL_SCANCODE_SEPARATOR, 0x6C},
};

// Fills the ranges first and the named keys after them. Entries that neither sets stay 0, which
// callers read as "no virtual key".
std::array<uint8_t, SDL_NUM_SCANCODES> BuildScancodeTable()
{
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (int i = 0; i < 26; ++i)
        table[SDL_SCANCODE_A + i] = uint8_t('A' + i);
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_1 + i] = uint8_t('1' + i);
    // SDL places the 0 key after 9, while ASCII has '0' before '1', so it cannot join the loop
    // above.
    table[SDL_SCANCODE_0] = '0';
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F1 + i] = uint8_t(0x70 + i);
    // SDL's codes for F13 to F24 do not follow on from F12, though the virtual keys do: 0x70 + 11
    // = 0x7B for F12, then 0x7C.
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F13 + i] = uint8_t(0x7C + i);
    // The keypad's 1 to 9 become 0x61 to 0x69; its 0 comes after 9 in SDL and is in the named
    // list.
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_KP_1 + i] = uint8_t(0x61 + i);
    for (const KeyPair& pair : kNamedKeys)
        table[pair.scancode] = pair.virtualKey;
    return table;
}

} // namespace

int VirtualKeyFromKey(int scancode, int keycode)
{
    // The layout decides letters before the position is looked at. On a French layout the key at
    // SDL_SCANCODE_Q sends 'a', so it gives 'A' (0x41). Other key codes fall through to the table,
    // so a digit-row key keeps its digit even where the layout prints punctuation on it.
    if (keycode >= 'a' && keycode <= 'z')
        return keycode - 'a' + 'A';
    static const std::array<uint8_t, SDL_NUM_SCANCODES> table = BuildScancodeTable();
    // The scan code indexes the array directly, so values outside it must be turned away first.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return table[size_t(scancode)];
}

uint16_t VirtualKeyToChar(int vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return uint16_t(vk);
    switch (vk) {
    case 0x08: return '\b';
    case 0x09: return '\t';
    case 0x0D: return '\r';
    case 0x1B: return 0x1B;
    case 0x20: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    // Two virtual keys share the backslash, 0xDC and this one, so the character cannot be mapped
    // back to a single key.
    case 0xE2: return '\\';
    default: return 0;
    }
}

} // namespace plat
