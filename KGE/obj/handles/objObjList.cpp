#include "KGE/obj/handles/objObjList.h"

#include "KGE/obj/handles/objHandleManager.h"
#include "KSL/data/crPersistFactory.h"

namespace KGE {

namespace {
// Lists held by pointer are made again by tag while a stream is read.
KSL::PersistCreators s_objListClass{{ObjList::kClassTag, &ObjList::Create}};

// The object of a stored handle; a dead object's handle is cleared to 0 in place.
GameObject* ResolveEntry(Handle& handle)
{
    return g_pHandleManager ? g_pHandleManager->Resolve(handle) : nullptr;
}

} // namespace

KSL::IPersistent* ObjList::Create()
{
    return new ObjList;
}

void ObjList::Iterator::Init(ObjList& list, size_t position)
{
    m_list = &list;
    m_position = position;
    SkipDead();
}

void ObjList::Iterator::Advance()
{
    if (AtEnd())
        return;
    ++m_position;
    SkipDead();
}

GameObject* ObjList::Iterator::Get() const
{
    return AtEnd() ? nullptr : ResolveEntry(m_list->handles[m_position]);
}

void ObjList::Iterator::SkipDead()
{
    while (!AtEnd() && !ResolveEntry(m_list->handles[m_position]))
        ++m_position;
}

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
