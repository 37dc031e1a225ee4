// The model instance article: one drawable instance of a model prototype, a
// Graphics::Model with its own copy of every renderable's parameters, the
// textures its instance parameters name, its light kit, its projected
// shadows and its render customisers. It is no entity of its own: an owner
// embeds it and supplies its memory, in two phases.
//
//   World::ModelInstanceArticle::CreateInfo info;
//   World::ModelInstanceArticle::GetCreateInfo(info, asset, nullptr, nullptr, nullptr, nullptr, nullptr);
//   void* mem = ...info.memSize bytes aligned to info.memAlign...;
//   article.Create(mem, info, asset, false);
//   article.SetTransform(world);
//   article.ApplyRenderCustomizers(~0u);       // once a frame
//   article.DeferDestroy();                    // then the owner frees mem
#pragma once

#include "Engine/Entities/Shaders/ShaderEntity.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/SimpleShadow.h"
#include "Engine/Memory/StackAllocator.h"

namespace Vuva {
struct ShadowSettings;
}

namespace World {

class LightKitEntity;
class ModelPrototypeEntity;
class RenderCustomizerBaseEntity;
struct RenderCustomizerData;
struct ModelInstanceAsset;

enum eShadow : s32 { eDontCastShadow = 0, eCastShadow = 1, eCastSimpleShadow = 2, eCastSimpleShadowIfNeeded = 3 };

class ModelInstanceArticle;

// A model instance's blend from its textures to another texture, by time or
// along a gradient curve; inactive while blendTimeCurrent is negative.
struct ModelInstanceArticleTextureBlend {
  void Create(ModelInstanceArticle* article);
  // Over time seconds from start to end, blending to the textures of
  // diffuseUID (and specularUID).
  void StartTextureBlend(float time, float start, float end, u64 diffuseUID, u64 specularUID);
  // The factor along curve curveUID.
  void StartTextureBlend(u64 curveUID, u64 diffuseUID, u64 specularUID);
  // Once a step: the factor from the curve or the time left.
  void UpdateTextureBlend();
  void ResetTextureBlend();
  // f clamped to 0 to 1 on every renderable with a blend factor.
  void SetTextureBlendFactor(float f);
  // The diffuse (and specular) texture of those uids into each renderable's
  // "diffuseMap1"/"specularMap1" (blend) or "diffuseMap"/"specularMap";
  // nothing without the diffuse texture.
  void SetTextureParamFromUID(u64 diffuseUID, u64 specularUID, bool blendTexture);
  bool IsBlendingToTexture(u64 uid) const { return targetTextureUID == uid; }

  ModelInstanceArticle* modelInstArt = nullptr;
  float blendTime = 0.0f;
  float blendTimeCurrent = -1.0f;
  float blendStart = 0.0f, blendEnd = 0.0f;
  u64 curveUID = 0;
  u64 targetTextureUID = 0;
};

class ModelInstanceArticle {
 public:
  struct CreateInfo {
    int memSize = 0;
    int memAlign = 1;
    ModelPrototypeEntity* protoEnt = nullptr;
    EntityHandleBase* protoHandle = nullptr;
    int modelCreateSize = 0, modelCreateAlign = 1;
    int allParamDataBufferSize = 0;
    int validRenderCustomizerCount = 0;
    LightKitEntity* lightKitEnt = nullptr;
    EntityHandleBase* lightKitHandle = nullptr;
    ShaderEntity::ParamCargo::CreateInfo paramCargoInfo;
    int multiShadowCount = 0;
    const Vuva::ShadowSettings* shadowOverride[2] = {nullptr, nullptr};
    int selfShadowCount = 0;
    const ModelInstanceArticle* cloneSrc = nullptr;
  };
  struct CustomizerPair {
    RenderCustomizerData* instanceData;
    RenderCustomizerBaseEntity* renderCustomizerEntity;
    EntityHandleBase* handle;  // one activation per pair
  };

  // Resolves the prototype (activated, handed to Create), the light kit and
  // the customisers, and sizes the memory; an asset without a prototype
  // gives an empty info with alignment 1. With memSize, the bytes are added
  // there (aligned to the info's alignment).
  static void GetCreateInfo(CreateInfo& info, const ModelInstanceAsset& asset, EntityHandleBase* protoHandle,
                            EntityHandleBase* lightKitHandle, int* memSize, eShadow* castShadow,
                            const ModelInstanceArticle* cloneSrc);
  // The shadow kind an asset ends with (its own shadowType), and the bytes
  // its simple-shadow cache adds after accumulator's size.
  static eShadow ShadowCacheKind(const ModelInstanceAsset& asset, eShadow requested);
  static int ShadowCacheSize(int accumulator, eShadow kind);
  // Builds the instance in mem (info.memSize bytes); without a prototype the
  // article stays invalid.
  void Create(void* mem, const CreateInfo& info, const ModelInstanceAsset& asset, bool temporary);
  bool Valid() const { return protoEnt != nullptr; }

  // The root transform when it moved by more than 1e-5, then the world
  // transforms committed.
  // Kinds 2 and 3: a simple-shadow cache from allocator, sized and coloured
  // from the prototype, over the prototype's shadow texture or else
  // shadowID (neither: the cache is given back and nothing else happens),
  // shared by every renderable. Kinds 1 and 2 add the shadow viewport, 2 and
  // 3 their simple-shadow flag.
  void ShadowCacheFill(eShadow kind, u64 shadowID, Memory::StackAllocator& allocator, bool circle);
  void SetTransform(const Math::Matrix43& m);
  // Every customiser whose type number shares a bit with mask.
  void ApplyRenderCustomizers(u32 mask);
  void AmendViewportVisibleMask(u32 mask);
  // The joint of an alias in the prototype's joint-name map; -1 when absent.
  int GetJointNameAliasIndex(const char* name) const;
  int GetJointNameAliasIndex(u32 hash) const;

  void Detach();
  // Gives back the textures, the prototype, the light kit and the customisers.
  void Deactivate();
  void DeferDestroy();
  void Destroy();
  static void DetachCallback(Graphics::Node* node);

  u16 rend3DFlags = 0;
  s16 projectShadowCount = 0;
  Graphics::ProjectShadowData* projectShadowList = nullptr;
  Graphics::ShadowSimpleCache* simpleShadowCachePtr = nullptr;
  Graphics::RenderableLink simpleShadowCastOn;
  int sceneRefCount = 0;
  ModelPrototypeEntity* protoEnt = nullptr;
  EntityHandleBase* protoHandle = nullptr;
  ShaderEntity::ParamCargo paramCargo;
  Graphics::Model model;
  LightKitEntity* lightKitEnt = nullptr;
  EntityHandleBase* lightKitHandle = nullptr;
  CustomizerPair* renderCustomizers = nullptr;
  ModelInstanceArticleTextureBlend textureBlend;
  void* memoryPtr = nullptr;

 private:
  void ApplyInstanceParams(const ModelInstanceAsset& asset, bool checkDataMask);
  void FillProjectShadow(const ModelInstanceAsset& asset, const CreateInfo& info);
};

}  // namespace World
