#pragma once
#include <cstdint>

namespace KSL {

// An incremental hash. Not reference counted: the caller deletes it.
class IHash {
public:
    virtual ~IHash() = default;
    virtual void Init() = 0;
    virtual void Update(const void* data, uint32_t length) = 0;
    virtual void Final() = 0;
    virtual const uint8_t* GetDigest() = 0;
    virtual uint32_t GetDigestSize() = 0;
    // The digest as lowercase hexadecimal text, each byte high nibble first.
    virtual const char* GetHexDigest() = 0;
};

// MD5 as RFC 1321 defines it.
class MD5Hash : public IHash {
public:
    MD5Hash() { Init(); }
    void Init() override;
    void Update(const void* data, uint32_t length) override;
    void Final() override;
    const uint8_t* GetDigest() override { return m_digest; }
    uint32_t GetDigestSize() override { return 16; }
    const char* GetHexDigest() override { return m_hex; }

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_bitCount[2]; // low word first
    uint32_t m_state[4];
    uint8_t m_buffer[64];
    uint8_t m_digest[16];
    char m_hex[33];
};

// A new, initialised MD5 hash, or null when memory is exhausted.
IHash* CreateMD5Hash();

} // namespace KSL
