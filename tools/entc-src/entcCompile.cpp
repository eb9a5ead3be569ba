#include "entcCompile.h"

#include "KGE/obj/entities/objEntityXml.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <filesystem>

namespace entc {

namespace {

// The entity name of a description: its file name up to the first ".".
std::string EntityName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find('.'));
}

} // namespace

Result Compile(const std::vector<std::string>& descriptions, const std::string& materials)
{
    Result result;
    std::vector<std::pair<KSL::StrID, std::string>> files;
    for (const std::string& path : descriptions) {
        // A missing or malformed file would be compiled as the fallback description under its name.
        KGE::EntityPersist reader;
        if (!reader.ReadFile(path.c_str())) {
            result.errors.push_back(path + ": " + reader.error);
            continue;
        }
        // The game reads past a field it does not know; its author wants to hear of it now.
        for (const std::string& field : reader.unknownFields)
            result.errors.push_back(path + ": " + field);
        // Drawn with a material the set does not hold, the entity and all attached to it are invisible.
        for (const auto& [line, material] : reader.materialRefs)
            if (!materials.empty() && !std::filesystem::is_regular_file(std::filesystem::path(materials) / material))
                result.errors.push_back(path + ": line " + std::to_string(line) + ": material \"" + material +
                                        "\" names no material of " + materials);
        files.emplace_back(KSL::StrID(EntityName(path).c_str()), path);
    }
    if (!result.errors.empty())
        return result;
    KGE::FreeAllEntities();
    KGE::EntityManagerProgressiveLoad loader(std::move(files));
    KSL::RunProgressiveLoad(loader);
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 65536);
    KSL::RCPtr<KSL::IPersistStream> stream;
    KSL::CreatePersistStream(&stream, block, KSL::kPersistWrite);
    const char* error = stream ? KGE::PersistEntities(stream.Get()) : "no memory";
    if (!error)
        error = stream->Close();
    KGE::FreeAllEntities();
    if (error) {
        result.errors.push_back(std::string("writing the pack: ") + error);
        return result;
    }
    const auto* bytes = static_cast<const char*>(block->GetMemory());
    result.pack.assign(bytes ? bytes : "", block->GetSize());
    return result;
}

} // namespace entc
