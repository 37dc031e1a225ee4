/*
 * Drives a model's animation into its render model and answers where its bones are, reaching the
 * engine through one registered xModelRenderSide. xModelUpdate advances the player, then
 * xModelEval takes the pose and applies the part visibility records. Bone queries fetch a
 * model-space matrix from the render side and multiply it by a base matrix; locations are the pos
 * row of the product.
 */
#include "Core/x/xModel.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"

namespace {
xModelRenderSide gNoRenderSide;
// Points at the do-nothing side until one is registered, so xModelRender has an object to return.
// The registered side is not owned and must outlive its use.
xModelRenderSide* gRenderSide = &gNoRenderSide;
}  // namespace

void xModelSetRenderSide(xModelRenderSide* side) { gRenderSide = side ? side : &gNoRenderSide; }
xModelRenderSide& xModelRender() { return *gRenderSide; }

int xModelGetBoneCount(const World::xJQModel* model) { return model ? xModelRender().GetBoneCount(*model) : 0; }
int xModelGetMorphCount(const World::xJQModel* model) { return model ? xModelRender().GetMorphCount(*model) : 0; }

void xModelGetLocalBoneMat(xMat4x3* mat, const World::xJQModel* model, int bone) {
  if (!model || !xModelRender().GetLocalBoneMatrix(*model, bone, mat)) xMat4x3Identity(mat);
}

void xModelGetBoneMatNoScale(xMat4x3* mat, const World::xJQModel* model, int bone, const xMat4x3* base) {
  xMat4x3 local;
  if (!model || !xModelRender().GetLocalBoneMatrix(*model, bone, &local)) {
    xMat4x3Copy(mat, base);
    return;
  }
  xMat4x3Mul(mat, &local, base);
}

void xModelGetBoneMatNoScale(xMat4x3* mat, const World::xJQModel* model, int bone) {
  xModelGetBoneMatNoScale(mat, model, bone, &model->Mat);
}

void xModelGetBoneMatScaled(xMat4x3* mat, const World::xJQModel* model, int bone) {
  xMat4x3 base = model->Mat;
  // Scales the rows but not pos, so bone offsets grow while the model stays in place: with left
  // (1, 0, 0), pos.x 10 and Scale.x 3, a bone at local x 2 lands at x 16.
  if (model->Scale.x != 0.0f) {
    base.left = base.left * model->Scale.x;
    base.up = base.up * model->Scale.y;
    base.at = base.at * model->Scale.z;
  }
  xModelGetBoneMatNoScale(mat, model, bone, &base);
}

void xModelGetBoneLocationNoScale(xVec3* loc, const World::xJQModel* model, int bone) {
  xMat4x3 m;
  xModelGetBoneMatNoScale(&m, model, bone);
  *loc = m.pos;
}

void xModelGetBoneLocationScaled(xVec3* loc, const World::xJQModel* model, int bone) {
  xMat4x3 m;
  xModelGetBoneMatScaled(&m, model, bone);
  *loc = m.pos;
}

void xModelUpdate(World::xJQModel* model, float dt) {
  if (!model || !model->Anim || !(model->Flags & kModelUpdateAnim)) return;
  const bool check = (model->Flags & kModelCheckTransitions) != 0;
  if (check) xAnimPlayChooseTransition(model->Anim);
  xAnimPlayUpdate(model->Anim, dt, check);
}

void xModelEvalSingle(World::xJQModel* model) {
  if (!model || !(model->Flags & kModelEvalAnim) || !model->Anim) return;
  xAnimPlayEval(model->Anim, &model->visModel);
  if (model->visModel.locUVInfo.flags) xModelRender().SetLocatorUV(*model);
}

void xModelEval(World::xJQModel* model) {
  if (!model) return;
  // No blend tree is ever built: the player alone poses the model.
  xModelEvalSingle(model);
  // Comes after the evaluation so that visibility written by the animation takes effect in the
  // same call.
  xModelUpdatePartsVis(model);
}

void xModelUpdatePartsVis(World::xJQModel* model) {
  ModelVisibility& vis = model->visModel;
  if (vis.disableVisibilityAnim) return;
  xModelRenderSide& side = xModelRender();
  for (int i = 0; i < vis.visCount;) {
    ModelVisibility::PartsVisibility& rec = vis.visParts[i];
    const u8 state = rec.stateMask;
    // A show request beats both hide bits, and a hide request beats kPartVisShownByAnim. The
    // render side is called only while the part is not yet marked hidden, so a standing request
    // does not repeat the call.
    if ((state & (kPartVisHideRequest | kPartVisHiddenByAnim)) && !(state & kPartVisShowRequest)) {
      if (!(state & kPartVisHidden)) side.HidePart(*model, rec.partIndex);
      rec.stateMask = static_cast<u8>((state & 0xF8) | kPartVisHidden);
    } else if (state & (kPartVisShowRequest | kPartVisShownByAnim)) {
      if (!(state & kPartVisShown)) side.ShowPart(*model, rec.partIndex);
      rec.stateMask = static_cast<u8>((state & 0xF2) | kPartVisShown);
    } else if (state & kPartVisHidden) {
      // Nothing asks for the part to be hidden any longer, so it is shown again and its record
      // cleared for removal below.
      side.ShowPart(*model, rec.partIndex);
      rec.stateMask = 0;
    } else if (state & kPartVisShown) {
      rec.stateMask = 0;
    }
    if (rec.stateMask == 0) {
      // The last record takes its place and is looked at next.
      rec = vis.visParts[--vis.visCount];
      continue;
    }
    ++i;
  }
}
