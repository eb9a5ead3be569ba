/*
 * Gives the program a text clipboard, either SDL's or a string held in the process.
 * CreateClipboard picks SDL's only when the environment is not headless and the video subsystem
 * starts; otherwise it falls back to memory, so callers need no null check.
 */
#include "platform/clipboard/clipClipboard.h"

#include "platform/sys/sysHeadless.h"

#include <SDL.h>

#include <mutex>

namespace plat {

namespace {

class MemoryClipboard : public IClipboard {
public:
    bool SetText(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = text ? text : "";
        return true;
    }
    bool GetText(std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_text.empty())
            return false;
        text = m_text;
        return true;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// Holds the video subsystem, which SDL's clipboard needs, for its lifetime.
class SdlClipboard : public IClipboard {
public:
    ~SdlClipboard() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    bool SetText(const char* text) override { return SDL_SetClipboardText(text ? text : "") == 0; }
    bool GetText(std::string& text) override
    {
        if (!SDL_HasClipboardText())
            return false;
        // SDL allocates this copy, so it is freed on both outcomes. An empty string counts as no
        // text, as in the memory version.
        char* data = SDL_GetClipboardText();
        const bool ok = data && *data;
        if (ok)
            text = data;
        SDL_free(data);
        return ok;
    }
};

} // namespace

std::unique_ptr<IClipboard> CreateMemoryClipboard()
{
    return std::make_unique<MemoryClipboard>();
}

std::unique_ptr<IClipboard> CreateClipboard()
{
    // The object is made only after the subsystem starts, so the quit in its destructor pairs with
    // one successful init.
    if (!IsHeadlessEnvironment() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        return std::make_unique<SdlClipboard>();
    return CreateMemoryClipboard();
}

} // namespace plat
