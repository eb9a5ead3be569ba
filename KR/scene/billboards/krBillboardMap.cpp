// The atlas index read into the entity descriptions: once per run, by the first start of the
// billboard objects that finds the file.
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KSL/data/crIni.h"

namespace KR::BillboardObjects {

namespace {

bool s_mapLoaded = false;

// Gives each billboarded class with an entity and a key in the index its entry.
class CIndexIniter final : public KGE::IClassEnum {
public:
    explicit CIndexIniter(KSL::IIni& index) : m_index(index) {}
    void OnClass(KSL::StrID className) override
    {
        if (const KGE::ClassInfo* info = KGE::FindClassInfo(className))
            ApplyBillboardIndex(m_index, *info);
    }

private:
    KSL::IIni& m_index;
};

} // namespace

void ApplyBillboardIndex(KSL::IIni& index, const KGE::ClassInfo& info)
{
    if (!(info.classFlags & KGE::cfHasBillboard) || !info.entity)
        return;
    if (index.HasKey(kBillboardIndexSection, info.name.c_str()))
        info.entity->billboardEntry = index.GetInt(kBillboardIndexSection, info.name.c_str());
}

bool LoadBillboardMap()
{
    if (s_mapLoaded)
        return true;
    KSL::RCPtr<KSL::IIni> index = KSL::LoadIni(kBillboardIndexFile);
    if (!index)
        return false;
    if (KGE::g_pClassManager) {
        CIndexIniter initer(*index);
        KGE::g_pClassManager->EnumClasses(&initer);
    }
    s_mapLoaded = true;
    return true;
}

} // namespace KR::BillboardObjects
