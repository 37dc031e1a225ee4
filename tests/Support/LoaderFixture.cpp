#include "tests/Support/LoaderFixture.h"

#include "Engine/IO/File/Wii/MediaHandlerLFS.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/System/StartupConfig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace AssetTest {

void LoaderFixture::SetUp() {
  DiscFixture::SetUp();
  System::LoadDefaultStartupConfig();
  IO::mediaModule.Startup(0);
  IO::mediaModuleLFS.Startup(0);
  IO::mediaModule.Startup(1);
  Domains::dynaMemModule.Startup(0);
}

void LoaderFixture::TearDown() {
  Domains::dynaMemModule.Shutdown(3);
  IO::mediaModule.Shutdown(0);
  IO::mediaModuleLFS.Shutdown(0);
  DiscFixture::TearDown();
}

Tools::PackImage LoaderFixture::WritePack(const Tools::PackSpec& pack) {
  Tools::PackImage image;
  std::string error;
  EXPECT_TRUE(Tools::BuildPack(pack, image, &error)) << error;
  WriteDiscFile(pack.path, image.bytes);
  return image;
}

void LoaderFixture::WriteDirectory(const std::vector<Tools::PackSpec>& packs, const std::string& name) {
  WriteDiscFile(name, Tools::BuildDirectory(packs));
}

void LoaderFixture::RegisterDirectory(const std::vector<Tools::PackSpec>& packs) {
  const std::vector<u8> dir = Tools::BuildDirectory(packs);
  Domains::MemHandle* h = Domains::DynaMem::Acquire(static_cast<int>(dir.size()), -1,
                                                    Loader::GetMemCallbacks_DomainDirectory(), Domains::MEMVOL_IDX_WORK);
  ASSERT_NE(h, nullptr);
  std::memcpy(h->Data(), dir.data(), dir.size());
  ASSERT_TRUE(Loader::RegisterDomainUIDDirectory(h, static_cast<int>(dir.size())));
}

}  // namespace AssetTest
