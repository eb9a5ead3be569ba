// Feeds arbitrary bytes to the INI reader, then reads every key of every section it kept and writes
// the text back.
#include "KSL/data/crIni.h"
#include "fuzz/support/FuzzChecks.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KSL::RCPtr<KSL::IIni> ini = KSL::CreateIni();
    if (!ini->LoadFromBlock(fuzz::MemBlockOf(data, size)))
        return 0;
    std::vector<std::string> sections;
    KSL::RCPtr<KSL::IIni::IEnum> cursor;
    for (ini->EnumSections(&cursor); cursor && cursor->GetName(); cursor->Next())
        sections.push_back(cursor->GetName());
    for (const std::string& section : sections) {
        KSL::RCPtr<KSL::IIni::IEnum> keys;
        for (ini->EnumKeys(&keys, section.c_str()); keys && keys->GetName(); keys->Next()) {
            const std::string key = keys->GetName();
            ini->GetValue(section.c_str(), key.c_str());
            float values[4];
            ini->GetFloats(section.c_str(), key.c_str(), values, 4);
            ini->GetColor(section.c_str(), key.c_str());
        }
    }
    ini->SaveToBlock(fuzz::MemBlockOf(nullptr, 0));
    return 0;
}
