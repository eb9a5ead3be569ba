/*
 * Writes and reads graphs of persistent objects as tagged references over a block stream. A
 * reference is a null tag, a back reference tag with an index, or a class tag followed by the
 * object's own fields, which may hold further references. Writer and reader number objects in the
 * same order, so an index means the same object on both sides. The reader makes objects through
 * the global factory and tracks the plain ones until they are claimed, while counted ones are kept
 * alive by its table.
 */
#include "KSL/data/crPersistStream.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistFactory.h"

#include <cctype>
#include <new>

namespace KSL {

namespace {

// An unknown tag means the rest of the stream cannot be read: the object's own bytes would be
// taken for the fields that follow. The tag is named so the missing registration can be found.
const char* UnknownTag(uint32_t tag)
{
    char text[5];
    for (int i = 0; i < 4; ++i) {
        // Takes the most significant byte first, so 0x63697479 gives 'c', 'i', 't', 'y'.
        const char c = static_cast<char>(tag >> (24 - 8 * i));
        text[i] = isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    text[4] = 0;
    return Debug::SetThreadErrorF(Error::PersistError, "unknown class tag '%s' (0x%08x)", text, tag);
}

} // namespace

// The index is entered before the tag is written, so objects nested inside this one are numbered
// after it, exactly as the reader numbers them.
const char* CStreamPSWrite::WriteReference(IPersistent* object, std::map<const void*, uint32_t>& table,
                                           uint32_t backTag)
{
    if (!object)
        return WriteValue(kPersistNullTag);
    if (const auto found = table.find(object); found != table.end()) {
        if (const char* error = WriteValue(backTag))
            return error;
        return WriteValue(found->second);
    }
    const uint32_t tag = object->GetClassTag();
    // The size before insertion is the new index, so the first object gets 0. Entering it before
    // Persist also lets a cycle end: an object that refers back to itself is found in the table.
    table.emplace(object, static_cast<uint32_t>(table.size()));
    if (const char* error = WriteValue(tag))
        return error;
    return object->Persist(this);
}

const char* CStreamPSWrite::PersistPtr(IPersistent** object)
{
    return WriteReference(*object, m_plain, kPersistBackRefTag);
}

const char* CStreamPSWrite::PersistRC(RCPtr<IPersistentRC>* object)
{
    return WriteReference(object->Get(), m_counted, kPersistBackRefRCTag);
}

int32_t CStreamPSWrite::WrittenObjectIndex(const void* object)
{
    // Compares bare addresses, so the caller must pass the IPersistent pointer that was written; a
    // pointer to another base of the same object may differ.
    const auto found = m_plain.find(object);
    return found == m_plain.end() ? -2 : static_cast<int32_t>(found->second);
}

CStreamPSRead::~CStreamPSRead()
{
    if (m_referenceFailed)
        DeleteUnclaimed();
}

bool CStreamPSRead::ClaimObject(IPersistent* object)
{
    // Only ownership is given up: the object stays in m_plain, so later back references to it
    // still resolve.
    return m_unclaimed.erase(object) != 0;
}

// Latest first: an object made inside another is gone before the one that named it.
void CStreamPSRead::DeleteUnclaimed()
{
    // Deleted objects keep their entries in m_plain, so no index may be looked up after this.
    for (auto it = m_plain.rbegin(); it != m_plain.rend() && !m_unclaimed.empty(); ++it)
        if (m_unclaimed.erase(*it))
            delete *it;
}

IPersistent* CStreamPSRead::ReadObjectAt(int32_t index)
{
    // The sign is tested before the cast, so the -2 that WrittenObjectIndex gives for an unknown
    // object yields null.
    return index >= 0 && static_cast<size_t>(index) < m_plain.size() ? m_plain[static_cast<size_t>(index)] : nullptr;
}

const char* CStreamPSRead::PersistBool(bool* value)
{
    // Read into a local byte, so a failed read leaves the caller's value as it was.
    uint8_t byte = 0;
    if (const char* error = ReadValue(&byte))
        return error;
    *value = byte != 0;
    return nullptr;
}

const char* CStreamPSRead::ReadIndex(size_t tableSize, uint32_t* index)
{
    if (const char* error = ReadValue(index))
        return error;
    // Valid indexes run from 0 to the size less one: with three objects read, 2 is accepted and 3
    // refused.
    if (*index >= tableSize)
        return Debug::SetThreadError(Error::PersistError, "<>");
    return nullptr;
}

const char* CStreamPSRead::PersistNested(IPersistent* object)
{
    // Counts the nesting of plain and counted objects together, and is undone on errors too
    // because the result is returned only afterwards.
    ++m_depth;
    const char* error = object->Persist(this);
    --m_depth;
    return error;
}

// A reference that fails gives null: what was made for it stays the stream's, to be deleted with it.
const char* CStreamPSRead::PersistPtr(IPersistent** object)
{
    const char* error = ReadReference(object);
    if (error) {
        *object = nullptr;
        // Lets the destructor delete what is still unclaimed; without a failed plain reference it
        // leaves such objects alone.
        m_referenceFailed = true;
    }
    return error;
}

const char* CStreamPSRead::ReadReference(IPersistent** object)
{
    *object = nullptr;
    uint32_t tag = 0;
    if (const char* error = ReadValue(&tag))
        return error;
    if (tag == kPersistNullTag)
        return nullptr;
    if (tag == kPersistBackRefTag) {
        uint32_t index = 0;
        if (const char* error = ReadIndex(m_plain.size(), &index))
            return error;
        *object = m_plain[index];
        return nullptr;
    }
    // Checked only for new objects, as null and back references do not recurse.
    if (m_depth >= kMaxNesting)
        return Debug::SetThreadError(Error::PersistError, "objects nested too deeply");
    CPersistFactory* factory = GetPersistFactory();
    IPersistent* created = factory ? factory->Create(tag) : nullptr;
    if (!created)
        return UnknownTag(tag);
    // Entered before the object's fields are read, to match the writer's numbering and let nested
    // objects refer back to this one.
    m_plain.push_back(created);
    m_unclaimed.insert(created);
    *object = created;
    return PersistNested(created);
}

const char* CStreamPSRead::PersistRC(RCPtr<IPersistentRC>* object)
{
    uint32_t tag = 0;
    if (const char* error = ReadValue(&tag)) {
        object->Reset();
        return error;
    }
    if (tag == kPersistNullTag) {
        object->Reset();
        return nullptr;
    }
    if (tag == kPersistBackRefRCTag) {
        uint32_t index = 0;
        if (const char* error = ReadIndex(m_counted.size(), &index)) {
            object->Reset();
            return error;
        }
        *object = m_counted[index];
        return nullptr;
    }
    if (m_depth >= kMaxNesting) {
        object->Reset();
        return Debug::SetThreadError(Error::PersistError, "objects nested too deeply");
    }
    CPersistFactory* factory = GetPersistFactory();
    if (factory)
        factory->CreateRC(object, tag);
    else
        object->Reset();
    // CreateRC empties the pointer for a tag it does not know, so this covers both a missing
    // creator and a missing factory.
    if (!*object)
        return UnknownTag(tag);
    // The table takes its own counted reference, so back references stay valid even if the reader
    // drops the object.
    m_counted.push_back(*object);
    return PersistNested(object->Get());
}

RCPtr<IPersistStream>* CreatePersistStream(RCPtr<IPersistStream>* out, RCPtr<IBlock> block, int mode)
{
    // Emptied first, so an unknown mode or a block stream that could not be made leaves null.
    out->Reset();
    if (mode == kPersistRead) {
        RCPtr<IReadStream> stream;
        CreateReadBlockStream(stream, std::move(block));
        if (stream)
            *out = new (std::nothrow) CStreamPSRead(std::move(stream));
    } else if (mode == kPersistWrite) {
        RCPtr<IWriteStream> stream;
        CreateWriteBlockStream(stream, std::move(block));
        if (stream)
            *out = new (std::nothrow) CStreamPSWrite(std::move(stream));
    }
    return out;
}

} // namespace KSL
