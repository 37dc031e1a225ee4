// Cinematics: model instances, their animations and a camera, cut into
// chunks played one after another. The entity makes the models once; per
// chunk it makes the chunk's animation and camera entities, advances time,
// poses and shows the models in the world's primary scene and drives the
// screen view's default viewport. The cinematic registry calls
// CinematicUpdate every frame.
//
//   auto* cin = static_cast<World::CinematicBlobEntity*>(handle->GetEntity());
//   cin->RegisterCallback(&mySink);   // Stopped(false) when it ends or is reset
//   cin->Play();                      // playing from the next update
//   cin->Pause();                     // holds the current pose
//
// Main thread only.
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Video/Cinematic.h"

namespace Graphics {
class Scene;
}

namespace World {

struct CinematicAsset;
struct CinematicChunkHeader;
class CameraFlyBlobEntity;
class ComboAnimBlobEntity;

class IHackCinematicCallbackSink {
 public:
  virtual ~IHackCinematicCallbackSink() = default;
  virtual void Stopped(bool completed) = 0;
};

enum CinematicState : s32 { CIN_STOPPED = 0, CIN_PREPARE_TO_PLAY = 1, CIN_PLAYING = 2, CIN_PAUSED = 3 };

class CinematicBlobEntity : public BlobEntity, public Video::ICinematicElement {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_CinematicBlob;
  static constexpr int kVisParts = 64;
  // A chunk is left once the time passes its end by more than this.
  static constexpr float kChunkSlack = 0.01f;

  struct VisPart {
    u8 partIndex;
    u8 stateMask;  // bit 0: visible this frame
  };
  struct ModelInstanceTableEntry {
    ModelInstanceArticle modelInstance;
    void* modelMem = nullptr;
    int modelMemSize = 0;
    VisPart visParts[kVisParts];
    s8 visCount = -1;
    bool active = false;
  };
  struct AnimTableEntry {
    EntityHandleBase* animHandle;
    ComboAnimBlobEntity* animEntity;
    struct {
      float time;
    } interpolator;
  };

  CinematicBlobEntity(EntityHandleBase* handle, const CinematicAsset* asset);
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  void Play() { state = CIN_PREPARE_TO_PLAY; }
  void Pause() {
    if (state == CIN_PLAYING) state = CIN_PAUSED;
  }
  void Reset();
  void RegisterCallback(IHackCinematicCallbackSink* sink) { cbSink = sink; }
  float GetTotalCinematicTime() const;
  void CinematicUpdate(float dt) override;

  void AdvanceTime(float dt);
  void Evaluate(float dt);
  void ClearAnimationData();

  IHackCinematicCallbackSink* cbSink = nullptr;
  Graphics::Scene* scene = nullptr;
  ModelInstanceTableEntry* instanceTable = nullptr;
  AnimTableEntry* animTable = nullptr;
  EntityHandleBase camHandle;  // the chunk camera's handle
  CameraFlyBlobEntity* camera = nullptr;
  u8* animMem = nullptr;
  int animMemSize = 0;
  u8* interpMem = nullptr;
  int interpMemSize = 0;
  float timeMultiplier = 1.0f;
  float currentCinematicTime = 0.0f;
  const CinematicAsset* asset;
  CinematicChunkHeader* activeChunk = nullptr;
  u32 nextChunkIndex = 0;
  CinematicState state = CIN_STOPPED;
  float time = 0.0f;

 private:
  void CreateModels();
  void StartChunk();
  void PoseModel(ModelInstanceTableEntry& entry, const ComboAnimBlobEntity& anim, float frameTime);
  void HideAll();
  void DestroyModels();
};

}  // namespace World
