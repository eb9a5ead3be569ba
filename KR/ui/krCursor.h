#pragma once
// The mouse cursor that the engine draws last in each frame.
#include <string>

namespace KR {

class ICursor {
public:
    virtual ~ICursor() = default;
    virtual void Draw() = 0;
    // The image file drawn as the cursor; callers on any thread.
    virtual void SetImage(const char* file) = 0;
    virtual std::string GetImage() = 0;
};

// Stands in until the interface layer's cursors are built: the cursor it makes draws nothing and
// keeps the image file it was given.
ICursor* CreateCursor();

} // namespace KR
