#include "tools/CinematicWriter.h"

#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "tools/SchemaWriter.h"

#include <cmath>

namespace Tools {

namespace {

constexpr float kPi = 3.14159265358979f;
// A cinematic's clips count the frames of its animations, 30 a second.
constexpr float kClipFrameRate = 30.0f;
// Longer cinematics are cut into several chunks, which this writer does not do.
constexpr float kMaxSeconds = 600.0f;

xVec3 Lerp(const xVec3& a, const xVec3& b, float f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// The eye and the point looked at t seconds in (keys checked).
void Sample(const std::vector<CinematicRecipe::Key>& keys, float t, xVec3& eye, xVec3& target) {
  if (keys.size() == 1) {
    eye = keys[0].eye, target = keys[0].target;
    return;
  }
  std::size_t k = 0;
  while (k + 2 < keys.size() && keys[k + 1].time < t) ++k;
  const CinematicRecipe::Key &a = keys[k], &b = keys[k + 1];
  float f = (t - a.time) / (b.time - a.time);
  f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  eye = Lerp(a.eye, b.eye, f);
  target = Lerp(a.target, b.target, f);
}

// The camera turned to look from eye at target, level (its left side
// horizontal): rows left, up and at, as cameras keep them.
bool LookRotation(const xVec3& eye, const xVec3& target, Math::Quaternion& q) {
  xVec3 at{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  const float len = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
  if (!(len > 1e-4f)) return false;
  at = {at.x / len, at.y / len, at.z / len};
  // left = world up x at
  xVec3 left{at.z, 0.0f, -at.x};
  const float ll = std::sqrt(left.x * left.x + left.z * left.z);
  if (!(ll > 1e-3f)) return false;
  left = {left.x / ll, 0.0f, left.z / ll};
  // up = at x left
  const xVec3 up{at.y * left.z - at.z * left.y, at.z * left.x - at.x * left.z, at.x * left.y - at.y * left.x};
  const Math::Matrix43 m(left.x, left.y, left.z, up.x, up.y, up.z, at.x, at.y, at.z, eye.x, eye.y, eye.z);
  q = m.GetQuaternion();
  return true;
}

bool Refuse(std::string& why, const std::string& what) {
  why = what;
  return false;
}

bool Check(const CinematicRecipe& r, std::string& why) {
  if (!(r.seconds > 0.0f && r.seconds <= kMaxSeconds))
    return Refuse(why, "a cinematic lasts more than 0 and at most 600 seconds");
  if (!(r.fps >= 1.0f && r.fps <= 240.0f)) return Refuse(why, "a cinematic's camera runs at 1 to 240 frames a second");
  if (!(r.fovDegrees > 0.0f && r.fovDegrees < 180.0f))
    return Refuse(why, "a cinematic's field of view lies between 0 and 180 degrees");
  if (r.keys.empty()) return Refuse(why, "a cinematic's camera takes at least one key");
  if (r.keys.front().time != 0.0f) return Refuse(why, "a cinematic's first camera key is at 0 s");
  if (r.keys.size() > 1 && r.keys.back().time != r.seconds)
    return Refuse(why, "a cinematic's last camera key is at its end");
  for (std::size_t i = 0; i < r.keys.size(); ++i) {
    if (i > 0 && !(r.keys[i].time > r.keys[i - 1].time)) return Refuse(why, "a cinematic's camera key times rise");
    Math::Quaternion q;
    if (!LookRotation(r.keys[i].eye, r.keys[i].target, q))
      return Refuse(why, "camera key " + std::to_string(i) + " looks at its own eye or straight up or down");
  }
  return true;
}

}  // namespace

u32 CinematicCameraFrames(float seconds, float fps) {
  return static_cast<u32>(std::floor(seconds * fps + 1e-3f)) + 1;
}

bool WriteCinematic(const CinematicRecipe& r, std::vector<u8>& out, std::string& why) {
  out.clear();
  if (!Check(r, why)) return false;

  // The camera path, one key a frame from the start to the end.
  const u32 frames = CinematicCameraFrames(r.seconds, r.fps);
  std::vector<float> keys;
  keys.reserve(frames * 14);
  const float yfov = r.fovDegrees * kPi / 180.0f;
  for (u32 i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / r.fps;
    xVec3 eye, target;
    Sample(r.keys, t, eye, target);
    Math::Quaternion q;
    if (!LookRotation(eye, target, q)) return Refuse(why, "the camera looks straight up or down between keys");
    // quat, xform, yfov, depth of field off (its flag word and five floats).
    keys.insert(keys.end(), {q.v.x, q.v.y, q.v.z, q.v.w, eye.x, eye.y, eye.z, yfov, 0, 0, 0, 0, 0, 0});
  }

  SchemaWriter w(World::kCinematicAssetRecord);
  auto root = w.Root();
  root.Set("numClips", 1);
  root.Embed("clipsTable", 0)
      .SetU64("clipID", r.clipID)
      .Set("startFrame", 0)
      .Set("endFrame", std::floor(r.seconds * kClipFrameRate + 1e-3f) - 1.0f);
  auto toc = root.Point("chunkTOC", 1);
  root.PointAt("dataBlock", w.Size());
  auto chunk = toc[0].Point("chunkOffset")[0];
  chunk.Set("chunkTime", r.seconds);
  auto camera = chunk.Point("cameraAnim")[0];
  camera.Set("fps", r.fps);
  const std::vector<u8> keyBytes = BigEndianFloats(keys);
  camera.FollowData("keys", keyBytes, frames);
  chunk.Set("cameraSize", static_cast<double>(sizeof(World::CameraFlyAsset) + keyBytes.size()));
  out = w.Finish();
  return true;
}

}  // namespace Tools
