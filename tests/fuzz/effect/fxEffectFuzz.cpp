// Feeds arbitrary bytes to the effect readers: with an even first byte the rest is an effect's source
// text (preprocessor and parser), with an odd one a compiled form as the shader cache stores it.
#include "platform/fx/fxCompiled.h"
#include "platform/fx/fxParser.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    plat::FxCompiled compiled;
    if (data[0] % 2) {
        plat::FxDeserialize(data + 1, size - 1, &compiled);
    } else {
        std::string messages;
        plat::FxCompileSource(std::string(reinterpret_cast<const char*>(data + 1), size - 1), nullptr, nullptr,
                              &compiled, &messages);
    }
    return 0;
}
