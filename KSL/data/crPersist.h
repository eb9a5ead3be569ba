#pragma once
#include "KSL/core/crRefCounted.h"

#include <cstdint>

namespace KSL {

class IPersistStream;

// Four characters packed with the first in the most significant byte ("city" is 0x63697479); stored
// little-endian, a tag's characters appear reversed in a stream.
constexpr uint32_t MakeClassTag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// An object that persists itself field by field. One routine serves both directions: it visits its
// fields in a fixed order and the stream either writes or reads each; it stops at the first error.
class IPersistent {
public:
    virtual const char* Persist(IPersistStream* stream) = 0;
    virtual uint32_t GetClassTag() = 0;
    virtual ~IPersistent() = default;
};

// A persistent object held through counted pointers.
class IPersistentRC : public IPersistent, public virtual IRefCounted {};

// The two-way stream persistent objects visit. Values are little-endian with no header, length or
// padding of the stream's own. Objects referenced through pointers are written once, in full, the
// first time they are met and as back references afterwards; counted and plain references are
// numbered in separate tables.
// A reading stream owns every object it makes for a plain reference until a reader claims it: a
// reference that fails to read gives its reader null, and the objects no reader claimed are deleted
// with the stream, so a damaged record leaves nothing behind whatever class its references name.
// Readers therefore never delete what they read: they claim what they keep and leave the rest.
class IPersistStream : public virtual IRefCounted {
public:
    virtual const char* PersistRC(RCPtr<IPersistentRC>* object) = 0;
    virtual const char* PersistPtr(IPersistent** object) = 0;
    virtual const char* PersistFloat(float* value) = 0;
    virtual const char* PersistInt(int32_t* value) = 0;
    virtual const char* PersistShort(int16_t* value) = 0;
    virtual const char* PersistChar(int8_t* value) = 0;
    virtual const char* PersistUInt(uint32_t* value) = 0;
    virtual const char* PersistUShort(uint16_t* value) = 0;
    virtual const char* PersistUChar(uint8_t* value) = 0;
    // One byte: 0 or 1 when written; any non-zero byte reads as true.
    virtual const char* PersistBool(bool* value) = 0;
    virtual const char* PersistBytes(void* data, uint32_t length) = 0;
    virtual const char* Reserved11(uint32_t value) = 0;
    virtual int IsWriting() = 0;
    // Writing streams: the index under which PersistPtr wrote `object`, counted from 0 in the order
    // of first writing; -2 when it has not written it.
    virtual int32_t WrittenObjectIndex(const void* /*object*/) { return -2; }
    // Reading streams: the object PersistPtr read under `index`; null for an index it has not read.
    virtual IPersistent* ReadObjectAt(int32_t /*index*/) { return nullptr; }
    // Reading streams: hands an object PersistPtr made over to the reader that keeps and deletes it.
    // True the first time for an object this stream made; false for one it did not make or that a
    // reader has claimed already (a second owner would delete it twice). A reader that holds a
    // reference without owning it does not claim it.
    virtual bool ClaimObject(IPersistent* /*object*/) { return false; }
    // Reading streams: the bytes left to read, against which a count read is checked before
    // anything is reserved for it; UINT64_MAX for a stream that cannot tell, and for writing streams.
    virtual uint64_t Remaining() { return UINT64_MAX; }
    // Ends a writing stream: cuts its block to the bytes written and reports whether that worked.
    // Reading streams have nothing to finish.
    virtual const char* Close() = 0;
};

// The reference to the game frame's camera controller, whose class (a persistent class of a higher
// layer) is given: written like any object reference, the object in full with its class tag, or
// none. Read back, an object of another class is dropped and reads as none, so that a stranger in a
// camera file never becomes the controller.
template <class Controller>
const char* PersistFrameControllerPtr(IPersistStream& stream, Controller*& controller)
{
    IPersistent* object = controller;
    const char* error = stream.PersistPtr(&object);
    if (!stream.IsWriting()) {
        controller = dynamic_cast<Controller*>(object);
        if (object && stream.ClaimObject(object) && !controller)
            delete object;
    }
    return error;
}

} // namespace KSL
