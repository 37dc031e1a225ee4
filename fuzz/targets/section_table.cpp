// Section tables: a block read from a pack file is checked, registered as a
// master table and (a second copy) as a domain table under it, then every
// entry of the domain table is asked for as a section query asks, its meta
// records are copied as a load stream copies them, and a parcel's slice
// record among them is checked as a parcel load checks it.
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/AssetManager/Parcel.h"
#include "Engine/AssetManager/SectionQuery.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/StringHash.h"
#include "fuzz/FuzzTarget.h"
#include "tools/PackWriter.h"

#include <cstring>

namespace Fuzz {

namespace {

constexpr char kMaster[] = "packs/fuzz.pak";
constexpr char kDomain[] = "fuzz";

// Both callbacks raise calls, so Run can tell a single answer from none or two, whether it was a
// result or an error. QueryDone copies the results, which lets Run read them after FindSection has
// returned.
struct Answer : Loader::QueryAnswerCB {
  void QueryDone(Loader::SectionKey*, Loader::QueryResults* r) override {
    ++calls;
    results = *r;
  }
  void HandleError(enError) override { ++calls; }
  int calls = 0;
  Loader::QueryResults results{};
};

// Gives back a zero-padded copy of the input in a new block. The size goes up to a multiple of
// 2048: 1 gives 2048, 2049 gives 4096. The caller must release the handle or pass it to the table
// manager.
Domains::MemHandle* TableBlock(const u8* data, std::size_t size) {
  // A table is read in whole sectors: the block is at least as large.
  Domains::MemHandle* h = Domains::DynaMem::Acquire(static_cast<int>((size + 2047) / 2048 * 2048), -1,
                                                    Loader::GetMemCallbacks_SectionTable(), Domains::MEMVOL_IDX_TRACK);
  if (!h || !h->Data()) Finding("the track volume has no room for a table it held before");
  std::memset(h->Data(), 0, static_cast<std::size_t>(h->Size()));
  std::memcpy(h->Data(), data, size);
  return h;
}

// The stream's side of a found section: the meta copy, then the parcel check.
void UseSection(Loader::LoadStream* s, const Loader::QueryResults& found) {
  // Run passes the same stream for each section it finds, so it is reset before each use. Its
  // query is wired up by hand, and QueryDone is then called directly with a writable copy of the
  // results.
  s->Reset();
  s->worker.connect.ourQuery.stream = s;
  s->worker.connect.ourQuery.connect = &s->worker.connect;
  Loader::QueryResults r = found;
  s->worker.connect.ourQuery.QueryDone(nullptr, &r);
  int count = 0;
  void* meta = s->GetMetaRecords(&count);
  if (meta) {
    static u8 parcel[4096];
    // The size is capped at the buffer's: an entry that claims 10000 bytes is checked with 4096,
    // one of 100 bytes with 100.
    const s64 sectionSize = found.tableEntry->sizeOnDisk.Get();
    Domains::ValidateParcel(kDomain, meta, count, parcel, sectionSize < 4096 ? sectionSize : 4096);
  }
  // Done even when there were no records, because Run expects no blocks to be left at its end.
  // Clearing the pointer keeps the reused stream from holding a released handle.
  Domains::DynaMem::Release(s->myMetaDataMem);
  s->myMetaDataMem = nullptr;
}

}  // namespace

void Setup() {
  Util::RTTID_TableInit();
  Domains::dynaMemModule.Startup(0);
  Loader::mstQueryModule.Startup(0);
  Loader::lsPoolModule.Startup(0);
}

void Run(const u8* data, std::size_t size) {
  if (size < 1 || size > 0x10000) return;
  Loader::TableManager* tables = Loader::GetTableManager();
  Domains::MemHandle* master = TableBlock(data, size);
  Domains::MemHandle* domain = TableBlock(data, size);
  auto* check = static_cast<const Loader::SectionTable*>(master->Data());
  // Takes the input's true size, not the padded one. One check does for both blocks, as they hold
  // the same bytes; on failure neither has been registered, so both are released here.
  if (!check->Validate(static_cast<u32>(size), kMaster)) {
    Domains::DynaMem::Release(master);
    Domains::DynaMem::Release(domain);
    return;
  }
  // The master comes first because the domain table is added with it as parent. From here Run no
  // longer releases the two blocks itself.
  Loader::TableTrack* m = tables->AddSectionTable(kMaster, master, 2048, nullptr);
  Loader::TableTrack* d = tables->AddSectionTable(kDomain, domain, 2048, m);
  if (!m || !d) Finding("a table could not be registered in an empty table manager");

  Loader::LoadStream* stream = Loader::GrabLoadStream();
  Loader::SectionTable* t = d->GetSectionTable();
  for (int i = 0, n = t->EntryCount(); i < n; ++i) {
    const KZStructs::TableEntry& e = t->Entry(i);
    if (e.nameHash.Get() != Util::StringHash(kDomain)) continue;
    Loader::SectionKey key{e.sectionType.Get(), kDomain, e.packLangID.Get(), e.userKey.Get(),
                           static_cast<KZStructs::enParcelType>(e.parcelType), kDomain};
    Answer answer;
    Loader::FindSection(&answer, &key);
    // The answer object lives for one pass of the loop, so a query that answered later would call
    // into an object that is gone. An error counts as an answer too.
    if (answer.calls != 1) Finding("a query of a registered table did not end at once, with one answer");
    if (answer.results.tableEntry) UseSection(stream, answer.results);
  }
  Loader::FreeLoadStream(stream);
  for (int i = 0, n = m->GetSectionTable()->EntryCount(); i < n; ++i) {
    const KZStructs::TableEntry& e = m->GetSectionTable()->Entry(i);
    if (!e.namePtr.IsNone()) Util::StringHash(e.namePtr.Get());
    if (!e.externName.IsNone()) Util::StringHash(e.externName.Get());
  }
  // Only the master is discarded by name, yet the count must then be 0: the domain table has to go
  // with it. Do not use m, d or t after this.
  tables->DiscardSectionTable(kMaster);
  if (tables->Count() != 0 || Domains::GetDynaMemMgr()->volumes[Domains::MEMVOL_IDX_TRACK].AllocatedCount() != 0 ||
      Domains::GetDynaMemMgr()->volumes[Domains::MEMVOL_IDX_WORK].AllocatedCount() != 0)
    Finding("a table or a meta copy is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  Tools::ParcelRecipe parcel;
  parcel.AddTable() = {Tools::BlobRecipe{1, 0, {1, 2, 3}, 1, 0, 32}, Tools::BlobRecipe{2, 0, {4}, 1, 0, 32}};
  parcel.AddDropped(5, {9, 9, 9});
  std::vector<u8> parcelBytes;
  Tools::MetaRecipe psl;
  Tools::BuildParcel(parcel, parcelBytes, psl);

  Tools::TableEntryRecipe p;
  p.sectionType = Tools::SectionTag("P");
  p.parcelType = KZStructs::PARCEL_TYPE_EXCLUSIVE;
  p.name = kDomain;
  p.externName = "ext.bin";
  p.fromName = "art/fuzz.src";
  p.sizeOnDisk = static_cast<s32>(parcelBytes.size());
  p.metas = {psl, Tools::MetaRecipe{"XY", {1, 2}}};
  // A copy of the parcel entry with another type and other meta records, so the seed that holds it
  // alone has no slice record.
  Tools::TableEntryRecipe tex = p;
  tex.sectionType = Tools::SectionTag("PTEX");
  tex.metas = {Tools::MetaRecipe{"AB", {7, 9}}};
  Tools::TableEntryRecipe sect;
  sect.sectionType = Loader::kSectionTag;
  sect.name = kDomain;
  sect.sizeOnDisk = 2048;
  Tools::StringAreaForm marked;
  marked.endMarker = true;
  marked.pastMarker = {"never reached"};
  return {Tools::BuildSectionTable({p, tex}), Tools::BuildSectionTable({sect, p}, marked),
          Tools::BuildSectionTable({}), Tools::BuildSectionTable({tex})};
}

}  // namespace Fuzz
