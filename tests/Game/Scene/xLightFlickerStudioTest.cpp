// A flickering light in a studio written with the tools: a wall lit by the
// scene's lights and a white point light in front of it, which runs a
// flicker record that the pack places through its own row. Entered through
// the game's scene entry, the light finds its flicker, the scene's update
// steps it, and the frames drawn by the software pipe show the wall
// brighter where the flicker's colour is high and darker where it is low.
#include "Core/x/xLight.h"
#include "Core/x/xLightEffect.h"
#include "Core/x/xRand.h"
#include "Engine/World/Entity.h"
#include "tests/Game/AI/StudioSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace light_flicker_studio {
namespace {

constexpr u64 kLight = 0x00000007000000F0, kFlicker = 0x00000007000000F1;

// The studio tests' camera 3 m in front of the origin looking back at it,
// and a grey wall 2 m behind the origin (4 by 3 m) in the middle of its
// view, shaded by the scene's lights alone (the pipe lights its corners). Half a metre in front of the origin a white point
// light of radius 6 and intensity 4 runs the flicker: every 0.1 s (6 frames) one random
// factor r for all three channels takes the colour to 1 - 0.9 r of its
// first, at once (no blend).
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
include ../tests/Game/AI/three-joint-trainer.txt
blob 0x00000007000000E0 SkeletonBlob flags 1 skeleton joint 0 0 0
blob 0x00000007000000E1 Model flags 1 skinnedmodel skeleton 0x00000007000000E0 joints 1 lights \
    part 0 -2 -1.5 2 1.5 A0A0A0 z -2
blob 0x00000007000000DF BSP flags 1 record ent.base.baseFlags=1 ent.flags=1 \
    ent.modelInstance.modelPrototypeID=0x00000007000000E1 ent.Scale[0]=1 ent.Scale[1]=1 ent.Scale[2]=1
blob 0x00000007000000F1 Light_Effect_Flicker flags 1 record flickerRange[0]=0.9 flickerRange[1]=0.9 \
    flickerRange[2]=0.9 flickerTime=0.1 randomFlickerTime=0 blendTime=0 flags=1
blob 0x00000007000000F0 light flags 1 record InitiallyOn=1 lightEffect=0x00000007000000F1 lightEffectSpeed=1 \
    PointSpotAsset.lightType=0 PointSpotAsset.lightMask=0xFFFF PointSpotAsset.color.r=1 PointSpotAsset.color.g=1 \
    PointSpotAsset.color.b=1 PointSpotAsset.intensity=4 PointSpotAsset.pos[2]=0.5 PointSpotAsset.radius=6
)";

// The mean brightness of the picture's middle (80 by 60 pixels), the three
// channels summed.
int Middle(const std::vector<u8>& rgb) {
  long sum = 0;
  int n = 0;
  for (int y = 198; y < 258; ++y)
    for (int x = 280; x < 360; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum += rgb[(y * 640 + x) * 3 + c];
  return static_cast<int>(sum / n);
}

class FlickerStudio : public StudioTest::PrimaryStudioScene {
 protected:
  const char* Description() const override { return kStudio; }
};

struct Sample {
  float light;  // the flicker's colour (red; the three channels share a factor)
  int wall;     // the wall's brightness
};

TEST_F(FlickerStudio, TheWallIsBrighterWhereTheFlickersColourIsHigh) {
  Film("light-flicker-studio");  // kept under DEMO_FRAME_DIR when it is set
  xrand_Seed(162);               // as the game's start-up seeds it
  ASSERT_TRUE(Enter());
  auto* light = dynamic_cast<xLightEnt*>(zSceneFindObject(kLight));
  ASSERT_NE(light, nullptr);
  ASSERT_NE(dynamic_cast<xLightEffectFlicker*>(light->data.lightEffect), nullptr)
      << "the light found the pack's flicker";
  ASSERT_TRUE(light->data.lightEffectRunning);

  // The first frames settle the camera; then two seconds of frames, each
  // kept when the light's colour is the one of the frame before (the picture
  // of a frame whose colour just changed may show either).
  for (int i = 0; i < 5; ++i) Frame();
  std::vector<Sample> samples;
  float before = -1.0f;
  for (int i = 0; i < 120; ++i) {
    const std::vector<u8> picture = Frame();
    const float now = xLightGetColor(&light->data).r;
    if (now == before) samples.push_back({now, Middle(picture)});
    before = now;
  }
  std::set<float> colours;
  std::set<int> walls;
  for (const Sample& s : samples) colours.insert(s.light), walls.insert(s.wall);
  ASSERT_GE(colours.size(), 10u) << "the flicker changed the light's colour every 0.1 s";
  EXPECT_GE(walls.size(), 5u) << "and the wall's pixels with it";
  std::string seen;
  for (const Sample& s : samples) seen += std::to_string(s.light) + ":" + std::to_string(s.wall) + " ";
  SCOPED_TRACE("colour:brightness " + seen);
  const auto [dim, bright] = std::minmax_element(samples.begin(), samples.end(),
                                                 [](const Sample& a, const Sample& b) { return a.light < b.light; });
  EXPECT_GT(bright->wall, dim->wall + 60) << "the brightest flicker (" << bright->light << ") against the dimmest ("
                                           << dim->light << ")";

  // Brighter where the flicker's colour is higher: never darker for a
  // higher colour, and brighter for one higher by a quarter of the light's
  // intensity (1) or more.
  int pairs = 0;
  for (const Sample& a : samples)
    for (const Sample& b : samples) {
      if (!(a.light > b.light)) continue;
      EXPECT_GE(a.wall, b.wall) << "colour " << a.light << " against " << b.light;
      if (a.light < b.light + 1.0f) continue;
      ++pairs;
      EXPECT_GT(a.wall, b.wall) << "colour " << a.light << " against " << b.light;
    }
  EXPECT_GT(pairs, 100);
}

}  // namespace
}  // namespace light_flicker_studio
