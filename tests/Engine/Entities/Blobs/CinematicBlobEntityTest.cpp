// Cinematic blobs: chunks streamed one after another (a chunk passed by more
// than 0.01 s is left, the overshoot dropped), the end of the last chunk
// stopping the cinematic with a notification, pausing holding the pose,
// deactivation notifying nobody, and the model records read in place.
#include "Engine/Entities/Blobs/CinematicBlobEntity.h"

#include "Engine/Entities/Blobs/CameraFlyBlobEntity.h"
#include "Engine/Entities/Blobs/ComboAnimBlobEntity.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/CinematicWorld.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/ComboAnimWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace cinematic_blob_test {
namespace {

using World::CinematicBlobEntity;

// Drives cinematic entities step by step through CinematicUpdate and checks the state, the active
// chunk, the chunk time and the sink's calls after each step. Most tests load a ready-made
// cinematic through Make, which also registers the sink; the visibility test writes its own record
// so that every frame's expected bits are known. In each playing test the first update after Play
// only opens the first chunk at time 0, so later steps are counted from there.
class Sink : public World::IHackCinematicCallbackSink {
 public:
  void Stopped(bool completed) override { calls.push_back(completed); }
  std::vector<bool> calls;
};

// The fixture's cinematic: two models, chunks of 1.5 s and 2.5 s, each with
// a camera and an animation of each model.
class CinematicBlobTest : public TestSupport::CinematicWorld {
 protected:
  // Keeps the handle in the fixture so that a test can deactivate and reactivate the same blob. A
  // failed activation returns null without registering the sink.
  CinematicBlobEntity* Make(u64 uid = 0x49) {
    handle = Insert(uid, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType,
                    TestSupport::EngineAssetFixture("Cinematic").bytes);
    auto* c = Activate<CinematicBlobEntity>(handle);
    if (c) c->RegisterCallback(&sink);
    return c;
  }

  TestSupport::ScopedFix cinematicFix{Util::RTTID_CinematicBlob, &Schema::FixRoutine<World::kCinematicAssetRecord>};
  World::EntityHandleBase* handle = nullptr;
  Sink sink;
};

TEST_F(CinematicBlobTest, ChunksPlayInTurnAndTheLastOneStopsTheCinematic) {
  CinematicBlobEntity* c = Make();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(TestSupport::CinematicRegistered(c));
  EXPECT_FLOAT_EQ(c->GetTotalCinematicTime(), 4.0f);
  c->CinematicUpdate(1.0f);
  EXPECT_EQ(c->state, World::CIN_STOPPED) << "nothing before Play";
  EXPECT_EQ(c->activeChunk, nullptr);

  c->Play();
  c->CinematicUpdate(1.0f);  // starts at 0 whatever the step
  EXPECT_EQ(c->state, World::CIN_PLAYING);
  ASSERT_EQ(c->activeChunk, c->asset->Chunk(0));
  EXPECT_EQ(c->time, 0.0f);
  ASSERT_NE(c->animTable, nullptr);
  // The animation entity reads the chunk's data in place: its pointer equals the address inside
  // the asset, so the cinematic's blob has to outlive it.
  EXPECT_EQ(c->animTable[1].animEntity->v2data,
            reinterpret_cast<World::ComboAnimBlobAssetV2*>(c->asset->Chunk(0)->Anims()[1].anim.Get()));
  ASSERT_NE(c->camera, nullptr);
  EXPECT_EQ(c->camera->asset, c->asset->Chunk(0)->cameraAnim.Get());
  EXPECT_FALSE(TestSupport::CinematicRegistered(c->camera)) << "a chunk's camera is driven by the cinematic";
  EXPECT_TRUE(c->instanceTable[0].active);
  EXPECT_TRUE(c->instanceTable[1].active);

  // 1.505 s is 0.005 past the chunk's 1.5 s, inside the 0.01 tolerance, so the time is clamped and
  // the chunk stays.
  c->CinematicUpdate(1.505f);
  EXPECT_EQ(c->activeChunk, c->asset->Chunk(0)) << "within 0.01 s of the end the chunk stays";
  EXPECT_FLOAT_EQ(c->time, 1.5f) << "held at the chunk's end";
  // From the held 1.5 this reaches 1.52, beyond 1.51, so the second chunk opens at 0.
  c->CinematicUpdate(0.02f);
  EXPECT_EQ(c->activeChunk, c->asset->Chunk(1));
  EXPECT_EQ(c->time, 0.0f) << "the overshoot is dropped";
  EXPECT_EQ(c->nextChunkIndex, 2u);
  // The total adds the whole steps, 1.505 + 0.02, although the chunk's own time was clamped and
  // then restarted. The step that opened the first chunk is not counted.
  EXPECT_NEAR(c->currentCinematicTime, 1.525f, 1e-5f);
  EXPECT_TRUE(sink.calls.empty());

  // 2.6 s passes the last chunk's 2.5 s by more than the tolerance, and with no chunk left the
  // cinematic releases its camera and animation table and stops.
  c->CinematicUpdate(2.6f);
  EXPECT_EQ(c->activeChunk, nullptr);
  EXPECT_EQ(c->state, World::CIN_STOPPED);
  EXPECT_EQ(sink.calls, std::vector<bool>{false}) << "the end tells the sink once";
  EXPECT_EQ(c->camera, nullptr);
  EXPECT_EQ(c->animTable, nullptr);
  EXPECT_EQ(c->currentCinematicTime, 0.0f);
  c->CinematicUpdate(1.0f);
  EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(CinematicBlobTest, ALongStepLeavesTheChunkAtOnce) {
  CinematicBlobEntity* c = Make();
  c->Play();
  c->CinematicUpdate(0.0f);
  // The step overshoots the first chunk by 1.5 s, none of which is carried into the second.
  c->CinematicUpdate(3.0f);
  EXPECT_EQ(c->activeChunk, c->asset->Chunk(1)) << "one update leaves the first chunk";
  EXPECT_EQ(c->time, 0.0f);
}

TEST_F(CinematicBlobTest, PausingHoldsThePoseAndPlayResumes) {
  CinematicBlobEntity* c = Make();
  c->Pause();
  EXPECT_EQ(c->state, World::CIN_STOPPED) << "only a playing cinematic pauses";
  c->Play();
  c->CinematicUpdate(0.0f);
  c->CinematicUpdate(0.5f);
  c->Pause();
  EXPECT_EQ(c->state, World::CIN_PAUSED);
  for (int i = 0; i < 3; ++i) c->CinematicUpdate(0.5f);
  EXPECT_EQ(c->time, 0.5f);
  EXPECT_EQ(c->activeChunk, c->asset->Chunk(0));
  EXPECT_TRUE(c->instanceTable[0].active) << "still posed";
  c->Play();
  // The first update after resuming only returns the state to playing; the 0.5 s step is
  // discarded, and the next step of 0.25 brings the time to 0.75.
  c->CinematicUpdate(0.5f);
  EXPECT_EQ(c->state, World::CIN_PLAYING);
  EXPECT_EQ(c->time, 0.5f) << "resuming adds no time";
  c->CinematicUpdate(0.25f);
  EXPECT_EQ(c->time, 0.75f);
  EXPECT_TRUE(sink.calls.empty());
  // Resetting a playing cinematic reports a stop with false, the same value that reaching the end
  // gives.
  c->Reset();
  EXPECT_EQ(sink.calls, std::vector<bool>{false});
  EXPECT_EQ(c->state, World::CIN_STOPPED);
}

TEST_F(CinematicBlobTest, DeactivationNotifiesNobody) {
  CinematicBlobEntity* c = Make();
  c->Play();
  c->CinematicUpdate(0.0f);
  c->CinematicUpdate(0.5f);
  Deactivate(handle);
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_FALSE(TestSupport::CinematicRegistered(c));
}

// Pointers taken on the first activation are compared after a deactivation and a second activation
// of the same handle. Equal addresses show that activating again neither moves nor copies the
// model records.
TEST_F(CinematicBlobTest, ACinematicMadeTwiceReadsTheSameModelRecords) {
  CinematicBlobEntity* c = Make();
  const auto* blob = static_cast<const u8*>(handle->BlobData());
  const World::ModelInstanceAsset* model = c->asset->ModelTable()[1].model.Get();
  const u8* params = model->instanceParams.Get();
  const void* customizers = model->renderCustomizers.Get();
  EXPECT_GT(params, blob);
  EXPECT_LT(params, blob + handle->blobSize) << "inside the cinematic's own blob";
  c->Play();
  c->CinematicUpdate(0.0f);
  Deactivate(handle);
  c = Activate<CinematicBlobEntity>(handle);
  ASSERT_NE(c, nullptr);
  const World::ModelInstanceAsset* again = c->asset->ModelTable()[1].model.Get();
  EXPECT_EQ(again, model);
  EXPECT_EQ(again->instanceParams.Get(), params);
  EXPECT_EQ(again->renderCustomizers.Get(), customizers);
  // The new instance has not been posed yet, so its count is still -1 rather than a number of
  // animated parts.
  EXPECT_EQ(c->instanceTable[1].visCount, -1);
  EXPECT_EQ(c->instanceTable[1].visParts[63].stateMask, 1) << "parts start visible";
}

TEST_F(CinematicBlobTest, EachFrameTakesTheModelsPartVisibilityFromItsAnimation) {
  // One model (its prototype not loaded), one chunk of 2 s with a camera and
  // an animation whose three visibility channels drive parts 4, 7 and 9.
  Tools::ComboClip clip;
  clip.duration = 3.0f / 30.0f;
  clip.timeToFrames = 30.0f;
  clip.frameDuration = 3;
  clip.visCount = 3;
  clip.visParts = {4, 7, 9};
  // The bits run frame by frame, one per channel: frame 0 is (1, 0, 1), frame 1 is (0, 1, 1) and
  // frame 2 is (0, 0, 0).
  clip.visBits = {true, false, true, false, true, true, false, false, false};
  const std::vector<u8> anim = Tools::WriteComboAnim(clip);
  Tools::SchemaWriter w(World::kCinematicAssetRecord);
  auto root = w.Root();
  auto models = root.Follow("modelTable", 1);
  models[0].Set("modelSize", 80);
  models[0].Point("model")[0].SetU64("modelPrototypeID", 0x5555);
  auto toc = root.Point("chunkTOC", 1);
  // The data block begins at the writer's current size, so this has to run before the chunk and
  // its contents are added.
  root.PointAt("dataBlock", w.Size());
  auto chunk = toc[0].Point("chunkOffset")[0];
  chunk.Set("chunkTime", 2.0);
  auto anims = chunk.Follow("anims", 1);
  auto cam = chunk.Point("cameraAnim")[0];
  // A 16-byte camera header followed by two keys of 56 bytes, 128 in all; the two zeroed keys
  // written below must agree with it.
  chunk.Set("cameraSize", 16 + 2 * 56);
  cam.Set("fps", 30);
  cam.FollowData("keys", std::vector<u8>(2 * 56, 0));
  anims[0].Set("modelIndex", 0);
  anims[0].PointData("anim", anim, static_cast<u32>(anim.size()));
  handle = Insert(0x4A, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType, w.Finish());
  auto* c = Activate<CinematicBlobEntity>(handle);
  ASSERT_NE(c, nullptr);
  c->Play();
  struct Case {
    float step;
    bool visible[3];
  } cases[] = {
      {0.0f, {true, false, true}},   // frame 0
      {0.04f, {false, true, true}},  // 0.04 s poses frame 1
      {0.02f, {false, true, true}},  // 0.06 s: still frame 1
      {0.01f, {false, false, false}},  // frame 2
  };
  // The steps add up, so the cases depend on their order: 0, 0.04, 0.06 and 0.07 s times 30 give
  // 0, 1.2, 1.8 and 2.1, which round down to frames 0, 1, 1 and 2.
  for (const Case& k : cases) {
    c->CinematicUpdate(k.step);
    const CinematicBlobEntity::ModelInstanceTableEntry& e = c->instanceTable[0];
    ASSERT_EQ(e.visCount, 3);
    for (int l = 0; l < 3; ++l) {
      EXPECT_EQ(e.visParts[l].partIndex, clip.visParts[l]) << c->time << " " << l;
      // Visibility is bit 0 of the mask; other bits are ignored here.
      EXPECT_EQ((e.visParts[l].stateMask & 1) != 0, k.visible[l]) << c->time << " " << l;
    }
  }
  // At 0.07 s the interpolator holds the time of frame 2, about 0.0667 s, not the elapsed time.
  EXPECT_FLOAT_EQ(c->animTable[0].interpolator.time, 2 * 0.033333335f) << "whole frames";
}

}  // namespace
}  // namespace cinematic_blob_test
