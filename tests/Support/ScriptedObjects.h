// Scripted objects for tests: a small entity world (memory volumes, the
// entity manager, a watermark level) in which blobs written with the schema
// writer become handles, fixed through their type row, and objects through
// the row's create routine; links written from a table; parameter records
// built byte by byte in the console's order.
//
//   class MyTest : public TestSupport::ObjectWorld {};
//   TEST_F(MyTest, X) {
//     World::EntityHandleBase* h = Insert(0x100, kCounterHash, blob);
//     auto* c = Activate<xCounter>(h);
//   }
#pragma once

#include "Engine/World/Entity.h"
#include "Platform/BigEndian.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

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

struct LinkSpec {
  LinkSpec(u32 src, u32 dst, u64 dstID) : srcEvent(src), dstEvent(dst), dstAssetID(dstID) {}
  LinkSpec& Sender(u64 uid) {
    chkAssetID = uid;
    return *this;
  }
  LinkSpec& Disabled() {
    disabled = true;
    return *this;
  }
  // Compares the incoming parameters with record under mask.
  LinkSpec& Check(u32 mask, const std::vector<u8>& record) {
    chkSourceParams = true;
    chkSourceMask = mask;
    srcParams = record;
    return *this;
  }
  LinkSpec& Send(const std::vector<u8>& record) {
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

// Writes links into the Vuva::LinkAsset record node (its records appended to
// the blob).
void WriteLinks(Tools::SchemaWriter& w, Tools::SchemaWriter::Node linkAsset, const std::vector<LinkSpec>& links);

class ObjectWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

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

 private:
  std::vector<World::EntityHandleBase*> active_;
  int level_ = 0;
};

}  // namespace TestSupport
