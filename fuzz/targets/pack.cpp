// Pack files: the input is the disc's pack file of two domains listed in the
// domain directory; a load set of both is loaded through the coordinator as
// the game loads a scene (master table, domain tables, section queries, load
// streams, parcels cut into blobs, each blob fixed up by its type's
// declaration), then unloaded. The load must end (a domain that failed knows
// it), and the unload must leave no domain, stream, table or block behind.
// Entities are made by a counting stand-in: the typed readers have targets of
// their own.
#include "Engine/AssetManager/Coordinator.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/SectionQuery.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Util/RTTID.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/LoaderFixture.h"

#include <cstdlib>

namespace Fuzz {

namespace {

constexpr char kPack[] = "packs/fuzz.pak";

Tools::PackRecipe Pack(std::vector<Tools::DomainRecipe> domains, s32 sector = 2048) {
  return Tools::PackRecipe{kPack, sector, std::move(domains)};
}

// The loader's modules over a temporary disc folder, up for the program's
// life.
class PackWorld : public AssetTest::LoadSetFixture {
 public:
  void Start() {
    SetUp();
    RegisterDirectory({Pack({{"Alpha", 1, 0, {}}, {"Beta", 2, 0, {}}})});
    for (u32 tid = 1; tid < Util::g_rttidMaxType; ++tid)
      Util::RTTID_SetCreateCB(tid, &TestSupport::CountedEntity::Create);
  }
  // The disc's drive thread must stop before the process ends, or its exit
  // waits for it.
  void Stop() { TearDown(); }
  void Write(const u8* data, std::size_t size) { WriteDiscFile(kPack, std::vector<u8>(data, data + size)); }
  using LoadSetFixture::Blocks;
  using LoadSetFixture::Update;
  void TestBody() override {}
};

PackWorld* gWorld = nullptr;

}  // namespace

void Setup() {
  gWorld = new PackWorld;
  gWorld->Start();
  std::atexit([] { gWorld->Stop(); });
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x40000) return;
  gWorld->Write(data, size);
  const unsigned id = Overseer::LoadSetCreate(true);
  Overseer::LoadSetAddDomain(id, "alpha", 0);
  Overseer::LoadSetAddDomain(id, "beta", 0);
  if (!Overseer::LoadSetLoad(id)) Finding("the coordinator refused a load while idle");
  if (!TestSupport::PollUntil([&] {
        PackWorld::Update();
        return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_LOADED;
      }))
    Finding("a load that never ends");
  Overseer::LoadSetUnload(id);
  if (!TestSupport::PollUntil([&] {
        PackWorld::Update();
        return Overseer::LoadSetGetStatus(id) == Overseer::LOADSETSTATUS_INVALID &&
               Domains::GetDomainMgr()->domainList.Empty() && Loader::lsPoolModule.InUse() == 0 &&
               Loader::mstQueryModule.queryList.Empty() && Loader::mstQueryModule.loadQueue.Empty();
      }))
    Finding("an unload that never ends");
  // A table read whose query was given up still registers its table, after
  // the unload discarded the pack's: right for a disc, whose files never
  // change, but the next input is another pack file.
  Loader::GetTableManager()->DiscardAllTables(true);
  if (gWorld->Blocks(Domains::MEMVOL_IDX_MAIN) != 0) Finding("a block of the main volume is left behind");
  if (gWorld->Blocks(Domains::MEMVOL_IDX_TRACK) != 0) Finding("a block of the track volume is left behind");
  if (gWorld->Blocks(Domains::MEMVOL_IDX_WORK) != 1) Finding("a block of the work volume is left behind");
  if (World::GetEntityManager()->HandleCount() != 0 || TestSupport::CountedEntity::alive != 0)
    Finding("a blob or an entity is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  // Blobs: raw text, and one of each engine record kind that the fix-up
  // walks when the blob is entered.
  Tools::ParcelRecipe raw;
  raw.AddTable() = {Tools::BlobRecipe{1, Tools::TypeHash("RawBlob"), {'o', 'n', 'e', 0}, 1, 0, 32},
                    Tools::BlobRecipe{2, Tools::TypeHash("RawBlob"), {'t', 'w', 'o', 0}, 0, 0, 32}};
  raw.AddDropped(2, std::vector<u8>(40, 0xEE));
  raw.AddTable() = {Tools::BlobRecipe{3, Tools::TypeHash("RawBlob"), {'3', 0}, 1, 0, 32}};
  Tools::ParcelRecipe records;
  std::vector<Tools::BlobRecipe>& blobs = records.AddTable();
  u64 uid = 100;
  for (const TestSupport::AssetFixture& f : TestSupport::EngineAssetFixtures()) {
    if (f.tid == 0 || f.bytes.size() > 2048) continue;
    blobs.push_back(Tools::BlobRecipe{uid++, Util::g_rttidDataTable[f.tid].wmlType, f.bytes, 1, 0, 32});
    if (blobs.size() == 12) break;
  }
  Tools::ParcelRecipe french;
  french.AddTable() = {Tools::BlobRecipe{1, Tools::TypeHash("RawBlob"), {'u', 'n', 0}, 1, 0, 32}};

  using Tools::SectionRecipe;
  using Tools::SectionTag;
  Tools::DomainRecipe alpha{"Alpha", 1, 0, {SectionRecipe::Parcel(SectionTag("P"), raw),
                                          SectionRecipe::Parcel(SectionTag("PFST"), records),
                                          SectionRecipe::Parcel(SectionTag("P"), french, 5)}};
  Tools::DomainRecipe beta{"Beta", 2, 0, {SectionRecipe::Parcel(SectionTag("PTEX"), raw, 0, 1)}};
  std::vector<std::vector<u8>> seeds;
  for (const Tools::PackRecipe& p : {Pack({alpha, beta}), Pack({alpha, beta}, 512), Pack({beta})}) {
    Tools::PackImage image;
    if (Tools::BuildPack(p, image, nullptr)) seeds.push_back(image.bytes);
  }
  Tools::PackRecipe marked = Pack({alpha, beta}, 256);
  marked.strings.endMarker = true;
  marked.strings.pastMarker = {"past the marker"};
  Tools::PackImage image;
  if (Tools::BuildPack(marked, image, nullptr)) seeds.push_back(image.bytes);
  return seeds;
}

}  // namespace Fuzz
