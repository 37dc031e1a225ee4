// Anti-aliased line batches. Each scene keeps one batch; a builder (the toon
// outline of skinned models) takes line slots from it during the step, and
// at the start of the frame the batch turns into one frame geometry per
// block of 64 lines and per viewport that renders the scene's first space.
// The vertices are written straight into the geometry's display list
// through the pipe's redirected write-gather port.
//
//   Graphics::LineAA::Line* l = scene.lineAAupdate->AddLine(Viewport::VISIBILITY_MASK_DEFAULT, 0);
//   l->a = from; l->b = to; l->color = 0xFF0000FF; l->info.width = 12;
//   // ... the frame's start: scene.lineAAupdate->Flush(&scene);
#pragma once

#include "Engine/Math/Vector.h"
#include "Platform/Types.h"

struct GXTexObj;

namespace World {
class ImmediatePrototypeEntity;
}

namespace Graphics {

class Scene;
class Texture;
class Viewport;

struct LineAAInfo {
  u8 width = 0;  // the pipe's line width, in sixths of a pixel
  u8 blur = 0, dirbias = 0, zbias = 0;
};

// The near clip of the line projection, the shortest screen-space length
// (squared) that is lengthened, and how far each end is pushed out.
extern float g_lineAA_nearClip;
extern float g_wiihwBiasMin;
extern float g_wiihwBiasScale;

class LineAA {
 public:
  static constexpr int kBlockLines = 64;
  static constexpr int kLineGeometry = 3;  // the prototype's geometry the lines are drawn with

  struct Line {
    Math::Vector3 a;
    u32 color = 0;  // r, g, b, a from the most significant byte down
    Math::Vector3 b;
    LineAAInfo info;
  };
  struct Block {
    Line lines[kBlockLines];
    Block* next = nullptr;
    s32 count = 0;
    u32 depthKey = 0;
    u32 visibleMask = 0;
  };

  // An empty batch.
  void Create(bool isRenderThread, int geomIndex);

  // A line slot in a block of this visibility mask and depth key (a new
  // block when the current one is full or of another mask or key). Blocks
  // come from the frame memory of the batch's side; when none can be had the
  // line goes to a spare slot that is never drawn. Blocks left over from an
  // earlier step (a scene that was not drawn) are dropped first, since
  // their memory has gone with that step.
  Line* AddLine(u32 visibleMask, u32 depthKey);

  // With blocks and a line model: every viewport that renders the first
  // space of one of the scene's views gets the blocks it sees. The block
  // list is emptied in any case.
  void Flush(Scene* scene);
  // One frame geometry per non-empty block whose mask shares a bit with the
  // viewport's: the lines, lengthened a little at both ends in screen space,
  // as a line list in the geometry's display list; the renderable carries
  // the block's mask and goes into the scene for this frame.
  void FlushViewport(Scene* scene, Viewport* viewport);

  // Looks up "diffuseMap" and "lightMap" among the per-renderable
  // parameters of the effect of the prototype's geometry 0 and, when both
  // exist, keeps the prototype; the line geometry's lookup parameter is
  // "diffuseMap" of geometry 3's effect. Null, or a prototype without those
  // geometries, keeps none.
  static void EntityInit(World::ImmediatePrototypeEntity* prototype);
  // Forgets the prototype when it is the one kept.
  static void EntityRelease(World::ImmediatePrototypeEntity* prototype);

  // Builds the two 8 x 8 intensity lookup textures (A: a falloff towards
  // the far corner; B: a ramp across the columns, full in the middle two);
  // RenderShutdown gives them back.
  static void RenderStartup();
  static void RenderShutdown();

  // The texel of lookup A or B at (row, col).
  static u8 LookupATexel(int row, int col);
  static u8 LookupBTexel(int row, int col);

  Block* blockList = nullptr;
  Block* blockCur = nullptr;
  bool isRenderThread = false;
  s32 geomIndex = 0;

  static World::ImmediatePrototypeEntity* s_protEnt;
  static s16 s_paramLookupA, s_paramLookupB;
  static s16 s_wiihwParamLookup;
  static Texture* s_lookupA;
  static Texture* s_lookupB;
  static Texture* s_wiihwLookup;
  static Line s_allocFailLine;

 private:
  u32 blockStep = 0;  // the step whose frame memory holds the blocks
};

}  // namespace Graphics
