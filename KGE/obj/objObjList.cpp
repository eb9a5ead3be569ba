#include "KGE/obj/objObjList.h"

#include "KSL/data/crPersistFactory.h"

namespace KGE {

namespace {
// Lists held by pointer are made again by tag while a stream is read.
KSL::PersistClass<ObjList> s_objListClass;
} // namespace

const char* ObjList::Persist(KSL::IPersistStream* stream)
{
    if (const char* error = stream->PersistUInt(&word))
        return error;
    return PersistHandles(*this, stream);
}

const char* ObjList::PersistHandles(ObjList& list, KSL::IPersistStream* stream)
{
    auto count = static_cast<uint32_t>(list.handles.size());
    if (const char* error = stream->PersistUInt(&count))
        return error;
    if (!stream->IsWriting())
        std::deque<Handle>().swap(list.handles);
    // Reading appends one handle at a time, so a count larger than the stream allocates nothing
    // beyond the handles really read.
    for (uint32_t i = 0; i < count; ++i) {
        if (stream->IsWriting()) {
            if (const char* error = PersistHandle(list.handles[i], stream))
                return error;
        } else {
            Handle handle = 0;
            if (const char* error = PersistHandle(handle, stream))
                return error;
            list.handles.push_back(handle);
        }
    }
    return nullptr;
}

} // namespace KGE
