#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/fs/fsInterfaces.h"

#include <cstdint>

namespace KSL {

// INI text: sections of "key=value ;comment" lines. Duplicate sections and keys are all kept and
// saved; lookups find the latest. Errors are error kinds with details in the thread's slot.
class IIni : public virtual IRefCounted {
public:
    class IEnum : public virtual IRefCounted {
    public:
        virtual bool Next() = 0;
        // The current section or key name, null at the end.
        virtual const char* GetName() = 0;
    };

    virtual const char* GetValue(const char* section, const char* key) = 0;
    virtual int GetInt(const char* section, const char* key) = 0;
    virtual const char* SetValue(const char* section, const char* key, const char* value) = 0;
    virtual const char* SetInt(const char* section, const char* key, int value) = 0;
    virtual const char* RemoveSection(const char* section) = 0;
    virtual const char* RemoveKey(const char* section, const char* key) = 0;
    virtual bool GetFloatTo(const char* section, const char* key, float* out) = 0;
    virtual float GetFloat(const char* section, const char* key) = 0;
    virtual bool GetFloats(const char* section, const char* key, float* out, int count) = 0;
    virtual const char* SetFloats(const char* section, const char* key, const float* values, int count) = 0;
    virtual uint32_t GetColor(const char* section, const char* key) = 0;
    virtual bool HasSection(const char* section) = 0;
    virtual bool HasKey(const char* section, const char* key) = 0;
    virtual RCPtr<IEnum>* EnumSections(RCPtr<IEnum>* out) = 0;
    virtual RCPtr<IEnum>* EnumKeys(RCPtr<IEnum>* out, const char* section) = 0;
    // The block's content becomes the saved text.
    virtual bool SaveToBlock(RCPtr<IBlock> block) = 0;
    // Replaces the file through a temporary file, so a failed save keeps the old file.
    virtual bool SaveToFile(const char* path) = 0;
    // Replaces the whole content.
    virtual bool LoadFromBlock(RCPtr<IBlock> block) = 0;
    virtual bool LoadFromFile(const char* path) = 0;
};

// A new empty INI.
RCPtr<IIni> CreateIni();
// The file's INI, or null when it cannot be loaded.
RCPtr<IIni> LoadIni(const char* path);

} // namespace KSL
