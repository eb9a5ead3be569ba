/*
 * Checks two tables against fixed cases: SDL keys to Windows virtual-key codes, and those codes to
 * the characters they type. Both give 0 where there is nothing to map to, so 0 must not be read as
 * a key or character.
 */
#include "platform/window/winKeyTables.h"

#include <SDL.h>


#include <gtest/gtest.h>

TEST(KeyTables, ScancodesBecomeVirtualKeys)
{
    // Letters follow the keycode, so layouts count, and fall back to the scancode when the keycode
    // is unknown, as for Z. Left and right modifiers share one code, and so do both Enter keys.
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 0x41},
        {SDL_SCANCODE_Q, SDLK_a, 0x41}, // a layout with 'A' where Q is: the letter wins
        {SDL_SCANCODE_Z, SDLK_UNKNOWN, 0x5A},
        {SDL_SCANCODE_0, SDLK_0, 0x30},
        {SDL_SCANCODE_9, SDLK_9, 0x39},
        {SDL_SCANCODE_F1, SDLK_F1, 0x70},
        {SDL_SCANCODE_F4, SDLK_F4, 0x73},
        {SDL_SCANCODE_F12, SDLK_F12, 0x7B},
        {SDL_SCANCODE_F13, SDLK_F13, 0x7C},
        {SDL_SCANCODE_F24, SDLK_F24, 0x87},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, 0x60},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, 0x69},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x0D},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0x0D},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0x1B},
        {SDL_SCANCODE_LALT, SDLK_LALT, 0x12},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x11},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0x10},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, 0xBD},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0xC0},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, 0xDC},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0x22},
        {SDL_SCANCODE_UP, SDLK_UP, 0x26},
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0},
        {SDL_SCANCODE_MUTE, SDLK_MUTE, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::VirtualKeyFromKey(c.scancode, c.keycode), c.vk) << SDL_GetScancodeName(c.scancode);
    // One below and one past the valid scancodes, which have to give 0 rather than index the
    // table.
    EXPECT_EQ(plat::VirtualKeyFromKey(-1, 0), 0);
    EXPECT_EQ(plat::VirtualKeyFromKey(SDL_NUM_SCANCODES, 0), 0);
}

TEST(KeyTables, VirtualKeysBecomeCharacters)
{
    // Characters are those of an unshifted US keyboard, with letters in upper case. Keypad
    // operators type, yet keypad digit 0x60 gives 0.
    struct Case {
        int vk;
        uint16_t character;
    } cases[] = {
        {0x41, 'A'},  {0x5A, 'Z'},  {0x30, '0'}, {0x20, ' '}, {0x0D, '\r'}, {0x08, '\b'}, {0x09, '\t'},
        {0x1B, 0x1B}, {0x6A, '*'},  {0x6B, '+'}, {0x6D, '-'}, {0x6F, '/'},  {0xBA, ';'},  {0xBB, '='},
        {0xBC, ','},  {0xBD, '-'},  {0xBE, '.'}, {0xBF, '/'}, {0xC0, '`'},  {0xDB, '['},  {0xDC, '\\'},
        {0xDD, ']'},  {0xDE, '\''}, {0x70, 0},   {0x60, 0},   {0x10, 0},    {0x26, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::VirtualKeyToChar(c.vk), c.character) << c.vk;
}
