// The graphics pipe's recorded calls: one list feeds the call identifiers of
// the frame log and their names (for reports).
//
//   Platform::GX::CountCalls(frame, Platform::GX::CallId::GXCopyDisp);
//   Platform::GX::CallName(call.id);   // "GXCopyDisp"
#pragma once

// Names the recorded calls once, as a macro that applies another macro X to each name in turn.
// CallId below is built by passing an X that turns a name into an enumerator, so the identifiers
// follow the order of this list: GXInit is 0, GXSetMisc 1, GXSetCullMode 2. Inserting a name in
// the middle therefore shifts the value of those after it. Each entry but the last needs its
// trailing backslash, or the macro ends early.
#define GX_CALL_LIST(X)   \
  X(GXInit)               \
  X(GXSetMisc)            \
  X(GXSetCullMode)        \
  X(GXSetViewport)        \
  X(GXSetViewportJitter)  \
  X(GXSetScissor)         \
  X(GXSetProjection)      \
  X(GXLoadPosMtxImm)      \
  X(GXSetCurrentMtx)      \
  X(GXLoadTexMtxImm)      \
  X(GXSetZMode)           \
  X(GXSetColorUpdate)     \
  X(GXSetAlphaUpdate)     \
  X(GXSetBlendMode)       \
  X(GXSetPixelFmt)        \
  X(GXSetNumChans)        \
  X(GXSetNumTexGens)      \
  X(GXSetNumTevStages)    \
  X(GXSetTexCoordGen)     \
  X(GXSetTevOp)           \
  X(GXSetTevOrder)        \
  X(GXClearVtxDesc)       \
  X(GXSetVtxDesc)         \
  X(GXSetVtxAttrFmt)      \
  X(GXInvalidateVtxCache) \
  X(GXInvalidateTexAll)   \
  X(GXLoadTexObj)         \
  X(GXEnd)                \
  X(GXSetCopyClear)       \
  X(GXSetDispCopySrc)     \
  X(GXSetDispCopyDst)     \
  X(GXSetDispCopyYScale)  \
  X(GXSetCopyFilter)      \
  X(GXSetDispCopyGamma)   \
  X(GXCopyDisp)           \
  X(GXDrawDone)           \
  X(GXFlush)              \
  X(GXPixModeSync)        \
  X(GXLoadNrmMtxImm)      \
  X(GXSetAlphaCompare)    \
  X(GXSetZCompLoc)        \
  X(GXSetDstAlpha)        \
  X(GXSetDither)          \
  X(GXSetPointSize)       \
  X(GXSetLineWidth)       \
  X(GXEnableTexOffsets)   \
  X(GXSetZScaleOffset)    \
  X(GXSetCoPlanar)        \
  X(GXSetClipMode)        \
  X(GXSetZTexture)        \
  X(GXSetTexCoordGen2)    \
  X(GXSetTevColorIn)      \
  X(GXSetTevAlphaIn)      \
  X(GXSetTevColorOp)      \
  X(GXSetTevAlphaOp)      \
  X(GXSetTevColor)        \
  X(GXSetTevKColor)       \
  X(GXSetTevKColorSel)    \
  X(GXSetTevKAlphaSel)    \
  X(GXSetTevSwapMode)     \
  X(GXSetTevSwapModeTable) \
  X(GXSetTevDirect)       \
  X(GXSetNumIndStages)    \
  X(GXSetIndTexCoordScale) \
  X(GXSetChanCtrl)        \
  X(GXSetChanAmbColor)    \
  X(GXSetChanMatColor)    \
  X(GXLoadLightObjImm)    \
  X(GXSetFog)             \
  X(GXSetFogRangeAdj)     \
  X(GXSetArray)           \
  X(GXSetTexCopySrc)      \
  X(GXSetTexCopyDst)      \
  X(GXCopyTex)            \
  X(GXLoadTlut)           \
  X(GXSetIndTexMtx)       \
  X(GXSetIndTexOrder)     \
  X(GXSetTevIndBumpST)    \
  X(GXLoadLightObjIndx)   \
  X(GXCallDisplayList)    \
  X(GXRedirectWriteGatherPipe) \
  X(GXRestoreWriteGatherPipe)

namespace Platform::GX {

// Scoped, so that an enumerator such as CallId::GXInit can share its name with the global
// function. Count comes after the list and so equals the number of names in it, which makes it a
// size or a loop bound, not a call.
enum class CallId : unsigned short {
// The comma is part of the expansion, which lets Count follow the last name directly. The macro is
// undefined right after use, so it does not reach the files that include this header.
#define GX_CALL_ENUM(name) name,
  GX_CALL_LIST(GX_CALL_ENUM)
#undef GX_CALL_ENUM
      Count
};

// The call's function name.
const char* CallName(CallId id);

}  // namespace Platform::GX
