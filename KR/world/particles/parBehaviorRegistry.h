#pragma once
// The behaviour registry: the type names of the definition files to factories. The built-in types
// are entered when the registry is made, on its first use, so that no linker can leave one out.
namespace KR::Particles {

class Behavior;

using BehaviorFactory = Behavior* (*)();
// A later registration of a name replaces the earlier one.
void RegisterBehavior(const char* typeName, BehaviorFactory factory);
// A new behaviour of the type; null for an unknown name (compared case-sensitively).
Behavior* CreateBehavior(const char* typeName);
// Drops the registry; the next use makes it again with the built-in types.
void DoneBehaviorRegistry();

} // namespace KR::Particles
