#pragma once
// The named shadow-bias sets of the game classes, read from the scripts' table ShadowBias: set 0 is
// the default set, set 1 the terrain's. Each gives the depth biases of the shadow pass and the
// receiver bias of the shadow test, for culled materials and for those drawn without culling, and
// the faces the shadow pass draws.
#include <string>
#include <unordered_map>
#include <vector>

namespace KGE {
class Entity;
}

namespace KR {

struct ShadowBiasSet {
    std::string name;
    float sssb = 0, ssdb = 0, ssrb = 0, tssb = 0, tsdb = 0, tsrb = 0;
    int cullMode = 0; // 1 none, 2 back faces culled, 3 front faces culled
};

class ShadowBias {
public:
    // Face choices, as cull modes.
    enum Faces : int { kAll = 1, kBack = 2, kFront = 3 };

    // The latest set of sets is the one game render objects read their entity's biases from.
    ShadowBias();
    ~ShadowBias();
    ShadowBias(const ShadowBias&) = delete;
    ShadowBias& operator=(const ShadowBias&) = delete;
    // Reads the set names and assigns the classes' entities their sets (PostInit, under the game
    // lock). Without a table holding both a "default" and a "terrain" set the built-in sets stay.
    void Init();
    // Reads the values and takes them at once (PostInit, under the game lock).
    void Reload();
    // Reads the values now (under the game lock) and has the render thread take them before the
    // next frame is built, as the drawing and the builder read them meanwhile: every frame with the
    // shadow tweak on, and the script function ReloadShadowBias.
    void QueueReload();
    // Builder, each frame: the sets' cull modes from their faces, swapped while the shadow
    // projection mirrors (shadow cull mode 3). The terrain set and sets of all faces keep theirs.
    void UpdateCulling(int shadowCullMode);
    // Set 0 for an index out of range.
    const ShadowBiasSet& GetSet(int index) const;
    int GetSetCount() const { return int(m_sets.size()); }
    // The set index of an entity's classes (0 unless a class named a set).
    int GetEntitySet(const KGE::Entity* entity) const;

private:
    // What the scripts' table gives each set.
    struct SetValues {
        float sssb, ssdb, ssrb, tssb, tsdb, tsrb;
        int faces;
    };
    std::vector<SetValues> ReadValues() const;
    void TakeValues(const std::vector<SetValues>& values);
    void SetDefaults();
    void AssignClasses();
    int FindSet(const char* name) const;

    std::vector<ShadowBiasSet> m_sets;
    std::vector<int> m_faces;
    std::unordered_map<const KGE::Entity*, int> m_entitySets;

    friend class ShadowBiasClassEnum;
};

} // namespace KR
