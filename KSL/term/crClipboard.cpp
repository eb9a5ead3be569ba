/*
 * Passes clipboard text between scripts and the platform's clipboard, through a back end created
 * on first use.
 */
#include "KSL/term/crClipboard.h"

#include "platform/clipboard/clipClipboard.h"

#include <string>

namespace KSL {

namespace {

// Both functions are called from the script thread only.
std::unique_ptr<plat::IClipboard>& Backend()
{
    static std::unique_ptr<plat::IClipboard> backend;
    if (!backend)
        backend = plat::CreateClipboard();
    return backend;
}

std::string& ClipboardText()
{
    // Never freed, so a pointer handed out by GetClipboardText outlives static destruction.
    static std::string* text = new std::string;
    return *text;
}

} // namespace

bool SetClipboardText(const char* text)
{
    return Backend()->SetText(text ? text : "");
}

const char* GetClipboardText()
{
    std::string text;
    if (!Backend()->GetText(text))
        return nullptr;
    // Replaced only after a successful read; a failed one leaves the earlier text in place.
    ClipboardText() = std::move(text);
    return ClipboardText().c_str();
}

int GetKeyboardCodePage()
{
    return 65001;
}

void SetClipboardBackend(std::unique_ptr<plat::IClipboard> backend)
{
    Backend() = std::move(backend);
}

} // namespace KSL
