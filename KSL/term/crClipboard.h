#pragma once
#include <memory>

namespace plat {
class IClipboard;
}

namespace KSL {

// Puts UTF-8 text on the clipboard; an empty text empties it. False when the clipboard cannot be set.
bool SetClipboardText(const char* text);
// The clipboard's text as UTF-8, valid until the next call; null when it holds no text.
const char* GetClipboardText();
// The code page keyboard text arrives in: always UTF-8 (65001) here.
int GetKeyboardCodePage();

// Replaces the clipboard back end (tests).
void SetClipboardBackend(std::unique_ptr<plat::IClipboard> backend);

} // namespace KSL
