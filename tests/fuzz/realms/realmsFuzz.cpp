// Feeds arbitrary bytes to the realms browser as a world's "realms.xml", then reads every record
// and the default it read. A file may be refused; reads must stay inside the records read.
#include "KGE/map/realms/geRealmsBrowser.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Start()
{
    KSL::RCPtr<KSL::IFileSystem> root;
    KSL::CreateNativeFS(root);
    KSL::FS::SetRoot(root);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = Start();
    (void)started;
    static const std::string path = "fuzz-realms-" + std::to_string(getpid()) + ".xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::vector<KGE::RealmRecord> records;
    uint32_t defaultIndex = 0;
    KGE::RealmsBrowser::Load(path.c_str(), records, defaultIndex);
    size_t characters = 0;
    for (const KGE::RealmRecord& record : records)
        characters += record.dir.size() + record.desc.size() + std::string(record.name.c_str()).size();
    if (defaultIndex < records.size())
        characters += records[defaultIndex].dir.size();
    return characters == size_t(-1);
}
