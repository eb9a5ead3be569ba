#include "KR/dev/krMeshRenderOp.h"

#include <algorithm>

namespace KR {

MeshBounds MeshBounds::FromSphere(const float sphere[4])
{
    MeshBounds bounds;
    std::copy_n(sphere, 4, bounds.sphere);
    for (int c = 0; c < 3; ++c) {
        bounds.box[c] = sphere[c] - sphere[3];
        bounds.box[3 + c] = sphere[c] + sphere[3];
    }
    return bounds;
}

} // namespace KR
