// The console's face library: the one entity that holds the face database
// blob and the face library's work memory, characters and matrices.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/World/Entity.h"

namespace World {

class RVLFaceLibEntity : public Entity {
 public:
  RVLFaceLibEntity(EntityHandleBase* handle, void* asset);
  // Builds the entity and records it as the face library.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  // The face library, or null while none is active.
  static RVLFaceLibEntity* Get();
  void Deactivate() override;

  void* mAsset;
  void* mRFLWorkBuffer = nullptr;
  void* mMiddleDBBuffer = nullptr;
  void* mCharacters = nullptr;
  Math::Matrix43* mMatrices = nullptr;
  Math::Matrix43 mScaleMatrix;  // uniform scale 0.0125
  float mTime = 0.0f;
  bool ready = false;
  bool renderOpaque = false;
  bool renderTransparent = false;
};

}  // namespace World
