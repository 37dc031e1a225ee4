// A disc folder with the media thread and the dynamic memory volumes running,
// for tests of the asset loader. Disc files are written with tools/PackWriter.
//
//   class MyTest : public AssetTest::LoaderFixture {};
//   TEST_F(MyTest, Reads) {
//     Tools::PackImage image = WritePack(pack);
//     ASSERT_TRUE(Pump([&] { return reader.Update() == 0; }));
//   }
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/AssetManager/Readers.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Handshake.h"
#include "tools/PackWriter.h"

#include <vector>

namespace AssetTest {

// Every error a reader or query reported, in order.
struct ErrorLog : Loader::LoadErrorCB {
  void HandleError(enError e) override { codes.push_back(e); }
  std::vector<enError> codes;
};

class LoaderFixture : public TestSupport::DiscFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  Tools::PackImage WritePack(const Tools::PackSpec& pack);
  void WriteDirectory(const std::vector<Tools::PackSpec>& packs, const std::string& name = "domainUID.dir");
  // Registers the directory of the packs as the boot strap would.
  void RegisterDirectory(const std::vector<Tools::PackSpec>& packs);

  // Calls step until it answers true, letting the media thread run between
  // calls (TestSupport::PollUntil).
  template <class F>
  static bool Pump(F step) {
    return TestSupport::PollUntil(step);
  }

  Domains::MemVolume& Volume(Domains::enVolIdx v) { return Domains::GetDynaMemMgr()->volumes[v]; }
  int Blocks(Domains::enVolIdx v) { return Volume(v).AllocatedCount(); }

};

}  // namespace AssetTest
