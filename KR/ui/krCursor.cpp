#include "KR/ui/krCursor.h"

#include "KR/dev/krRenderTrace.h"

namespace KR {

namespace {

class StandInCursor final : public ICursor {
public:
    void Draw() override { RenderTrace::Step("Cursor::Draw"); }
};

} // namespace

ICursor* CreateCursor()
{
    return new StandInCursor();
}

} // namespace KR
