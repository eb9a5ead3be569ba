/*
 * Turns particle definition files into named definitions, clones them into live instances and
 * drives the simulation of those instances. A progressive loader creates the manager and then
 * reads one file per step; the manager is itself the XML reader that collects behaviours into the
 * system being read. Released instances are deleted at the start of the next simulation pass, so a
 * pass can step its list without the manager lock. Where both locks are held, the particle lock
 * comes first. Free functions that forward to the manager do nothing, or return null, false or 0,
 * while there is none.
 */
#include "KR/world/particles/parManager.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/particles/parBehaviorRegistry.h"
#include "KR/world/particles/parHost.h"
#include "KR/world/particles/parParticles.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crLockOrder.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crXmlParser.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

namespace KR {
KSL::CriticalSection g_ParticleLock;
[[maybe_unused]] static const bool s_particleLockRanked =
    KSL::RankLock(g_ParticleLock, KSL::LockRank::kParticles, "particle");
} // namespace KR

namespace KR::Particles {

KSL::CriticalSection g_ManagerLock;

namespace {

// Doubles as a marker: LoadDefinition compares the parser's error with this text to tell an
// unknown behaviour type from other parse errors.
const char kInvalidBehavior[] = "Invalid Behavior";
// Read, share read, share write.
constexpr uint32_t kOpenShared = 0x31;

KSL::DebugCategory g_catParticleManager(5, "ParticleManager");

ManagerImpl* s_manager = nullptr;
std::atomic<bool> s_definitionsLoaded{false};
int s_shutdownTimeMs = 1500;
// The clock of the last simulation pass the particle thread ran.
int32_t s_lastSimulated = 0;
// Kept apart from the manager so that a level set before boot loads the definitions holds.
std::atomic<int> s_detail{100};

std::string LowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Spreads loading over many calls: the first Step lists the files and each later one reads a
// single file, so 3 files take 4 calls. An empty folder is done after the first.
class ParticleProgressiveLoad final : public KSL::IProgressiveLoad {
public:
    explicit ParticleProgressiveLoad(const char* folder) : m_folder(folder ? folder : "") {}

    void Begin() override
    {
        s_shutdownTimeMs = cv::kr_PartShutdownTime;
        if (!s_manager)
            s_manager = new ManagerImpl();
    }
    bool Step() override
    {
        if (!m_begun) {
            m_begun = true;
            KSL::FS::ListFilesTree(m_folder.c_str(), m_files, "*.par.xml");
        } else if (m_next < m_files.size()) {
            s_manager->AddDefinition(m_files[m_next++].c_str());
        }
        m_done = m_begun && m_next >= m_files.size();
        if (m_done)
            s_definitionsLoaded = true;
        return true;
    }
    bool IsDone() override { return m_done; }
    void End() override {}

private:
    std::string m_folder;
    bool m_begun = false;
    std::vector<std::string> m_files;
    size_t m_next = 0;
    bool m_done = false;
};

} // namespace

// The last 8 characters, the length of ".par.xml", are cut without being checked:
// "Fx/Smoke.par.xml" gives "fx/smoke". A shorter path, or null, gives an empty name.
KSL::StrID DefinitionName(const char* path)
{
    const std::string text = path ? path : "";
    return KSL::StrID(LowerCase(text.substr(0, text.size() >= 8 ? text.size() - 8 : 0)).c_str());
}

bool IsRainPath(const char* path)
{
    const char* slash = path ? strrchr(path, '/') : nullptr;
    return slash && strncasecmp(slash + 1, "rain", 4) == 0;
}

ManagerImpl* GetManager()
{
    return s_manager;
}

// A released instance normally still stands in m_instances too, so it is erased there before it is
// deleted; otherwise the second loop would delete it again.
ManagerImpl::~ManagerImpl()
{
    delete m_pReading;
    delete m_pSystemReading;
    for (RenderObj* instance : m_released) {
        m_instances.erase(instance);
        delete instance;
    }
    for (RenderObj* instance : m_instances)
        delete instance;
    for (auto& [name, definition] : m_definitions)
        delete definition;
}

// A behaviour element inside another replaces the unfinished outer one.
const char* ManagerImpl::OnElementStart(KSL::IXmlElement* element)
{
    if (element->GetNameID() == Key::Behavior) {
        delete m_pReading;
        const char* type = element->GetAttribute(Attr::Type);
        m_pReading = CreateBehavior(type);
        m_unknownType = type ? type : "";
        m_unknownTypeLine = m_parser ? m_parser->GetCurrentLine() : 0;
        // The returned text comes back from Parse as its error. The type and line are stored above
        // because the message is logged later, once parsing has ended.
        return m_pReading ? nullptr : KSL::Debug::SetThreadError(kInvalidBehavior);
    }
    if (m_pReading)
        for (const std::string& problem : m_pReading->ReadElement(*element))
            KSL_ERROR(KSL::g_catDebug, "%s:%d: %s\n", m_readingPath, m_parser->GetCurrentLine(), problem.c_str());
    return nullptr;
}

const char* ManagerImpl::OnElementEnd(KSL::IXmlElement* element)
{
    if (element->GetNameID() == Key::Behavior && m_pReading) {
        // OnLoaded runs first, so derived values are ready when the system gets the behaviour. The
        // system then holds it, hence the pointer is cleared without a delete.
        m_pReading->OnLoaded();
        m_pSystemReading->AddBehavior(m_pReading);
        m_pReading = nullptr;
    }
    return nullptr;
}

// A file that stops parsing part way gives the behaviours read before the error, so that an effect
// with one bad element still shows what it can; null only when the system cannot be made.
RenderObj* ManagerImpl::LoadDefinition(const char* path)
{
    delete m_pReading;
    m_pReading = nullptr;
    m_pSystemReading = new (std::nothrow) RenderObj();
    if (!m_pSystemReading)
        return nullptr;
    KSL::RCPtr<KSL::IBlock> block;
    KSL::FS::Open(block, path, kOpenShared);
    KSL::CXmlParser parser;
    m_readingPath = path;
    m_parser = &parser;
    const char* error = parser.Parse(block, this);
    m_parser = nullptr;
    delete m_pReading;
    m_pReading = nullptr;
    RenderObj* system = m_pSystemReading;
    m_pSystemReading = nullptr;
    if (error && strcmp(error, kInvalidBehavior) == 0) {
        KSL_ERROR(KSL::g_catDebug,
                  "%s:%d: unknown behaviour type \"%s\": the file's behaviours from there on are not read\n", path,
                  m_unknownTypeLine, m_unknownType.c_str());
    } else if (error) {
        const char* detail = parser.GetErrorString();
        KSL_ERROR(KSL::g_catDebug, "Error parsing xml file: %s (%d : %d) - %s: %s\n", path, parser.GetErrorLine(),
                  parser.GetErrorColumn(), error, detail ? detail : "");
    }
    if (IsRainPath(path))
        system->SetRain();
    // These steps run after an error too, so behaviours kept from a broken file are prepared like
    // any others. Times are scaled here, once reading has ended, with the system's own step rate.
    for (int i = 0; i < system->GetBehaviorCount(); ++i)
        system->GetBehavior(i)->ScaleTimes(system->GetSimulFps());
    system->NumberEmitters();
    system->AttachBehaviours();
    return system;
}

void ManagerImpl::AddDefinition(const char* path)
{
    RenderObj* definition = LoadDefinition(path);
    if (!definition)
        return;
    // The reference points into the map: a new name starts as null, which delete ignores, and a
    // later file with the same lower-cased name replaces the earlier definition.
    RenderObj*& stored = m_definitions[DefinitionName(path)];
    delete stored;
    stored = definition;
}

void ManagerImpl::ReloadDefinition(KSL::StrID name, RenderObj* definition)
{
    const std::string file = std::string(name.c_str()) + ".par.xml";
    // A file gone since boot (moved, or half way through being saved) would empty every instance of
    // a definition that works: that reload fails and the old one stays.
    std::unique_ptr<RenderObj> fresh(KSL::FS::Exists(file.c_str()) ? LoadDefinition(file.c_str()) : nullptr);
    if (!fresh) {
        KSL_PRINTF(KSL::g_catDebug, "Reloading of particle system %s failed", file.c_str());
        return;
    }
    definition->ReloadFrom(*fresh);
}

void ManagerImpl::ReloadAll()
{
    KSL::ScopedLock lock(g_ManagerLock);
    for (auto& [name, definition] : m_definitions)
        ReloadDefinition(name, definition);
    // A released instance waits in the list for the simulation to delete it: it is not prepared again.
    for (RenderObj* instance : m_instances) {
        instance->ResyncWithDefinition();
        if (!instance->m_bReleased)
            m_preparing.insert(instance);
    }
}

IRenderObj* ManagerImpl::CreateInstance(KSL::StrID name)
{
    KSL::ScopedLock lock(g_ManagerLock);
    auto found = m_definitions.find(name);
    if (found == m_definitions.end())
        return nullptr;
    auto* instance = static_cast<RenderObj*>(found->second->Clone());
    const int64_t clock = instance->IsGameTimeAnimated() ? m_lastGameTime : m_lastTime;
    // Starts the instance at the manager's last clock, not at 0. At 30 steps per second a clock of
    // 2000 ms gives step 60. The product is 64-bit because 100,000,000 ms would pass the 32-bit
    // range before the division.
    instance->SetStartStep(int(int64_t(instance->GetSimulFps()) * clock / 1000));
    m_instances.insert(instance);
    m_preparing.insert(instance);
    return instance;
}

bool ManagerImpl::HasSystem(KSL::StrID name) const
{
    return m_definitions.count(name) != 0;
}

// A second release of the same instance before it is deleted does nothing.
void ManagerImpl::Release(RenderObj* instance)
{
    KSL::ScopedLock lock(g_ManagerLock);
    if (instance->m_bReleased)
        return;
    // Only marks and queues: the next Simulate deletes the instance, so a pass that is stepping it
    // now can finish.
    instance->m_bReleased = true;
    m_released.push_back(instance);
    m_preparing.erase(instance);
}

void ManagerImpl::Update()
{
    KSL::ScopedLock lock(g_ManagerLock);
    if (m_preparing.empty())
        return;
    for (auto it = m_preparing.begin(); it != m_preparing.end();)
        it = (*it)->IsPrepared() ? m_preparing.erase(it) : std::next(it);
}

void ManagerImpl::Simulate(int32_t time, int32_t gameTime)
{
    {
        KSL::ScopedLock lock(g_ManagerLock);
        UpdateRainValues(SceneHost().GetCameraMatrix());
        // Instances are deleted here, before the work list is filled, so that list holds no
        // deleted pointer.
        for (RenderObj* instance : m_released) {
            m_instances.erase(instance);
            m_preparing.erase(instance);
            delete instance;
        }
        m_released.clear();
        m_working.assign(m_instances.begin(), m_instances.end());
    }
    {
        // The manager lock was let go first, since taking the particle lock under it would reverse
        // the lock order. Instances released meanwhile stay allocated until the next pass, so the
        // list stays valid.
        KSL::ScopedLock lock(g_ParticleLock);
        for (RenderObj* instance : m_working)
            instance->CatchUp(instance->IsGameTimeAnimated() ? gameTime : time);
    }
    KSL::ScopedLock lock(g_ManagerLock);
    // Stored after the pass: an instance created while it ran starts from the previous clocks and
    // catches up in the next one.
    m_lastTime = time;
    m_lastGameTime = gameTime;
}

void ManagerImpl::ResetClocks()
{
    KSL::ScopedLock lock(g_ManagerLock);
    m_lastTime = 0;
    m_lastGameTime = 0;
}

// Owned instances are deleted once their owners release them; nobody releases a placed one, so the
// manager does.
void ManagerImpl::ResetInstances()
{
    KSL::ScopedLock lock(g_ManagerLock);
    for (RenderObj* instance : m_instances)
        if (instance->IsPlaced() && !instance->m_bReleased) {
            instance->m_bReleased = true;
            m_released.push_back(instance);
        }
    // Clearing the set ends the simulation of owned instances as well; they stay allocated until
    // their owners call Release, which queues them for deletion.
    m_instances.clear();
    m_preparing.clear();
    ++m_resetGeneration;
}

KSL::IProgressiveLoad* CreateProgressiveLoad(const char* folder)
{
    return new ParticleProgressiveLoad(folder);
}

IRenderObj* CreateParticleSystem(KSL::StrID name)
{
    return s_manager ? s_manager->CreateInstance(name) : nullptr;
}

bool HasParticleSystem(KSL::StrID name)
{
    return s_manager && s_manager->HasSystem(name);
}

bool ParticleDefinitionsLoaded()
{
    return s_definitionsLoaded;
}

void Update()
{
    if (s_manager)
        s_manager->Update();
}

void Simulate(int32_t time, int32_t gameTime)
{
    if (s_manager)
        s_manager->Simulate(time, gameTime);
}

void Tick(int32_t gameTime, int32_t animClock)
{
    const int32_t clock = cv::kr_ParticlesGameTime ? gameTime : animClock;
    // A clock set back is recorded without a pass: with 5000 stored and 200 now, 200 is stored and
    // the call returns; the next larger value runs a pass.
    if (clock < s_lastSimulated)
        s_lastSimulated = clock;
    if (clock == s_lastSimulated)
        return;
    s_lastSimulated = clock;
    if (cv::kr_SimulateParticles)
        Simulate(clock, gameTime);
}

void ReloadAll()
{
    KSL::ScopedLock lock(g_ParticleLock);
    if (s_manager)
        s_manager->ReloadAll();
}

void ResetClocks()
{
    if (s_manager)
        s_manager->ResetClocks();
}

void ResetInstances()
{
    if (s_manager)
        s_manager->ResetInstances();
}

int GetParticleDetail()
{
    return s_detail;
}

void SetParticleDetail(int percent)
{
    s_detail = percent;
}

// Counts released instances until the next pass deletes them, and falls to 0 at ResetInstances.
int GetInstanceCount()
{
    return s_manager ? s_manager->GetInstanceCount() : 0;
}

void UnregisterRenderObj(IRenderObj* instance)
{
    if (s_manager && instance)
        s_manager->Release(static_cast<RenderObj*>(instance));
}

int GetShutdownTime()
{
    return s_shutdownTimeMs;
}

void Done()
{
    RenderTrace::Step("Particles::Done");
    // The manager goes before the registry, so its behaviours are destroyed while the registry
    // still exists. Clearing the pointer turns later releases into no-ops.
    delete s_manager;
    s_manager = nullptr;
    DoneBehaviorRegistry();
}

} // namespace KR::Particles
