/*
 * Gives any fixture a sound world on a temporary disc folder, and builds multi-instance sound
 * objects from written records. Start saves the disc setting and clock step that Stop puts back.
 */
#include "tests/Support/SoundTestSupport.h"

#include "Engine/Util/RTTID.h"
#include "Game/Sound/zSoundFX.h"
#include "Platform/Host/Settings.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TempFolder.h"

#include <fstream>
#include <sys/stat.h>

namespace TestSupport {

void SoundStage::Start(const Tools::SoundProjectRecipe& r) {
  base_ = MakeTempFolder("soundstage");
  ASSERT_FALSE(base_.empty());
  const char* disc = Platform::Settings::GetString(Platform::Settings::DiscRoot);
  // Kept apart from the text so that Stop can restore an unset setting as null, not as an empty
  // string.
  hadDiscRoot_ = disc != nullptr;
  savedDiscRoot_ = disc ? disc : "";
  ::mkdir((base_ + "/media").c_str(), 0755);
  {
    const std::vector<u8> file = SoundProjectFile(r);
    // The inner scope closes the stream, so the file is complete before the module loads it.
    std::ofstream out(base_ + "/media/" + r.name + ".fev", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    ASSERT_TRUE(out.good());
  }
  Platform::DVD::Reset();
  Platform::Settings::Set(Platform::Settings::DiscRoot, base_.c_str());
  savedDT_ = Globals::dt;
  StartSoundWorld();
  StartSoundModuleWithProject(r.name);
}

void SoundStage::Stop() {
  // An empty base_ means not started or already stopped, so the destructor may follow an explicit
  // Stop.
  if (base_.empty()) return;
  StopSoundWorld();
  Globals::dt = savedDT_;
  Platform::DVD::Reset();
  Platform::Settings::Set(Platform::Settings::DiscRoot, hadDiscRoot_ ? savedDiscRoot_.c_str() : nullptr);
  RemoveFolder(base_);
  base_.clear();
}

zSoundFXMultiple* PlaceMultipleSound(ObjectRig& rig, u64 uid, const std::vector<s32>& path, const char* file) {
  Tools::SchemaWriter w(Vuva::kSoundFXMultipleRecord);
  Tools::SchemaWriter::Node root = w.Root();
  // The record's base and the rig's entry must carry the same type, so both take it from here.
  const u32 type = Util::g_rttidDataTable[Util::RTTID_SoundFXMultiple].wmlType;
  WriteBase(root.Embed("base"), uid, type, 1);
  WriteSoundSource(root.Embed("source"), path, file);
  auto* sound = rig.Activate<zSoundFXMultiple>(rig.Insert(uid, type, w.Finish()));
  if (sound) sound->Setup();
  return sound;
}

}  // namespace TestSupport
