/*
 * Gives each test its own disc and storage paths under a temporary folder and points the platform
 * settings at them, then undoes this at the end. Also holds the drive on request and makes or
 * reads bytes to compare.
 */
#include "tests/Support/DiscFixture.h"

#include "tests/Support/TempFolder.h"

#include "Platform/DVD/DVDHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/NAND/NANDHost.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

namespace {

void MakeFolders(const std::string& path) {
  // Makes each parent before its child: "/a/b" makes "/a", then "/a/b". A folder that already
  // exists just makes mkdir fail, which is ignored.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}

}  // namespace

void DiscFixture::SetUp() {
  base = MakeTempFolder("discfixture");
  ASSERT_FALSE(base.empty());
  discRoot = base + "/disc";
  storageRoot = base + "/nand";
  MakeFolders(discRoot);
  Platform::DVD::Reset();
  Platform::NAND::Reset();
  Platform::Settings::Set(Platform::Settings::DiscRoot, discRoot.c_str());
  Platform::Settings::Set(Platform::Settings::NandRoot, storageRoot.c_str());
}

void DiscFixture::TearDown() {
  // The drive and storage are reset while their folders still exist; the folders go last.
  Platform::DVD::Reset();
  Platform::NAND::Reset();
  Platform::Settings::Set(Platform::Settings::DiscRoot, nullptr);
  Platform::Settings::Set(Platform::Settings::NandRoot, nullptr);
  RemoveFolder(base);
}

void DiscFixture::WriteDiscFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  std::string path = DiscPath(name);
  MakeFolders(path.substr(0, path.rfind('/')));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void DriveHold::Hold() {
  Platform::DVD::HoldDrive(true);
  held = true;
}

void DriveHold::Release() {
  // Makes a second release harmless, so the destructor can follow an explicit one.
  if (!held) return;
  Platform::DVD::HoldDrive(false);
  held = false;
}

std::vector<unsigned char> PatternBytes(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. Bits 16 to 23 are
    // taken because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<unsigned char>(x >> 16);
  }
  return v;
}

std::vector<unsigned char> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace TestSupport
