// A springboard written with the tools, over a character asset of the small
// skinned character whose animation set's springboard table holds four
// poses (idle: arms level; compressing: arms lowering; compressed: arms
// down; launching: arms swinging up). A test sets the board's state to
// compressing, then to launching, and the software pipe draws each frame:
// the pictures show the model through the table's states (the left arm
// level, then down and held, then up, then level again), and two runs draw
// the same frames. With DEMO_FRAME_DIR set the frames are also written there
// as images ("springboard/frame-NN.png").
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/World/zSpringboard.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/CharacterNPCs.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/ComboAnimWriter.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace springboard_demo_test {

using TestSupport::SkinnedCharacter;

constexpr u64 kBoard = 0xD400, kCharacter = 0xD401, kAnimSet = 0xD402;
constexpr float kDt = 0.125f;
constexpr int kFrames = 14;
constexpr int kCompressAt = 3;  // the state set before these frames
constexpr int kLaunchAt = 9;
constexpr float kDown = -0.7853982f, kUp = 0.7853982f;

class SpringboardDemoTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override { StartPictures(); }
  void TearDown() override {
    if (board) assets.Deactivate(boardHandle);
    zSpringboard::RemoveAnimTable(kAnimSet);
    clips.clear();
    StopPictures();
  }

  // The arms turned from `from` to `to` (the left arm; the right mirrors it)
  // over duration seconds.
  xAnimFile* Pose(const char* name, float from, float to, float duration) {
    Tools::ComboClip c;
    c.duration = duration;
    c.frameDuration = 8;
    c.timeToFrames = 8.0f / duration;
    c.jointCount = 4;
    Tools::ComboSegment& seg = c.joints.emplace_back();
    seg.frames = {0, 8};
    seg.rotIdent = {0, 1};
    seg.rotSingle = {{2, {{0, Tools::PackTurn(2, from)}, {8, Tools::PackTurn(2, to)}}},
                     {3, {{0, Tools::PackTurn(2, -from)}, {8, Tools::PackTurn(2, -to)}}}};
    seg.tran.ident = {0, 1};
    seg.tran.cons = {{2, {SkinnedCharacter::kShoulderX, SkinnedCharacter::kShoulderY, 0}},
                     {3, {-SkinnedCharacter::kShoulderX, SkinnedCharacter::kShoulderY, 0}}};
    clips.push_back(std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(c)));
    return xAnimFileNew(clips.back()->Clip(), name, 0, nullptr, nullptr);
  }
  // The character asset (the skinned character's model, the animation set)
  // and the board's record, written once.
  void AddAssets() {
    SkinnedCharacter::Add(assets);
    world.Add(kCharacter, Util::RTTID_CharacterAssets, TestSupport::CharacterRecord(SkinnedCharacter::kProto, kAnimSet));

    Tools::SchemaWriter w(Vuva::kSpringboardRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kBoard, Tools::TypeHash("Springboard"), eBaseFlag_Enabled);
    root.SetU64("characterAssetsID", kCharacter).Set("Type", 1u).Set("Angle", 90.0f);
    root.Set("Location", 0.0f, 0).Set("Location", -0.1f, 1).Set("Location", 0.0f, 2);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    boardHandle = world.Add(kBoard, Util::RTTID_Springboard, w.Finish());
  }

  // One run: the table the animation set gives springboards filled with the
  // poses, the board made from its record, then the frames.
  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<std::string> states;
    std::vector<float> armY;  // the left arm's centre row in each picture
    zSpringboard::State finalState = zSpringboard::Failed;
  };
  Run Play() {
    Run run;
    zSpringboard::RemoveAnimTable(kAnimSet);
    clips.clear();
    xAnimTable* table = zSpringboard::CreateAnimTable(kAnimSet);
    EXPECT_NE(table, nullptr);
    if (!table) return run;
    xAnimTableAddFile(table, Pose("SpringboardIdle01", 0, 0, 1.0f), "SpringboardIdle01");
    xAnimTableAddFile(table, Pose("SpringboardCompress01", 0, kDown, 0.5f), "SpringboardCompress01");
    xAnimTableAddFile(table, Pose("SpringboardCompressed01", kDown, kDown, 1.0f), "SpringboardCompressed01");
    xAnimTableAddFile(table, Pose("SpringboardLaunch01", kDown, kUp, 0.5f), "SpringboardLaunch01");

    board = assets.Activate<zSpringboard>(boardHandle);
    EXPECT_NE(board, nullptr);
    World::xJQModel* model = board ? board->jqModel.data : nullptr;
    EXPECT_NE(model, nullptr) << "the character asset's model";
    if (!model) return run;
    EXPECT_TRUE(model->mModelArt.Valid());
    // Outside a scene the board takes no player from a scene's pool; the
    // test's pool serves it the table it found.
    if (!model->Anim) model->Anim = xAnimPoolAlloc(&players, board, table, model);
    EXPECT_NE(model->Anim, nullptr);
    if (!model->Anim) return run;

    for (int frame = 1; frame <= kFrames; ++frame) {
      if (frame == kCompressAt) board->state = zSpringboard::Compressing;
      if (frame == kLaunchAt) board->state = zSpringboard::Launching;
      ++Globals::updateFrameNumber;
      xEntUpdate(board, nullptr, kDt);
      xModelEval(model);
      run.pictures.push_back(pictures->Draw());
      run.states.push_back(model->Anim->Single[0].State ? model->Anim->Single[0].State->Name : "none");
      run.armY.push_back(TestSupport::FindColour(run.pictures.back(), SkinnedCharacter::kLeftArm).y);
    }
    run.finalState = board->state;
    assets.Deactivate(boardHandle);
    board = nullptr;
    return run;
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  std::vector<std::unique_ptr<TestSupport::AlignedBlob>> clips;
  World::EntityHandleBase* boardHandle = nullptr;
  zSpringboard* board = nullptr;
};

TEST_F(SpringboardDemoTest, TheBoardsModelGoesThroughTheTablesStatesInThePicturesAndTwoRunsDrawTheSame) {
  AddAssets();
  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("springboard", first.pictures);
  for (const std::vector<u8>& rgb : first.pictures) {
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
    EXPECT_GE(TestSupport::FindColour(rgb, SkinnedCharacter::kBody).count, 20000) << "the board's model is drawn";
  }
  // The states the table went through, frame by frame.
  const std::vector<std::string> states = {
      "SpringboardIdle01",       "SpringboardIdle01",       "SpringboardCompress01",   "SpringboardCompress01",
      "SpringboardCompress01",   "SpringboardCompressed01", "SpringboardCompressed01", "SpringboardCompressed01",
      "SpringboardLaunch01",     "SpringboardLaunch01",     "SpringboardLaunch01",     "SpringboardIdle01",
      "SpringboardIdle01",       "SpringboardIdle01",
  };
  EXPECT_EQ(first.states, states);
  // The pictures follow: the left arm level while idle, lowering while
  // compressing, down and held compressed (the picture's rows grow
  // downwards), rising through the launch, level again after it.
  const std::vector<float>& y = first.armY;
  const float level = y[0];
  EXPECT_NEAR(y[1], level, 1.0f);
  for (size_t f = 2; f <= 5; ++f) EXPECT_GT(y[f], y[f - 1] + 5.0f) << "frame " << f + 1;
  EXPECT_GT(y[5], level + 30.0f) << "compressed: the arm down";
  EXPECT_NEAR(y[6], y[5], 1.0f) << "held";
  EXPECT_NEAR(y[7], y[5], 1.0f) << "held";
  for (size_t f = 8; f <= 10; ++f) EXPECT_LT(y[f], y[f - 1] - 5.0f) << "frame " << f + 1;
  EXPECT_LT(y[10], level - 15.0f) << "launching: the arm up";
  for (size_t f = 11; f < y.size(); ++f) EXPECT_NEAR(y[f], level, 1.0f) << "idle again, frame " << f + 1;
  EXPECT_EQ(first.finalState, zSpringboard::Idle) << "the launch's end set the board idle";

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

}  // namespace springboard_demo_test
