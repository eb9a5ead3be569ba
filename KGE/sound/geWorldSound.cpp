#include "KGE/sound/geWorldSound.h"

#include "KSL/snd/crSoundSystem.h"

namespace KGE {

WorldSound* g_pWorldSound = nullptr;

WorldSound::AttachedSound* WorldSound::Find(KSL::StrID name)
{
    for (AttachedSound& entry : m_attached)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

void WorldSound::AttachSound(KSL::StrID name, int parameter3, float parameter1, float parameter2)
{
    KSL::ScopedLock lock(KSL::g_SoundLock);
    if (AttachedSound* entry = Find(name)) {
        entry->parameter1 = parameter1;
        entry->parameter2 = parameter2;
        entry->parameter3 = parameter3;
        RestartAttachedSound(name);
        return;
    }
    AttachedSound entry;
    entry.name = name;
    entry.parameter1 = parameter1;
    entry.parameter2 = parameter2;
    entry.parameter3 = parameter3;
    m_attached.push_back(entry);
}

void WorldSound::RestartAttachedSound(KSL::StrID name)
{
    KSL::ScopedLock lock(KSL::g_SoundLock);
    AttachedSound* entry = Find(name);
    if (!entry || !entry->stopping)
        return;
    entry->stopping = false;
    entry->startTime = Now();
    entry->channel = -1;
}

void WorldSound::SwitchAttachedSound(KSL::StrID name, const char* sound)
{
    KSL::ScopedLock lock(KSL::g_SoundLock);
    AttachedSound* entry = Find(name);
    if (!entry || !entry->stopping)
        return;
    RestartAttachedSound(name);
    entry->sound = sound ? sound : "";
}

void WorldSound::StopAttachedSound(KSL::StrID name, int fadeMs)
{
    KSL::ScopedLock lock(KSL::g_SoundLock);
    AttachedSound* entry = Find(name);
    if (!entry || entry->stopping)
        return;
    entry->stopping = true;
    entry->fadeMs = fadeMs;
    const uint32_t now = Now();
    entry->endTime = now ? now + static_cast<uint32_t>(fadeMs) : 0;
    if (entry->endTime != 0 && entry->channel != -1) {
        KSL::CSoundSystem::FadeChannel(entry->channel, 0, fadeMs, true);
        entry->channel = -1;
    }
}

void WorldSound::StopMusic()
{
    KSL::CSoundSystem::StopType(KSL::StrID("Music"));
}

int WorldSound::PlaySample(int& channel, KSL::StrID type, const char* file)
{
    KSL::ScopedLock lock(KSL::g_SoundLock);
    channel = -1;
    if (!KSL::g_pSoundSystem)
        return 0;
    KSL::CSoundSystem::PlayInType(nullptr, file, type, 0, false, channel, KSL::Sound::kNone, KSL::Sound::kNone,
                                  KSL::Sound::kNone, 1000, nullptr);
    if (channel < 0)
        return 0;
    if (static_cast<size_t>(channel) >= m_channels.size())
        m_channels.resize(static_cast<size_t>(channel) + 1);
    m_channels[static_cast<size_t>(channel)] = {type, KSL::CSoundSystem::IsTypePausable(type)};
    return 1;
}

} // namespace KGE
