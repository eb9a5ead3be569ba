/*
 * Resolves global state indices to state records through the signed entries of stateMap. GetState
 * does the decoding, and both the walk over the states and the render data calls go through it, so
 * they share its bounds checks and its null for an undefined state.
 */
#include "KGE/obj/objEntity.h"

namespace KGE {

EntityTables g_EntityTables;

Entity::State* Entity::GetState(bool meshView, int32_t index) const
{
    if (stateMap.empty())
        return index == g_EntityTables.idleState && !states.empty() ? const_cast<State*>(&states[0]) : nullptr;
    if (index < 0 || index >= int32_t(stateMap.size()))
        return nullptr;
    const int32_t entry = stateMap[size_t(index)];
    if (entry > 0)
        return size_t(entry) <= states.size() ? const_cast<State*>(&states[size_t(entry - 1)]) : nullptr;
    if (entry == 0 || size_t(-entry - 1) >= inherits.size())
        return nullptr;
    // Entry -1 selects inherits[0] and -3 inherits[2].
    const Inherit& inherit = inherits[size_t(-entry - 1)];
    if (meshView)
        return inherit.meshState.get();
    // The parent looks up the same index in its own map and may inherit in turn, so the chain of
    // parents must not loop.
    return inherit.parent ? inherit.parent->GetState(false, index) : nullptr;
}

bool Entity::IsStateInherited(int32_t index) const
{
    return index >= 0 && index < int32_t(stateMap.size()) && stateMap[size_t(index)] < 0;
}

Entity* Entity::GetInheritParent(int32_t index) const
{
    if (!IsStateInherited(index))
        return nullptr;
    const size_t record = size_t(-stateMap[size_t(index)] - 1);
    return record < inherits.size() ? inherits[record].parent : nullptr;
}

int32_t Entity::NextStateIndex(int32_t index) const
{
    // Without a map the walk must still reach the idle state: at idleState 0 the count is 1.
    const int32_t count = stateMap.empty() ? g_EntityTables.idleState + 1 : int32_t(stateMap.size());
    for (int32_t next = index + 1; next < count; ++next)
        if (GetState(true, next))
            return next;
    return -1;
}

KSL::StrID Entity::GetStateDataName(const State& state)
{
    return state.name == KSL::g_EmptyStrID ? KSL::StrID("default") : state.name;
}

void Entity::SetStateRenderData(bool meshView, int32_t index, StateRenderData* data)
{
    // Ownership passes in either case: data without a state to hold it is deleted at once. Without
    // the mesh view, an inherited state's data lands on the parent's record.
    if (State* state = GetState(meshView, index))
        state->renderData.reset(data);
    else
        delete data;
}

Entity::StateRenderData* Entity::GetStateRenderData(bool meshView, int32_t index) const
{
    const State* state = GetState(meshView, index);
    return state ? state->renderData.get() : nullptr;
}

Entity* FindEntity(KSL::StrID name)
{
    const auto found = g_EntityTables.entities.find(name);
    return found == g_EntityTables.entities.end() ? nullptr : found->second;
}

} // namespace KGE
