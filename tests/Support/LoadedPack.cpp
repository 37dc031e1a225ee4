#include "tests/Support/LoadedPack.h"

#include "Core/x/xstransvc.h"

#include <gtest/gtest.h>

namespace TestSupport {

LoadedPack::LoadedPack(u32 id) : id_(id) { Enter(); }

LoadedPack::~LoadedPack() { xSTUnLoadSceneMany(id_, kSTPackBase); }

void LoadedPack::Enter() {
  xSTUnLoadSceneMany(id_, kSTPackBase);
  EXPECT_EQ(xSTEnterLoadedPack(id_, kSTPackBase, handles_.data(), static_cast<int>(handles_.size())), 1);
}

World::EntityHandleBase* LoadedPack::Add(World::EntityHandleBase* handle) {
  handles_.push_back(handle);
  Enter();
  return handle;
}

}  // namespace TestSupport
