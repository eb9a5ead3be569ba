// Feeds arbitrary bytes to the entity compiler as an ".ent.xml" description, beside a fixed parent
// it may inherit from, then asks every entity compiled for each of its states, spots and levels. A
// description may be refused or left out; reads must stay inside what was compiled.
#include "KGE/lua/luaState.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/entities/objEntityXml.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kParent[] = R"(<entity path="Units/Base">
  <state id="idle"><attach name="Hand" spot_pos="1,2,3"/></state>
  <state id="walk"><anim file="walk.anim" duration="600"/><moment id="step" time="200"/></state>
</entity>)";

const std::string& Folder()
{
    static const std::string folder = "fuzz-entities-" + std::to_string(getpid()) + "/";
    return folder;
}

bool Start()
{
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::CreateNativeFS(native);
    KSL::RCPtr<KSL::IDispatchFS> table;
    KSL::CreateDispatchFS(table);
    table->Mount(native, "");
    KSL::FS::SetRoot(table);
    KGE::g_pLuaState = KGE::LuaCreateState();
    ::mkdir(Folder().c_str(), 0755);
    std::ofstream(Folder() + "Base.ent.xml") << kParent;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = Start();
    (void)started;
    std::ofstream(Folder() + "Fuzzed.ent.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::vector<std::pair<KSL::StrID, std::string>> files = {{KSL::StrID("Base"), Folder() + "Base.ent.xml"},
                                                             {KSL::StrID("Fuzzed"), Folder() + "Fuzzed.ent.xml"}};
    KGE::EntityManagerProgressiveLoad loader(std::move(files));
    KSL::RunProgressiveLoad(loader);
    if (const KGE::Entity* entity = KGE::FindEntity(KSL::StrID("Fuzzed"))) {
        for (int32_t state = 0; state < 64; ++state) {
            (void)entity->HasState(state);
            (void)entity->GetState(false, state);
            (void)entity->GetState(true, state);
            int32_t first = 0, end = 0;
            entity->GetSpotRange(state, KGE::GetIdleStateIndex(), first, end);
        }
        for (int32_t spot = -1; spot < 8; ++spot)
            (void)entity->GetSpotLocalPos(spot);
    }
    KGE::FreeAllEntities();
    return 0;
}
