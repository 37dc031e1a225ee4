// Blob entities built through the entity world: raw data with its owner
// list, the skeleton over its blob (bind pose, parents, partners, mirroring),
// combo clips and their live replacement, Flash movie blobs with the Flash
// coordinator, and the face library.
#include "Engine/Entities/Blobs/ComboAnimBlobEntity.h"
#include "Engine/Entities/Blobs/RVLFaceLibEntity.h"
#include "Engine/Entities/Blobs/RawBlobEntity.h"
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "Platform/GFx/GFxHost.h"
#include "tools/FlashMovieWriter.h"
#include "tools/SchemaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using World::EntityHandleBase;

// Byte blobs from the fixture writers are added to the entity world, and each test checks the
// entity that activation builds over them. The test itself is the referrer of each hold, so
// Activate and Deactivate have to be paired. Raw data, clips and the face library point straight
// at the handle's blob. A malformed blob is refused when it is added, which leaves a handle of
// type 0 that activates to no entity. The movie entities share one coordinator that finds movies
// by file name, so what one entity loads is visible to another of the same name.
class BlobEntityTest : public ::testing::Test {
 protected:
  template <class T>
  T* Activate(EntityHandleBase* h) {
    // A refused blob still takes the hold but yields null, which the cast passes on. The cast is
    // unchecked, so T has to fit the type the blob was added with.
    h->Activate(Util::Referrer(this));
    return static_cast<T*>(h->GetEntity());
  }
  void Deactivate(EntityHandleBase* h) { h->Deactivate(Util::Referrer(this)); }

  TestSupport::EntityWorld world;
};

// --- Raw data -----------------------------------------------------------------

TEST_F(BlobEntityTest, RawBlobsKeepTheirDataAndOwnersNewestLast) {
  EntityHandleBase* h = world.Add(0x10, Util::RTTID_RawBlob, TestSupport::CountingBytes(24));
  auto* raw = Activate<World::RawBlobEntity>(h);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->typeID, static_cast<u32>(Util::RTTID_RawBlob));
  // The entity reads the handle's own bytes, not a copy.
  EXPECT_EQ(raw->GetData(), h->BlobData());
  EXPECT_EQ(raw->GetDataSize(), 24u);
  EXPECT_EQ(raw->NewestOwner(), nullptr);

  // The owners are themselves the links of the list: prev leads to the older one, next to the
  // newer. As locals they must all be removed before they go out of scope.
  World::DataBlobEntity::Owner a, b, c;
  raw->AddOwner(&a);
  raw->AddOwner(&b);
  raw->AddOwner(&c);
  EXPECT_EQ(raw->NewestOwner(), &c);
  EXPECT_EQ(c.prev, &b);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(a.next, &b);
  // A middle owner: its neighbours are linked to each other.
  raw->RemoveOwner(&b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(raw->NewestOwner(), &c);
  // The newest owner: the head moves back to its predecessor.
  raw->RemoveOwner(&c);
  EXPECT_EQ(raw->NewestOwner(), &a);
  EXPECT_EQ(a.next, nullptr);
  raw->RemoveOwner(&a);
  EXPECT_EQ(raw->NewestOwner(), nullptr);
  // With no owner left, the handle lets go of the entity at once even though deferral was asked
  // for.
  raw->SetDeferDestroy(true);
  Deactivate(h);
  EXPECT_EQ(h->GetEntity(), nullptr);

  // Gesture data and speech grammars are the same kind of entity.
  for (unsigned tid : {Util::RTTID_GestureBlob, Util::RTTID_NuiSpeechGrammarBlob}) {
    // Adding the type number to the uid keeps the two handles apart.
    EntityHandleBase* g = world.Add(0x20 + tid, tid, TestSupport::CountingBytes(8));
    auto* e = Activate<World::DataBlobEntity>(g);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->typeID, tid);
    EXPECT_EQ(e->GetDataSize(), 8u);
    Deactivate(g);
  }
}

// --- Skeletons ----------------------------------------------------------------

Math::Vector Turn(const Math::Quaternion& q, const Math::Vector& v) {
  Math::Vector o;
  Math::Rotate(o, q, v);
  return o;
}

void ExpectNear(const Math::Vector& a, const Math::Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Two rotations agree when they turn the axes alike.
void ExpectSameRotation(const Math::Quaternion& a, const Math::Quaternion& b, float tol = 1e-5f) {
  // Components are not compared, because q and -q are the same rotation.
  for (const Math::Vector& v : {Math::Vector(1, 0, 0), Math::Vector(0, 1, 0), Math::Vector(0, 0, 1)})
    ExpectNear(Turn(a, v), Turn(b, v), tol);
}

Math::Quaternion AboutY(float angle) {
  Math::Quaternion q;
  q.MakeAxisAngle(Math::Vector(0, 1, 0), angle);
  return q;
}

TEST_F(BlobEntityTest, SkeletonBindPoseParentsAndPartners) {
  EntityHandleBase* h = world.Add(0x30, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
  auto* e = Activate<World::SkeletonBlobEntity>(h);
  ASSERT_NE(e, nullptr);
  const Graphics::Skeleton& s = e->skel;
  EXPECT_TRUE(s.Attached());
  EXPECT_EQ(s.GetType(), Graphics::Node::T_Skeleton);
  EXPECT_EQ(s.evalCount, 1);
  // The callbacks lie directly behind the entity, so its allocation must leave room for evalCount
  // of them.
  EXPECT_EQ(s.evalCBs, reinterpret_cast<const Graphics::Skeleton::EvaluatorCallback*>(e + 1));
  EXPECT_FALSE(s.evalCBs[0].userScale) << "the callback flags start cleared";
  // Transform 0 is a group and 1 to 3 are the joints, which gives 4 transforms but 3 skin joints.
  EXPECT_EQ(s.totalTransformCount, 4);
  EXPECT_EQ(s.GetSkinJointTotal(), 3);

  // Each joint's bind pose relative to its parent.
  ExpectNear(s.bindTran[0], {0, 0, 0});
  ExpectNear(s.bindTran[1], {0, 1, 0});
  ExpectSameRotation(s.bindRot[1], Math::quatIdentity);
  // Joint 2 sits at +1 in x with a quarter turn about Y, joint 3 at -1 with the opposite turn.
  // Each is the other's reflection in x = 0, which is why they are partners below.
  ExpectNear(s.bindTran[2], {1, 0, 0});
  ExpectSameRotation(s.bindRot[2], AboutY(1.5707963f));
  ExpectNear(s.bindTran[3], {-1, 0, 0});
  ExpectSameRotation(s.bindRot[3], AboutY(-1.5707963f));
  ExpectNear(s.bindScale[2], {1, 1, 1});

  EXPECT_EQ(s.GetParentIndex(0), -1);
  EXPECT_EQ(s.GetParentIndex(1), Graphics::Skeleton::kNone);
  EXPECT_EQ(s.GetParentIndex(3), 1);
  // Index 9 is past the last transform and is answered with none instead of being read.
  EXPECT_EQ(s.GetParentIndex(9), Graphics::Skeleton::kNone);
  EXPECT_EQ(s.GetMirrorIndex(0), Graphics::Skeleton::kNone) << "groups have no partner";
  EXPECT_EQ(s.GetMirrorIndex(1), Graphics::Skeleton::kNone);
  EXPECT_EQ(s.GetMirrorIndex(2), 3);
  EXPECT_EQ(s.GetMirrorIndex(3), 2);
  Deactivate(h);
}

TEST_F(BlobEntityTest, MirroringReflectsAcrossXAndTwiceRestoresThePose) {
  EntityHandleBase* h = world.Add(0x31, Util::RTTID_SkeletonBlob, TestSupport::ThreeJointSkeletonBlob());
  const Graphics::Skeleton& s = Activate<World::SkeletonBlobEntity>(h)->skel;
  Math::Vector tran[4], scale[4];
  Math::Quaternion rot[4];
  // Each transform gets its own offset, turn and scale on top of the bind pose, so a missed swap
  // or a mixed-up index shows. For i = 2 the offset is (0.7, 0.2, -0.2), for i = 3 it is (0.8,
  // 0.2, -0.3).
  for (int i = 0; i < 4; ++i) {
    tran[i] = s.bindTran[i] + Math::Vector(0.1f * i + 0.5f, 0.2f, -0.1f * i);
    Math::Vector axis(0.3f, 1, 0.2f * i);
    axis.Normalize();
    Math::Quaternion turn;
    turn.MakeAxisAngle(axis, 0.3f + 0.1f * i);
    Math::Mul(rot[i], s.bindRot[i], turn);
    scale[i] = Math::Vector(1 + i, 1, 1);
  }
  // Mirroring works in place, so it gets copies and the originals stay for comparison.
  Math::Vector t2[4] = {tran[0], tran[1], tran[2], tran[3]}, s2[4] = {scale[0], scale[1], scale[2], scale[3]};
  Math::Quaternion r2[4] = {rot[0], rot[1], rot[2], rot[3]};
  s.ApplyMirror(t2, r2, s2, false, 255);

  // The root mirrors itself: its offset and its turn reflected in x = 0.
  ExpectNear(t2[1], s.bindTran[1] + Math::Vector(-0.6f, 0.2f, -0.1f));
  Math::Quaternion delta;
  // The pose was built as bind rotation times turn, so the difference from the bind rotation is
  // the mirrored turn alone. Joint 1 had 0.4 about (0.3, 1, 0.2) before.
  Math::Diff(delta, s.bindRot[1], r2[1]);
  Math::Vector axis(-0.3f, 1, 0.2f);  // the axis reflected, the turn reversed
  axis.Normalize();
  Math::Quaternion expect;
  expect.MakeAxisAngle(axis, -0.4f);
  ExpectSameRotation(delta, expect);
  // Partners swap, each taking the other's offset reflected in its parent's plane.
  ExpectNear(t2[2], s.bindTran[2] + Math::Vector(-0.8f, 0.2f, -0.3f));
  ExpectNear(t2[3], s.bindTran[3] + Math::Vector(-0.7f, 0.2f, -0.2f));
  // Scales swap without being reflected: joint 2 now has 4 in x and joint 3 has 3.
  ExpectNear(s2[2], scale[3]);
  ExpectNear(s2[3], scale[2]);

  // Twice is the pose again.
  s.ApplyMirror(t2, r2, s2, false, 255);
  // Starts at 1 to leave out the group. The tolerance for offsets and turns is wider because two
  // passes add up their rounding.
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectNear(t2[i], tran[i], 1e-4f);
    ExpectSameRotation(r2[i], rot[i], 1e-4f);
    ExpectNear(s2[i], scale[i]);
  }
  // An additive pose is mirrored as offsets.
  Math::Vector add[4] = {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}};
  Math::Quaternion addRot[4] = {Math::quatIdentity, AboutY(0.5f), Math::quatIdentity, Math::quatIdentity};
  // The values are already offsets, so the bind pose stays out of it: (1, 2, 3) becomes (-1, 2,
  // 3). Scales may be left out.
  s.ApplyMirror(add, addRot, nullptr, true, 255);
  ExpectNear(add[1], {-1, 2, 3});
  ExpectSameRotation(addRot[1], AboutY(-0.5f));
  Deactivate(h);
}

// --- Combo clips ----------------------------------------------------------------

TEST_F(BlobEntityTest, ComboClipsAndTheirLiveReplacement) {
  // The clips ramp over ranges that do not overlap, so one sample tells whose data is read: a runs
  // from 0 to 1, b from 5 to 9 over 2 seconds, c from -1 to -3 over 4.
  const auto a = Tools::WriteComboAnim(TestSupport::RampClip(2, {0, 0, 0}, {1, 0, 0}));
  const auto b = Tools::WriteComboAnim(TestSupport::RampClip(2, {5, 0, 0}, {9, 0, 0}, 2.0f, 40));
  const auto c = Tools::WriteComboAnim(TestSupport::RampClip(2, {-1, 0, 0}, {-3, 0, 0}, 4.0f, 20));
  EntityHandleBase* ha = world.Add(0x40, Util::RTTID_ComboAnimBlob, a);
  EntityHandleBase* hb = world.Add(0x41, Util::RTTID_ComboAnimBlob, b);
  EntityHandleBase* hc = world.Add(0x42, Util::RTTID_ComboAnimBlob, c);
  auto* ea = Activate<World::ComboAnimBlobEntity>(ha);
  auto* eb = Activate<World::ComboAnimBlobEntity>(hb);
  ASSERT_NE(ea, nullptr);
  EXPECT_EQ(ea->typeID, static_cast<u32>(Util::RTTID_ComboAnimBlob));
  EXPECT_EQ(ea->v2data, ha->BlobData());
  EXPECT_TRUE(Util::IsType<World::ComboAnimBlobEntity>(ha->typeID));

  auto tranX = [](const World::ComboAnimBlobAssetV2* clip, float t) {
    // Room for the clip's two joints; joint 1's x is the value that ramps.
    float rot[2][4], tran[2][3];
    clip->RefEvalJoints(t, rot[0], nullptr, tran[0], 12);
    return tran[1][0];
  };
  EXPECT_NEAR(tranX(ea->v2data, 0.5f), 0.5f, 1e-5f);
  EXPECT_TRUE(ea->ReplaceAsset(ha->BlobData(), hb->BlobData()));
  EXPECT_EQ(ea->v2data->duration, 2.0f) << "the new header";
  // Halfway through 2 seconds: 5 + 0.5 * (9 - 5) = 7.
  EXPECT_NEAR(tranX(ea->v2data, 1.0f), 7.0f, 1e-5f) << "the new data";
  // b replaced by c, then a by b: a reads c's header and data together.
  EXPECT_TRUE(eb->ReplaceAsset(hb->BlobData(), hc->BlobData()));
  // a is still addressed by its own blob, although it has been reading b's since the first
  // replacement.
  EXPECT_TRUE(ea->ReplaceAsset(ha->BlobData(), hb->BlobData()));
  EXPECT_EQ(ea->v2data->rtuData.Get(), hc->BlobData());
  // Halfway through c's 4 seconds: -1 + 0.5 * (-3 + 1) = -2. A header from one clip with data from
  // another would miss this value.
  EXPECT_NEAR(tranX(ea->v2data, 2.0f), -2.0f, 1e-5f);
  // Only a and b were activated; c's handle just supplied its bytes.
  Deactivate(ha);
  Deactivate(hb);
}

TEST_F(BlobEntityTest, AMalformedClipGetsNoEntity) {
  std::vector<u8> bad = Tools::WriteComboAnim(TestSupport::RampClip(2, {0, 0, 0}, {1, 0, 0}));
  // This is the high byte of a big-endian 16-bit joint count, so 2 joints become 0xFF02 = 65282.
  bad[56] = 0xFF;  // 65280 + joints
  // Has to exist before the blob is added, since the refusal is reported there and not at
  // activation.
  TestSupport::ReportCapture reports;
  EntityHandleBase* h = world.Add(0x43, Util::RTTID_ComboAnimBlob, bad);
  EXPECT_EQ(h->typeID, 0u);
  EXPECT_TRUE(reports.Has("ComboAnimBlob: clip refused: more joints than a pose holds")) << reports.text();
  h->Activate(Util::Referrer(this));
  EXPECT_EQ(h->GetEntity(), nullptr);
  // The hold was counted although no entity came of it, so it is given back as usual.
  Deactivate(h);
}

// --- Flash movies ---------------------------------------------------------------

// The movie views' side, which the blob forwards play and stop to.
class RecordingViews : public World::ScaleformMovieHost {
 public:
  // The host is a single global slot. Filling it here and clearing it in the destructor means that
  // no entity can call a recorder that has gone out of scope.
  RecordingViews() { World::SetScaleformMovieHost(this); }
  ~RecordingViews() override { World::SetScaleformMovieHost(nullptr); }
  void PlayMovie(const char* file, World::ScaleformJQAsset*, const char* name, u64 view, const Graphics::Rect2D& r,
                 bool persist) override {
    // All calls go into one string, so the order of play and stop is checked along with the
    // arguments. Of the rectangle only the width is kept.
    calls += std::string("play ") + file + " " + name + " " + std::to_string(view) + " " + std::to_string(r.w) +
             (persist ? " persist " : " ");
  }
  void StopMovie(World::ScaleformJQAsset*) override { calls += "stop "; }
  // Dying and dead answer differently, so a query forwarded to the wrong one of the two shows up.
  bool IsDyingMovie(World::ScaleformJQAsset*) override { return true; }
  bool IsDeadMovie(World::ScaleformJQAsset*) override { return false; }
  std::string calls;
};

// Blobs made without a name all hold "menu.swf", so the coordinator takes them for the same movie.
std::vector<u8> MovieBlob(bool onDemand, const char* name = "menu.swf") {
  Tools::MovieBlobRecipe blob{name};
  blob.loadOnDemand = onDemand;
  blob.textures.push_back({0x77, "logo.tga"});
  blob.movie = Tools::WriteFlashMovie(Tools::FlashMovieRecipe());
  return Tools::WriteMovieBlob(blob);
}

Scaleform::Coordinator* Coord() { return Scaleform::Coordinator::GetCoord(); }

// The kit's loads of the movie, in order.
std::vector<std::string> KitLoads() {
  // Keeps only creations and releases from the kit's log, so its other calls do not disturb the
  // comparison.
  std::vector<std::string> out;
  for (const Platform::GFx::KitCall& c : Platform::GFx::KitCalls())
    if (c.id == Platform::GFx::KitCallId::CreateMovie || c.id == Platform::GFx::KitCallId::ReleaseMovieDef)
      out.push_back((c.id == Platform::GFx::KitCallId::CreateMovie ? "create " : "release ") + c.name);
  return out;
}

TEST_F(BlobEntityTest, AMovieLoadedAtCreationIsUnloadedOnTheRenderSideWhenDeactivated) {
  RecordingViews views;
  const std::vector<u8> bytes = MovieBlob(false);
  EntityHandleBase* h = world.Add(0x50, Util::RTTID_ScaleformBlob, bytes);
  auto* m = Activate<World::ScaleformBlobEntity>(h);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->GetMovieName(), "menu.swf");
  const Scaleform::MovieNode* node = Coord()->GetMovieByFilename("menu.swf");
  ASSERT_NE(node, nullptr) << "registered at creation";
  // The coordinator's node points back to the entity that registered it.
  EXPECT_EQ(node->curVQEntity, m);
  EXPECT_EQ(node->sizeAsset, static_cast<int>(m->assetSize));
  EXPECT_EQ(Coord()->GetFileOpener()->GetFileCount(), 1);
  // Unloading with no load counted leaves the count at 0 and unloads nothing;
  // without a pending unload, Update does nothing; loads and unloads of a
  // movie loaded at creation only count.
  m->Unload();
  EXPECT_EQ(m->loadCount, 0);
  EXPECT_FALSE(m->Update());
  m->Load();
  m->Unload();
  // The same node as before: neither the load nor the unload replaced it.
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.swf"), node);
  Graphics::Rect2D rect;
  rect.w = 640;
  // The null asset is simply passed through; the recorder does not look at it.
  m->Play(nullptr, "root", 7, rect, true);
  m->Stop(nullptr);
  EXPECT_TRUE(m->IsDying(nullptr));
  EXPECT_FALSE(m->IsDead(nullptr));
  EXPECT_EQ(views.calls, "play menu.swf root 7 640 persist stop ");
  Deactivate(h);
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.swf"), nullptr) << "unloaded through the render side";
  EXPECT_EQ(Coord()->GetFileOpener()->GetFileCount(), 0);
  EXPECT_EQ(Coord()->numRendULMovies, 1u) << "its textures go one switch later";
}

TEST_F(BlobEntityTest, OnDemandMoviesLoadWithTheirFirstUserAndUnloadAfterTheirLast) {
  EntityHandleBase* h = world.Add(0x51, Util::RTTID_ScaleformBlob, MovieBlob(true));
  auto* m = Activate<World::ScaleformBlobEntity>(h);
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.swf"), nullptr) << "nothing loads at creation";
  m->Load();
  const Scaleform::MovieNode* node = Coord()->GetMovieByFilename("menu.swf");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->loaded) << "its textures loaded and the movie instantiated";
  // The one reference is the coordinator's own; each view made from the definition adds another.
  EXPECT_EQ(Coord()->GetRefCount("menu.swf"), 1);
  m->Load();
  EXPECT_EQ(m->loadCount, 2);
  // The count goes from 2 to 1, so a user remains and the movie stays.
  m->Unload();
  EXPECT_NE(Coord()->GetMovieByFilename("menu.swf"), nullptr);
  m->Unload();
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.swf"), nullptr) << "the last user: fewer than 2 references";
  // Two loads made one creation and two unloads one release.
  EXPECT_EQ(KitLoads(), (std::vector<std::string>{"create menu.swf", "release menu.swf"}));

  // While a view holds the definition the unload waits for Update to see it gone.
  m->Load();
  // The instance raises the references to 2, so the unload below cannot finish yet.
  GFxMovieView* view = Coord()->GetMovieByFilename("menu.swf")->data->CreateInstance(GFxMovieDef::MemoryParams());
  EXPECT_EQ(Coord()->GetRefCount("menu.swf"), 2);
  m->Unload();
  // True means that the unload is still waiting. Asking again changes nothing as long as the view
  // lives.
  EXPECT_TRUE(m->Update());
  EXPECT_TRUE(m->Update());
  EXPECT_NE(Coord()->GetMovieByFilename("menu.swf"), nullptr);
  view->Release();
  // With the view gone one reference is left, which is below 2, so this call unloads the movie and
  // reports that nothing waits any more.
  EXPECT_FALSE(m->Update());
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.swf"), nullptr);
  // A load while the unload waits calls it off.
  m->Load();
  view = Coord()->GetMovieByFilename("menu.swf")->data->CreateInstance(GFxMovieDef::MemoryParams());
  m->Unload();
  // The count goes from 0 back to 1 and the waiting unload is dropped. Update then returns false
  // with the movie still loaded, so false alone does not mean unloaded.
  m->Load();
  view->Release();
  EXPECT_FALSE(m->Update());
  EXPECT_EQ(m->loadCount, 1);
  EXPECT_NE(Coord()->GetMovieByFilename("menu.swf"), nullptr);

  // Deactivated while loaded: the render side lets go of it.
  Deactivate(h);
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.swf"), nullptr);
}

TEST_F(BlobEntityTest, AnOnDemandMovieNeverLoadedIsNotUnloadedWhenDeactivated) {
  EntityHandleBase* h = world.Add(0x52, Util::RTTID_ScaleformBlob, MovieBlob(true));
  Activate<World::ScaleformBlobEntity>(h);
  EntityHandleBase* other = world.Add(0x53, Util::RTTID_ScaleformBlob, MovieBlob(false));
  Activate<World::ScaleformBlobEntity>(other);  // a movie of the same name, loaded at creation
  // This entity's load count is 0. Unloading by name regardless would take away the movie that the
  // other entity registered.
  Deactivate(h);
  EXPECT_NE(Coord()->GetMovieByFilename("menu.swf"), nullptr) << "not loaded: the other's stays";
  Deactivate(other);
}

TEST_F(BlobEntityTest, MovieBlobsWhoseNameOrTextureListOrDataDoNotFitAreRefused) {
  std::vector<u8> good = MovieBlob(true);
  // The first word of the blob is the offset of the texture list, which the last case needs to
  // find the names.
  const u32 listAt = Platform::LoadBE<u32>(&good[0]);
  // Each case breaks one bound. From byte 20 on, the movie name never ends; the word at 16 goes
  // one past the blob's size; the word at 4 claims size / 8 uids, which at 8 bytes each would fill
  // the whole blob; behind the single 8-byte uid, the texture name never ends. The label must also
  // appear in the report, so a refusal for another reason fails.
  struct Case {
    const char* what;
    void (*spoil)(std::vector<u8>&, u32 listAt);
  } cases[] = {
      {"movie name", [](std::vector<u8>& b, u32) { std::fill(b.begin() + 20, b.end(), 'x'); }},
      {"movie data", [](std::vector<u8>& b, u32) { Platform::StoreBE<u32>(&b[16], static_cast<u32>(b.size()) + 1); }},
      {"uids", [](std::vector<u8>& b, u32) { Platform::StoreBE<u32>(&b[4], static_cast<u32>(b.size()) / 8); }},
      {"names", [](std::vector<u8>& b, u32 at) { std::fill(b.begin() + at + 8, b.end(), 'y'); }},
  };
  u64 uid = 0x60;
  for (const Case& c : cases) {
    // A fresh copy each time, so that one case's damage does not reach the next.
    std::vector<u8> bytes = good;
    c.spoil(bytes, listAt);
    TestSupport::ReportCapture reports;
    EntityHandleBase* h = world.Add(uid++, Util::RTTID_ScaleformBlob, bytes);
    EXPECT_EQ(h->typeID, 0u) << c.what;
    EXPECT_TRUE(reports.Has("ScaleformAsset refused")) << c.what << ": " << reports.text();
    EXPECT_TRUE(reports.Has(c.what)) << reports.text();
    // The coordinator refuses such a blob too.
    EXPECT_FALSE(Coord()->LoadMovie(nullptr, bytes.data(), static_cast<int>(bytes.size()))) << c.what;
  }
  // Nothing is left half registered by the refused loads, neither a movie nor a texture.
  EXPECT_EQ(Coord()->pMovieDefs.Size(), 0);
  EXPECT_EQ(Coord()->pTextures.Size(), 0);
}

// --- The face library ------------------------------------------------------------

TEST_F(BlobEntityTest, TheFaceLibraryIsOneEntity) {
  EntityHandleBase* h = world.Add(0x60, Util::RTTID_RVLFaceLib, TestSupport::CountingBytes(32));
  auto* f = Activate<World::RVLFaceLibEntity>(h);
  ASSERT_NE(f, nullptr);
  // The static accessor follows the entity's life: set once it is built, null again after the hold
  // is given back.
  EXPECT_EQ(World::RVLFaceLibEntity::Get(), f);
  EXPECT_EQ(f->mAsset, h->BlobData());
  // The scale is 1/80 along the diagonal, so a length of 80 becomes 1.
  EXPECT_FLOAT_EQ(f->mScaleMatrix.GetRow(0).x, 0.0125f);
  EXPECT_FLOAT_EQ(f->mScaleMatrix.GetRow(2).z, 0.0125f);
  EXPECT_EQ(f->mScaleMatrix.GetRow(0).y, 0.0f);
  EXPECT_FALSE(f->ready || f->renderOpaque || f->renderTransparent);
  Deactivate(h);
  EXPECT_EQ(World::RVLFaceLibEntity::Get(), nullptr);
}

}  // namespace
