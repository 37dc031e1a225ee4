// Scripted objects for tests: a small entity world (memory volumes, the
// entity manager, a watermark level) in which blobs written with the schema
// writer become handles, fixed through their type row, and objects through
// the row's create routine; links written from a table; parameter records
// built byte by byte in the console's order.
//
//   class MyTest : public TestSupport::ObjectWorld {};
//   TEST_F(MyTest, X) {
//     auto* c = Activate<xCounter>(Insert(0x100, kCounterHash, blob));
//     Probe(0x200);                                   // records what reaches it
//     zEntEvent(c, eEvent_Decrement);
//     EXPECT_EQ(Trace(), "512:Expired");
//   }
#pragma once

#include "Core/x/TemplateEntity.h"
#include "Core/x/xEnt.h"
#include "Core/x/xGroup.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Entity.h"
#include "Platform/BigEndian.h"
#include "tests/Support/EntityTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A parameter record in the console's byte order.
class RecordBytes {
 public:
  RecordBytes& U8(u8 v) { return Put(v); }
  RecordBytes& S16(s16 v) { return Put(v); }
  RecordBytes& S32(s32 v) { return Put(v); }
  RecordBytes& U32(u32 v) { return Put(v); }
  RecordBytes& F32(float v) { return Put(v); }
  RecordBytes& U64(u64 v) { return Put(v); }
  // Zero bytes up to offset.
  RecordBytes& At(u32 offset);
  operator const std::vector<u8>&() const { return bytes; }  // NOLINT

  std::vector<u8> bytes;

 private:
  template <typename T>
  RecordBytes& Put(T v) {
    u8 b[sizeof(T)];
    Platform::StoreBE<T>(b, v);
    bytes.insert(bytes.end(), b, b + sizeof(T));
    return *this;
  }
};

struct LinkRecipe {
  LinkRecipe(u32 src, u32 dst, u64 dstID) : srcEvent(src), dstEvent(dst), dstAssetID(dstID) {}
  LinkRecipe& Sender(u64 uid) {
    chkAssetID = uid;
    return *this;
  }
  LinkRecipe& Disabled() {
    disabled = true;
    return *this;
  }
  // Compares the incoming parameters with record under mask.
  LinkRecipe& Check(u32 mask, const std::vector<u8>& record) {
    chkSourceParams = true;
    chkSourceMask = mask;
    srcParams = record;
    return *this;
  }
  LinkRecipe& Send(const std::vector<u8>& record) {
    dstParams = record;
    return *this;
  }

  u32 srcEvent = 0;
  u32 dstEvent = 0;
  u64 dstAssetID = 0;
  u64 chkAssetID = 0;
  bool chkSourceParams = false;
  bool disabled = false;
  u32 chkSourceMask = 0;
  std::vector<u8> srcParams;  // the link's source record
  std::vector<u8> dstParams;  // the record sent with the destination event
};

// Fills a Vuva::xBaseAsset record node.
void WriteBase(Tools::SchemaWriter::Node base, u64 uid, u32 typeHash, u16 baseFlags);
// A subtitles record of one line: the text key, shown from start to stop
// seconds.
std::vector<u8> SubtitlesBlob(u64 uid, u32 typeHash, const char* key, double start, double stop);

// Writes links into the Vuva::LinkAsset record node (its records appended to
// the blob).
void WriteLinks(Tools::SchemaWriter& w, Tools::SchemaWriter::Node linkAsset, const std::vector<LinkRecipe>& links);

// What reached a probe.
struct Delivery {
  u64 to;
  u32 event;
  u64 from;             // 0 without a sender
  std::vector<u8> param;
  bool hadParam;
  bool enabledInside;   // the probe was enabled while its function ran
};

// The record of a probe: the base header and its links.
struct ProbeAsset {
  Vuva::xBaseAsset base;
  Vuva::LinkAsset EventLinksNew;
};
extern const Schema::Record kProbeRecord;

// A scripted object that logs every event its function receives; its links
// fire like any object's. Probes borrow the Dispatcher row of the type table.
class ProbeObject : public World::xJQEntity {
 public:
  static constexpr u32 kTypeHash = 0x40E1F917;  // xStrHash("Dispatcher")

  ProbeObject(World::EntityHandleBase* h, const ProbeAsset* a);
  static World::Entity* Create(World::EntityHandleBase* h, void* asset);
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* p);

  static inline std::vector<Delivery> log;
  // Called after logging, when set.
  static inline std::function<void(xBase*, xBase*, u32, Vuva::EventAny*)> onEvent;
};

// An entity probe (base flag 0x0020 and an xEnt in fact); it borrows the
// Reference row.
class ProbeEntity : public xEnt {
 public:
  static constexpr u32 kTypeHash = 0x122BE3E3;  // xStrHash("Reference")

  ProbeEntity(World::EntityHandleBase* h, const ProbeAsset* a);
  static World::Entity* Create(World::EntityHandleBase* h, void* asset);
};

// A probe's blob (of the Dispatcher row's type hash).
std::vector<u8> ProbeBlob(u64 uid, u16 flags, const std::vector<LinkRecipe>& links);
// "to:event" for each delivery the probes logged, in order (events by name).
std::string ProbeTrace();

// A group's record: its item uids, flags and sizes.
struct GroupRecipe {
  std::vector<u64> items = {};
  u16 flags = 0;
  s16 maxDynamicSize = -1;
  s16 maxItemsToSelect = 1;
  u16 baseFlags = eBaseFlag_Enabled;
};

constexpr u32 kGroupTypeHash = 0xE95F47B3;  // xStrHash("Group")
// A group's blob, written from its recipe.
std::vector<u8> GroupBlob(u64 uid, const GroupRecipe& g);

// The world of ObjectWorld without the test fixture, for fixtures that need
// it beside another base: Start() and Stop() in their set-up and tear-down.
class ObjectRig {
 public:
  void Start();
  void Stop();

  // A probe.
  ProbeObject* Probe(u64 uid, const std::vector<LinkRecipe>& links = {}, u16 flags = 1);
  // An entity probe, enabled and visible unless flags say otherwise.
  ProbeEntity* EntityProbe(u64 uid, u16 flags = 1);
  // A template entity whose members follow childStart in steps of 4096.
  World::TemplateEntity* TemplateObject(u64 uid, u64 childStart, u32 widgets, const std::vector<LinkRecipe>& links,
                                        u16 flags = 1);
  // A group written from its recipe, activated.
  xGroup* Group(u64 uid, const GroupRecipe& g);
  static std::string Trace() { return ProbeTrace(); }

  // A handle for uid holding blob, typed and fixed by the type hash's row.
  World::EntityHandleBase* Insert(u64 uid, u32 typeHash, const std::vector<u8>& blob);
  // Activates the handle (creating its entity; deactivated at tear-down).
  World::Entity* ActivateHandle(World::EntityHandleBase* h);
  template <class T>
  T* Activate(World::EntityHandleBase* h) {
    return dynamic_cast<T*>(ActivateHandle(h));
  }
  // Ends the activation now.
  void Deactivate(World::EntityHandleBase* h);

  World::EntityManager* mgr = nullptr;
  ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<kProbeRecord>};
  ScopedCreate probeCreate{Util::RTTID_Dispatcher, &ProbeObject::Create};
  ScopedFix entityProbeFix{Util::RTTID_Reference, &Schema::FixRoutine<kProbeRecord>};
  ScopedCreate entityProbeCreate{Util::RTTID_Reference, &ProbeEntity::Create};

 private:
  std::vector<World::EntityHandleBase*> active_;
  int level_ = 0;
};

class ObjectWorld : public ::testing::Test, public ObjectRig {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

}  // namespace TestSupport
