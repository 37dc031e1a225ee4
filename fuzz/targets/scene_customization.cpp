// The customisation kinds in a scene (fuzz/SceneFuzz.h): the master, a body,
// texture, colour, tattoo and material sets, a fighter, a trainer, a preset
// and a load set, linked as the tools link them (tools/CustomizationWriter.h),
// with the trainer's NPC, its model reference and the studio's part-two
// object. Once the scene is entered, the game's start-up choice runs (the
// master's set-up, the default trainer chosen and its scene queued) and the
// studio spawns the chosen trainer in its model; then, frame by frame, the
// menu's trainer-selection counter takes the input's values and the trainer
// is spawned again.
//
// The input: Split into two parts (fuzz/FuzzTarget.h). The first is the
// counter's values, entries of five bytes: the frame (of Scene::kFrames) and
// the big-endian value the menu sets; the second is the scene's input.
#include "Engine/World/Entity.h"
#include "Game/JORV/zExercise.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zSceneDependency.h"
#include "Platform/BigEndian.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"
#include "tools/CustomizationWriter.h"

#include <string>
#include <vector>

namespace Fuzz {

namespace {

namespace pc = zPlayerCustomization;

constexpr std::size_t kChoice = 5;  // frame, value
constexpr u64 kTrainerNPC = 0x420, kTrainerModel = 0x460, kCounter = 0x480;

// The trainer's NPC (a template, its character assets and model) and the
// model reference that dresses it, a second model (a skinned model's blobs
// take ten uids from its own).
const char kStudio[] =
    "blob 0x410 SkeletonBlob flags 1 skeleton joint 0 0 0\n"
    "blob 0x450 Model flags 1 skinnedmodel skeleton 0x410 joints 1 part 0 -0.25 0 0.25 1.6 20C8D0 deep 0.4\n"
    "blob 0x4A0 Model flags 1 skinnedmodel skeleton 0x410 joints 1 part 0 -0.3 0 0.3 1.8 D02020 deep 0.5\n"
    "blob 0x409 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x450 AnimationRetargetingScale=1\n"
    "blob 0x41A NPCTemplate flags 1 record ChrAssetID=0x409 ModelScaleMult=1\n"
    "blob 0x420 NPCGeneric flags 1 record NPCTemplate=0x41A EnemyFlags=1 EntAsset.Scale[0]=1 \\\n"
    "    EntAsset.Scale[1]=1 EntAsset.Scale[2]=1\n"
    "blob 0x460 UIDModelReference flags 1 record mia.modelPrototypeID=0x4A0\n"
    "blob 0x470 Exercise2 flags 1 record\n";

std::vector<u8> gChoices;

zExercise2* PartTwo() {
  const World::EntityManager* mgr = World::GetEntityManager();
  return mgr ? dynamic_cast<zExercise2*>(mgr->FindEntityByType(zExercise2::kRTTID, 0)) : nullptr;
}

// The studio finds the chosen trainer and spawns it in its model.
void SpawnTrainer() {
  if (zExercise2* part2 = PartTwo()) {
    part2->FindTrainer();
    part2->SpawnTrainer();
  }
}

void EachFrame(int frame) {
  if (frame == 0) {
    // The game's start-up choice; the trainer scene it queues is for the
    // next scene's load, which the next input does not make.
    pc::Initialize();
    pc::GetExercisePreset().SetTrainer(Vuva::eTrainer_Default, true);
    MyFunctionToLoadTrainerScene(false);
    ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Player].Reset();
    SpawnTrainer();
  }
  const pc::Master* master = pc::GetMaster();
  const u64 counter = master && master->asset ? static_cast<u64>(master->asset->TrainerSelectionCounter) : 0;
  for (std::size_t at = 0; at + kChoice <= gChoices.size(); at += kChoice) {
    if (gChoices[at] % Scene::kFrames != frame) continue;
    zPlayerCustomizationCounterChanged(counter, static_cast<int>(Platform::LoadBE<u32>(&gChoices[at + 1])));
    SpawnTrainer();
  }
}

// The studio's scene exit lets the characters go.
void BeforeExit() { zExercise2::ClearCharacters(); }

const Scene::Area& TheArea() {
  static const Scene::Area area = [] {
    Scene::Area a;
    a.kinds.assign(Tools::kCustomizationKinds, Tools::kCustomizationKinds + 10);
    a.kinds.push_back("UIDModelReference");
    a.eachFrame = EachFrame;
    a.beforeExit = BeforeExit;
    return a;
  }();
  return area;
}

Tools::CustomizationCatalogue Catalogue(u64 trainerModel) {
  Tools::CustomizationCatalogue c;
  c.trainerSelectionCounter = kCounter;
  c.trainerNPC = kTrainerNPC;
  c.trainerModel = trainerModel;
  return c;
}

std::vector<u8> Choices(const std::vector<std::pair<u8, s32>>& values) {
  std::vector<u8> out;
  for (const auto& [frame, value] : values) {
    u8 entry[kChoice] = {frame};
    Platform::StoreBE<u32>(entry + 1, static_cast<u32>(value));
    out.insert(out.end(), entry, entry + kChoice);
  }
  return out;
}

std::vector<u8> Seed(u64 trainerModel, const std::vector<std::pair<u8, s32>>& values) {
  std::vector<Tools::BlobRecipe> blobs = Tools::CustomizationBlobs(Catalogue(trainerModel));
  for (Tools::BlobRecipe& b : Scene::Blobs(kStudio)) blobs.push_back(std::move(b));
  return Join({Choices(values), Scene::Seed(blobs, {})});
}

}  // namespace

void Setup() { Scene::Start(TheArea()); }

void Run(const u8* data, std::size_t size) {
  const std::vector<std::vector<u8>> parts = Split(data, size, 2);
  gChoices = parts[0];
  Scene::Play(parts[1].data(), parts[1].size());
}

// The trainer in its model, chosen again by the counter (30 is the default
// trainer, 1 a trainer the master does not list); the same without the model.
std::vector<std::vector<u8>> Seeds() {
  return {Seed(kTrainerModel, {{2, 30}, {4, 1}, {6, 30}}), Seed(0, {{3, 30}})};
}

}  // namespace Fuzz
