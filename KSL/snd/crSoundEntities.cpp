/*
 * Fills the sound table from a folder of description files. Each file yields either a sound,
 * stored under the file name without its extension, or the id of another sound that it stands for.
 * Such references are collected apart and resolved after the walk, so a sound may be found after
 * the file that refers to it. The sound lock is held throughout, so other threads never see a
 * half-filled table.
 */
#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/data/crXmlParser.h"
#include "KSL/fs/fsFolderEnum.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/snd/crSoundSystem.h"
#include "KSL/snd/crSoundXmlReader.h"

#include <cstring>

namespace KSL {

namespace {

bool IsDescriptionFile(const char* name)
{
    const size_t length = std::strlen(name);
    return length >= 5 && StrNICmp(name + length - 4, ".xml", 4) == 0;
}

} // namespace

const char* CSoundSystem::LoadSoundEntities(const char* folder)
{
    ScopedLock lock(g_SoundLock);
    // Cleared before the folder is opened: when that fails, the table stays empty and does not
    // keep the previous sounds.
    m_sounds.clear();
    std::map<StrID, StrID, StrIDPointerLess> references;

    RCPtr<FS::IEnum> walk;
    if (const char* error = CreateFolderEnum(walk, folder))
        return error;
    for (; walk && walk->IsValid(); walk->Next()) {
        if (walk->GetAttributes() & FS::kFolder)
            continue;
        const std::string name = walk->GetName();
        if (!IsDescriptionFile(name.c_str()))
            continue;
        const std::string path = walk->GetPath();

        CSoundXmlReader reader;
        RCPtr<IBlock> block;
        if (const char* error = FS::Open(block, path.c_str(), FS::kRead | FS::kShareRead)) {
            // One unreadable file costs its own description only.
            KSL_ERROR(g_catSnd, "Unable to open sound entity %s: %s\n", path.c_str(), error);
            continue;
        }
        RCPtr<IXmlParser> parser;
        CreateXmlParser(&parser);
        if (!parser)
            continue;
        if (const char* error = parser->Parse(block, &reader)) {
            const char* text = parser->GetErrorString() ? parser->GetErrorString() : error;
            KSL_ERROR(g_catSnd, "%s\n", text);
            KSL_ERROR(g_catSnd, "Error parsing sound entity xml file: %s (%d : %d) - %s\n", name.c_str(),
                      parser->GetErrorLine(), parser->GetErrorColumn(), text);
        }

        const StrID id(name.substr(0, name.size() - 4).c_str());
        if (reader.GetReferencedId() == g_EmptyStrID)
            m_sounds[id] = reader.GetSound();
        else
            references[id] = reader.GetReferencedId();
    }
    // Both ids then share one CSound, and with it the last pick and the cached length. An id whose
    // target is not in the table gets no entry.
    for (const auto& [id, target] : references) {
        auto found = m_sounds.find(target);
        if (found != m_sounds.end())
            m_sounds[id] = found->second;
    }
    return nullptr;
}

} // namespace KSL
