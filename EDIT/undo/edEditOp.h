#pragma once
// An undoable change of a realm: Apply does it again, Revert takes it back.
#include "KSL/core/crRefCounted.h"

#include <cstdint>

namespace KGE {
class IRealm;
}

namespace EDIT {

class IEditOp : public virtual KSL::IRefCounted {
public:
    virtual void Apply(KGE::IRealm* realm) = 0;
    virtual void Revert(KGE::IRealm* realm) = 0;
    // The dirty bits the change sets; every bit unless the change leaves the realm as saved.
    virtual uint32_t GetDirtyFlags() { return 0xFFFFFFFFu; }
};

using EditOpPtr = KSL::RCPtr<IEditOp>;

// Up to three operations done as one: applied first to third, reverted third to first. Members may
// be null.
EditOpPtr CreateTupleEditOp(const EditOpPtr& first, const EditOpPtr& second);
EditOpPtr CreateTupleEditOp3(const EditOpPtr& first, const EditOpPtr& second, const EditOpPtr& third);

} // namespace EDIT
