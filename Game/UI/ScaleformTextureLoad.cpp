/*
 * Turns a scene asset's texture list into load requests to the Flash host and takes them back when
 * the loader is deactivated. The static registrar ties the asset type to Create, which builds a
 * Loader over the asset, and the constructor queues the entries with the Scaleform coordinator.
 * Deactivate walks the same asset again, so the asset has to outlive the loader, and both walks
 * must arrive at the same name for an entry.
 */
#include "Game/UI/ScaleformTextureLoad.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Util/RTTID.h"

#include <cstdio>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kTextureDataFields[] = {
    SCHEMA_POINTER(ScaleformTextures::TextureData, Linkage, Text()),
    SCHEMA_VALUE(ScaleformTextures::TextureData, Texture),
};
constinit const Record kTextureDataRecord =
    SCHEMA_RECORD(ScaleformTextures::TextureData, "ScaleformTextures::TextureData", kTextureDataFields, 8);
constinit const Field kScaleformTexturesFields[] = {
    SCHEMA_ARRAY(ScaleformTextures, TextureList, Items(kTextureDataRecord)),
};
}  // namespace

constinit const Schema::Record kScaleformTexturesRecord =
    SCHEMA_RECORD(ScaleformTextures, "ScaleformTextures", kScaleformTexturesFields, 8);
SCHEMA_REGISTER(kScaleformTexturesRecord, Schema::kTypeTable);

World::Entity* ScaleformTextures::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<ScaleformTextureLoad::Loader, ScaleformTextures>(handle, asset);
}

static const Util::RTTID_Registrar gScaleformTexturesRegistrar(Util::RTTID_ScaleformTextures, nullptr,
                                                               &ScaleformTextures::Create);

}  // namespace Vuva

namespace ScaleformTextureLoad {

namespace {

Scaleform::Coordinator* Coord() { return Scaleform::Coordinator::GetCoord(); }

// An empty string counts as no linkage, just like null, so registration and unloading both fall
// back to the uid name for it.
const char* LinkageOf(const Vuva::ScaleformTextures::TextureData& e) {
  const char* name = e.Linkage.Get();
  return name && name[0] ? name : nullptr;
}

}  // namespace

Loader::Loader(World::EntityHandleBase* handle, const Vuva::ScaleformTextures* asset)
    : xJQEntity(handle), mAsset(asset) {
  const Vuva::ScaleformTextures::TextureData* list = asset->TextureList.data.Get();
  for (u32 i = 0; list && i < asset->TextureList.count; ++i) {
    const u64 uid = list[i].Texture;
    const char* name = LinkageOf(list[i]);
    if (!name) {
      GenerateNameList* node = GenerateNameForUID(uid);
      // Out of memory: this entry is skipped and the rest are still queued.
      if (!node) continue;
      name = node->name;
    }
    if (Scaleform::Coordinator* c = Coord()) c->AddTextureToLoad(uid, name);
  }
}

GenerateNameList* Loader::GenerateNameForUID(u64 uid) {
  auto* node = static_cast<GenerateNameList*>(
      xMemAlloc(Memory::GlobalHeap, sizeof(GenerateNameList), 0, eMemMgrTag_Scaleform));
  if (!node) return nullptr;
  // Uid 0x1A2B gives "0x1a2b". The longest result is 18 characters and the terminator, which the
  // 28 bytes hold.
  std::snprintf(node->name, sizeof node->name, "%#llx", static_cast<unsigned long long>(uid));
  node->next = generateNamesFront;
  generateNamesFront = node;
  return node;
}

void Loader::Deactivate() {
  const Vuva::ScaleformTextures::TextureData* list = mAsset ? mAsset->TextureList.data.Get() : nullptr;
  // i is tested before it is decremented, so the unsigned counter ends at 0 without wrapping into
  // the body: count 3 visits 2, 1, 0.
  for (u32 i = list ? static_cast<u32>(mAsset->TextureList.count) : 0u; i-- > 0;) {
    char generated[40];
    const char* name = LinkageOf(list[i]);
    if (!name) {
      // The format has to stay that of GenerateNameForUID, or the unload names a texture that was
      // never queued.
      std::snprintf(generated, sizeof generated, "%#llx", static_cast<unsigned long long>(static_cast<u64>(list[i].Texture)));
      name = generated;
    }
    if (Scaleform::Coordinator* c = Coord()) c->UnloadTexture(name);
  }
  xJQEntity::Deactivate();
}

}  // namespace ScaleformTextureLoad
