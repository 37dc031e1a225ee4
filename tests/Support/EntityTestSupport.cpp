/*
 * Runs a small entity world for tests and enters blobs into it. Both Add methods end in the free
 * AddBlob, which copies the bytes into main volume memory and inserts them under a uid. The memory
 * volumes start before the entity manager and shut down after it.
 */
#include "tests/Support/EntityTestSupport.h"

#include "Engine/AssetManager/Blob.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Video/Cinematic.h"

#include <cstring>
#include <gtest/gtest.h>

namespace TestSupport {

// The texture count is taken before anything starts, so textures already active are not blamed on
// this world.
EntityWorld::EntityWorld() : texturesAtStart_(World::TextureResourceDepot::g_inst.Count()) {
  Util::RTTID_TableInit();
  Domains::dynaMemModule.Startup(0);
  World::entityMgrModule.Startup(0);
}

EntityWorld::EntityWorld(Running)
    : texturesAtStart_(World::TextureResourceDepot::g_inst.Count()), owns_(false) {}

EntityWorld::~EntityWorld() {
  // A joined world's entities go with the world when its fixture ends it.
  if (!owns_) return;
  World::entityMgrModule.Shutdown(0);
  Domains::dynaMemModule.Shutdown(3);
  EXPECT_EQ(World::TextureResourceDepot::g_inst.Count(), texturesAtStart_)
      << "a texture entity is still active in the texture depot when its world ends";
}

World::EntityHandleBase* AddBlob(u64 uid, u32 typeHash, const std::vector<u8>& bytes) {
  // Static because the memory handle is given its address and can outlive this call.
  static Domains::MemCallbacks cb;
  const int n = static_cast<int>(bytes.size());
  Domains::MemHandle* m = Domains::DynaMem::Acquire(n, 32, &cb, Domains::MEMVOL_IDX_MAIN);
  // An empty vector's data pointer may be null, which memcpy must not be given.
  if (n > 0) std::memcpy(m->Data(), bytes.data(), bytes.size());
  Domains::BlobAddArg arg{typeHash, n, m, 0, Domains::Blobloid::BLOBFLAG_CREATE, 0, nullptr};
  World::EntityHandleBase* h = nullptr;
  // A failed insertion fails the test without stopping it, so the caller still gets h back.
  EXPECT_TRUE(Domains::BlobGlob::InsertBlobloid(uid, &arg, 0x4, &h));
  return h;
}

World::EntityHandleBase* EntityWorld::AddHashed(u64 uid, u32 typeHash, const std::vector<u8>& bytes) {
  return AddBlob(uid, typeHash, bytes);
}

World::EntityHandleBase* EntityWorld::Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
  // Turns the table row into its type hash; the table must be filled by then, as the owning
  // constructor does.
  return AddHashed(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
}

bool CinematicRegistered(const Video::ICinematicElement* element) {
  // Compares addresses, so an equal but separate element does not count.
  for (int i = 0; i < Video::cinematicModule.elements.Size(); ++i)
    if (Video::cinematicModule.elements[i] == element) return true;
  return false;
}

}  // namespace TestSupport
