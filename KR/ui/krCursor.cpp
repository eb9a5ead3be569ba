#include "KR/ui/krCursor.h"

#include "KR/dev/device/krRenderTrace.h"

#include <mutex>

namespace KR {

namespace {

class StandInCursor final : public ICursor {
public:
    void Draw() override { RenderTrace::Step("Cursor::Draw"); }
    void SetImage(const char* file) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_image = file ? file : "";
    }
    std::string GetImage() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_image;
    }

private:
    std::mutex m_lock;
    std::string m_image;
};

} // namespace

ICursor* CreateCursor()
{
    return new StandInCursor();
}

} // namespace KR
