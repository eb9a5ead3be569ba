// Feeds arbitrary bytes to the billboard atlas index: the entries it gives a billboarded class (any
// integer, naming any state and atlas place) are turned into an object's corners, which must stay
// finite and inside the 16-bit fields whatever the entry says.
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KSL/data/crIni.h"
#include "KSL/math/crPoint.h"
#include "fuzz/support/FuzzChecks.h"

#include <cstdlib>
#include <vector>

namespace {

struct World {
    World()
    {
        objectStorage.resize(4 * KGE::kGameObjectBlockSize);
        extensionStorage.resize(4 * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(4, objectStorage.data(), 4, extensionStorage.data());
        entity.states.resize(2);
        entity.states[0].bboxMin = KSL::Point(-100, -50, 0);
        entity.states[0].bboxMax = KSL::Point(100, 50, 300);
        entity.states[1].bboxMin = KSL::Point(-32768, -32768, -32768);
        entity.states[1].bboxMax = KSL::Point(32767, 32767, 32767);
        for (KGE::ClassInfo* info : {&tree, &rock}) {
            info->entity = &entity;
            info->classFlags = KGE::cfHasBillboard;
        }
        tree.name = KSL::StrID("tree");
        rock.name = KSL::StrID("rock");
        object = new KGE::GameObject();
        object->classInfo = &tree;
        object->pos = KSL::Point(12345, 678, 90);
        object->fadeDistances = uint16_t(30 << 6 | 10);
    }

    std::vector<uint8_t> objectStorage, extensionStorage;
    KGE::Entity entity;
    KGE::ClassInfo tree, rock;
    KGE::GameObject* object = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    KSL::RCPtr<KSL::IIni> index = KSL::CreateIni();
    if (!index->LoadFromBlock(fuzz::MemBlockOf(data, size)))
        return 0;
    for (KGE::ClassInfo* info : {&world.tree, &world.rock}) {
        world.entity.billboardEntry = -1;
        KR::BillboardObjects::ApplyBillboardIndex(*index, *info);
        KR::BillboardObjects::Vertex corners[4];
        if (!KR::BillboardObjects::MakeCorners(*world.object, world.entity.billboardEntry, KSL::Point(12800, 0, 0), 0,
                                               corners))
            continue;
        // One object: one place, heading and fade, and the two sides of the picture opposite.
        for (const KR::BillboardObjects::Vertex& v : corners)
            if (v.colour[3] != corners[0].colour[3] || v.position[3] != corners[0].position[3] ||
                v.position[0] != corners[0].position[0])
                std::abort();
        if (corners[1].corner[3] != int16_t(-corners[0].corner[3]) || corners[2].corner[3] != corners[1].corner[3])
            std::abort();
    }
    return 0;
}
