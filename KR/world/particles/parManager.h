#pragma once
// The one particle manager: the definitions by name, the live instances, the instances still
// preparing on the game-logic thread and those released since the last simulation pass. It reads
// the definition files itself, as the XML parser's reader.
#include "KR/world/particles/parSystem.h"
#include "KSL/core/crStrID.h"
#include "KSL/data/crXml.h"
#include "KSL/data/crXmlParser.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace KR::Particles {

class ManagerImpl final : public KSL::IXmlReader {
public:
    ManagerImpl() = default;
    ~ManagerImpl();
    ManagerImpl(const ManagerImpl&) = delete;
    ManagerImpl& operator=(const ManagerImpl&) = delete;

    const char* OnElementStart(KSL::IXmlElement* element) override;
    const char* OnElementEnd(KSL::IXmlElement* element) override;

    // The finished definition of a file: what was read before an error, logged, is kept (an
    // unreadable file gives an empty one); null only when no system can be made.
    RenderObj* LoadDefinition(const char* path);
    void AddDefinition(const char* path);
    void ReloadDefinition(KSL::StrID name, RenderObj* definition);
    void ReloadAll();
    IRenderObj* CreateInstance(KSL::StrID name);
    bool HasSystem(KSL::StrID name) const;
    void Release(RenderObj* instance);
    void Update();
    void Simulate(int32_t time, int32_t gameTime);
    void ResetClocks();
    void ResetInstances();

    int GetInstanceCount() const { return int(m_instances.size()); }
    // Bumped by every ResetInstances.
    uint32_t GetResetGeneration() const { return m_resetGeneration; }

private:
    struct NameOrder {
        bool operator()(const KSL::StrID& a, const KSL::StrID& b) const { return strcmp(a.c_str(), b.c_str()) < 0; }
    };

    Behavior* m_pReading = nullptr;
    RenderObj* m_pSystemReading = nullptr;
    // The file being read and its parser, whose line what cannot be read is named with.
    const char* m_readingPath = nullptr;
    KSL::CXmlParser* m_parser = nullptr;
    std::string m_unknownType; // the type of the behaviour last begun, and its line
    int32_t m_unknownTypeLine = 0;
    std::map<KSL::StrID, RenderObj*, NameOrder> m_definitions;
    std::unordered_set<RenderObj*> m_instances;
    std::unordered_set<RenderObj*> m_preparing;
    std::vector<RenderObj*> m_released;
    std::vector<RenderObj*> m_working;
    int32_t m_lastTime = 0, m_lastGameTime = 0;
    uint32_t m_resetGeneration = 0;
};

// The manager, null before boot loads the definitions and after Done.
ManagerImpl* GetManager();

// The name of a definition file: its path without ".par.xml", lower-cased; whether it is a rain
// system (its last path component begins with "rain").
KSL::StrID DefinitionName(const char* path);
bool IsRainPath(const char* path);

} // namespace KR::Particles
