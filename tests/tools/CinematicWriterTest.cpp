// Cinematic blobs written from camera keys: accepted and played by the
// engine's cinematic for the length asked, one clip of its frames, the
// camera at each key's eye looking at its point (and between keys on the
// straight lines between them), and recipes the engine could not play
// refused with their reason.
#include "tools/CinematicWriter.h"

#include "Engine/Entities/Blobs/CinematicBlobEntity.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/CinematicWorld.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cinematic_writer_test {
namespace {

class CinematicWriterTest : public TestSupport::CinematicWorld {
 protected:
  World::CinematicBlobEntity* Load(const std::vector<u8>& blob) {
    return Activate<World::CinematicBlobEntity>(
        Insert(0x49, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType, blob));
  }
  // Lives as long as the fixture, so the cinematic type has its fix routine while a test loads and
  // plays a blob.
  TestSupport::ScopedFix cinematicFix{Util::RTTID_CinematicBlob, &Schema::FixRoutine<World::kCinematicAssetRecord>};
};

// A camera that rises from behind the start and swings to the right of the
// path while the point it looks at moves along it.
Tools::CinematicRecipe Sweep() {
  Tools::CinematicRecipe r;
  r.seconds = 3.0f;
  r.fovDegrees = 50.0f;
  r.clipID = 0xC1;
  // Key 0 is at 0, the times rise and the last key stands at the recipe's 3 s. The refusal cases
  // below break these rules one at a time by index, so changing the number or order of keys
  // changes what they test.
  r.keys = {{0.0f, {0, 2, -6}, {0, 0, 2}}, {1.0f, {0, 5, -2}, {0, 0, 4}}, {3.0f, {6, 3, 4}, {0, 0, 6}}};
  return r;
}

// The eye and the direction looked along of camera frame i.
void Frame(const World::CameraFlyAsset& cam, u32 i, xVec3& eye, xVec3& at, float& yfov) {
  // The direction is read back from the stored rotation: the quaternion becomes a matrix, and its
  // row 2 is the axis the camera looks along.
  const World::CameraFlyKey& k = cam.Keys()[i];
  Math::Matrix43 m;
  m.MakeQuaternion(Math::Quaternion(k.quat[0], k.quat[1], k.quat[2], k.quat[3]));
  const Math::Vector row = m.GetRow(2);
  eye = {k.xform[0], k.xform[1], k.xform[2]};
  at = {row.x, row.y, row.z};
  yfov = k.yfov;
}

// Unit direction between two points. They must differ, since the length is divided by without a
// check.
xVec3 Towards(const xVec3& from, const xVec3& to) {
  const xVec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
  const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x / n, d.y / n, d.z / n};
}

TEST_F(CinematicWriterTest, TheEngineLoadsAndPlaysTheCinematicForItsLengthWithOneClipOfItsFrames) {
  std::vector<u8> blob;
  std::string why;
  ASSERT_TRUE(Tools::WriteCinematic(Sweep(), blob, why)) << why;
  World::CinematicBlobEntity* c = Load(blob);
  ASSERT_NE(c, nullptr) << "the engine's check accepts the blob";
  EXPECT_FLOAT_EQ(c->GetTotalCinematicTime(), 3.0f);
  ASSERT_EQ(c->asset->numClips.Get(), 1u);
  EXPECT_EQ(c->asset->clipsTable[0].clipID.Get(), 0xC1u);
  EXPECT_EQ(c->asset->clipsTable[0].startFrame.Get(), 0u);
  // The clip counts frames shown, 3 * 30 = 90, so its last is 89. The camera track below has one
  // sample more, 91, because it also holds the end pose at 3 s.
  EXPECT_EQ(c->asset->clipsTable[0].endFrame.Get(), 89u) << "3 s of 30 frames";
  EXPECT_EQ(c->asset->Chunk(0)->numAnims.Get(), 0u);
  EXPECT_EQ(c->asset->Chunk(0)->cameraAnim.Get()->numFrames.Get(), 91u) << "frames 0 to 90 at 30 a second";

  c->Play();
  c->CinematicUpdate(0.0f);
  EXPECT_EQ(c->state, World::CIN_PLAYING);
  c->CinematicUpdate(2.9f);
  EXPECT_EQ(c->state, World::CIN_PLAYING) << "still within its 3 s";
  // 2.9 + 0.2 = 3.1 s, just past the length, so this update is the one that stops it.
  c->CinematicUpdate(0.2f);
  EXPECT_EQ(c->state, World::CIN_STOPPED) << "over after 3 s";
}

TEST_F(CinematicWriterTest, EachCameraFrameStandsAtTheEyeAndLooksAtThePointOfItsTime) {
  std::vector<u8> blob;
  std::string why;
  ASSERT_TRUE(Tools::WriteCinematic(Sweep(), blob, why)) << why;
  World::CinematicBlobEntity* c = Load(blob);
  ASSERT_NE(c, nullptr);
  const World::CameraFlyAsset& cam = *c->asset->Chunk(0)->cameraAnim.Get();
  EXPECT_FLOAT_EQ(cam.fps.Get(), 30.0f);
  struct Case {
    u32 frame;
    xVec3 eye, target;
  };
  // Frames 0, 30 and 90 fall on the keys at 0, 1 and 3 s. Frame 15 is 0.5 s, halfway from key 0 to
  // key 1: eye y (2 + 5) / 2 = 3.5, z (-6 - 2) / 2 = -4, target z 3. Frame 60 is 2 s, halfway
  // through the longer second span, which shows that the keys' own times are used.
  for (const Case& k : {Case{0, {0, 2, -6}, {0, 0, 2}}, Case{15, {0, 3.5f, -4}, {0, 0, 3}},
                        Case{30, {0, 5, -2}, {0, 0, 4}}, Case{60, {3, 4, 1}, {0, 0, 5}}, Case{90, {6, 3, 4}, {0, 0, 6}}}) {
    xVec3 eye, at;
    float yfov = 0;
    Frame(cam, k.frame, eye, at, yfov);
    const xVec3 want = Towards(k.eye, k.target);
    EXPECT_NEAR(eye.x, k.eye.x, 1e-4f) << "frame " << k.frame;
    EXPECT_NEAR(eye.y, k.eye.y, 1e-4f) << "frame " << k.frame;
    EXPECT_NEAR(eye.z, k.eye.z, 1e-4f) << "frame " << k.frame;
    EXPECT_NEAR(at.x, want.x, 1e-4f) << "frame " << k.frame;
    EXPECT_NEAR(at.y, want.y, 1e-4f) << "frame " << k.frame;
    EXPECT_NEAR(at.z, want.z, 1e-4f) << "frame " << k.frame;
    // The recipe gives degrees, the track holds radians: 50 degrees is about 0.8727.
    EXPECT_NEAR(yfov, 50.0f * 3.14159265f / 180.0f, 1e-5f);
  }
}

TEST(CinematicWriter, RefusesWhatTheEngineCouldNotPlayAndSaysWhy) {
  struct Case {
    const char* name;
    void (*change)(Tools::CinematicRecipe&);
    const char* error;
  };
  // Each change spoils one thing in an otherwise good recipe. "times fall" sets key 1 to key 0's
  // time, so equal times are refused too, and "straight down" puts the point right below the eye
  // at {6, 3, 4}.
  const Case cases[] = {
      {"no length", [](Tools::CinematicRecipe& r) { r.seconds = 0; }, "lasts more than 0"},
      {"no rate", [](Tools::CinematicRecipe& r) { r.fps = 0; }, "frames a second"},
      {"flat view", [](Tools::CinematicRecipe& r) { r.fovDegrees = 180; }, "field of view"},
      {"no keys", [](Tools::CinematicRecipe& r) { r.keys.clear(); }, "at least one key"},
      {"late start", [](Tools::CinematicRecipe& r) { r.keys[0].time = 0.5f; }, "first camera key is at 0"},
      {"short keys", [](Tools::CinematicRecipe& r) { r.keys.back().time = 2.0f; }, "last camera key"},
      {"times fall", [](Tools::CinematicRecipe& r) { r.keys[1].time = 0.0f; }, "key times rise"},
      {"eye on its point", [](Tools::CinematicRecipe& r) { r.keys[1].target = r.keys[1].eye; }, "camera key 1"},
      {"straight down", [](Tools::CinematicRecipe& r) { r.keys[2].target = {6, 0, 4}; }, "camera key 2"},
  };
  for (const Case& c : cases) {
    Tools::CinematicRecipe r = Sweep();
    c.change(r);
    // Starts with a byte in it, so that finding it empty afterwards proves the refusal cleared it.
    std::vector<u8> out = {1};
    std::string why;
    EXPECT_FALSE(Tools::WriteCinematic(r, out, why)) << c.name;
    EXPECT_NE(why.find(c.error), std::string::npos) << c.name << ": " << why;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

}  // namespace
}  // namespace cinematic_writer_test
