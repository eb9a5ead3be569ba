#pragma once
#include "KSL/data/crPersist.h"
#include "KSL/fs/fsBlockStream.h"

#include <map>
#include <set>
#include <vector>

namespace KSL {

// Reference markers of the stream format.
constexpr uint32_t kPersistNullTag = MakeClassTag("inva");
constexpr uint32_t kPersistBackRefTag = MakeClassTag("esca");
constexpr uint32_t kPersistBackRefRCTag = MakeClassTag("escr");

class CStreamPSWrite : public IPersistStream, public CFSRefCounted {
public:
    explicit CStreamPSWrite(RCPtr<IWriteStream> stream) : m_stream(std::move(stream)) {}

    const char* PersistRC(RCPtr<IPersistentRC>* object) override;
    const char* PersistPtr(IPersistent** object) override;
    const char* PersistFloat(float* value) override { return WriteValue(*value); }
    const char* PersistInt(int32_t* value) override { return WriteValue(*value); }
    const char* PersistShort(int16_t* value) override { return WriteValue(*value); }
    const char* PersistChar(int8_t* value) override { return WriteValue(*value); }
    const char* PersistUInt(uint32_t* value) override { return WriteValue(*value); }
    const char* PersistUShort(uint16_t* value) override { return WriteValue(*value); }
    const char* PersistUChar(uint8_t* value) override { return WriteValue(*value); }
    const char* PersistBool(bool* value) override { return WriteValue(uint8_t(*value ? 1 : 0)); }
    const char* PersistBytes(void* data, uint32_t length) override { return m_stream->Write(data, length); }
    const char* Reserved11(uint32_t) override { return nullptr; }
    int IsWriting() override { return 1; }
    int32_t WrittenObjectIndex(const void* object) override;
    const char* Close() override { return m_stream->Close(); }

private:
    // The engine runs on little-endian machines only: a value's bytes are its stored form.
    template <class T>
    const char* WriteValue(T value)
    {
        return m_stream->Write(&value, sizeof(value));
    }
    const char* WriteReference(IPersistent* object, std::map<const void*, uint32_t>& table, uint32_t backTag);

    RCPtr<IWriteStream> m_stream;
    std::map<const void*, uint32_t> m_plain;
    std::map<const void*, uint32_t> m_counted;
};

class CStreamPSRead : public IPersistStream, public CFSRefCounted {
public:
    // Objects nested deeper than this inside one another are refused, so that a damaged or crafted
    // stream cannot exhaust the stack.
    static constexpr int kMaxNesting = 4096;

    explicit CStreamPSRead(RCPtr<IReadStream> stream) : m_stream(std::move(stream)) {}
    // After a reference failed to read, deletes the objects no reader claimed.
    ~CStreamPSRead() override;

    const char* PersistRC(RCPtr<IPersistentRC>* object) override;
    const char* PersistPtr(IPersistent** object) override;
    const char* PersistFloat(float* value) override { return ReadValue(value); }
    const char* PersistInt(int32_t* value) override { return ReadValue(value); }
    const char* PersistShort(int16_t* value) override { return ReadValue(value); }
    const char* PersistChar(int8_t* value) override { return ReadValue(value); }
    const char* PersistUInt(uint32_t* value) override { return ReadValue(value); }
    const char* PersistUShort(uint16_t* value) override { return ReadValue(value); }
    const char* PersistUChar(uint8_t* value) override { return ReadValue(value); }
    const char* PersistBool(bool* value) override;
    const char* PersistBytes(void* data, uint32_t length) override { return m_stream->Read(data, length); }
    const char* Reserved11(uint32_t) override { return nullptr; }
    int IsWriting() override { return 0; }
    IPersistent* ReadObjectAt(int32_t index) override;
    bool ClaimObject(IPersistent* object) override;
    uint64_t Remaining() override { return m_stream->Remaining(); }
    const char* Close() override { return nullptr; }
    // Deletes now, latest first, every object this stream made that no reader claimed: for the
    // reader of a whole file, once it has claimed what it keeps, so that objects a damaged file
    // named where nothing owns them do not outlive the load.
    void DeleteUnclaimed();

private:
    template <class T>
    const char* ReadValue(T* value)
    {
        return m_stream->Read(value, sizeof(*value));
    }
    // Reads a back-reference index and checks it against the table's size.
    const char* ReadIndex(size_t tableSize, uint32_t* index);
    const char* ReadReference(IPersistent** object);
    const char* PersistNested(IPersistent* object);

    RCPtr<IReadStream> m_stream;
    std::vector<IPersistent*> m_plain;           // in the order made; owned while in m_unclaimed
    std::set<const IPersistent*> m_unclaimed;
    std::vector<RCPtr<IPersistentRC>> m_counted; // held until the stream goes
    bool m_referenceFailed = false;
    int m_depth = 0;
};

enum PersistMode { kPersistRead = 0, kPersistWrite = 1 };

// A stream over the block from its start; null for another mode or when memory is exhausted.
RCPtr<IPersistStream>* CreatePersistStream(RCPtr<IPersistStream>* out, RCPtr<IBlock> block, int mode);

} // namespace KSL
