// Direction markers: the heading read from yaw, pitch and roll, and the
// asset's place and rotation coming back on reset.
#include "Game/World/zDirection.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a marker from a hand-made asset and checks its heading, its place and its answers to
// events. The asset supplies the starting place and the yaw, pitch and roll; the setters change
// only the marker, so a reset can go back to the asset's values. Events are sent through the
// marker's own eventFunc, with the marker as the target.
Vuva::zDirectionAsset Asset(float yaw, float pitch, float roll) {
  Vuva::zDirectionAsset a{};
  a.base.id = 0x1234;
  a.base.baseType = Util::RTTID_Direction;
  a.base.baseFlags = 1;
  a.location[0] = 1.0f;
  a.location[1] = 2.0f;
  a.location[2] = 3.0f;
  a.direction.yaw = yaw;
  a.direction.pitch = pitch;
  a.direction.roll = roll;
  return a;
}

// The tolerance is needed because kHalfPi is a rounded float: its cosine comes out as a tiny
// number, not as an exact zero.
void ExpectNear(const xVec3& got, const xVec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(Direction, TheForwardRowFollowsTheRotation) {
  constexpr float kHalfPi = 1.5707964f;
  struct Case {
    float yaw, pitch, roll;
    xVec3 forward;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, {0.0f, 0.0f, 1.0f}},        // the identity's forward row
      {kHalfPi, 0.0f, 0.0f, {1.0f, 0.0f, 0.0f}},     // a quarter turn about +Y
      {0.0f, kHalfPi, 0.0f, {0.0f, -1.0f, 0.0f}},    // pitched down
      {0.0f, 0.0f, kHalfPi, {0.0f, 0.0f, 1.0f}},     // roll turns about the forward row itself
  };
  for (const Case& c : cases) {
    const Vuva::zDirectionAsset asset = Asset(c.yaw, c.pitch, c.roll);
    zDirection marker(nullptr, &asset);
    xVec3 forward;
    marker.GetDirection(forward);
    SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
    ExpectNear(forward, c.forward);

    // The quaternion form turns +Z to the same forward.
    xQuat q;
    // This overload fills a quaternion; the one that takes an xVec3, used in the reset test, gives
    // back yaw, pitch and roll in x, y and z.
    marker.GetRotation(&q);
    xMat3x3 m;
    xQuatToMat(&q, &m);
    ExpectNear(m.at, c.forward);
  }
}

TEST(Direction, ResetBringsBackTheAssetsPlaceAndRotation) {
  const Vuva::zDirectionAsset asset = Asset(0.5f, 0.25f, 0.125f);
  zDirection marker(nullptr, &asset);
  EXPECT_EQ(zDirection::Of(&marker), &marker);
  ExpectNear(marker.Location(), xVec3{1.0f, 2.0f, 3.0f});

  // The vector holds yaw, pitch and roll in that order, so the 2 in x is read back by GetYaw and
  // the 0 in y by GetPitch. Both differ from the asset's 0.5 and 0.25, so the reset has something
  // to undo.
  const xVec3 turned{2.0f, 0.0f, 0.0f};
  marker.SetRotation(&turned);
  marker.SetLocation(9.0f, 9.0f, 9.0f);
  EXPECT_FLOAT_EQ(marker.GetYaw(), 2.0f);
  EXPECT_FLOAT_EQ(marker.GetPitch(), 0.0f);

  marker.eventFunc(nullptr, &marker, xStrHash("Reset"), nullptr);
  xVec3 r;
  marker.GetRotation(&r);
  ExpectNear(r, xVec3{0.5f, 0.25f, 0.125f});
  ExpectNear(marker.Location(), xVec3{1.0f, 2.0f, 3.0f});
}

TEST(Direction, EnableAndDisableEventsSwitchTheMarker) {
  const Vuva::zDirectionAsset asset = Asset(0.0f, 0.0f, 0.0f);
  zDirection marker(nullptr, &asset);
  marker.eventFunc(nullptr, &marker, xStrHash("Disable"), nullptr);
  EXPECT_FALSE(xBaseIsEnabled(&marker));
  marker.eventFunc(nullptr, &marker, xStrHash("Enable"), nullptr);
  EXPECT_TRUE(xBaseIsEnabled(&marker));
  // Turned away from the asset's zero angles first; otherwise the roll of 0 after DebugReset would
  // prove nothing.
  const xVec3 turned{1.0f, 1.0f, 1.0f};
  marker.SetRotation(&turned);
  marker.eventFunc(nullptr, &marker, xStrHash("DebugReset"), nullptr);
  EXPECT_FLOAT_EQ(marker.GetRoll(), 0.0f);
  marker.eventFunc(nullptr, &marker, xStrHash("Jump"), nullptr);  // ignored
  EXPECT_TRUE(xBaseIsEnabled(&marker));
}

}  // namespace
