#include "KR/terrain/trTerrain.h"

#include "KGE/map/geMap.h"
#include "KGE/obj/objGameObject.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/terrain/trObjectVisitor.h"

namespace KR {

namespace {

// Every object of the map that is shown in the view, visited with its fade range; without patches
// there are no blocks to look objects up by, so the whole map is walked.
class ObjectPass final : public KGE::IMapEnum {
public:
    ObjectPass(IObjectVisitor& visitor, uint32_t flags, uint32_t stamp, uint32_t required)
        : m_visitor(visitor), m_flags(flags), m_stamp(stamp), m_required(required)
    {}
    uint32_t GetRequiredFlags() override { return m_required; }
    int OnObject(KGE::GameObject* object) override
    {
        if (!(object->flags & KGE::gofBeingRemoved) && (object->enumFlags & m_required) == m_required) {
            const int far = object->fadeDistances >> 6, fade = object->fadeDistances & 63;
            m_visitor.VisitObject(object, 0, m_stamp, far - fade, far, m_flags);
        }
        return kContinue;
    }

private:
    IObjectVisitor& m_visitor;
    uint32_t m_flags, m_stamp, m_required;
};

IObjectVisitor* s_visitor = nullptr;

} // namespace

void SetObjectVisitor(IObjectVisitor* visitor)
{
    s_visitor = visitor;
}

IObjectVisitor* GetObjectVisitor()
{
    return s_visitor;
}

Terrain::Terrain(void* first, void* terrain, plat::GfxDevice*) : m_first(first), m_terrain(terrain)
{
    RenderTrace::Step("Terrain::Create");
}

Terrain::~Terrain()
{
    RenderTrace::Step("Terrain::Release");
}

void Terrain::CreateMinimap()
{
    RenderTrace::Step("Terrain::CreateMinimap");
}

void Terrain::ReleaseMinimap()
{
    RenderTrace::Step("Terrain::ReleaseMinimap");
}

void Terrain::UpdateCamera(const float*)
{
    RenderTrace::Step("Terrain::UpdateCamera");
}

void Terrain::ProcessVisibleBlocks(FrameData*)
{
    RenderTrace::Step("Terrain::ProcessVisibleBlocks");
}

void Terrain::UpdateBoundObjects(FrameData* view)
{
    RenderTrace::Step("Terrain::UpdateBoundObjects");
    IObjectVisitor* visitor = GetObjectVisitor();
    auto* map = static_cast<KGE::IMap*>(m_first);
    if (!visitor || !map)
        return;
    bool reflection = false;
    const uint32_t flags = visitor->GetVisitFlags(view, reflection);
    ObjectPass pass(*visitor, flags, visitor->GetVisitStamp(),
                    KGE::efVisible | (reflection ? KGE::efVisibleInRefl : 0u));
    map->EnumAll(pass);
}

void Terrain::RequestInfluenceUpdate(const char*, KGE::FloatGrid*, int, int, bool)
{
    RenderTrace::Step("Terrain::RequestInfluenceUpdate");
}

void Terrain::ProcessInfluenceUpdate()
{
    RenderTrace::Step("Terrain::ProcessInfluenceUpdate");
}

void Terrain::ApplyTerrainChanges()
{
    RenderTrace::Step("Terrain::ApplyTerrainChanges");
}

void Terrain::Stats::AddView(FrameData*)
{
    RenderTrace::Step("Terrain::Stats::AddView");
}

} // namespace KR
