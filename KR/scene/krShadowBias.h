#pragma once
// The named shadow-bias sets of the game classes. Stands in until shadow bias is built: the
// script table is not read, so the two built-in sets are in force and no class is assigned a set.
#include <string>
#include <vector>

namespace KR {

class ShaderParams;

struct ShadowBiasSet {
    std::string name;
    float sssb = 0, ssdb = 0, ssrb = 0, tssb = 0, tsdb = 0, tsrb = 0;
    int cullMode = 0;
};

class ShadowBias {
public:
    ShadowBias();
    // Reads the set names and assigns the classes (PostInit, under the game lock).
    void Init();
    // Reads the values (PostInit, the shadow tweak and the script function ReloadShadowBias).
    void Reload();
    // Builder, each frame.
    void UpdateCulling(ShaderParams* context);
    // Set 0 for an index out of range.
    const ShadowBiasSet& GetSet(int index) const;
    int GetSetCount() const { return int(m_sets.size()); }

private:
    void SetDefaults();

    std::vector<ShadowBiasSet> m_sets;
};

} // namespace KR
