// Model prototypes: a prototype asset (the input) is made by the entity
// world over loaded geometries, a skeleton and two prototypes it may refer
// to, which it merges run by run; everything it took is given back when it
// goes.
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/RenderAssetFixtures.h"

#include <cstdio>

namespace Fuzz {

namespace {

using TestSupport::RenderAssets;
constexpr u64 kSkeleton = 0x5100, kProto = 0xA100;

TestSupport::EntityWorld* gWorld = nullptr;

}  // namespace

void Setup() {
  gWorld = new TestSupport::EntityWorld;
  RenderAssets assets(*gWorld);
  assets.AddReferencedPrototypes();
  assets.Add(kSkeleton, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
}

void Run(const u8* data, std::size_t size) {
  if (size < 4 || size > 0x10000) return;
  World::EntityHandleBase* h = gWorld->Add(kProto, Util::RTTID_Model, std::vector<u8>(data, data + size));
  h->Activate(Util::Referrer(gWorld));
  h->Deactivate(Util::Referrer(gWorld));
  Domains::BlobGlob::RemoveBlobloid(h, 0x4);
  for (u64 uid : {RenderAssets::kGeometryB, RenderAssets::kProtoB, RenderAssets::kProtoC, kSkeleton,
                  RenderAssets::kGeometry})
    if (World::GetEntityManager()->FindHandle(uid)->rc.count != 0) {
      static char what[80];
      std::snprintf(what, sizeof what, "an activation of %llx is not given back", static_cast<unsigned long long>(uid));
      Finding(what);
    }
}

std::vector<std::vector<u8>> Seeds() {
  const Tools::ModelPrototypeRecipe a = RenderAssets::ReferencingPrototype();
  Tools::ModelPrototypeRecipe skinned = a;
  skinned.references = {{RenderAssets::kProtoC, 0, 0, false}};
  skinned.skeletonID = kSkeleton;
  skinned.parts = {{0, 0, 1}, {1, 1, 1}};
  skinned.paramKeys = {0x10, 0x20};
  skinned.paramData = {{0, 0, 1, 2}, {1, 0, 0, 1}};
  Tools::ModelPrototypeRecipe plain = a;
  plain.references.clear();
  plain.geometries = {RenderAssets::kGeometry, RenderAssets::kGeometryB};
  plain.rendToGeom = {0, 1};
  plain.rendToTransform = {0, 1};
  return {Tools::WriteModelPrototype(a), Tools::WriteModelPrototype(skinned), Tools::WriteModelPrototype(plain)};
}

}  // namespace Fuzz
