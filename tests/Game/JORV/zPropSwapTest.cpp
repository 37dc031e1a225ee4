// Prop swaps over written assets: the counter chooses the prop, the preload
// queues the chosen prop's domain, the swap event gives every simple object
// and character of the target (through nested groups, a group holding
// itself walked once) the chosen model, a character its light kit, and a
// counter outside the list, an unknown target or a model reference that is
// not loaded change nothing. Simple objects are test objects of the type's
// row; characters are generic NPCs made straight from their record.
#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/JORV/zPropSwap.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneHooks.h"
#include "tests/Game/JORV/ChallengeTestSupport.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PropSwapTest {

using TestSupport::RenderAssets;

constexpr u64 kProtoOld = 0xA100, kProtoA = 0xA200, kProtoB = 0xA300;
constexpr u64 kRefA = 0xB001, kRefB = 0xB002, kRefMissing = 0xB003;
// The two gradients of the light kit take the uids right after kKit, 0x4001 and 0x4002, so these
// must stay free.
constexpr u64 kCounter = 0xC000, kSwap = 0xD000, kKit = 0x4000;
constexpr u64 kOuter = 0xE000, kInner = 0xE001;
constexpr u64 kObj1 = 0xF001, kObj2 = 0xF002, kObj3 = 0xF003, kNpc = 0xF100;
const u32 kTargetName = xStrHash("Studio_Props");

u32 HashOf(unsigned tid) { return Util::g_rttidDataTable[tid].wmlType; }

// The old model every object starts with, fixed in place.
std::vector<u8> gOldStore;
// Global because SimpleObject::Create and CreateCharacter are reached through plain function
// pointers that get no fixture. SetUp points it into gOldStore and TearDown clears it, so objects
// can be made only between the two.
const World::ModelInstanceAsset* gOld = nullptr;

// A simple object: the type's row with a test object's record and a model.
class SimpleObject : public World::xJQEntity {
 public:
  SimpleObject(World::EntityHandleBase* h, const TestSupport::ProbeAsset* a) : xJQEntity(h) {
    xBaseInit(this, &a->base);
    jqModel.Create(*gOld, World::eDontCastShadow);
  }
  static World::Entity* Create(World::EntityHandleBase* h, void* a) {
    return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) SimpleObject(h, static_cast<const TestSupport::ProbeAsset*>(a));
  }
};

// A character made straight from its record, with the old model.
World::Entity* CreateCharacter(World::EntityHandleBase* h, void* a) {
  auto* npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCGeneric(h);
  auto* asset = static_cast<Vuva::NPCAsset*>(a);
  // The character is initialised from the base inside EntAsset, not from the record's own base,
  // which is why Character writes the same base to both places.
  xBaseInit(npc, &asset->EntAsset.base);
  npc->SetNPCAsset(asset);
  npc->jqModel.Create(*gOld, World::eDontCastShadow);
  return npc;
}

// The tests tell which model an object has by counting its renderables. A counter value picks the
// swap's entry, the entry's uid names a model reference, and the reference names one of the
// prototypes made here. Target decides which object the swap's hashed target name leads to.
class PropSwapFixture : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    xMemInit();  // groups' lists
    // The mark taken here is popped near the end of TearDown, after the world and the groups in it
    // are gone.
    memLevel = xMemPushBase();
    World::xJQModelSetWorldScene(&rig->scene);
    xModelSetRenderSide(&World::xJQModelRenderSide());
    world = std::make_unique<TestSupport::EntityWorld>();
    assets = std::make_unique<RenderAssets>(*world);
    assets->AddShading();
    assets->AddSquare(RenderAssets::kGeometry);
    // The models tell apart by their renderables: old 1, A 2, B 3.
    Prototype(kProtoOld, 1);
    Prototype(kProtoA, 2);
    Prototype(kProtoB, 3);
    // This must follow the prototypes: the old model's record names kProtoOld, and creating an
    // object dereferences the result.
    gOld = TestSupport::ModelInstanceRecord(kProtoOld, gOldStore);
    ASSERT_NE(gOld, nullptr);
    Graphics::LightKitManager::g_instance = &lightKits;
    swaps = std::make_unique<TestSupport::LoadedPack>();
    Target(kOuter);
    for (auto& d : ExtraDomains::gExtraDomainSets) d.Reset();
  }
  void TearDown() override {
    // Objects leave in the reverse order of their activation, so later ones go before the earlier
    // ones they may point to, with the same referrer that Live activated them with.
    for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
    active.clear();
    for (auto& d : ExtraDomains::gExtraDomainSets) d.Reset();
    // This pack lists handles that came from the world, so it goes before the world does.
    swaps.reset();
    names.reset();
    Graphics::LightKitManager::g_instance = nullptr;
    assets.reset();
    world.reset();
    gOld = nullptr;
    xModelSetRenderSide(nullptr);
    World::xJQModelSetWorldScene(nullptr);
    xMemPopBase(memLevel);
    StopRender();
  }

  void Prototype(u64 uid, int renderables) {
    Tools::ModelPrototypeRecipe p;
    p.geometries = {RenderAssets::kGeometry};
    // The renderables share geometry 0 and transform 0, so the prototypes differ in nothing but
    // how many there are.
    p.rendToGeom.assign(static_cast<std::size_t>(renderables), 0);
    p.rendToTransform.assign(static_cast<std::size_t>(renderables), 0);
    assets->Add(uid, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  World::Entity* Live(World::EntityHandleBase* h) {
    // A gtest ASSERT returns without a value and cannot be used in a function that returns one, so
    // a null handle is reported here and passed on as nullptr.
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h->GetEntity();
  }
  // A model reference of the prototype, loaded.
  void Reference(u64 uid, u64 proto) {
    Tools::SchemaWriter w(Vuva::kUIDModelReferenceRecord);
    w.Root().Set("nameHash", static_cast<double>(uid & 0xFFFF)).Embed("mia").SetU64("modelPrototypeID", proto);
    world->Add(uid, Util::RTTID_UIDModelReference, w.Finish());
  }
  xCounter* Counter(int value) {
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kCounter, HashOf(Util::RTTID_Counter), 1);
    root.Set("Value", value);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return dynamic_cast<xCounter*>(Live(world->AddHashed(kCounter, HashOf(Util::RTTID_Counter), w.Finish())));
  }
  // The prop swap: its entries name the references and their domains.
  zPropSwap* Swap(u64 uid, const std::vector<std::pair<u64, std::string>>& props) {
    Tools::SchemaWriter w(Vuva::kPropSwapKWOBRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, HashOf(zPropSwap::kRTTID), 1);
    root.Set("TargetObject", kTargetName).SetU64("Counter", kCounter);
    std::vector<Tools::SchemaWriter::Node> entries = root.Point("PropList", static_cast<u32>(props.size()));
    for (std::size_t i = 0; i < props.size(); ++i) {
      entries[i].SetU64("uid", props[i].first);
      entries[i].PointText("domain", props[i].second.c_str());
    }
    World::EntityHandleBase* h = world->AddHashed(uid, HashOf(zPropSwap::kRTTID), w.Finish());
    // PreLoad takes no argument, so the swap must also be listed among the loaded ones for it to
    // be found.
    swaps->Add(h);
    return dynamic_cast<zPropSwap*>(Live(h));
  }
  SimpleObject* Simple(u64 uid) {
    Tools::SchemaWriter w(TestSupport::kProbeRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, HashOf(Util::RTTID_SimpleObjectJQ), 1);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return dynamic_cast<SimpleObject*>(Live(world->AddHashed(uid, HashOf(Util::RTTID_SimpleObjectJQ), w.Finish())));
  }
  zNPCGeneric* Character(u64 uid, u64 lightKit) {
    Tools::SchemaWriter w(Vuva::kNPCAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, HashOf(Util::RTTID_NPCGeneric), 1);
    TestSupport::WriteBase(root.Embed("EntAsset").Embed("base"), uid, HashOf(Util::RTTID_NPCGeneric), 1);
    root.SetU64("LightKitID", lightKit);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return dynamic_cast<zNPCGeneric*>(Live(world->AddHashed(uid, HashOf(Util::RTTID_NPCGeneric), w.Finish())));
  }
  xGroup* Group(u64 uid, const std::vector<u64>& items) {
    auto* g = dynamic_cast<xGroup*>(Live(world->AddHashed(uid, ProgramTest::GroupHash(), ProgramTest::GroupBlob(uid, items))));
    // Live activates the handle but does not call Setup, so the group's own set-up step is run
    // here.
    if (g) g->Setup();
    return g;
  }
  // A light kit over two gradients and the shading's texture.
  World::LightKitEntity* LightKit() {
    Tools::LightKitRecipe kit;
    kit.lookupTex = RenderAssets::kTexture;
    for (int i = 0; i < 2; ++i) {
      const u64 uid = kKit + 1 + static_cast<u64>(i);
      assets->Add(uid, Util::RTTID_LightGradient, Tools::WriteLightGradient(std::vector<float>(256, 0.5f)));
      kit.gradients[i] = uid;
    }
    return dynamic_cast<World::LightKitEntity*>(Live(assets->Add(kKit, Util::RTTID_LightKit, Tools::WriteLightKit(kit))));
  }
  static int Renderables(World::xJQEntity* o) {
    // -1 marks an object or model that is not there, so it cannot be mistaken for a model with
    // zero renderables.
    return o && o->jqModel.data ? o->jqModel.data->mModelArt.model.GetRenderableCount() : -1;
  }
  static std::vector<std::string> Queued() {
    std::vector<std::string> out;
    const ExtraDomains::ExtraDomainSet& s = ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Scene];
    for (u32 i = 0; i < s.waitQueueSize; ++i) out.push_back(s.waitQueue[i].domainName);
    return out;
  }

  std::unique_ptr<TestSupport::EntityWorld> world;
  std::unique_ptr<RenderAssets> assets;
  std::vector<World::EntityHandleBase*> active;
  // The uid map names the swaps' target uid (0: nothing).
  void Target(u64 uid) {
    // Without this reset the assignment would build the new map while the old one still exists.
    names.reset();
    names = std::make_unique<TestSupport::LoadedPack>(xUtil_MakeTag('U', 'I', 'D', 'N'));
    // With uid 0 the map stays empty and the target name leads nowhere.
    if (uid) names->Name(kTargetName, uid);
  }
  std::unique_ptr<TestSupport::LoadedPack> names;  // the uid map
  std::unique_ptr<TestSupport::LoadedPack> swaps;  // the loaded prop swaps
  Graphics::LightKitManager lightKits;
  int memLevel = 0;
  // These members are in place before SetUp runs and are undone after TearDown, so the type rows
  // are replaced for the fixture's whole life. Simple writes a probe record, hence the matching
  // fix routine for its row.
  TestSupport::ScopedFix simpleFix{Util::RTTID_SimpleObjectJQ, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate simpleCreate{Util::RTTID_SimpleObjectJQ, &SimpleObject::Create};
  TestSupport::ScopedCreate characterCreate{Util::RTTID_NPCGeneric, &CreateCharacter};
};

TEST_F(PropSwapFixture, TheTypeRowCreatesThePropSwapWithItsRecord) {
  EXPECT_STREQ(Util::g_rttidDataTable[zPropSwap::kRTTID].tidName, "PropSwapKWOB");
  // The counter is made first because the swap's record names it by uid.
  Counter(1);
  zPropSwap* swap = Swap(kSwap, {{kRefA, "props/a"}});
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->baseType, zPropSwap::kRTTID);
  EXPECT_EQ(swap->id, kSwap);
  ASSERT_NE(swap->asset, nullptr);
  EXPECT_EQ(swap->asset->PropList.count, 1u);
  EXPECT_STREQ(swap->asset->PropList.data[0].domain.Get(), "props/a");
  EXPECT_EQ(swap->eventFunc, &zPropSwap::EventCB);
}

TEST_F(PropSwapFixture, TheCounterChoosesTheDomainToPreloadAndOutsideTheListNothingLoads) {
  xCounter* counter = Counter(0);
  Swap(kSwap, {{kRefA, "props/a"}, {kRefB, "props/b"}});
  struct Case {
    int value;
    std::vector<std::string> queued;
  };
  // The counter is 1-based: 1 picks entry 0 and 2 picks entry 1. With two entries, 0, 3 and -1 lie
  // outside and the queue stays empty.
  for (const Case& c : {Case{0, {}}, Case{1, {"props/a"}}, Case{2, {"props/b"}}, Case{3, {}}, Case{-1, {}}}) {
    ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Scene].Reset();
    counter->SetCount(c.value, 0);
    zPropSwap::PreLoad();
    EXPECT_EQ(Queued(), c.queued) << "counter " << c.value;
    EXPECT_EQ(ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Player].waitQueueSize, 0u);
  }
  // The fitness layer's services run it as the scene's preload step.
  ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Scene].Reset();
  counter->SetCount(2, 0);
  {
    // The services live just for this block, so the step has PreLoad behind it when it runs;
    // counter 2 gives props/b as in the direct call.
    ChallengeTest::FitnessServices services;
    zSceneRunStep(eSceneStep_PropSwapPreLoad);
  }
  EXPECT_EQ(Queued(), (std::vector<std::string>{"props/b"}));
}

TEST_F(PropSwapFixture, TheSwapEventGivesEverySimpleObjectAndCharacterOfNestedGroupsTheChosenModel) {
  Reference(kRefA, kProtoA);
  Reference(kRefB, kProtoB);
  World::LightKitEntity* kit = LightKit();
  ASSERT_NE(kit, nullptr);
  SimpleObject* o1 = Simple(kObj1);
  SimpleObject* o2 = Simple(kObj2);
  SimpleObject* outside = Simple(kObj3);
  zNPCGeneric* npc = Character(kNpc, kKit);
  ASSERT_NE(npc, nullptr);
  ASSERT_EQ(Renderables(npc), 1);
  Group(kInner, {kObj2, kNpc, kSwap});  // the prop swap itself is of another type: left alone
  xGroup* outer = Group(kOuter, {kObj1, kInner, kOuter});  // it holds itself too
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->GetNumItems(), 3u) << "the group holds itself";
  // Counter 2 picks kRefB, whose prototype has three renderables, so a swapped object counts 3 and
  // an untouched one still 1.
  Counter(2);
  zPropSwap* swap = Swap(kSwap, {{kRefA, "props/a"}, {kRefB, "props/b"}});

  zEntEvent(swap, 0x12345678);  // another event does nothing
  EXPECT_EQ(Renderables(o1), 1);
  zEntEvent(swap, zPropSwap::kEventSwap);
  EXPECT_EQ(Renderables(o1), 3);
  EXPECT_EQ(Renderables(o2), 3) << "inside the nested group";
  ASSERT_EQ(Renderables(npc), 3);
  EXPECT_EQ(Renderables(outside), 1) << "not in the target";
  // The kit has to be set anew on the new model's renderables: the swap replaces the whole model,
  // and a kit set on the old one would be lost with it.
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(npc->jqModel.data->mModelArt.model.GetRenderable(r)->lightState.kit, &kit->lightKit.data)
        << "the character's light kit on renderable " << r;
  EXPECT_EQ(o1->jqModel.data->mModelArt.model.GetRenderable(0)->lightState.kit, nullptr) << "simple objects keep theirs";

  // A group that holds itself ends.
  World::xJQModel* before = o1->jqModel.data;
  // Called directly with the first reference, so the count goes from 3 to 2. The group is reached
  // again through its own member list, and the call returns only if a group already visited is
  // passed over.
  zPropSwap::SwapModelRecurse(outer, *static_cast<const Vuva::UIDModelReference*>(World::GetEntityManager()->FindAsset(kRefA)));
  EXPECT_NE(o1->jqModel.data, before);
  EXPECT_EQ(Renderables(o1), 2);
}

TEST_F(PropSwapFixture, ACounterOutsideTheListAnUnknownTargetOrAnUnloadedReferenceChangesNothing) {
  Reference(kRefA, kProtoA);
  SimpleObject* o1 = Simple(kObj1);
  Group(kOuter, {kObj1});
  xCounter* counter = Counter(0);
  // Entry 1 is good, entry 2 names a reference that was not added, and entry 3 names the counter's
  // uid, an asset that exists but is of another type.
  zPropSwap* swap = Swap(kSwap, {{kRefA, "props/a"}, {kRefMissing, "props/missing"}, {kCounter, "props/c"}});
  struct Case {
    const char* what;
    int value;
    u64 target;
  };
  // Each case breaks one link of the chain from counter to entry, reference and target while the
  // others hold, so the unchanged model can be put down to that link.
  for (const Case& c : {Case{"counter 0", 0, kOuter}, Case{"counter above the entries", 4, kOuter},
                        Case{"a reference not loaded", 2, kOuter}, Case{"an entry naming another kind of asset", 3, kOuter},
                        Case{"no target", 1, 0},
                        Case{"a target that is not loaded", 1, 0x9999}}) {
    counter->SetCount(c.value, 0);
    Target(c.target);
    // The pointer is compared as well as the count, since a fresh copy of the old model would also
    // show one renderable.
    World::xJQModel* before = o1->jqModel.data;
    zEntEvent(swap, zPropSwap::kEventSwap);
    EXPECT_EQ(o1->jqModel.data, before) << c.what;
    EXPECT_EQ(Renderables(o1), 1) << c.what;
  }
  // The same swap and object then succeed, so the cases above did not pass because of a broken
  // setup.
  counter->SetCount(1, 0);
  Target(kOuter);
  zEntEvent(swap, zPropSwap::kEventSwap);
  EXPECT_EQ(Renderables(o1), 2) << "the first prop, once all is there";
}

}  // namespace PropSwapTest
