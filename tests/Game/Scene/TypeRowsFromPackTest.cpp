// Kinds placed from a pack: a tool-written pack with one record of every kind
// that gained a type-table row or a create routine is loaded through the asset
// world into a scene, and each record's uid resolves through the entity
// manager to an object of the kind's class; a handle of a kind without a
// create routine is reported once per kind and load.
#include "Core/x/xConsoleCommand.h"
#include "Core/x/xLightEffect.h"
#include "Core/x/xSubtitles.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/ToonSettingsEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zReflection.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/JORV/zDynamicallyLoadedScaleformMovie.h"
#include "Game/JORV/zMATSItem.h"
#include "Game/Player/zPlayerAICommand.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zSpeechRecognizer.h"
#include "Game/Scene/xNetProxy.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewportWrapper.h"
#include "Game/Sound/zSoundAlert.h"
#include "Game/UI/zButtonMasher.h"
#include "Game/World/zDifficultyAdjuster.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace type_rows_from_pack_test {
namespace {

using IsClass = bool (*)(World::Entity*);

template <class T>
bool Is(World::Entity* e) {
  return dynamic_cast<T*>(e) != nullptr;
}
bool IsNothing(World::Entity* e) { return e == nullptr; }

struct Kind {
  const char* type;       // the type-table row's name
  const Schema::Record* record;  // null: the record's bytes are not read
  IsClass isClass;
  const char* className;
};

// One record of each kind, in uid order from kFirstUid.
const Kind kKinds[] = {
    {"Light_Effect_Flicker", &Vuva::kLightEffectFlickerRecord, &Is<xLightEffectFlicker>, "xLightEffectFlicker"},
    {"Light_Effect_Strobe", &Vuva::kLightEffectStrobeRecord, &Is<xLightEffectStrobe>, "xLightEffectStrobe"},
    {"Rumble", &Vuva::kRumbleRecord, &Is<xRumble::basicEmitter>, "xRumble::basicEmitter"},
    {"Rumble_Box_Emitter", &Vuva::kRumbleBoxEmitterRecord, &Is<xRumble::boxEmitter>, "xRumble::boxEmitter"},
    {"Reflection", &Vuva::kReflectionRecord, &Is<zReflection>, "zReflection"},
    {"Subtitles", &Vuva::kSubtitlesRecord, &Is<xSubtitles>, "xSubtitles"},
    {"ViewportTexture", &Vuva::kViewportTextureRecord, &Is<zViewportTexture>, "zViewportTexture"},
    {"AnimList", &Vuva::kAnimListRecord, &Is<zAnimList>, "zAnimList"},
    {"PlayerAICommand", &Vuva::kPlayerAICommandRecord, &Is<zPlayerAICommand>, "zPlayerAICommand"},
    {"PlayerAICommandGroup", &Vuva::kPlayerAICommandGroupRecord, &Is<zPlayerAICommandGroup>, "zPlayerAICommandGroup"},
    {"ConsoleCommand", nullptr, &Is<xConsoleCommand>, "xConsoleCommand"},
    {"NetProxy", &Vuva::kNetProxyRecord, &Is<xNetProxy>, "xNetProxy"},
    {"SoundAlertSettings", &Vuva::kSoundAlertSettingsRecord, &Is<zSoundAlertSettings>, "zSoundAlertSettings"},
    {"MATSItem", &Vuva::kMATSItemRecord, &Is<zMATSItem>, "zMATSItem"},
    {"GesturePattern", &Vuva::kGesturePatternRecord, &Is<zGesturePattern>, "zGesturePattern"},
    {"NatalMaskEvaluator", &Vuva::kNatalMaskEvaluatorRecord, &Is<zNatalMaskEvaluator>, "zNatalMaskEvaluator"},
    {"ExercisePeripheralScreens", &Vuva::kExercisePeripheralScreensRecord, &Is<World::xJQStubEntity>,
     "World::xJQStubEntity"},
    {"Button_Masher_Widget", &Vuva::kButtonMasherWidgetRecord, &Is<zButtonMasherMashChecker>,
     "zButtonMasherMashChecker"},
    {"DifficultyAdjuster", &Vuva::kDifficultyAdjusterRecord, &Is<zDifficultyAdjuster>, "zDifficultyAdjuster"},
    {"Env", &Vuva::kxEnvAssetRecord, &Is<zEnv>, "zEnv"},
    // Engine rows whose routines the renderer gives: a stub, and one that
    // makes nothing.
    {"SSAOSettings", nullptr, &Is<World::SSAOSettingsStubEntity>, "World::SSAOSettingsStubEntity"},
    {"ShaderCodeBlob", nullptr, &IsNothing, "no entity"},
};

constexpr u64 kFirstUid = 0x7100;
// Two records of a kind left without a create routine.
constexpr u64 kArcA = 0x7200;
constexpr u64 kArcB = 0x7201;

bool HasField(const Schema::Record& r, const char* name) {
  for (u16 i = 0; i < r.fieldCount; ++i)
    if (std::strcmp(r.fields[i].name, name) == 0) return true;
  return false;
}

// The record as the tools write it: its header names it, the rest is zero.
std::vector<u8> Record(const Kind& k, u64 uid) {
  if (!k.record) return std::vector<u8>(32, 0);
  Tools::SchemaWriter w(*k.record);
  auto root = w.Root();
  if (HasField(*k.record, "base")) TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash(k.type), 1);
  return w.Finish();
}

std::vector<u8> Zeros() { return std::vector<u8>(32, 0); }

Tools::PackRecipe KindsPack() {
  std::vector<Tools::BlobRecipe> blobs;
  u64 uid = kFirstUid;
  for (const Kind& k : kKinds) {
    blobs.push_back(SceneTest::PackBlob(uid, k.type, Record(k, uid)));
    ++uid;
  }
  blobs.push_back(SceneTest::PackBlob(kArcA, "ElectricArc", Zeros()));
  blobs.push_back(SceneTest::PackBlob(kArcB, "ElectricArc", Zeros()));
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2, std::move(blobs)));
  return pack;
}

class KindsFromPack : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return KindsPack(); }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(KindsFromPack, EveryKindsRecordBecomesAnObjectOfItsClass) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.type);
    const unsigned tid = Util::RTTID_FindTypeByHash(Tools::TypeHash(k.type));
    ASSERT_NE(tid, 0u) << "the type table has a row named " << k.type;
    EXPECT_NE(Util::g_rttidDataTable[tid].createCB, nullptr) << "and a create routine under it";
  }
  ASSERT_TRUE(Enter());
  World::EntityManager* mgr = World::GetEntityManager();
  u64 uid = kFirstUid;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.type);
    World::EntityHandleBase* h = mgr->FindHandle(uid++);
    ASSERT_NE(h, nullptr) << "the pack's record was registered";
    EXPECT_EQ(h->typeID, Util::RTTID_FindTypeByHash(Tools::TypeHash(k.type)));
    EXPECT_TRUE(k.isClass(h->GetEntity())) << "its handle holds " << k.className;
  }
}

TEST_F(KindsFromPack, AHandleOfAKindWithoutRoutineIsReportedOncePerKindAndLoad) {
  ASSERT_EQ(Util::g_rttidDataTable[Util::RTTID_ElectricArc].createCB, nullptr) << "the fixture needs such a kind";
  TestSupport::ReportCapture reports;
  ASSERT_TRUE(Enter());
  World::EntityManager* mgr = World::GetEntityManager();
  EXPECT_EQ(mgr->FindHandle(kArcA)->GetEntity(), nullptr);
  EXPECT_EQ(mgr->FindHandle(kArcB)->GetEntity(), nullptr);
  const std::string said = "of type ElectricArc gets no entity: the type has no create routine";
  EXPECT_EQ(Count(reports.text(), said), 1u) << reports.text();
  EXPECT_TRUE(reports.Has("0000000000007200 of type ElectricArc")) << "the first handle's uid is named";
  EXPECT_FALSE(reports.Has("of type ShaderCodeBlob")) << "a routine that makes nothing is a routine";

  // Leaving and entering again is a new load: the kind is reported again.
  ASSERT_TRUE(Leave(0));
  ASSERT_TRUE(Enter());
  EXPECT_EQ(Count(reports.text(), said), 2u) << reports.text();
}

// An object whose model prototype uid names the scene's environment record:
// the environment the scene keeps is the one its record made, alive after
// the object is made (the uid is refused without making an environment
// that would be destroyed again at once).
constexpr u64 kEnvUid = 0x7300;
constexpr u64 kProxyUid = 0x7301;

Tools::PackRecipe ProxyOnEnvPack() {
  Tools::SchemaWriter env(Vuva::kxEnvAssetRecord);
  TestSupport::WriteBase(env.Root().Embed("base"), kEnvUid, Tools::TypeHash("Env"), 1);
  Tools::SchemaWriter proxy(Vuva::kNetProxyRecord);
  auto ent = proxy.Root().Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kProxyUid, Tools::TypeHash("NetProxy"), 1);
  ent.Embed("modelInstance").SetU64("modelPrototypeID", kEnvUid);
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain(
      "jorv/levels/lv01", 2,
      {SceneTest::PackBlob(kEnvUid, "Env", env.Finish()), SceneTest::PackBlob(kProxyUid, "NetProxy", proxy.Finish())}));
  return pack;
}

class ProxyOnEnv : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return ProxyOnEnvPack(); }
};

TEST_F(ProxyOnEnv, AModelUidNamingAnotherKindMakesNoObjectOfThatKind) {
  TestSupport::ReportCapture reports;
  ASSERT_TRUE(Enter());
  World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(kEnvUid);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(globals.sceneCur, nullptr);
  EXPECT_EQ(static_cast<World::Entity*>(globals.sceneCur->zen), h->GetEntity())
      << "the scene keeps the environment its record made";
  ASSERT_NE(globals.sceneCur->zen, nullptr);
  EXPECT_EQ(globals.sceneCur->zen->envAsset, h->BlobData());
  EXPECT_TRUE(reports.Has("prototype 0000000000007300 is no model")) << reports.text();
}

}  // namespace
}  // namespace type_rows_from_pack_test
