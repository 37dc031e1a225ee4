// The game core's model instance: the world matrix at the head of the model,
// its scale, its animation player and the part visibility that animation
// writes, and the handle an object owns its model through. The engine's
// model instance (render model, skeleton, joint-matrix buffers, parts) is
// reached through the model's render side, which the model bridge registers:
//
//   xModelSetRenderSide(&bridge);              // at start-up
//   xModelUpdate(model, dt);                   // transitions, then the player's time
//   xModelEval(model);                         // the pose into the render model, part visibility
//
// Until a render side is registered models have no skeleton and no bones:
// their players run and evaluate, and nothing reaches a render model.
#pragma once

#include "Core/x/xAnimFile.h"
#include "Engine/Entities/ModelInstanceArticle.h"

struct xAnimPlay;
namespace Graphics {
class LightKit;
class Skeleton;
}
namespace Math {
struct Matrix43;
}

// Model flags.
enum : u16 {
  kModelForceEval = 0x0001,
  kModelEvalAnim = 0x0002,         // evaluate the animation player
  kModelUpdateAnim = 0x0004,       // update the animation player
  kModelCheckTransitions = 0x0008, // choose the next transition before updating
  kModelNewFlags = kModelForceEval | kModelEvalAnim,
};

struct xModelInstance {
  xMat4x3 Mat{};              // the world matrix: left, up, at, then pos
  xVec3 Scale{};              // per-axis scale; x 0: not scaled
  xAnimPlay* Anim = nullptr;  // the animation player, or null
  u16 Flags = kModelNewFlags;
  u16 pad = 0;
  u32 renderCustomizerMask = 0xFFFFFFFFu;
  void* AnimTree = nullptr;  // no blend tree is ever built: stays null
  ModelVisibility visModel{};

  // No part visibility records, animation visibility enabled.
  void ResetPartsVis() {
    visModel.visCount = 0;
    visModel.disableVisibilityAnim = false;
  }
};

namespace World {

class xJQModelUpdater;

// The game's model fused with the engine's model instance article that
// renders it (the model bridge, Core/x/xJQModel.h).
class xJQModel : public xModelInstance {
 public:
  int overrideAnimTexMerge = 0;
  World::ComboAnimBlobAssetV2* morphOverride = nullptr;  // the clip whose morph is held
  float morphTime = 0.0f;
  float currentMorphTime = 0.0f;
  bool rememberPartsVisibilities = true;
  Math::Vector4 colorMultiplier{1, 1, 1, 1};
  ModelInstanceArticle mModelArt;
  float viewportAlphaFade[4] = {1, 1, 1, 1};
  xJQModelUpdater* updater = nullptr;
  xJQModel* updateParent = nullptr;
  xJQModel* updatePrev = nullptr;  // the updater's list; linked while updateLinked
  xJQModel* updateNext = nullptr;
  bool updateLinked = false;
  float lodScale = 0.0f;  // 0: not yet set
  eShadow castShadow = eDontCastShadow;
  int mMemSize = 0;

  // One block from the global heap holding the model and its article;
  // template (optional) is an article whose shadows the new one copies.
  // When the asset names no loaded prototype the article stays invalid: a
  // model without a render side. The locator UV animation is set up for the
  // new render model.
  static xJQModel* Create(const ModelInstanceAsset& asset, eShadow shadow, ModelInstanceArticle* templateArticle);
  // Destroys the article and frees the block.
  void Destroy();
  // Out of the world scene, detached, off its updater's list, its player
  // back to its pool; then destroyed.
  void DeferDestroy();
  Graphics::ModelPrototype* GetPrototype() const;

  // Into the world scene as a whole (each renderable once), with the parts'
  // requests to be applied again when they are remembered.
  void Show();
  void Hide();
  void ShowPart(int part);
  void HidePart(int part);
  void ShowAllParts();
  void HideAllParts();
  int GetPartCount() const;

  // On the updater's list while anything is visible, off it otherwise.
  void UpdaterCheckShow();
  void UpdaterCheckHide();
  // Off the list of its updater, onto the list of `to` when anything is
  // visible.
  void UpdaterSwitch(xJQModelUpdater* to, xJQModel* parent = nullptr);
  // The matrix into the render model, only when it moved by more than
  // 1e-5; then the customisers.
  void UpdateRender();

  void SetLODScale(float s);
  // The largest axis length of the matrix (1 below 1.0001), once.
  void AutoLODScale();
  // The model-wide colour multiplier: each component given in 0 to 1
  // replaces the model's, the others keep theirs; every renderable with a
  // colour multiplier takes the model's, times its own parameter.
  void SetColorMultiplier(float r, float g, float b, float a);
  // An alpha outside 0 to 1, or the current one, changes nothing.
  void SetColorMulAlpha(float a);
  float GetColorMulAlpha() const { return colorMultiplier.w; }
  // The model's multiplier back to 1, 1, 1, 1 and each renderable's colour
  // back to the asset's instance parameter for it, or the default of its
  // geometry (with alphaOnly the alpha alone).
  void ResetColorMultiplier(const ModelInstanceAsset& asset, bool alphaOnly);
  // The fade of the 3-D views whose bits (0x10000 << 0 to 3) the mask
  // holds, on the model and every renderable.
  void SetViewportAlphaFade(u32 mask, float alpha);
  // Every renderable off (on) the shadow views, when the model casts
  // shadows.
  void DisableShadow();
  void EnableShadow();
  // Renderables whose "uvMatrix1" names a locator (fourth float 1 to 7) get
  // a UV animation slot (two at most, stepped at 30 per second when the
  // eighth float is not 0); the locators are read after the bones' pose
  // slots, or after the rigid transforms' of a model without skeleton.
  void LocatorUVAnimInit();
  // The game-side state of other moves here: matrix, scale, animation
  // player (rebound to this model, its bone and morph counts this
  // model's), blend tree, flags, customiser mask and part visibility
  // records; other keeps no player and no tree.
  void SwapXModel(xJQModel& other);
  // The model's multiplier to every renderable that has a colour multiplier.
  void ApplyColorMultiplier();
};

class xJQModelRefPtr;

// Names a model; autoptr is the shared weak record through which weak
// pointers observe it, made on first use and held (one reference) until the
// owning handle goes.
struct xJQModelRef {
  struct RefData {
    xJQModelRef* mParent;  // null once the ref is gone
    int mRefCount;
  };

  // A weak pointer to this ref (the record made on first use).
  xJQModelRefPtr GetWeakPtr();

  xJQModel* data = nullptr;
  RefData* autoptr = nullptr;
};

// Owns its model: the model goes when the handle is destroyed or goes
// itself. Only models from xJQModel::Create may be given to a handle.
struct xJQModelHandle : xJQModelRef {
  xJQModelHandle() = default;
  xJQModelHandle(const xJQModelHandle&) = delete;
  xJQModelHandle& operator=(const xJQModelHandle&) = delete;
  // Weak pointers let go of it, then the model is destroyed.
  ~xJQModelHandle();

  // A model made for asset (as xJQModel::Create) kept in the handle, in
  // place of the one it held.
  xJQModel* Create(const ModelInstanceAsset& asset, eShadow shadow);
  // Defers destruction of the model and clears the handle.
  void Destroy();
  // A new model for asset in place of the one held (nothing without one),
  // taking its game-side state, LOD scale, colour multiplier, placement and
  // scene; the old model is destroyed.
  void SwapRenderModel(const ModelInstanceAsset& asset);
};

// Observes the model of a ref through its shared record: answers IsSet false
// once the ref is gone. Counted: copies share the record.
class xJQModelRefPtr {
 public:
  xJQModelRefPtr() = default;
  xJQModelRefPtr(const xJQModelRefPtr& o);
  xJQModelRefPtr& operator=(const xJQModelRefPtr& o);
  xJQModelRefPtr& operator=(xJQModelRef& ref);
  ~xJQModelRefPtr() { Release(); }

  bool IsSet() const { return mData && mData->mParent; }
  // The model observed, or null.
  xJQModel* Get() const { return IsSet() ? mData->mParent->data : nullptr; }
  void Release();

  xJQModelRef::RefData* mData = nullptr;

 private:
  friend struct xJQModelRef;
  explicit xJQModelRefPtr(xJQModelRef::RefData* d);
};

}  // namespace World

// What the game core asks of the engine's side of a model. The model bridge
// implements it over the model instance article; the defaults are a model
// without a render side.
class xModelRenderSide {
 public:
  virtual ~xModelRenderSide() = default;
  // The skeleton of the model's prototype, or null.
  virtual const Graphics::Skeleton* GetSkeleton(const World::xJQModel&) { return nullptr; }
  // The skeleton's bones plus extra joints: every transform (groups and
  // skin joints), numbered as a clip numbers them; 0 without a skeleton.
  virtual int GetBoneCount(const World::xJQModel&) { return 0; }
  virtual int GetMorphCount(const World::xJQModel&) { return 0; }
  // The joint-matrix buffer to fill for the current update frame (a matrix
  // for each joint of the skeleton's first skin cluster), brought up to date
  // first when it was freshly taken; null when the model has none.
  virtual Math::Matrix43* NextJointMatrices(World::xJQModel&) { return nullptr; }
  // The skeleton's inverse bind pose applied to the joint matrices written.
  virtual void ApplyInverseBind(World::xJQModel&, Math::Matrix43*) {}
  // The morph weight buffer of the current update frame (GetMorphCount
  // entries), brought up to date first when freshly taken; null for none.
  virtual float* NextMorphWeights(World::xJQModel&) { return nullptr; }
  // Rigid transforms of a model without skeleton: transform 0 is the root,
  // 1 to GetRigidTransformCount take local matrices; Commit pushes the
  // changed ones down the hierarchy to the renderables.
  virtual int GetRigidTransformCount(const World::xJQModel&) { return 0; }
  virtual void SetRigidTransform(World::xJQModel&, int /*transform*/, const Math::Matrix43& /*local*/) {}
  virtual void CommitWorldTransforms(World::xJQModel&) {}
  // The model-space matrix of a bone (its joint matrix with the inverse
  // bind pose undone); false for a bone out of range.
  virtual bool GetLocalBoneMatrix(const World::xJQModel&, int /*bone*/, xMat4x3* /*out*/) { return false; }
  // The UV offsets the model's locators were evaluated to, into the
  // "uvMatrix1" parameters of their renderables.
  virtual void SetLocatorUV(World::xJQModel&) {}
  // Texture merge of the model's renderables.
  virtual void SetTextureBlend(World::xJQModel&, float /*factor*/) {}
  virtual void SetMergeTextures(World::xJQModel&, u64 /*diffuse*/, u64 /*specular*/) {}
  // Model and part show and hide.
  virtual void Show(World::xJQModel&) {}
  virtual void Hide(World::xJQModel&) {}
  virtual void ShowPart(World::xJQModel&, int /*part*/) {}
  virtual void HidePart(World::xJQModel&, int /*part*/) {}
  // Drops what the model cached of its last evaluation.
  virtual void InvalidateEvaluation(World::xJQModel&) {}
  // The centre of the model's bounding sphere, in world space; false when it
  // has none.
  virtual bool GetBoundCenter(const World::xJQModel&, xVec3* /*center*/) { return false; }
  // The collision filter of the prototype's collision mesh; -1 without one.
  virtual int GetCollisionFilter(const World::xJQModel&) { return -1; }
};

// Registers the render side; null puts back the one with no render models.
void xModelSetRenderSide(xModelRenderSide* side);
xModelRenderSide& xModelRender();

int xModelGetBoneCount(const World::xJQModel* model);
int xModelGetMorphCount(const World::xJQModel* model);

// Bone matrices: model space (identity for a bone out of range); times the
// model matrix, unscaled (the model matrix for a bone out of range) or times
// base (base itself); times the model matrix scaled by Scale when its x is
// not 0. The locations are the position rows of those.
void xModelGetLocalBoneMat(xMat4x3* mat, const World::xJQModel* model, int bone);
void xModelGetBoneMatNoScale(xMat4x3* mat, const World::xJQModel* model, int bone);
void xModelGetBoneMatNoScale(xMat4x3* mat, const World::xJQModel* model, int bone, const xMat4x3* base);
void xModelGetBoneMatScaled(xMat4x3* mat, const World::xJQModel* model, int bone);
void xModelGetBoneLocationNoScale(xVec3* loc, const World::xJQModel* model, int bone);
void xModelGetBoneLocationScaled(xVec3* loc, const World::xJQModel* model, int bone);

// With a player and the update flag: the conditional transitions first (with
// the check flag), then the player's time.
void xModelUpdate(World::xJQModel* model, float dt);
// With the evaluate flag and a player: the pose into the model, and the
// UV offsets of its locators into its renderables.
void xModelEvalSingle(World::xJQModel* model);
// xModelEvalSingle, then the part visibility pass.
void xModelEval(World::xJQModel* model);
// Every renderable of the model takes the light kit (null: none).
void xModelSetLightKit(World::xJQModel* model, Graphics::LightKit* lightKit);
// The viewport visibility mask of every renderable of the model.
void XModelAmendViewportVisibleMask(World::xJQModel* model, u32 mask);

// Applies the part visibility records to the render model: hidden parts are
// hidden once, shown ones shown once, records whose part is back to normal
// are dropped.
void xModelUpdatePartsVis(World::xJQModel* model);
