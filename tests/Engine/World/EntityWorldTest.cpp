// The entity world: handles by uid and by type, activation counts, the type's
// fix-up and create routines, the pool's bound, and blob records with their
// domain reference bits and language variants.
#include "Engine/World/Entity.h"

#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/System/Game.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ModuleChecks.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Domains::BlobAddArg;
using Domains::BlobGlob::InsertBlobloid;
using Domains::BlobGlob::RemoveBlobloid;
using TestSupport::CountedEntity;
using World::EntityHandleBase;

// A blob argument names its type by hash. Initialising a handle turns the hash into an index of
// the type table, and that index is what the tests read back as typeID.
const u32 kRawBlobHash = 0xBDE21A8D;
const u32 kCurveHash = 0xA39020D3;

// Each test gets a new entity manager over a new memory volume. A test need not remove the handles
// it leaves behind, but it must release any blob that an insertion refused, or the block count in
// TearDown is not zero.
class EntityWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Types come first, then memory, then the entity manager that uses both. TearDown takes the
    // last two down in the opposite order.
    Util::RTTID_TableInit();
    CountedEntity::ResetCounts();
    Domains::dynaMemModule.Startup(0);
    World::entityMgrModule.Startup(0);
    mgr = World::GetEntityManager();
  }
  void TearDown() override {
    // The manager goes first because its remaining handles still hold blocks. Only after that can
    // the volume's count show a real leak, and it has to be read before the volume itself shuts
    // down.
    World::entityMgrModule.Shutdown(0);
    EXPECT_EQ(Domains::GetDynaMemMgr()->volumes[Domains::MEMVOL_IDX_MAIN].AllocatedCount(), 0) << "every blob released";
    Domains::dynaMemModule.Shutdown(3);
  }
  // A blob of the main volume holding text, as a parcel would hand it over.
  BlobAddArg Blob(u32 type, const char* text, u16 lang = 0, u8 flags = 1) {
    // The terminator is counted, so "low" makes a blob of 4 bytes and "curve" one of 6. The size
    // checks below rely on this, and BlobData can be compared as a C string.
    const int n = static_cast<int>(std::strlen(text)) + 1;
    Domains::MemHandle* h = Domains::DynaMem::Acquire(n, -1, &cb, Domains::MEMVOL_IDX_MAIN);
    std::memcpy(h->Data(), text, static_cast<std::size_t>(n));
    return BlobAddArg{type, n, h, 0, flags, lang, nullptr};
  }
  // For insertions that must succeed, after which the caller no longer releases the block. Tests
  // that expect a refusal call InsertBlobloid themselves, since they still own the block
  // afterwards.
  EntityHandleBase* Add(u64 uid, u32 type, const char* text, u32 mask = 0x4) {
    BlobAddArg arg = Blob(type, text);
    EntityHandleBase* h = nullptr;
    EXPECT_TRUE(InsertBlobloid(uid, &arg, mask, &h));
    return h;
  }

  // Borrowed from the module, so it is good only between the start-up in SetUp and the shutdown in
  // TearDown.
  World::EntityManager* mgr = nullptr;
  Domains::MemCallbacks cb;
};

TEST_F(EntityWorldTest, UidsCompareUnsigned) {
  // The top bit of the first uid is set, so a signed comparison would take it for negative and
  // sort it before the second. It is also inserted first, so plain insertion order would fail the
  // index checks too.
  const u64 high = 0x80000000'00000001ull, low = 0x7FFFFFFF'00000001ull;
  EntityHandleBase* a = Add(high, kRawBlobHash, "high");
  EntityHandleBase* b = Add(low, kRawBlobHash, "low");
  EXPECT_EQ(mgr->FindHandle(high), a);
  EXPECT_EQ(mgr->FindHandle(low), b);
  EXPECT_EQ(mgr->FindHandle(5), nullptr);
  EXPECT_EQ(mgr->FindEntityHandleByType(Util::RTTID_RawBlob, 0), b) << "0x7FFFFFFF... sorts first";
  EXPECT_EQ(mgr->FindEntityHandleByType(Util::RTTID_RawBlob, 1), a);
  EXPECT_EQ(mgr->FindEntityHandleByType(Util::RTTID_RawBlob, 2), nullptr) << "n equal to the count";
  EXPECT_EQ(mgr->CountEntityByType(Util::RTTID_RawBlob), 2u);
  u32 size = 0;
  EXPECT_STREQ(static_cast<const char*>(mgr->FindAsset(low, &size)), "low");
  EXPECT_EQ(size, 4u);
  // A miss must write the size as well: it still holds 4 from the lookup before.
  EXPECT_EQ(mgr->FindAsset(42, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(EntityWorldTest, ActivationIsCountedAndCreatesOnce) {
  TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &CountedEntity::Create);
  EntityHandleBase* h = Add(1, kRawBlobHash, "blob");
  EXPECT_EQ(h->typeID, static_cast<u32>(Util::RTTID_RawBlob));
  EXPECT_FALSE(h->Active());
  h->Activate(Util::Referrer(this));
  // Activations are counted, not matched to who asked. This one has no referrer, yet the second
  // Deactivate below, made with this test as referrer, cancels it.
  h->Activate(Util::Referrer(nullptr));
  EXPECT_EQ(CountedEntity::created, 1);
  ASSERT_NE(h->GetEntity(), nullptr);
  EXPECT_EQ(h->GetEntity()->GetAssetID(), 1u);
  EXPECT_EQ(mgr->FindEntityByType(Util::RTTID_RawBlob, 0), h->GetEntity());
  h->Deactivate(Util::Referrer(this));
  EXPECT_EQ(CountedEntity::alive, 1) << "one activation is left";
  h->Deactivate(Util::Referrer(this));
  EXPECT_EQ(CountedEntity::alive, 0);
  EXPECT_EQ(h->GetEntity(), nullptr);
  TestSupport::ReportCapture reports;
  // The count is already 0 here, so one more call must leave it there and only report.
  h->Deactivate(Util::Referrer(this));
  EXPECT_EQ(h->rc.count, 0) << "never below zero";
  EXPECT_TRUE(reports.Has("not active"));
}

TEST_F(EntityWorldTest, TypesWithoutACreateRoutineOrAHashGetNoEntity) {
  TestSupport::ScopedCreate none(Util::RTTID_RawBlob, nullptr);
  EntityHandleBase* known = Add(1, kRawBlobHash, "no routine");
  known->Activate(Util::Referrer());
  EXPECT_TRUE(known->Active());
  EXPECT_EQ(known->GetEntity(), nullptr);
  EntityHandleBase* unknown = Add(2, 0x12345678, "unknown hash");
  // A hash the type table does not know gives type 0, and such handles can still be counted under
  // that type.
  EXPECT_EQ(unknown->typeID, 0u);
  EXPECT_EQ(mgr->CountEntityByType(0), 1u);
  unknown->Activate(Util::Referrer());
  EXPECT_EQ(unknown->GetEntity(), nullptr);
}

// The fix-up seam: the type's routine gets the blob, its address and size.
struct FixLog {
  // The fix-up is a plain function without a context argument, so what it saw is kept in statics.
  // They outlive a test, which is why accept is set before each insertion that depends on it.
  static inline void* asset = nullptr;
  static inline u32 base = 0, size = 0;
  static inline bool accept = true;
  static bool Fix(void* a, u32 b, u32 s) {
    asset = a;
    base = b;
    size = s;
    return accept;
  }
};

TEST_F(EntityWorldTest, TheTypesFixUpRunsOnceAtHandleInitialisation) {
  TestSupport::ScopedFix fix(Util::RTTID_Curve, &FixLog::Fix);
  FixLog::accept = true;
  EntityHandleBase* h = Add(7, kCurveHash, "curve");
  EXPECT_EQ(FixLog::asset, h->BlobData());
  EXPECT_EQ(FixLog::base, Platform::AddressToWord(h->BlobData()));
  EXPECT_EQ(FixLog::size, 6u);
  EXPECT_EQ(h->typeID, static_cast<u32>(Util::RTTID_Curve));

  FixLog::accept = false;
  TestSupport::ReportCapture reports;
  // A refusal by the fix-up does not fail the insertion: Add still expects true and a handle comes
  // back. Only its type is reset to 0, so the count of curves stays at 1.
  EntityHandleBase* refused = Add(8, kCurveHash, "bad curve");
  EXPECT_EQ(refused->typeID, 0u) << "a refused blob never gets an entity";
  EXPECT_EQ(mgr->CountEntityByType(Util::RTTID_Curve), 1u);
  EXPECT_TRUE(reports.Has("refused by its type's fix-up"));
}

TEST_F(EntityWorldTest, ASecondHandleOfAUidIsFoundWhileBothAreCounted) {
  // InsertHandle is called directly because InsertBlobloid would replace or keep the blob already
  // under this uid, and two handles would never stand side by side.
  EntityHandleBase* first = mgr->InsertHandle(9);
  BlobAddArg a = Blob(kRawBlobHash, "one");
  first->InitForBlobloid(&a);
  EntityHandleBase* second = mgr->InsertHandle(9);
  BlobAddArg b = Blob(kRawBlobHash, "two");
  second->InitForBlobloid(&b);
  EXPECT_EQ(mgr->FindHandle(9), second);
  EXPECT_EQ(mgr->CountEntityByType(Util::RTTID_RawBlob), 2u);
  // The uid now leads to the second handle. Removal has to check which handle the lookup holds,
  // since erasing by uid alone would lose the second one here.
  mgr->RemoveHandle(first);
  EXPECT_EQ(mgr->FindHandle(9), second) << "removing the displaced one keeps the new one";
  EXPECT_EQ(mgr->CountEntityByType(Util::RTTID_RawBlob), 1u);
  mgr->RemoveHandle(second);
  EXPECT_EQ(mgr->FindHandle(9), nullptr);
  EXPECT_EQ(mgr->HandleCount(), 0);
}

TEST_F(EntityWorldTest, AFullHandleTableRefusesWithAReport) {
  // The uids start at 1000, so uid 5 below is not among them and needs a handle of its own.
  for (int i = 0; i < World::EntityManager::kMaxHandles; ++i) ASSERT_NE(mgr->InsertHandle(1000 + i), nullptr) << i;
  TestSupport::ReportCapture reports;
  BlobAddArg arg = Blob(kRawBlobHash, "one too many");
  // Starts as a non-null dummy that is never dereferenced, so the null seen afterwards must have
  // been written by the refused insertion.
  EntityHandleBase* h = reinterpret_cast<EntityHandleBase*>(1);
  EXPECT_FALSE(InsertBlobloid(5, &arg, 0x4, &h));
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(reports.Has("no entity handle left"));
  Domains::DynaMem::Release(arg.blobHandle);
}

// The language rule: a blob is replaced by one of another variant unless its
// own id is 1024 or more.
TEST_F(EntityWorldTest, LanguageVariantsReplaceAsTheRuleSays) {
  struct Case {
    u16 first, second;
    bool replaced;
  };
  // 0x400 is 1024, the first id that is never replaced. 5 then 0x405 replaces, as 5 is below 1024
  // and the ids differ; 0x405 (1029) then 5 does not. 5 then 5 is the same variant and is kept.
  const Case cases[] = {{0, 5, true}, {5, 0x405, true}, {0, 0x405, true}, {0x405, 5, false},
                        {0x405, 0, false}, {5, 5, false}, {0x400, 0x401, false}};
  u64 uid = 100;
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    BlobAddArg a = Blob(kRawBlobHash, "first", c.first);
    EntityHandleBase* h1 = nullptr;
    ASSERT_TRUE(InsertBlobloid(uid, &a, 0x4, &h1));
    BlobAddArg b = Blob(kRawBlobHash, "second", c.second);
    EntityHandleBase* h2 = nullptr;
    EXPECT_EQ(InsertBlobloid(uid, &b, 0x4, &h2), c.replaced);
    EXPECT_STREQ(static_cast<const char*>(mgr->FindHandle(uid)->BlobData()), c.replaced ? "second" : "first");
    // Both insertions came from domain 0x4, so the mask is 0x4 whether the blob was kept or
    // replaced.
    EXPECT_EQ(mgr->FindHandle(uid)->domRefMaskList, 0x4u);
    if (!c.replaced) Domains::DynaMem::Release(b.blobHandle);  // the caller's to release
    ++uid;
  }
  EXPECT_EQ(mgr->HandleCount(), 7) << "a replaced blob of one domain goes";
}

TEST_F(EntityWorldTest, SharedBlobsChangeOwnerAndGoWithTheirLastDomain) {
  EntityHandleBase* h = Add(1, kRawBlobHash, "shared", 0x4);
  BlobAddArg again = Blob(kRawBlobHash, "shared");
  EntityHandleBase* same = nullptr;
  // False means only that the new block was not taken. The domain is still recorded: 0x4 with 0x10
  // gives 0x14, while 0x4 stays the owner.
  EXPECT_FALSE(InsertBlobloid(1, &again, 0x10, &same)) << "same variant: kept";
  Domains::DynaMem::Release(again.blobHandle);
  EXPECT_EQ(same, h);
  EXPECT_EQ(h->domRefMaskList, 0x14u);
  EXPECT_EQ(h->memOwnerRefMask, 0x4u);
  // A mark other than zero, so that the change of owner can be seen to clear it.
  h->GetMemHandle()->Mark(9);
  RemoveBlobloid(h, 0x4);
  EXPECT_EQ(mgr->FindHandle(1), h);
  EXPECT_EQ(h->memOwnerRefMask, 0x10u) << "the lowest remaining bit owns it";
  EXPECT_EQ(h->GetMemHandle()->GetMark(), 0) << "its block's mark is cleared";
  RemoveBlobloid(h, 0x10);
  EXPECT_EQ(mgr->FindHandle(1), nullptr);
}

TEST_F(EntityWorldTest, FastMemoryBlobsLiveOutsideTheVolume) {
  BlobAddArg arg = Blob(kRawBlobHash, "fast");
  // With a custom allocator the contents end up outside the volume. The handle then has no
  // MemHandle, and the volume's count is 0 while the blob is still alive.
  arg.customAlloc = Domains::MemFastAlloc::Create();
  EntityHandleBase* h = nullptr;
  ASSERT_TRUE(InsertBlobloid(3, &arg, 0x4, &h));
  EXPECT_TRUE(h->IsCustomAlloc());
  EXPECT_EQ(h->blobFlags & Domains::Blobloid::BLOBFLAG_CUSTOM_ALLOC, Domains::Blobloid::BLOBFLAG_CUSTOM_ALLOC);
  EXPECT_EQ(h->GetMemHandle(), nullptr);
  EXPECT_STREQ(static_cast<const char*>(h->BlobData()), "fast");
  EXPECT_EQ(Domains::GetDynaMemMgr()->volumes[Domains::MEMVOL_IDX_MAIN].AllocatedCount(), 0) << "the volume block went";
}

// An empty blob holds no record: whatever its type, it gets no entity and a
// report, and no create routine is handed it. Blobs too short for their
// record are refused by their type's fix-up or read within their bytes;
// the sanitizer build runs this over every type that has a create routine.
TEST(EntityCreation, EmptyBlobsGetNoEntityAndShortOnesAreReadWithinTheirBytes) {
  Util::RTTID_TableInit();
  TestSupport::EntityWorld world;
  u64 uid = 0;
  int types = 0;
  // Type 0 stands for no type, so the walk starts at 1. Types without a create routine are
  // skipped, as activation would run nothing for them.
  for (unsigned tid = 1; tid < Util::g_rttidMaxType; ++tid) {
    if (!Util::g_rttidDataTable[tid].createCB) continue;
    ++types;
    SCOPED_TRACE(Util::g_rttidDataTable[tid].tidName);
    // Ten blobs for each type. Zero bytes give empty fields, while 0xFF bytes give counts and
    // offsets far beyond the blob, which would lead a careless read out of its bytes.
    for (std::size_t size : {0, 1, 4, 8, 16})
      for (u8 fill : {0x00, 0xFF}) {
        TestSupport::ReportCapture reports;
        EntityHandleBase* h = world.Add(++uid, tid, std::vector<u8>(size, fill));
        h->Activate(Util::Referrer(nullptr));
        if (size == 0) {
          EXPECT_EQ(h->GetEntity(), nullptr);
          EXPECT_TRUE(reports.Has("is empty; it gets no entity")) << reports.text();
        }
        h->Deactivate(Util::Referrer(nullptr));
        RemoveBlobloid(h, 0x4);
      }
  }
  // Guards against a pass with nothing tested, should the table hold few or no create routines.
  EXPECT_GT(types, 40) << "the types of every layer are registered";
}

TEST(WorldModules, AreRegisteredAndTheWorldHoldsTheGameRunning) {
  using ET = System::Module::EventType;
  // Bits for the masks below, which have one slot for each of the four phases: CinematicModule's
  // sit in the third slot, phase 2.
  const u32 SU = System::Module::EventBit(ET::Startup), SD = System::Module::EventBit(ET::Shutdown),
            SE = System::Module::EventBit(ET::StepEnd), UP = System::Module::EventBit(ET::Update);
  const TestSupport::ModuleWant wants[] = {
      {"EntityMgrModule", {SU | SD, 0, 0, 0}, nullptr, 0},
      {"EntityModule", {SU, 0, 0, 0}, "WorldModule", SU},
      {"WorldModule", {SU | SD | SE | UP, 0, 0, 0}, nullptr, 0},
      {"CinematicModule", {0, 0, SU | SD | UP, 0}, nullptr, 0},
  };
  TestSupport::ExpectRegisteredModules(wants);

  System::Game game;
  World::worldModule.Startup(0);
  EXPECT_EQ(game.runrc.count, 1);
  World::worldModule.Update(0);
  EXPECT_EQ(game.runrc.count, 1) << "held until the game is quitting";
  game.quitting = true;
  World::worldModule.Update(0);
  EXPECT_EQ(game.runrc.count, 0);
  // A second update while quitting must not release again, or the count would fall to -1.
  World::worldModule.Update(0);
  EXPECT_EQ(game.runrc.count, 0) << "released once";
}

}  // namespace
