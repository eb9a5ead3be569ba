#include "KR/world/renderobjects/krRenderObjDebug.h"

#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/renderobjects/krGameRenderObj.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace KR {

namespace {

// What one request draws, read from its object when it was asked for, so that the device thread
// never reads game objects the script thread may be changing.
struct Request {
    std::vector<Vec3F> lines;
    uint32_t lineColour = 0;
    std::vector<Vec3F> triangles;
    uint32_t fillColour = 0;
    bool depthTest = true;
    std::vector<Matrix4> boxes;
    std::vector<std::array<float, 4>> spheres;
};

std::atomic<int> s_parity{0};
std::atomic<IDebugShapes*> s_shapes{nullptr};
std::mutex s_requestLock;
// What the scripts asked to see. A frame takes the list of what is shown, not the shapes.
std::vector<std::shared_ptr<const Request>> s_shown;

Vec3F Metres(const KSL::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
}

// Three channels hashed from the object's address, so that neighbouring objects differ.
uint32_t AddressColour(const KGE::GameObject* object)
{
    uint32_t h = uint32_t(reinterpret_cast<uintptr_t>(object) >> 4);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return 0xFF000000u | (h & 0xFFFFFFu);
}

// A surface corner in metres; a corner without a height (a surface drawn on the map) stands on
// the ground.
Vec3F Corner(const KSL::Point& p, KGE::IRealm* realm)
{
    if (p.z != KSL::Point::NoHeight || !realm)
        return Metres(p);
    return Metres(KSL::Point(p.x, p.y, realm->GetTerrainHeight(p)));
}

// The object's surfaces of a type as world triangles in metres; a road always has its own, any
// other object needs an entity whose surface box is not empty.
std::vector<Vec3F> SurfaceTriangles(KGE::GameObject& object, int32_t type)
{
    std::vector<Vec3F> corners;
    if (!object.IsRoad()) {
        const KGE::Entity* entity = object.GetEntity();
        if (!entity || entity->surfaceBox.IsEmpty())
            return corners;
    }
    std::vector<KGE::Entity::Surface> surfaces;
    object.GetSurfaces(surfaces, type);
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    for (const KGE::Entity::Surface& s : surfaces)
        for (const KSL::Point& v : s.v)
            corners.push_back(Corner(v, realm));
    return corners;
}

// Three edges a triangle.
std::vector<Vec3F> Outlines(const std::vector<Vec3F>& corners)
{
    std::vector<Vec3F> lines;
    for (size_t i = 0; i + 2 < corners.size(); i += 3)
        for (int e = 0; e < 3; ++e) {
            lines.push_back(corners[i + size_t(e)]);
            lines.push_back(corners[i + size_t((e + 1) % 3)]);
        }
    return lines;
}

// The unit box through the collision box's edges and centre, then the object's placement.
Matrix4 BoxMatrix(const KGE::Entity::CollisionBox& box, const Matrix4& placement)
{
    Matrix4 local{};
    for (int row = 0; row < 3; ++row) {
        const Vec3F edge = Metres(box.p[row + 1]);
        local.m[row * 4 + 0] = edge.x;
        local.m[row * 4 + 1] = edge.y;
        local.m[row * 4 + 2] = edge.z;
    }
    const Vec3F centre = Metres(box.p[0]);
    local.m[12] = centre.x;
    local.m[13] = centre.y;
    local.m[14] = centre.z;
    local.m[15] = 1.0f;
    return Multiply(local, placement);
}

// The collision boxes and spheres of the object's current state, placed where the object stands.
void Collision(KGE::GameObject& object, Request& request)
{
    const KGE::Entity* entity = object.GetEntity();
    const std::vector<KGE::Entity::CollisionBox>* boxes = entity ? entity->GetCollisionBoxes(object.state) : nullptr;
    if (!boxes)
        return;
    const Matrix4 placement = CalcGameObjectMatrix(object);
    for (const KGE::Entity::CollisionBox& box : *boxes)
        request.boxes.push_back(BoxMatrix(box, placement));
    const float scale = float(object.scale) * 0.01f;
    for (const KGE::Entity::CollisionSphere& sphere : *entity->GetCollisionSpheres(object.state)) {
        const Vec3F c = Metres(KSL::Point(sphere.x, sphere.y, sphere.z == KSL::Point::NoHeight ? 0 : sphere.z));
        const float* m = placement.m;
        request.spheres.push_back({c.x * m[0] + c.y * m[4] + c.z * m[8] + m[12],
                                   c.x * m[1] + c.y * m[5] + c.z * m[9] + m[13],
                                   c.x * m[2] + c.y * m[6] + c.z * m[10] + m[14], float(sphere.radius) * scale * 0.01f});
    }
}

} // namespace

void SetDebugShapes(IDebugShapes* shapes)
{
    s_shapes = shapes;
}

uint32_t SurfaceTypeColour(int32_t type)
{
    switch (type) {
    case 0: return 0xFFFF00FFu;
    case 1: return 0xFFFF0000u;
    case 2: return 0xFFFF5050u;
    case 4: return 0xFF00FF00u;
    case 5: return 0xFFFFFF00u;
    case 9: return 0xFF5050FFu;
    case 10: return 0xFF50FF50u;
    case 15: return 0xFF0000FFu;
    case 16: return 0xFF00FFFFu;
    default: return 0xFFFFFFFFu;
    }
}

bool QueueRenderObjDebug(RenderObjDebugKind kind, KGE::GameObject* object, int32_t surfaceType, bool depthTest)
{
    {
        std::lock_guard<std::mutex> lock(s_requestLock);
        if (s_shown.size() >= kMostShownDebugDrawings)
            return false;
    }
    if (!object || (object->flags & KGE::gofWaitingGC))
        return true;
    Request request;
    switch (kind) {
    case RenderObjDebugKind::kSurfaceOutlines:
        request.lines = Outlines(SurfaceTriangles(*object, surfaceType));
        request.lineColour = SurfaceTypeColour(surfaceType);
        break;
    case RenderObjDebugKind::kSurfacesFilled:
        request.triangles = SurfaceTriangles(*object, surfaceType);
        request.fillColour = surfaceType == 2 || surfaceType == 9 || surfaceType == 10 ? SurfaceTypeColour(surfaceType)
                                                                                       : AddressColour(object);
        request.depthTest = depthTest;
        break;
    case RenderObjDebugKind::kCollision:
        if (!object->GetEntity())
            return true;
        Collision(*object, request);
        request.lines = Outlines(SurfaceTriangles(*object, 1));
        request.lineColour = SurfaceTypeColour(1);
        break;
    }
    std::lock_guard<std::mutex> lock(s_requestLock);
    s_shown.push_back(std::make_shared<const Request>(std::move(request)));
    return true;
}

void ClearRenderObjDebug()
{
    std::lock_guard<std::mutex> lock(s_requestLock);
    s_shown.clear();
}

void FlipRenderObjDebugParity()
{
    s_parity = 1 - s_parity;
}

int GetRenderObjDebugParity()
{
    return s_parity;
}

void DrawRenderObjDebug(FrameData*)
{
    RenderTrace::Step("DrawRenderObjDebug");
    IDebugShapes* shapes = s_shapes;
    if (!shapes)
        return;
    // The frame's list, filled from what is shown; the scripts may change that meanwhile.
    std::vector<std::shared_ptr<const Request>> requests;
    {
        std::lock_guard<std::mutex> lock(s_requestLock);
        requests = s_shown;
    }
    for (const auto& shown : requests) {
        const Request& r = *shown;
        for (const Matrix4& box : r.boxes)
            shapes->DrawBox(box);
        for (const auto& sphere : r.spheres)
            shapes->DrawSphere(sphere.data());
        if (!r.triangles.empty())
            shapes->DrawTriangles(r.triangles, r.fillColour, r.depthTest);
        if (!r.lines.empty())
            shapes->DrawLines(r.lines, r.lineColour);
    }
}

int GetGameRenderObjCount()
{
    return GameRenderObj::GetLiveCount();
}

} // namespace KR
