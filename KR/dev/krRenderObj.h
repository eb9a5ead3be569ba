#pragma once
// Stands in until the render-object and render-operation interfaces are built: it keeps the game
// side's query operations with their defaults and the destructors through which the render-object
// collector ends an object's life.
#include "KSL/math/crPoint.h"

namespace KGE {

// A render object as the game side sees it.
class IRenderObj {
public:
    virtual int GetLOD() { return -1; }
    virtual void GetSpotPos(int /*spot*/, KSL::Point& /*pos*/, int /*reserved*/) {}
    virtual void GetSpotRotation(int /*spot*/, KSL::Point& /*axis*/, int& /*angle*/, int /*reserved*/) {}
    virtual bool GetBoundingBox(KSL::Point& /*min*/, KSL::Point& /*max*/) { return false; }
    virtual int GetVertexCount() { return 0; }
    virtual int GetTriangleCount() { return 0; }
    virtual ~IRenderObj() = default;
};

} // namespace KGE

namespace KR {

class IRenderObj : public KGE::IRenderObj {};

// One draw operation that a render object queues each frame.
class IRenderOp {
public:
    virtual ~IRenderOp() = default;
};

} // namespace KR
