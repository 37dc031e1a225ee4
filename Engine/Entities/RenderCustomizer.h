// Render customisers: entities that change how some renderables of a model
// instance look, frame by frame. UV movement scrolls, scales and rotates
// texture coordinates; texture animation steps through the cells of a
// texture atlas; a movie texture plays a movie into a texture; front-buffer
// and viewport customisers only register a target texture with the
// renderer's draw-to-texture view. A model instance pairs its instance
// parameter keys with customiser uids; for every renderable parameter a key
// matches, the customiser makes per-instance data in the instance's memory,
// and the instance applies its customisers each frame.
//
//   RenderCustomizerData* d = customizer->CreateInstanceData(allocator, article, pair, match);
//   customizer->Apply(d);                     // once a frame
#pragma once

#include "Engine/Entities/EntityRef.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"

namespace Graphics {
class Renderable;
}

namespace Vuva {

struct UVMovementSettings {
  BE<float> InitialDegree;
  BE<float> DegreePerSec;
  BE<float> InitialScale[2];
  BE<float> ScalePerSec[2];
  BE<float> InitialTranslate[2];
  BE<float> TranslatePerSec[2];
  BE<u64> TranslationCurveU;
  BE<u64> TranslationCurveV;
};
static_assert(sizeof(UVMovementSettings) == 56 && offsetof(UVMovementSettings, TranslationCurveU) == 40);

struct DTRFrontBufferSettings {
  BE<u64> TargetTexture;
};
struct DTRViewportSettings {
  BE<u64> TargetTexture;
};

extern const Schema::Record kUVMovementSettingsRecord;
extern const Schema::Record kDTRFrontBufferSettingsRecord;
extern const Schema::Record kDTRViewportSettingsRecord;

}  // namespace Vuva

namespace World {

class ModelInstanceArticle;
struct PackCustomizerInfo;
struct ModelInstanceParamData;

// The gradient curves of the world objects, registered by them: a curve by
// uid (null when none), its value at x and its largest x. Without them no
// curve is ever found.
struct GradientCurveHooks {
  const void* (*find)(u64 uid) = nullptr;
  float (*evaluate)(const void* curve, float x) = nullptr;
  float (*maxX)(const void* curve) = nullptr;
};
void SetGradientCurveHooks(const GradientCurveHooks& hooks);
const GradientCurveHooks& GetGradientCurveHooks();

// Two rows of four floats: (a, b, u offset, 0), (c, d, v offset, 0).
struct UVMatrix42 {
  float m[2][4];
};

struct RenderCustomizerData {
  virtual ~RenderCustomizerData() = default;
  virtual int GetSize() const = 0;
};

class RenderCustomizerBaseEntity : public Entity {
 public:
  RenderCustomizerBaseEntity(EntityHandleBase* handle, unsigned tid, const void* asset);

  // The instance data for match `param` of a pair, taken from allocator
  // (null for the kinds that make none, or when it has no room).
  virtual RenderCustomizerData* CreateInstanceData(Memory::StackAllocator& allocator, ModelInstanceArticle* article,
                                                   const PackCustomizerInfo& pair,
                                                   const ModelInstanceParamData& param) = 0;
  virtual int GetInstanceDataSize() const = 0;
  virtual void Apply(RenderCustomizerData* data) = 0;
  virtual void Unused() {}
  virtual void RefreshInstanceData(RenderCustomizerData* data) = 0;

  const void* mAsset;
};

struct UVMovementInstanceData : RenderCustomizerData {
  int GetSize() const override { return sizeof(UVMovementInstanceData); }

  UVMatrix42 uvMtx{};
  Graphics::Renderable* uvRend = nullptr;
  u16 uvMtxHandle = 0xFFFF;
  bool fastPath = false;
  float scale[2] = {1, 1}, scalePerSec[2] = {0, 0};
  float rotation = 0.0f, rotationPerSec = 0.0f;
  float translation[2] = {0, 0}, translationPerSec[2] = {0, 0};
  const void* translationCurveU = nullptr;
  const void* translationCurveV = nullptr;
  float timeElapsed = 0.0f;
};

class UVMovementSettingsEntity : public RenderCustomizerBaseEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_UVMovementSettings;
  UVMovementSettingsEntity(EntityHandleBase* handle, const void* asset)
      : RenderCustomizerBaseEntity(handle, kRTTID, asset) {}
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  RenderCustomizerData* CreateInstanceData(Memory::StackAllocator& allocator, ModelInstanceArticle* article,
                                           const PackCustomizerInfo& pair, const ModelInstanceParamData& param) override;
  int GetInstanceDataSize() const override { return sizeof(UVMovementInstanceData); }
  // One step: scroll (the fast path), or scale, rotate and translate; the
  // matrix into the renderable's parameter.
  void Apply(RenderCustomizerData* data) override;
  void RefreshInstanceData(RenderCustomizerData* data) override;

  const Vuva::UVMovementSettings& Settings() const { return *static_cast<const Vuva::UVMovementSettings*>(mAsset); }
};

struct TextureAnimationInstanceData : RenderCustomizerData {
  int GetSize() const override { return sizeof(TextureAnimationInstanceData); }

  UVMatrix42 uvMtx{};
  Graphics::Renderable* uvRend = nullptr;
  u16 uvMtxHandle = 0xFFFF;
  u32 currentTextureFrameTableIndex = 0;
  u32 currentTextureIndex = 0;
  float currentTime = 0.0f;
  float timeToDisplay = 0.0f;
};

class TextureAnimationSettingsEntity : public RenderCustomizerBaseEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_TextureAnimationSettings;
  TextureAnimationSettingsEntity(EntityHandleBase* handle, const void* asset)
      : RenderCustomizerBaseEntity(handle, kRTTID, asset) {}
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  RenderCustomizerData* CreateInstanceData(Memory::StackAllocator& allocator, ModelInstanceArticle* article,
                                           const PackCustomizerInfo& pair, const ModelInstanceParamData& param) override;
  int GetInstanceDataSize() const override { return sizeof(TextureAnimationInstanceData); }
  void Apply(RenderCustomizerData* data) override;
  void RefreshInstanceData(RenderCustomizerData* data) override;
  // Shows atlas cell c (1-based) on the data's renderable.
  void SetTextureIndex(TextureAnimationInstanceData& d, u32 c);

  const Vuva::TextureAnimationSettings& Settings() const {
    return *static_cast<const Vuva::TextureAnimationSettings*>(mAsset);
  }
  float uFlip = 1.0f, vFlip = 1.0f;

 private:
  void NextFrame(TextureAnimationInstanceData& d);
};

// The draw-to-texture kinds make no instance data and apply nothing.
class DTRCustomizerEntity : public RenderCustomizerBaseEntity {
 public:
  using RenderCustomizerBaseEntity::RenderCustomizerBaseEntity;
  RenderCustomizerData* CreateInstanceData(Memory::StackAllocator&, ModelInstanceArticle*, const PackCustomizerInfo&,
                                           const ModelInstanceParamData&) override {
    return nullptr;
  }
  int GetInstanceDataSize() const override { return 0; }
  void Apply(RenderCustomizerData*) override {}
  void RefreshInstanceData(RenderCustomizerData*) override {}
};

// The movie file of a movie texture: a relative name (no "..", no leading
// '/', no backslash) under "<content root>/FMV/". False (with a report, out
// empty) for any other name or a path longer than 255 characters.
bool MovieTexturePath(const char* name, char* out, int size);

class DTRMovieEntity : public DTRCustomizerEntity, public Graphics::DTRMovie {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_DTRMovieSettings;
  DTRMovieEntity(EntityHandleBase* handle, const void* asset) : DTRCustomizerEntity(handle, kRTTID, asset) {}
  // Opens the settings' movie at once.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override { DeferDestroy(); }
  // Out of the movie registry, frame textures freed, target released, movie closed; then freed.
  void DeferDestroy();

  // Nothing when movies are off or the settings are not for this console.
  // Opens by name (the settings' when null) or from memory; a paused
  // setting pauses at once; with its target texture loaded the movie joins
  // the registry (refused when it holds eight).
  void BinkOpenMovie(const char* name, bool fromMemory);
  bool ProcessMovieCommand() override;
  void SetMovieCommand(int command, int skip, const char* name, bool fromMemory) override;

  const Vuva::DTRMovieSettings& Settings() const { return *static_cast<const Vuva::DTRMovieSettings*>(mAsset); }

  Graphics::eMovieCommand movieCommand = Graphics::eMovieNoOp;
  u32 skipStep = 10;
  char newMovieFileToLoad[256] = {};
  const void* newMovieFileToLoadFromMemory = nullptr;
  bool loadNewMovieFromMemory = false;
  EntityHandleBase* targetHandle = nullptr;
  bool registered = false;
};

// A target texture registered for the draw-to-texture view; eight of each
// kind at most (a ninth is refused with a report and not registered).
class DTRFrontBufferEntity : public DTRCustomizerEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_DTRFrontBufferSettings;
  static constexpr int kCapacity = 8;
  DTRFrontBufferEntity(EntityHandleBase* handle, const void* asset) : DTRCustomizerEntity(handle, kRTTID, asset) {}
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;
  static DTRFrontBufferEntity* s_list[kCapacity];
  static int s_count;
};

class DTRViewportEntity : public DTRCustomizerEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_DTRViewportSettings;
  static constexpr int kCapacity = 8;
  DTRViewportEntity(EntityHandleBase* handle, const void* asset) : DTRCustomizerEntity(handle, kRTTID, asset) {}
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;
  int cloudKey = -1;
  void* viewportWrapper = nullptr;
  static DTRViewportEntity* s_list[kCapacity];
  static int s_count;
};

}  // namespace World
