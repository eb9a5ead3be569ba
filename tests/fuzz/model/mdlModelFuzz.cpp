// Feeds arbitrary bytes to the model reader as a model file image; a refused image hands out nothing.
#include "platform/model/mdlImage.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    plat::MdlRebaseImage(data, size, &error);
    return 0;
}
