#pragma once
#include <cstdint>

namespace plat {

// The engine and its scripts speak in Windows virtual-key numbers; these tables translate the
// window system's keys into them.

// Virtual key of a physical key (an SDL scan code). Letter keys follow the layout: when `keycode` is
// a lower-case ASCII letter the key is that letter's virtual key, so that an 'A' printed on the key
// is VK 'A' whichever position it has. 0 for keys without a virtual key.
int VirtualKeyFromKey(int scancode, int keycode);

// The unshifted character a virtual key stands for (letters in upper case), as key records carry
// it; 0 for keys that produce no character.
uint16_t VirtualKeyToChar(int virtualKey);

} // namespace plat
