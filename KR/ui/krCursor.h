#pragma once
// The mouse cursor that the engine draws last in each frame.
namespace KR {

class ICursor {
public:
    virtual ~ICursor() = default;
    virtual void Draw() = 0;
};

// Stands in until the interface layer's cursors are built: the cursor it makes draws nothing.
ICursor* CreateCursor();

} // namespace KR
