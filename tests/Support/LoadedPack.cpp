/*
 * Keeps one ready pack in step with a growing list of handles. Each Add appends to handles_ and
 * runs Enter, which enters the whole list anew. Name builds a uid-map record as a blob and passes
 * it through Add, so a name is one more handle of the pack.
 */
#include "tests/Support/LoadedPack.h"

#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/EntityTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

namespace TestSupport {

namespace {
u64 nextNameRecord = 0x7E0000000000ull;  // the name records' uids, never used twice
}  // namespace

LoadedPack::LoadedPack(u32 id) : id_(id) { Enter(); }

LoadedPack::~LoadedPack() { xSTUnLoadSceneMany(id_, kSTPackBase); }

void LoadedPack::Enter() {
  // The earlier entry under this id goes first, so a rebuilt pack replaces it instead of standing
  // beside it.
  xSTUnLoadSceneMany(id_, kSTPackBase);
  EXPECT_EQ(xSTEnterLoadedPack(id_, kSTPackBase, handles_.data(), static_cast<int>(handles_.size())), 1);
}

World::EntityHandleBase* LoadedPack::Add(World::EntityHandleBase* handle) {
  handles_.push_back(handle);
  Enter();
  return handle;
}

void LoadedPack::Name(u32 nameHash, u64 uid) {
  Tools::SchemaWriter w(Vuva::kUIDReferenceRecord);
  w.Root().Set("nameHash", nameHash).SetU64("aid", uid);
  Add(AddBlob(nextNameRecord++, Util::g_rttidDataTable[Util::RTTID_UIDReference].wmlType, w.Finish()));
}

void LoadedPack::Name(const char* name, u64 uid) { Name(xStrHash(name), uid); }

}  // namespace TestSupport
