/*
 * Finds the level triangles around a world-space box and hands each to a sink, in world space, for
 * decals to be laid on. It goes through the visible BSP objects of the current scene, narrows each
 * model to the renderables whose bounds meet the box and queries their collision trees, then
 * queries the prototype's combined tree if there is one. The collector passed to each query
 * carries the sink and, for trees in local space, the matrix back to the world.
 */
#include "Game/Effects/zDecalGather.h"

#include "Core/x/xModel.h"
#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Math/Collide.h"
#include "Engine/Math/MathUtil.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zScene.h"

namespace {

// Hands each triangle of the leaves a box query visits to the sink, taken to
// world space by toWorld when there is one.
struct TriangleCollector {
  // Null when the tree's vertices are already in world space.
  const Math::Matrix43* toWorld;
  xDecal::TriangleSink sink;
  void* data;

  bool CollideLeaf(const Math::CollKDTree&, const Math::CollKDTree::Triangle* first, const void*) {
    // The whole run of a visited leaf goes to the sink without a test of each triangle against the
    // box, so the sink must expect some that lie outside it.
    Math::CollKDTree::ForEachInRun(first, [&](const Math::CollKDTree::Triangle& tri) {
      Math::Vector3 v[3];
      tri.GetVerts(v[0], v[1], v[2]);
      xVec3 w[3];
      for (int i = 0; i < 3; ++i) {
        if (toWorld) {
          Math::Vector3 p;
          Math::Mul(p, v[i], *toWorld);
          v[i] = p;
        }
        w[i] = {v[i].x, v[i].y, v[i].z};
      }
      sink(w[0], w[1], w[2], data);
      return true;
    });
    return true;
  }
};

// The collision tree of a renderable that takes decals, or null.
const Math::CollKDTree* DecalTreeOf(const Graphics::Renderable* r) {
  const Graphics::Geometry* g = r->geom;
  // The type test comes before the cast to StaticBuilder below, which depends on it.
  if (!g || g->GetType() != Graphics::Node::T_StaticGeometry || !g->builder) return nullptr;
  if (!r->sceneRef || (r->sceneRef->sceneRefFlags & Graphics::SCENEREF_ALPHA)) return nullptr;
  const Graphics::Material* m = g->GetMaterial();
  if (!m || !(m->GetMaterialFlags() & Graphics::MATERIAL_DECAL_RECEIVER)) return nullptr;
  const Math::CollKDTree& tree = static_cast<const Graphics::StaticBuilder*>(g->builder)->colltree;
  return tree.triangleCount.Get() != 0 && tree.triangleList.Raw() != 0 ? &tree : nullptr;
}

void GatherModel(const World::xJQModel& model, const Graphics::BroadBound& box, TriangleCollector& world) {
  if (model.mModelArt.Valid()) {
    const Graphics::Model& m = model.mModelArt.model;
    for (int i = 0; i < m.GetRenderableCount(); ++i) {
      const Graphics::Renderable* r = m.GetRenderable(i);
      if (!r || !r->worldBound.Overlap(box)) continue;
      const Math::CollKDTree* tree = DecalTreeOf(r);
      if (!tree) continue;
      // With an identity transform or none, the tree is already in world space and the box can be
      // used as it is.
      if ((r->sceneRef->sceneRefFlags & Graphics::SCENEREF_IDENTITY_XFORM) || !r->xform) {
        Math::CollKDTree_CollideBox(tree, box.lower, box.upper, &world, r);
        continue;
      }
      Math::Matrix43 inv;
      Math::Invert(inv, r->xform->worldMat, Math::HintOrthogonal);
      Math::Vector3 lo, hi;
      // The box is taken into the tree's space, where the query needs an axis-aligned one. The
      // result encloses the turned box and can be larger: a unit square turned by 45 degrees needs
      // sides of about 1.41.
      Math::ConvertOBBToAABB(lo, hi, box.lower, box.upper, inv);
      TriangleCollector local{&r->xform->worldMat, world.sink, world.data};
      Math::CollKDTree_CollideBox(tree, lo, hi, &local, r);
    }
  }
  const Graphics::ModelPrototype* proto = model.GetPrototype();
  if (!proto || !proto->allCollTree || !proto->allCollAABB) return;
  // Six floats, the lower corner and then the upper; they are compared with the world box
  // directly, with no transform.
  const BE<float>* b = proto->allCollAABB;
  const Graphics::BroadBound all{Math::Vector(b[0], b[1], b[2]), Math::Vector(b[3], b[4], b[5])};
  if (all.Overlap(box)) Math::CollKDTree_CollideBox(proto->allCollTree, box.lower, box.upper, &world, proto);
}

}  // namespace

void zDecalGatherLevel(const xVec3& lower, const xVec3& upper, xDecal::TriangleSink sink, void* data) {
  zScene* scene = globals.sceneCur;
  if (!scene || !sink) return;
  const Graphics::BroadBound box{Math::Vector(lower.x, lower.y, lower.z), Math::Vector(upper.x, upper.y, upper.z)};
  TriangleCollector world{nullptr, sink, data};
  auto each = [&](xBSP* bsp) {
    // A hidden BSP takes no decals, and one without model data has nothing to query.
    if (!(bsp->flags & eEntFlag_Visible) || !bsp->jqModel.data) return;
    GatherModel(*bsp->jqModel.data, box, world);
  };
  scene->ForEach<xBSP>(xBSP::kRTTID, each);
}
