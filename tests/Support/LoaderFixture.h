// A disc folder with the media thread and the dynamic memory volumes running,
// for tests of the asset loader. Disc files are written with tools/PackWriter.
//
//   class MyTest : public AssetTest::LoaderFixture {};
//   TEST_F(MyTest, Reads) {
//     Tools::PackImage image = WritePack(pack);
//     ASSERT_TRUE(Pump([&] { return reader.Update() == 0; }));
//   }
//
// LoadSetFixture adds the loader's modules up to the coordinator, on the
// fixed-step clock, so that domains load through load sets:
//
//   class MyTest : public AssetTest::LoadSetFixture {};
//   TEST_F(MyTest, Loads) {
//     WritePack(pack);
//     RegisterDirectory({pack});
//     ASSERT_TRUE(SetLoaded(LoadSet("Boot")));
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

  Tools::PackImage WritePack(const Tools::PackRecipe& pack);
  void WriteDirectory(const std::vector<Tools::PackRecipe>& packs, const std::string& name = "domainUID.dir");
  // Registers the directory of the packs as the boot strap would.
  void RegisterDirectory(const std::vector<Tools::PackRecipe>& packs);

  // Calls step until it answers true, letting the media thread run between
  // calls (TestSupport::PollUntil).
  template <class F>
  static bool Pump(F step) {
    return TestSupport::PollUntil(step);
  }

  Domains::MemVolume& Volume(Domains::enVolIdx v) { return Domains::GetDynaMemMgr()->volumes[v]; }
  int Blocks(Domains::enVolIdx v) { return Volume(v).AllocatedCount(); }
};

class LoadSetFixture : public LoaderFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One engine update of the loader's modules, in the program's order.
  static void Update();
  template <class F>
  static bool UpdateUntil(F done) {
    return Pump([&] {
      Update();
      return done();
    });
  }
  static bool SetLoaded(unsigned id);
  // A load set of the domain, loading.
  static unsigned LoadSet(const char* domain, bool autoRelease = false);
  // The coordinator's load sets not free.
  static int LoadSetsInUse();
};

}  // namespace AssetTest
