// Network proxies: made through their factory (no type row), colliding as
// type 4 with check bits 0x18, not moving by themselves, placed from their
// asset at set-up; and the environment's collision mesh list emptied.
#include "Game/Scene/xNetProxy.h"

#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace NetProxyTests {

class NetProxyTest : public TestSupport::ObjectWorld {};

TEST_F(NetProxyTest, TheFactoryMakesACollidingProxyOfItsServerObject) {
  Tools::SchemaWriter w(Vuva::kNetProxyRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), 0x10, 0, 1);
  ent.Set("Pos", 1.0f, 0).Set("Pos", 2.0f, 1).Set("Pos", 3.0f, 2);
  ent.Set("Scale", 1.0f, 0).Set("Scale", 1.0f, 1).Set("Scale", 1.0f, 2);
  root.SetU64("ServerWidget", 0xABCDEF0123ull);
  const std::vector<u8> blob = w.Finish();
  World::Entity* e = Vuva::xNetProxyAsset::Create(nullptr, const_cast<u8*>(blob.data()));
  auto* proxy = dynamic_cast<xNetProxy*>(e);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->serverEntID, 0xABCDEF0123ull);
  EXPECT_EQ(proxy->collType, 4);
  EXPECT_EQ(proxy->collisionOn, 1);
  EXPECT_EQ(proxy->chkby & 0x18, 0x18);
  ASSERT_NE(proxy->move, nullptr);
  proxy->Setup();
  EXPECT_EQ(proxy->collType, 4) << "set-up keeps the proxy's collision";
  delete proxy;
}

TEST(EnvTriMeshes, ClearingEmptiesTheList) {
  EnvClearTriMeshList();
  int a = 0, b = 0;
  EnvAddTriMesh(&a);
  EnvAddTriMesh(&b);
  EXPECT_EQ(EnvTriMeshCount(), 2u);
  EnvClearTriMeshList();
  EXPECT_EQ(EnvTriMeshCount(), 0u);
}

}  // namespace NetProxyTests
