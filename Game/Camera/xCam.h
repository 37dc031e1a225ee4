// The camera base: every viewport has one camera group (xCamGroup, the base of
// the viewport's zCam) holding a set of game cameras of which one, the
// primary, drives the viewport's engine camera (iCamera) each frame. Cameras
// derive from xCam; the group switches between them by a cut or by a blend
// through one of its four blend cameras (xCamBlend), whose blend factor comes
// from a bias (xCamBias: the S-curve over time of xCamTimeBias, or a curve
// flight of xCamPathBias). The group also carries the screen shake.
//
//   zCam& group = *zViewportGetCamera(0);
//   group.create(nullptr);                          // scene entry
//   xCamTransitionParams p{{128, {}, 1.5f}, nullptr};
//   group.transition_to(myCam, &p, false, false);   // blend over 1.5 s
//   group.update(scene, dt);                        // each frame
//   group.RefreshRawCamera(false);                  // to the viewport
//
// A camera is idle (no group), the primary, or an end of a blend in
// progress (group flag 0x10, blender set). Angles are radians. Main thread
// only.
#pragma once

#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/Schema.h"

namespace Graphics {
class Viewport;
struct DoFEffectSettings;
}  // namespace Graphics
namespace World {
class EntityHandleBase;
}
struct xScene;
struct zCam2Player;
class xCamTransition;
class xCamBlend;
class xCamGroup;
class iCamera;

enum xCamCoordType : s32 {
  XCAM_COORD_INVALID = -1,
  XCAM_COORD_CART = 0,
  XCAM_COORD_CYLINDER = 1,
  XCAM_COORD_SPHERE = 2,
};
enum xCamOrientType : s32 {
  XCAM_ORIENT_INVALID = -1,
  XCAM_ORIENT_QUAT = 0,
  XCAM_ORIENT_EULER = 1,
};

struct xCamCoordCylinder {
  xVec3 origin;
  float dist;
  float height;
  float theta;
};
struct xCamCoordSphere {
  xVec3 origin;
  float dist;
  xQuat dir;
};
union xCamCoord {
  xVec3 cart;
  xCamCoordCylinder cylinder;
  xCamCoordSphere sphere;
};
struct xCamOrientEuler {
  float yaw, pitch, roll;
};
union xCamOrient {
  xQuat quat;
  xCamOrientEuler euler;
};
struct xCamSpatialInfo {
  xCamCoord coord;
  xCamOrient orient;
};

struct xCamConfigCommon {
  u8 priority;
  u8 pad1, pad2, pad3;
  float blend_time;  // seconds
};

// The camera-parameter record (blob data of a camera-parameter asset, and
// the head of the game cameras' parameter records); a camera keeps a
// run-time copy and can restore it from the asset.
struct _CamBaseParams {
  u8 dofEnabled;
  u8 pad[3];
  BE<float> dofBlur;
  BE<float> dofNearFocusPoint;
  BE<float> dofNearFocusFalloff;
  BE<float> dofFarFocusPoint;
  BE<float> dofFarFocusFalloff;
  Schema::Array<BE<float>> aimSensitivityMultipliers;
};
static_assert(sizeof(_CamBaseParams) == 32 && offsetof(_CamBaseParams, aimSensitivityMultipliers) == 24);

extern const Schema::Record kCamBaseParamsRecord;

struct xCamTransitionParams {
  xCamConfigCommon cfg;
  xCamTransition* mTransitionObject;
};

// xCam flags.
constexpr int kCamFlagStarted = 0x1;
constexpr int kCamFlagTransient = 0x4;
constexpr int kCamFlagOwnCollision = 0x80;
constexpr int kCamFlagFollowsPlayers = 0x800;
constexpr int kCamFlagFollowsPlayers2 = 0x10000;
constexpr int kCamFlagNoDoF = 0x20000;
// xCam group flags.
constexpr int kCamGroupFlagBlendEnd = 0x10;

// Wraps an angle into [0, 2 pi).
float xrmod(float x);
// 2t^2 up to t = 0.5, then 1 - 2(1 - t)^2.
float xSCurve(float t);
// The XZ part of v normalised into o (y untouched); len its length (0 and
// o zero when it has none, 1 when it is already of unit length).
void v3normalizexz(float& len, xVec3& o, const xVec3& v);

class xCam {
 public:
  xCam() = default;
  virtual ~xCam() = default;
  virtual xCam* get_final_dest() { return this; }
  virtual void create();
  virtual void destroy() {}
  virtual void start();
  virtual void stop();
  virtual void update(xScene& scene, float dt) = 0;
  virtual void pre_update(xScene&) {}
  virtual void post_update(xScene&) {}
  virtual void FinalAdjust(float) {}
  virtual xCam* get_next();
  virtual xCam* find_camera(u64 owner);
  virtual zCam2Player* get_zCam2Player() { return nullptr; }
  virtual void GetTargets(xVec3* pos0, xVec3* pos1);
  virtual bool uses_constrainer_matrix() { return false; }
  virtual bool uses_constrainer_position() { return false; }

  bool started() const { return (flags & kCamFlagStarted) != 0; }
  void refresh_mat();
  // The matrix from spatial info by the camera's coordinate and orientation
  // types (an invalid type leaves that part of the matrix as it is).
  void refresh_mat(xMat4x3& m, const xCamSpatialInfo& s) const;
  void refresh_dof_effect(Graphics::Viewport* viewport);
  void SetDOFParams(const Graphics::DoFEffectSettings& s);
  // SetDOFParams, and the settings become the camera's own: a stop, which
  // undoes run-time changes, comes back to them (until the next create).
  void KeepDOFParams(const Graphics::DoFEffectSettings& s);
  void SetupCameraParams(const World::EntityHandleBase* paramHandle);
  float GetAimSensitivityMultiplier() const;
  xCam* do_transient_replacement();

  void SetOwner(u64 id) { owner = id; }
  u64 GetOwner() const { return owner; }
  int GetFlags() const { return flags; }
  void SetFlags(int set, int clear) { flags = (flags | set) & ~clear; }
  void SetFOV(float f) { fov = f; }
  void SetViewportIndex(int i) { viewportIndex = i; }

  static void orient_to_world(xMat3x3& m, const xCamOrientEuler& e);
  static void blend(float& o, float a, float b, float s);
  static void blend(xVec3& o, const xVec3& a, const xVec3& b, float s);
  static void blend_radian(float& o, float a, float b, float s);
  static void blend(xCamCoordCylinder& o, const xCamCoordCylinder& a, const xCamCoordCylinder& b, float s);
  static void blend(xCamCoordSphere& o, const xCamCoordSphere& a, const xCamCoordSphere& b, float s);
  static void blend(xQuat& o, const xQuat& a, const xQuat& b, float s);
  static void blend(xCamOrientEuler& o, const xCamOrientEuler& a, const xCamOrientEuler& b, float s);
  static void convert(xCamCoordCylinder& o, const xCamCoordSphere& s);
  static void convert(xCamCoordSphere& o, const xCamCoordCylinder& c);
  static void convert(xQuat& o, const xCamOrientEuler& e);
  static void convert(xCamOrientEuler& o, const xQuat& q);
  // The third row of the quaternion's rotation.
  static xVec3 look_vec(const xQuat& q);

  u64 transitionID = 0;
  xMat4x3 mat{};
  xMat4x3 coll_mat{};
  float fov = 0.0f;
  float viewFov = 0.0f;
  int flags = 0;
  int viewportIndex = 0;
  u64 owner = 0;
  xCamGroup* group = nullptr;
  xCam* next = nullptr;
  xVec2 analog{0, 0};
  float camStickinessMultiplier = 0.0f;
  xCamCoordType coord_type = XCAM_COORD_INVALID;
  xCamOrientType orient_type = XCAM_ORIENT_INVALID;
  xCamSpatialInfo spatial{};
  xCamSpatialInfo coll_spatial{};
  xCamConfigCommon cfg_common{};
  _CamBaseParams camParams{};
  const _CamBaseParams* assetCamParams = nullptr;
  // The asset's parameters with the depth of field KeepDOFParams gave.
  _CamBaseParams keptCamParams{};
  int group_flags = 0;
  xCamBlend* blender = nullptr;
};

class xCamBias {
 public:
  virtual ~xCamBias() = default;
  virtual void Start(int viewportIndex) = 0;
  virtual void Update(float dt) = 0;
  // 0 = source, 1 = destination.
  virtual float GetBias() = 0;
  virtual void Reverse() = 0;
  virtual bool IsActive() = 0;
  virtual bool DidComplete() = 0;
  virtual bool HasCameraMatrix() { return false; }
  // The bias's own camera matrix, read while HasCameraMatrix answers true.
  virtual const xMat4x3* GetCameraMatrix() { return nullptr; }

  // The transition's own bias when it has one, else tb set to the
  // transition's blend time.
  static xCamBias* GetBiasObject(xCamTransition* transition, class xCamTimeBias& tb);

  bool mIsBiDirectional = false;
};

class xCamTimeBias : public xCamBias {
 public:
  void Init(float t) { blendTime = t; }
  void Start(int) override;
  void Update(float dt) override;
  float GetBias() override { return bias; }
  void Reverse() override;
  bool IsActive() override { return time < blendTime; }
  bool DidComplete() override { return time >= blendTime; }

  float bias = 0.0f;
  float time = 0.0f;
  float blendTime = 0.0f;

 private:
  void Recompute();
};

// What a shake and a kick have in common: time, magnitude, direction and
// cycle.
struct xCamShakeMotion {
  bool isActive = false;
  float elapsedTime = 0.0f;
  float maxTime = 0.0f;
  float magnitude = 0.0f;
  xVec3 dir{0, 0, 0};  // x: horizontal, y: vertical amplitude sign
  float cycleTime = 0.0f;
  float cycleMax = 1.0f;
  float dampen = 0.0f;
  float dampenRate = 0.0f;
  float rotate_magnitude = 0.0f;
};

struct xCamShake : xCamShakeMotion {
  void Start(float duration, float magnitude, float cycle, float rotate, float radius, const xVec3* epicentre,
             const xVec3* player, bool vertical, bool horizontal, float noise);
  void Modify(float magnitude, float cycle, float rotate);
  void Update(float dt, const xMat4x3& m);

  float noise_magnitude = 0.0f;
  const xVec3* epicenterP = nullptr;
  xVec3 epicenter{0, 0, 0};
  const xVec3* player = nullptr;
  float radius = 0.0f;
  xMat4x3 mat{};  // the shaken copy of the group matrix
};

// The kick record: a shake without noise, epicentre, player and radius.
// Groups carry one; nothing activates it.
struct xCamKick : xCamShakeMotion {
  xMat4x3 mat{};
};

class xCamBlend : public xCam {
 public:
  xCamBlend() = default;
  void create() override;
  void start() override;
  void stop() override;
  void update(xScene& scene, float dt) override;
  void pre_update(xScene& scene) override;
  void post_update(xScene& scene) override;
  xCam* get_next() override;
  xCam* find_camera(u64 id) override;
  xCam* get_final_dest() override;
  zCam2Player* get_zCam2Player() override;
  void GetTargets(xVec3* pos0, xVec3* pos1) override;

  void attach(xCam& from, xCam& to);
  void reverse();
  void clear_transition(xCamTransition* t);

  xCam* src = nullptr;
  xCam* dst = nullptr;
  xCamBias* bias = nullptr;
  xCamTimeBias timeBias;
  xCamTransition* transition = nullptr;

 private:
  void blend_spatial(xCamSpatialInfo& out, bool coll, float s);
  void blend_params(float s);
};

class xCamGroup {
 public:
  static constexpr int kBlendCams = 4;
  static constexpr u64 kBlendOwner = 0x5843424C;  // 'XCBL'

  void create(xCamGroup* share);
  void destroy();
  void reset();
  void set_child_flags(int a, int b);
  void update(xScene& scene, float dt);
  bool transition_to(xCam& cam, const xCamTransitionParams* params, bool force_cut, bool force_restart);
  void stop(xCam& cam);
  void set_primary(xCam* cam, bool force);
  xCam* get_blend(xCamTransition* transition, xCam& to);
  xCamBlend* grab_blend_cam();
  static void notify_released(xCam& cam);
  void RefreshRawCamera(bool force);
  void SetGroupMatrix(const xMat4x3& m) { mat = m; }
  void SetAnalogData(const xVec2& a) { analog = a; }
  int GetPrimaryCameraFlags() const { return primary ? primary->flags : 0; }
  void CreatePhantom() {}

  xCamKick kick;
  iCamera* iCam = nullptr;
  bool isExternalICam = false;
  int viewportIndex = -1;
  Graphics::Viewport* viewport = nullptr;  // the 3-D viewport
  xCamShake shake;
  bool isCreated = false;
  float fov = 0.785398163f;  // radians
  float fov_default = 0.785398163f;
  xMat4x3 mat{};  // the camera matrix; pos is the camera position
  xMat4x3 coll_mat{};
  xVec3 coll_atXZ{0, 0, 1};
  xCam* phantomCamera = nullptr;
  xCam* primary = nullptr;
  xVec2 analog{0, 0};
  float camStickinessMultiplier = 0.0f;
  int child_flags = 0;
  int child_flags_mask = 0;
  xCamBlend* blend_cam[kBlendCams] = {};

 private:
  xCamBlend* create_blend();
  void take_matrices(const xCam& cam);
};

// The engine camera of a viewport (or, without one, of every 3-D viewport
// of the screen view).
class iCamera {
 public:
  iCamera();
  void SetViewport(Graphics::Viewport* vp);
  void SetFOV(float f);
  void SetMatrix(const xMat4x3& m);
  void UpdateMatrix();

  Graphics::Viewport* camViewport = nullptr;
  float fov = 0.0f;
  xMat4x3 frame{};
};
