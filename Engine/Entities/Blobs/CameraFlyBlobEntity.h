// Camera fly-throughs: a keyed camera path (position, rotation, vertical
// field of view, depth of field) sampled at a fixed frame rate, played on
// the screen view's default viewport by the cinematic registry, which calls
// CinematicUpdate every frame. A path with break frames jumps at them
// instead of blending into the next key.
//
//   auto* fly = static_cast<World::CameraFlyBlobEntity*>(handle->GetEntity());
//   fly->RegisterCallback(&mySink);      // told when the path ends or is stopped
//   fly->Play();                         // needs more than one frame
//
// Main thread only.
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Video/Cinematic.h"

namespace Math {
struct Matrix43;
}

namespace World {

struct CameraFlyAsset;

class IHackCameraFlyCallbackSink {
 public:
  virtual ~IHackCameraFlyCallbackSink() = default;
  virtual void Stopped() = 0;
};

class CameraFlyBlobEntity : public BlobEntity, public Video::ICinematicElement {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_CameraFlyBlob;

  // The evaluated camera.
  struct UpdateStruct {
    float xform[3];
    Math::Quaternion quat;
    float yfov;
    bool dofEnabled;
    float dofBlurAmt, dofNearPt, dofNearFalloff, dofFarPt, dofFarFalloff;

    // The rotation of quat placed at xform.
    void GetMatrix(Math::Matrix43& m) const;
  };

  CameraFlyBlobEntity(EntityHandleBase* handle, const CameraFlyAsset* asset);
  void Deactivate() override;

  void Play();
  void Stop();
  void RegisterCallback(IHackCameraFlyCallbackSink* sink) { cbSink = sink; }
  void CinematicUpdate(float dt) override;
  // The camera at time t; false when t lies past the path (or the path has
  // no frames).
  bool Evaluate(float t, UpdateStruct& out) const;
  void GetCurrentXForm(float& x, float& y, float& z) const;
  // The camera to the screen view's default viewport, when the view and
  // the viewport exist and are attached.
  static void ApplyToScreenView(const UpdateStruct& u);

  const CameraFlyAsset* asset;
  IHackCameraFlyCallbackSink* cbSink = nullptr;
  float time = 0.0f;
  bool playing = false;
  float xform[3] = {0, 0, 0};
};

}  // namespace World
