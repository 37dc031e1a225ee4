// The domain directory "domainUID.dir": registered as the boot strap
// registers it, then every entry's domain is looked up by name as queries
// look them up.
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/AssetManager/TableManager.h"
#include "Engine/Util/RTTID.h"
#include "fuzz/FuzzTarget.h"
#include "tools/PackWriter.h"

#include <cstring>

namespace Fuzz {

void Setup() {
  Util::RTTID_TableInit();
  Domains::dynaMemModule.Startup(0);
}

void Run(const u8* data, std::size_t size) {
  // Inputs above 65536 bytes are skipped, which also keeps the cast to int lossless.
  if (size > 0x10000) return;
  const int n = static_cast<int>(size);
  Domains::MemHandle* block = Domains::DynaMem::Acquire(n, -1, Loader::GetMemCallbacks_DomainDirectory(),
                                                        Domains::MEMVOL_IDX_WORK);
  if (!block) Finding("the work volume has no room for a directory it held before");
  // An empty input goes on to Register too, with length 0 and nothing copied.
  if (n > 0) std::memcpy(block->Data(), data, size);
  Loader::DomainDirMgr dirs;
  if (!dirs.Register(block, n, "fuzz.dir")) {
    // A refused block still belongs to this function; after a successful Register, the Reset below
    // has to give it back.
    Domains::DynaMem::Release(block);
    return;
  }
  Loader::Directory* d = dirs.GetDirectory();
  for (int i = 0; i < d->NumEntries(); ++i) {
    const char* pack = dirs.PackFilePath(d->Entries()[i].domainPath.Get());
    if (!pack || !Loader::IsContentRelativeName(pack)) Finding("a registered pack name leaves the content root");
  }
  // The result is ignored, since an input's directory need not hold this name.
  dirs.PackFilePath("boot");
  dirs.Reset();
  // The count covers the whole volume, so it must be 0 between runs, not merely unchanged.
  if (Domains::GetDynaMemMgr()->volumes[Domains::MEMVOL_IDX_WORK].AllocatedCount() != 0)
    Finding("a block of the work volume is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  Tools::PackRecipe a{"packs/a.pak", 2048, {{"Boot", 1, 0, {}}, {"Front_End", 2, 0, {}}}};
  // 0x100000003 needs more than 32 bits; cut to 32 it would become 3.
  Tools::PackRecipe b{"packs/sub/b.pak", 2048, {{"Level01", 0x100000003ull, 0, {}}}};
  return {Tools::BuildDirectory({a}), Tools::BuildDirectory({a, b}), Tools::BuildDirectory({})};
}

}  // namespace Fuzz
