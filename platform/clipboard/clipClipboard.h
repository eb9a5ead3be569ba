#pragma once
#include <memory>
#include <string>

namespace plat {

// The system clipboard's text, UTF-8 both ways.
class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's content; an empty text leaves it empty. False when it cannot be set.
    virtual bool SetText(const char* text) = 0;
    // False when the clipboard holds no text or cannot be read.
    virtual bool GetText(std::string& text) = 0;
};

// SDL's clipboard where a real display exists; otherwise a buffer inside the process.
std::unique_ptr<IClipboard> CreateClipboard();
std::unique_ptr<IClipboard> CreateMemoryClipboard();

} // namespace plat
