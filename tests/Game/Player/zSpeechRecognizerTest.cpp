// The speech recogniser kept without recognition: its listening position,
// its cone and its start flag; and the camera placeholders load as plain
// objects.
#include "Game/Player/zSpeechRecognizer.h"

#include "Core/x/xModel.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <memory>

namespace speech_recognizer_test {

// Each test writes a SpeechRecipe into a record, activates a recogniser from it, sets it up and
// sends it a reset. Events then start, stop or reset it, and the tests read its public fields.
// Starting depends on having a listening position, which is either fixed in the record or found
// through another entity.
constexpr u32 kStartVoice = 0xB49E174B, kStopVoice = 0x7A4FF58B, kReset = 0xA8B93047, kResetOther = 0xD576CA21;
constexpr u64 kRecognizer = 0x100, kTarget = 0x200;

struct SpeechRecipe {
  u32 positionType = 0;
  xVec3 at{1, 2, 3};
  u64 object = 0;
  float radius = 4.0f;
  float angle = 60.0f;
  bool initiallyStarted = true;
};

class SpeechRecognizerTest : public TestSupport::ObjectWorld {
 protected:
  void TearDown() override {
    // The probes point at a model owned by this fixture, so they let go of it before the base
    // class takes the world down.
    for (auto* e : ents_) e->jqModel.data = nullptr;
    ObjectWorld::TearDown();
  }
  zSpeechRecognizer* Recognizer(const SpeechRecipe& r) {
    Tools::SchemaWriter w(Vuva::kSpeechRecognizerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kRecognizer, PlayerTest::RowHash(zSpeechRecognizer::kRTTID), 1);
    // Only the branch chosen by positionType is written: a fixed point with its radius, or an
    // object uid with radius and offset.
    if (r.positionType == 0) {
      root.Set("uPositionType.Fixed.x", r.at.x).Set("uPositionType.Fixed.y", r.at.y).Set("uPositionType.Fixed.z", r.at.z);
      root.Set("uPositionType.Fixed.radius", r.radius);
    } else {
      root.SetU64("uPositionType.Attached.object", r.object).Set("uPositionType.Attached.radius", r.radius);
      // Index 1 is the y component.
      root.Set("uPositionType.Attached.offset", 0.5, 1);
    }
    root.Set("PositionType", r.positionType).Set("Angle", r.angle).Set("InitiallyStarted", r.initiallyStarted ? 1 : 0);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* s = Activate<zSpeechRecognizer>(
        Insert(kRecognizer, PlayerTest::RowHash(zSpeechRecognizer::kRTTID), w.Finish()));
    // The pointer is checked again below, because EXPECT does not stop the function on a null.
    EXPECT_NE(s, nullptr);
    if (s) {
      s->Setup();
      zEntEvent(s, kReset);
    }
    return s;
  }
  // An entity with a model standing at p.
  void Target(const xVec3& p) {
    // Call this once per test: a second call would free the model the first probe still points at.
    model_ = std::make_unique<World::xJQModel>();
    xMat4x3Identity(&model_->Mat);
    model_->Mat.pos = p;
    TestSupport::ProbeEntity* e = EntityProbe(kTarget);
    e->jqModel.data = model_.get();
    ents_.push_back(e);
  }

  std::unique_ptr<World::xJQModel> model_;
  std::vector<TestSupport::ProbeEntity*> ents_;
};

TEST_F(SpeechRecognizerTest, AFixedPositionListensThereWithinItsCone) {
  zSpeechRecognizer* s = Recognizer({});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->pos, &s->fixedPos);
  EXPECT_FLOAT_EQ(s->pos->y, 2.0f);
  EXPECT_FLOAT_EQ(s->radius, 4.0f);
  // The cosine is taken of the full angle, not half of it: cos 60° = 0.5.
  EXPECT_NEAR(s->angleCosine, 0.5f, 1e-6f) << "60 degrees";
  EXPECT_TRUE(s->startRecognition);
  zEntEvent(s, kStopVoice);
  EXPECT_FALSE(s->startRecognition);
  // The reset goes back to the record's InitiallyStarted, undoing the stop.
  zEntEvent(s, kResetOther);
  EXPECT_TRUE(s->startRecognition) << "the second reset event resets too";
}

TEST_F(SpeechRecognizerTest, AnAttachedRecogniserStartsOnlyWithItsObjectInTheScene) {
  SpeechRecipe r;
  r.positionType = 1;
  r.object = kTarget;
  zSpeechRecognizer* s = Recognizer(r);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pos, nullptr);
  EXPECT_FALSE(s->startRecognition) << "whatever the record says";
  zEntEvent(s, kStartVoice);
  EXPECT_FALSE(s->startRecognition) << "no listening position yet";
  EXPECT_FLOAT_EQ(s->offset.y, 0.5f);

  Target({7, 8, 9});
  // The target exists only now, and it is the reset that looks it up again.
  zEntEvent(s, kReset);
  ASSERT_NE(s->pos, nullptr);
  EXPECT_FLOAT_EQ(s->pos->x, 7.0f);
  EXPECT_TRUE(s->startRecognition);
  // Stopping first shows that the start event itself works once there is a position.
  zEntEvent(s, kStopVoice);
  zEntEvent(s, kStartVoice);
  EXPECT_TRUE(s->startRecognition);
}

}  // namespace speech_recognizer_test
