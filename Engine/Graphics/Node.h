// The base of every render-side object: its kind and three flags, and the
// attach and detach operations that put it into the renderer and take it out.
//
//   scene.Attach();                          // update side: registered for drawing
//   line.AttachTemporary(OnLineDetached);    // drawn in this frame only
//   fade.TailDetach();                       // taken out at the end of this frame
//   scene.Detach();                          // taken out at once
#pragma once

#include "Platform/Types.h"

namespace Graphics {

class Node;
// Called with a temporarily attached node when the frame detaches it.
using NodeCallback = void (*)(Node*);

class Node {
 public:
  enum NodeTypeEnum : s32 {
    T_UNKNOWN = 0,
    T_Effect = 1,
    T_Material = 2,
    T_Scene = 3,
    T_Texture = 4,
    T_VertexDecl = 5,
    T_Skeleton = 6,
    T_RenderMode = 7,
    T_Viewport = 8,
    T_Scaleform = 9,
    T_ScaleformToTexture = 10,
    T_StaticBuilder = 11,
    T_SkinBuilder = 12,
    T_UITextureFontBatchBuilder = 13,
    T_ShapeBuilder = 14,
    T_CurveBuilder = 15,
    T_StaticGeometry = 16,
    T_SkinGeometry = 17,
    T_LineTransientGeometry = 18,
    T_DebugCard2DGeometry = 19,
    T_UITextureFontBatchGeometry = 20,
    T_ShapeGeometry = 21,
    T_CurveGeometry = 22,
    T_ImmediateGeometry = 23,
    T_Renderable = 24,
    T_DebugCard2DRenderable = 25,
    T_UITextureFontBatchRenderable = 26,
    T_CurveRenderable = 27,
    T_ScreenRenderTarget = 28,
    T_DepthTextureRenderTarget = 29,
    T_PickingRenderTarget = 30,
    T_TextureRenderTarget = 31,
    T_ShadowMapTarget = 32,
    T_GenericShader = 33,
    T_Flat2DShader = 34,
    T_FontShader = 35,
    T_LineShader = 36,
    T_UniformColorLineShader = 37,
    T_IDAttributeShader = 38,
    T_IDUniformShader = 39,
    T_VShaderCode = 40,
    T_PShaderCode = 41,
    T_N3DSShaderCode = 42,
    T_MaterialSpace = 43,
    T_PickingSpace = 44,
    T_MaterialDepotSpace = 45,
    T_ProjectShadowSpace = 46,
    T_ScreenView = 47,
    T_TextureView = 48,
    T_ProjectShadowView = 49,
    T_ProjectFXLight = 50,
    T_RenderSceneCollider = 51,
    T_ShadowMapGroup = 52,
    T_LightGradient = 53,
    T_LightKit = 54,
    T_LightPointSpot = 55,
    T_LightSectorData = 56,
    T_PostProcess = 57,
    T_EffectsHDR = 58,
    T_CloudSpace = 59,
    T_CloudView = 60,
    T_DTRSpace = 61,
    T_DTRView = 62,
    T_ModelWarp = 63,
    T_ReflectionSpace = 64,
    T_ReflectionView = 65,
    T_FORCE_INT = 0x7FFFFFFF,
  };

  // The flag byte: three flags of the node, five bits of the derived class.
  static constexpr u8 kAttached = 0x80;
  static constexpr u8 kDetachPending = 0x40;
  static constexpr u8 kUpdateThread = 0x20;
  static constexpr u8 kDerivedBits = 0x1F;

  explicit Node(NodeTypeEnum t) : type(t), flags(0) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual void RenderAttach() {}
  virtual void RenderDetach() {}

  // Update side: attached, marked as such, then the render side's attach.
  void Attach();
  // Render side: attached, then the render side's attach.
  void ApplyAttach();
  // Both sides: detached at once (no pending detach left), then the render
  // side's detach.
  void Detach();
  void ApplyDetach();
  // Attached for the current frame only: the frame detaches the node at the
  // end of its render half and then calls the callback (when given). When
  // the frame's list of such nodes is full the node is not attached.
  void AttachTemporary(NodeCallback callback);
  void ApplyAttachTemporary(NodeCallback callback);
  // Detached at the end of the current frame's render half (at once when the
  // frame's list of such nodes is full).
  void TailDetach();

  bool Attached() const { return (flags & kAttached) != 0; }
  bool DetachPending() const { return (flags & kDetachPending) != 0; }
  bool FromUpdateThread() const { return (flags & kUpdateThread) != 0; }
  NodeTypeEnum GetType() const { return type; }
  u8 GetDerivedBits() const { return flags & kDerivedBits; }
  void SetDerivedBits(u8 bits) { flags = static_cast<u8>((flags & ~kDerivedBits) | (bits & kDerivedBits)); }

  NodeTypeEnum type;
  u8 flags;
};

}  // namespace Graphics
