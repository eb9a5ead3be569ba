#pragma once
// Persists a record's fields in order through one stream, remembering the first error: every
// later field is skipped once one failed. Records of the world read as a chain of calls.
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersist.h"
#include "KSL/data/crPersistText.h"
#include "KSL/math/crBox.h"

#include <string>

namespace KGE {

class PersistFields {
public:
    explicit PersistFields(KSL::IPersistStream* stream) : m_stream(stream) {}

    bool IsWriting() const { return m_stream->IsWriting() != 0; }
    bool Failed() const { return m_error != nullptr; }
    const char* Error() const { return m_error; }
    KSL::IPersistStream* Stream() const { return m_stream; }
    // Records an error found by the caller (a value that does not fit); the first one stays.
    PersistFields& Fail(const char* error)
    {
        if (!m_error)
            m_error = error;
        return *this;
    }

    PersistFields& Int(int32_t& v)
    {
        return Step([&] { return m_stream->PersistInt(&v); });
    }
    PersistFields& UInt(uint32_t& v)
    {
        return Step([&] { return m_stream->PersistUInt(&v); });
    }
    PersistFields& Short(int16_t& v)
    {
        return Step([&] { return m_stream->PersistShort(&v); });
    }
    PersistFields& UShort(uint16_t& v)
    {
        return Step([&] { return m_stream->PersistUShort(&v); });
    }
    PersistFields& UChar(uint8_t& v)
    {
        return Step([&] { return m_stream->PersistUChar(&v); });
    }
    // A count of records of at least `bytesEach` bytes each: read, one that the rest of the stream
    // cannot hold fails, so that a damaged count reserves nothing.
    PersistFields& Count(uint32_t& count, uint32_t bytesEach)
    {
        UInt(count);
        if (!IsWriting() && !Failed() && uint64_t(count) * bytesEach > m_stream->Remaining())
            Fail(KSL::Debug::SetThreadError(KSL::Error::PersistError, "a count is larger than the rest of the stream holds"));
        return *this;
    }
    PersistFields& Bool(bool& v)
    {
        return Step([&] { return m_stream->PersistBool(&v); });
    }
    PersistFields& Float(float& v)
    {
        return Step([&] { return m_stream->PersistFloat(&v); });
    }
    PersistFields& Bytes(void* data, uint32_t length)
    {
        return Step([&] { return m_stream->PersistBytes(data, length); });
    }
    PersistFields& Id(KSL::StrID& v)
    {
        return Step([&] { return KSL::PersistStrID(m_stream, &v); });
    }
    PersistFields& Text(std::string& v)
    {
        return Step([&] { return KSL::PersistStdString(m_stream, &v); });
    }
    PersistFields& Point(KSL::Point& p) { return Int(p.x).Int(p.y).Int(p.z); }
    PersistFields& Box(KSL::Box& b) { return Point(b.min).Point(b.max); }
    PersistFields& Ptr(KSL::IPersistent*& object)
    {
        return Step([&] { return m_stream->PersistPtr(&object); });
    }
    // Any record with a Persist(stream) routine.
    template <class T>
    PersistFields& Record(T& record)
    {
        return Step([&] { return record.Persist(m_stream); });
    }
    // Any step that returns an error text.
    template <class F>
    PersistFields& Step(F&& step)
    {
        if (!m_error)
            m_error = step();
        return *this;
    }

private:
    KSL::IPersistStream* m_stream;
    const char* m_error = nullptr;
};

} // namespace KGE
