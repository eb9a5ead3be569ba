// Feeds arbitrary bytes to the cabinet plug-in's reader as a cabinet file: opens it, joins the
// cabinets it says follow it, checks every entry's name as the extraction does and decompresses
// every entry into a sink. A file may be refused; nothing may read or write outside its buffers.
#include "xtras/Ostrel/osCabinetFiles.h"
#include "xtras/Ostrel/osCabinetSet.h"
#include "xtras/Ostrel/osEntryPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "fuzz-cabinet-" + std::to_string(getpid()) + ".cab";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    ostrel::CabinetFiles files;
    mscab_decompressor* context = mspack_create_cab_decompressor(files.System());
    if (!context)
        return 0;
    if (mscabd_cabinet* cabinet = context->open(context, path.c_str())) {
        std::deque<std::string> setPaths;
        if (ostrel::JoinFollowingCabinets(*context, *cabinet, path, setPaths)) {
            for (mscabd_file* entry = cabinet->files; entry; entry = entry->next) {
                const std::string name = (entry->attribs & MSCAB_ATTRIB_UTF_NAME) != 0
                                             ? std::string(entry->filename)
                                             : ostrel::Latin1ToUtf8(entry->filename);
                std::vector<std::string> parts;
                if (!ostrel::SplitEntryName(name, parts) || ostrel::EntryBaseName(name).empty())
                    continue;
                const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                if (sink < 0)
                    break;
                files.SetOutput(sink, entry->length, [](int32_t) {});
                context->extract(context, entry, name.c_str());
                if (!files.OutputTaken())
                    ::close(sink);
                files.ClearOutput();
            }
        }
        context->close(context, cabinet);
    }
    mspack_destroy_cab_decompressor(context);
    return 0;
}
