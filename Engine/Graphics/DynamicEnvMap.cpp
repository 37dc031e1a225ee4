/*
 * Init builds the pieces every redraw shares: a display list whose vertices carry a position and
 * the direction a mirror ball reflects there, and a lookup that fades face edges. Register ties a
 * cube texture to a slot and writes the address of that slot's image into the texture's last
 * object; Update draws the faces into the corner of the embedded frame buffer and copies the
 * result to that address. The slot table holds plain pointers that Update follows, so a texture
 * must be unregistered before it goes away. Without a mesh, Update does nothing.
 */
#include "Engine/Graphics/DynamicEnvMap.h"

#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Math.h"
#include "Engine/Memory/Memory.h"
#include "Platform/BigEndian.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Graphics {

Texture* WiiDynamicEnvMap::texList[kSlots] = {nullptr, nullptr};
u8* WiiDynamicEnvMap::displayList = nullptr;
u32 WiiDynamicEnvMap::displayListSize = 0;
u32 WiiDynamicEnvMap::displayListUsed = 0;
GXTexObj WiiDynamicEnvMap::borderLookup{};
u8 WiiDynamicEnvMap::s_borderLookupPixels[kBorderSize * kBorderSize / 2];
// Turn of each cube face in degrees, paired by index with axis1 and with the face's texture
// object; the three orders must change together.
const float WiiDynamicEnvMap::angle1[6] = {270.0f, 90.0f, -90.0f, 90.0f, 0.0f, 180.0f};
const char WiiDynamicEnvMap::axis1[6] = {'y', 'y', 'x', 'x', 'y', 'y'};

namespace {

constexpr u32 kVertexBytes = 24;  // position and reflected direction, 3 floats each

// Display lists and cache operations work in 32-byte units: 33 becomes 64, while 64 stays.
u32 RoundUp32(u32 v) { return (v + 31u) & ~31u; }

// The border lookup: full intensity over a face's own square, fading to
// nothing over the margin the projection adds around it (half-extent 1.02),
// as 4-bit intensities in the pipe's 8 x 8 tiles.
void BuildBorderLookup(u8* pixels) {
  const u32 n = WiiDynamicEnvMap::kBorderSize;
  // The loop ORs two texels into each byte, so every byte has to start at zero.
  std::memset(pixels, 0, n * n / 2);
  const float inner = 1.0f / 1.02f;
  for (u32 y = 0; y < n; ++y)
    for (u32 x = 0; x < n; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
      const float d = std::fabs(u) > std::fabs(v) ? std::fabs(u) : std::fabs(v);
      // For the 128-texel lookup only the outermost ring is dimmed: its centre lies at d = 0.992,
      // giving f = 0.40 and level 6. The next ring, at 0.977, already clamps to 15.
      float f = (1.0f - d) / (1.0f - inner);
      f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
      const u32 level = static_cast<u32>(f * 15.0f + 0.5f);
      const u32 tile = (y / 8) * (n / 8) + x / 8;
      // A tile holds 64 texels, two to a byte with the even one in the high half. Texel (9, 2) is
      // in tile 1, index 64 + 16 + 1 = 81, so it takes the low half of byte 40.
      const u32 index = tile * 64 + (y % 8) * 8 + (x % 8);
      pixels[index / 2] |= static_cast<u8>(index % 2 == 0 ? level << 4 : level);
    }
}

}  // namespace

// Pulling outer points in keeps the square root's argument positive. The corner (1, 1) has r2 = 2
// and becomes (0.70, 0.70), with z = 0.14.
void SphereMapPosToNormal(float& x, float& y, float& z, float u, float v) {
  const float r2 = u * u + v * v;
  if (r2 > 0.99f) {
    const float s = 0.99f / std::sqrt(r2);
    x = u * s;
    y = v * s;
  } else {
    x = u;
    y = v;
  }
  z = std::sqrt(1.0f - x * x - y * y);
}

// May be called again: the old mesh is freed first. Registered textures are left alone.
void WiiDynamicEnvMap::Init(u16 n) {
  if (displayList) Memory::FreeGlobalHeap(displayList, Memory::GlobalHeap);
  displayList = nullptr;
  const u32 stripVertices = 2u * (n + 1u);
  // Reserves 16 bytes a strip for a header that takes 3. With n = 30 a strip has 62 vertices, so
  // 30 * (1488 + 16) = 45120 bytes are allocated and 30 * 1491 = 44730 are used.
  displayListSize = RoundUp32(n * (stripVertices * kVertexBytes + 16u));
  const u32 produced = RoundUp32(n * (3u + stripVertices * kVertexBytes));
  if (produced > displayListSize) {
    OSReport("Error allocating display list (%d, %d)\n", static_cast<int>(displayListSize), static_cast<int>(produced));
    OSPanic("DynamicEnvMap", 296, "Exiting");
  }
  displayList = static_cast<u8*>(
      Memory::AllocGlobalHeap(displayListSize, Memory::GlobalHeap, 32, eMemMgrTag_Graphics, false));
  DCInvalidateRange(displayList, displayListSize);
  // Zero bytes are no-operation commands to the pipe. Update calls the list with its full
  // allocated size, so the tail after the last strip must stay zero.
  std::memset(displayList, 0, displayListSize);
  u8* p = displayList;
  auto put = [&p](float f) {
    // The pipe reads the list big-endian, whatever the processor's own order.
    Platform::StoreBE<f32>(p, f);
    p += 4;
  };
  // One strip a row, its vertices alternating between the row's lower and upper edge.
  for (u32 i = 0; i < n; ++i) {
    const float v0 = 2.0f * static_cast<float>(i) / n - 1.0f, v1 = 2.0f * static_cast<float>(i + 1) / n - 1.0f;
    *p++ = static_cast<u8>(GX_TRIANGLESTRIP | kVertexFormat);
    Platform::StoreBE<u16>(p, static_cast<u16>(stripVertices));
    p += 2;
    for (u32 j = 0; j <= n; ++j) {
      const float u = 2.0f * static_cast<float>(j) / n - 1.0f;
      for (const float v : {v0, v1}) {
        float nx, ny, nz;
        SphereMapPosToNormal(nx, ny, nz, u, v);
        put(u), put(v), put(0.0f);
        // Mirrors the view axis (0, 0, 1) about the normal: 2(N.V)N - V. The centre reflects
        // straight back as (0, 0, 1); near the rim z approaches -1, so the mesh covers nearly all
        // directions. Only the direction uses the pulled-in normal; the position keeps the plain
        // (u, v), so the square is filled to its corners.
        put(2.0f * nz * nx), put(2.0f * nz * ny), put(2.0f * nz * nz - 1.0f);
      }
    }
  }
  displayListUsed = static_cast<u32>(p - displayList);
  // The pipe reads main memory, not the processor's cache, so the list must be written back before
  // it is called.
  DCFlushRange(displayList, displayListSize);

  BuildBorderLookup(s_borderLookupPixels);
  DCFlushRange(s_borderLookupPixels, sizeof s_borderLookupPixels);
  GXInitTexObj(&borderLookup, s_borderLookupPixels, kBorderSize, kBorderSize, GX_TF_I4, GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&borderLookup, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

void WiiDynamicEnvMap::Shutdown() {
  if (displayList) Memory::FreeGlobalHeap(displayList, Memory::GlobalHeap);
  displayList = nullptr;
  displayListSize = displayListUsed = 0;
  texList[0] = texList[1] = nullptr;
}

u8* WiiDynamicEnvMap::SlotImage(int slot) {
  u8* shared = ScreenRenderTargetWii::SharedBuffer;
  const u32 size = ScreenRenderTargetWii::SharedBufferSize;
  if (!shared || size < kImagesBytes || slot < 0 || slot >= kSlots) return nullptr;
  // Each image takes 0x20000 bytes: slot 0 starts 0x40000 before the buffer's end and slot 1
  // 0x20000 before it. Register stores this address, so a buffer that moves needs its textures
  // registered again.
  return shared + size - kImagesBytes + static_cast<u32>(slot) * SPHERE_MAP_TEXSIZE;
}

void WiiDynamicEnvMap::Register(Texture* texture) {
  if (!texture || !texture->tex || texture->numTextures < Texture::kCubeTextures) return;
  int already = -1;
  // The whole table is searched before a slot is picked; otherwise a texture in slot 1 would also
  // take a free slot 0.
  for (int i = 0; i < kSlots; ++i)
    if (texList[i] == texture) already = i;
  for (int i = 0; i < kSlots; ++i) {
    if (already >= 0 ? i != already : texList[i] != nullptr) continue;
    u8* image = SlotImage(i);
    if (!image) {
      OSReport("DynamicEnvMap: no room for sphere maps in the shared buffer; cube map left without one\n");
      return;
    }
    // Claimed only once the image is known, so a new texture without one never reaches Update.
    texList[i] = texture;
    GXInitTexObj(&texture->tex[Texture::kCubeTextures - 1], image, SPHERE_MAP_SIZE, SPHERE_MAP_SIZE,
                 static_cast<GXTexFmt>(SPHERE_MAP_FMT), GX_CLAMP, GX_CLAMP, GX_FALSE);
    return;
  }
}

// The texture's last object keeps pointing at the slot's image, which the next texture registered
// there will overwrite.
void WiiDynamicEnvMap::Unregister(Texture* texture) {
  for (Texture*& t : texList)
    if (t == texture) {
      t = nullptr;
      return;
    }
}

// Draws over the top-left corner of the embedded frame buffer and does not clear it afterwards, so
// it has to run before the viewport's own drawing. The viewport must not be null once a texture is
// registered.
void WiiDynamicEnvMap::Update(Viewport* viewport) {
  if (!displayList) return;
  for (Texture* texture : texList) {
    if (!texture || !texture->tex) continue;
    RenderState::BeginRenderMode();
    RenderState::SetStateInt(RS_ZWRITE, 255, 0);
    RenderState::SetStateInt(RS_ZENABLE, 255, 0);
    RenderState::SetStateInt(RS_CULL, 255, 0);
    RenderState::SetStateInt(RS_SRCBLEND, 255, RSV_BLEND_SRCALPHA);
    RenderState::SetStateInt(RS_DSTBLEND, 255, RSV_BLEND_INVSRCALPHA);
    RenderState::Flush();

    // The target: the seventh texture object.
    const GXTexObj& target = texture->tex[Texture::kCubeTextures - 1];
    Mtx44 ortho;
    // The mesh lies at z = 0 and spans -1 to 1, so it fills the target exactly; the eye 6 units
    // away puts it between the planes at 1 and 100.
    C_MTXOrtho(ortho, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    GXSetViewport(0.0f, 0.0f, target.width, target.height, 0.0f, 1.0f);
    GXSetScissor(0, 0, target.width, target.height);
    Mtx view;
    const Point3d eye{0.0f, 0.0f, 6.0f}, at{0.0f, 0.0f, 0.0f};
    const Vec up{0.0f, 1.0f, 0.0f};
    C_MTXLookAt(view, &eye, &up, &at);
    GXLoadPosMtxImm(view, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetTexCopySrc(0, 0, target.width, target.height);
    GXSetTexCopyDst(target.width, target.height, static_cast<GXTexFmt>(target.format), GX_FALSE);

    // Lighting: only the alpha, lit by a light facing the viewer, so faces
    // turned away fade out.
    GXLightObj light;
    GXInitLightColor(&light, GXColor{255, 255, 255, 255});
    GXInitLightAttn(&light, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    GXInitLightPos(&light, 0.0f, 0.0f, -1.0f);
    GXInitLightDir(&light, 0.0f, 0.0f, -1.0f);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPEC);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});

    // Two coordinates from the reflected direction through texture matrix
    // 0; stage 0: border intensity (green of swap table 2) times the lit
    // alpha, no colour; stage 1: the face's colour with stage 0's alpha.
    GXSetNumTexGens(2);
    // Each stage has its own coordinate because the pipe scales a coordinate to the size of the
    // map it is paired with, and a face need not be 128 texels wide like the lookup.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0);
    GXSetNumTevStages(2);
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetTevDirect(GX_TEVSTAGE1);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR0A0);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP2);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
    // A stage computes a(1 - c) + bc + d, so with a and d zero this is the product of lookup and
    // lit alpha.
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXLoadTexObj(&borderLookup, GX_TEXMAP1);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    // The list holds raw floats without their layout: this format must agree with the one in its
    // strip commands and with kVertexBytes.
    GXSetVtxAttrFmt(static_cast<GXVtxFmt>(kVertexFormat), GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(static_cast<GXVtxFmt>(kVertexFormat), GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);

    // Each face: the light frustum times the face's turn times the camera's
    // rotation with its first and third rows negated.
    Mtx lightFrustum;
    // A direction on a face's edge, at 45 degrees, lands at 0.5 + 0.5 / 1.02 = 0.990 rather than
    // 1. Neighbouring faces thus overlap slightly, and the lookup blends them there.
    C_MTXLightFrustum(lightFrustum, 1.02f, -1.02f, -1.02f, 1.02f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f);
    Mtx camera;
    std::memcpy(camera, viewport->GetCameraMatrix().AsMtx(), sizeof(Mtx));
    // Directions must only turn, so the camera's position is dropped; the copy leaves the
    // viewport's matrix untouched.
    for (int r = 0; r < 3; ++r) camera[r][3] = 0.0f;
    // Negating two rows is a half turn about y, which does not mirror the image as negating one
    // would.
    for (int c = 0; c < 3; ++c) camera[0][c] = -camera[0][c], camera[2][c] = -camera[2][c];
    for (int f = CubeFaceStart; f < CubeFaceEnd; ++f) {
      Mtx face, m;
      PSMTXRotRad(face, axis1[f], angle1[f] * 0.017453292f);
      // The matrices act from right to left: the camera's rotation first, then the face's turn,
      // then the projection.
      PSMTXConcat(lightFrustum, face, m);
      PSMTXConcat(m, camera, m);
      GXLoadTexObj(&texture->tex[f], GX_TEXMAP0);
      GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX3x4);
      // Projection alone cannot tell a direction from its opposite, as both divide to the same
      // texel. Using the same matrix for normals makes the lit alpha relative to this face.
      GXLoadNrmMtxImm(m, GX_PNMTX0);
      GXCallDisplayList(displayList, displayListSize);
    }

    GXCopyTex(reinterpret_cast<void*>(static_cast<uintptr_t>(target.image)), GX_FALSE);
    // Holds later drawing back until the copy is through, so the sphere map is not sampled
    // half-written.
    GXPixModeSync();
    // The swap settings were made directly on the pipe, so they are returned to straight channel
    // order by hand for later draws.
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    RenderState::EndRenderMode();
    RenderState::Flush();
  }
}

}  // namespace Graphics
