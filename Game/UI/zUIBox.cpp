/*
 * Draws a resizable box as nine textured quads: four corners, four sides and a centre. DoInit has
 * to run before drawing, since it looks up each part's prototype and builds the article drawn with
 * it, in arrays indexed by part. DoUpdate picks each part's bright render mode. DoRender then
 * derives the inner and outer edges from the current scale and hands nine rectangles to
 * RenderPart, which places, turns and draws them. The articles belong to the element and are
 * released on exit, on a repeated init and on destruction.
 */
#include "Game/UI/zUIBox.h"

#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

#include <cmath>

namespace Vuva {

namespace {
using namespace Schema;

// color is listed here, but RenderPart tints all four corners with the element's current color
// instead.
constinit const Field kBoxPartFields[] = {
    SCHEMA_EMBED(BoxPart, ImmediateData, World::kImmediateInstanceAssetRecord),
    SCHEMA_VALUE(BoxPart, color),
    SCHEMA_VALUE(BoxPart, u1),
    SCHEMA_VALUE(BoxPart, v1),
    SCHEMA_VALUE(BoxPart, u2),
    SCHEMA_VALUE(BoxPart, v2),
    SCHEMA_VALUE(BoxPart, u3),
    SCHEMA_VALUE(BoxPart, v3),
    SCHEMA_VALUE(BoxPart, u4),
    SCHEMA_VALUE(BoxPart, v4),
    SCHEMA_VALUE(BoxPart, rotation),
    SCHEMA_VALUE(BoxPart, enabled),
};
}  // namespace

constinit const Record kBoxPartRecord = SCHEMA_RECORD(BoxPart, "BoxPart", kBoxPartFields, 8);

namespace {
// UI_Box::Part(i) indexes the parts as an array starting at cornerUL, so their order in the struct
// must match zUIBox::Part: index 3 is cornerLR and index 8 is center.
constinit const Field kUIBoxFields[] = {
    SCHEMA_EMBED(UI_Box, ui, kzUIRecord),
    SCHEMA_EMBED(UI_Box, cornerUL, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, cornerUR, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, cornerLL, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, cornerLR, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, sideL, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, sideR, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, sideT, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, sideB, kBoxPartRecord),
    SCHEMA_EMBED(UI_Box, center, kBoxPartRecord),
    SCHEMA_VALUE(UI_Box, borderWidth),
    SCHEMA_VALUE(UI_Box, borderHeight),
    SCHEMA_VALUE(UI_Box, widthPerUV),
    SCHEMA_VALUE(UI_Box, heightPerUV),
    SCHEMA_VALUE(UI_Box, centerWidthPerUV),
    SCHEMA_VALUE(UI_Box, centerHeightPerUV),
    SCHEMA_VALUE(UI_Box, scaleHSideUV),
    SCHEMA_VALUE(UI_Box, scaleVSideUV),
    SCHEMA_VALUE(UI_Box, scaleCenterUV),
    SCHEMA_VALUE(UI_Box, stretchUVsOnMotionScale),
    SCHEMA_VALUE(UI_Box, forceAlphaWrite),
    SCHEMA_EMBED(UI_Box, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kUIBoxRecord = SCHEMA_RECORD(UI_Box, "UI_Box", kUIBoxFields, 8);
SCHEMA_REGISTER(kUIBoxRecord, Schema::kTypeTable | Schema::kWmlCase);

// The cast is unchecked, so asset must point to a UI_Box record.
World::Entity* UI_Box::Create(World::EntityHandleBase* handle, void* asset) {
  auto* box = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIBox(handle);
  zUI_Init(box, &static_cast<const UI_Box*>(asset)->ui);
  return box;
}

namespace {
const Util::RTTID_Registrar gUIBox(Util::RTTID_UI_Box, nullptr, &UI_Box::Create);
}  // namespace

}  // namespace Vuva

namespace {

constexpr float kQuarterTurn = 1.5707964f;

// length / perUV, or 1 when the value per UV is 0.
float Repeat(float length, float perUV) { return perUV != 0.0f ? length / perUV : 1.0f; }

}  // namespace

zUIBox::~zUIBox() { FreeArticles(); }

// Each slot is nulled after its buffer is destroyed, so DoExit followed by the destructor does not
// release an article twice.
void zUIBox::FreeArticles() {
  for (World::ImmediateInstanceArticle*& a : cachedImmediateArticle) {
    if (a) a->BufferDestroy();
    a = nullptr;
  }
}

void zUIBox::DoInit() {
  zUI::DoInit();
  const Vuva::UI_Box* a = Asset();
  for (int i = 0; i < kParts; ++i) {
    brightRenderMode[i] = nullptr;
    overrideTexture[i] = false;
    cachedImmediateProtoHandle[i] = World::GetEntityManager()->FindHandle(a->Part(i).ImmediateData.immediatePrototypeID);
  }
  // The loop above must finish first, because article creation takes the handles it fills. Freeing
  // here keeps a repeated DoInit from overwriting articles that were never released.
  FreeArticles();
  for (int i = 0; i < kParts; ++i)
    cachedImmediateArticle[i] = zUICreateArticle(cachedImmediateProtoHandle[i], a->Part(i).ImmediateData, material[i]);
  // This points into the asset, which must therefore stay in memory as long as the links are used.
  linkArray = &a->EventLinksNew;
}

void zUIBox::DoExit() { FreeArticles(); }

void zUIBox::SetTexture(int part, u64 textureUID) {
  if (part < 0 || part >= kParts) return;
  // The flag is raised only when the override succeeds. A failed attempt leaves an earlier
  // override's flag as it was; DoInit is what lowers it.
  if (zUITextureOverride(cachedImmediateProtoHandle[part], World::GetEntityManager()->FindHandle(textureUID),
                         textureParamHandle[part], overrideSamplerData[part]))
    overrideTexture[part] = true;
}

void zUIBox::DoUpdate(float dt) {
  zUI::DoUpdate(dt);
  for (int i = 0; i < kParts; ++i) {
    // Reset on every update, so a bright mode lasts only while the element is visible, brightened
    // and has a brightness other than 0.
    brightRenderMode[i] = nullptr;
    if (visible && brighten && current.brightness != 0)
      brightRenderMode[i] = zUIBrightRenderMode(material[i], current.brightness);
  }
}

void zUIBox::DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  // The event ends here even when its params are absent or too short, so the base class does not
  // see it. The 12 bytes are the texture id at 0 and the part, sent as a float, at 8.
  if (event == zUIImageEvents::UIChangeTexture) {
    // The part, held within one past each end of the parts, which SetTexture refuses.
    if (params && params->Size() >= 12) SetTexture(params->F32Within(8, -1, kParts), params->U64(0));
    return;
  }
  zUI::DoHandleEvent(from, event, params);
}

// Lays the parts out with the origin at the box's upper left corner. The border scales with the
// box: with an authored width of 200, a borderWidth of 10 and a current width of 400, bw is 20 and
// the x edges are 0, 20, 380 and 400.
void zUIBox::DoRender() {
  const Vuva::UI_Box* a = Asset();
  const Math::Vector s = Math::Matrix43(a->ui.Transform).GetScale();
  const float w = current.scale.x, h = current.scale.y;
  const float borderW = a->borderWidth, borderH = a->borderHeight;
  // A zero authored scale keeps the border at its authored size.
  const float bw = s.x != 0.0f ? borderW * w / s.x : borderW;
  const float bh = s.y != 0.0f ? borderH * h / s.y : borderH;
  const float x0 = 0, x1 = bw, x2 = w - bw, x3 = w;
  const float y0 = 0, y1 = bh, y2 = h - bh, y3 = h;
  const bool stretch = a->stretchUVsOnMotionScale != 0;
  // With stretch set, repeats are counted from the authored size, so the texture stretches as the
  // box is scaled; otherwise more repeats appear. In the example above sideW is 180 or 360, which
  // at a widthPerUV of 90 gives 2 or 4 repeats.
  const float sideW = stretch ? s.x - 2 * borderW : x2 - x1;
  const float sideH = stretch ? s.y - 2 * borderH : y2 - y1;
  const float fv = a->scaleVSideUV ? Repeat(sideH, a->heightPerUV) : 1.0f;
  const float fu = a->scaleHSideUV ? Repeat(sideW, a->widthPerUV) : 1.0f;
  const float cu = a->scaleCenterUV ? Repeat(sideW, a->centerWidthPerUV) : 1.0f;
  const float cv = a->scaleCenterUV ? Repeat(sideH, a->centerHeightPerUV) : 1.0f;
  RenderPart(UL, x0, y0, x1, y1, 1, 1);
  RenderPart(UR, x2, y0, x3, y1, 1, 1);
  RenderPart(LL, x0, y2, x1, y3, 1, 1);
  RenderPart(LR, x2, y2, x3, y3, 1, 1);
  RenderPart(L, x0, y1, x1, y2, 1, fv);
  RenderPart(R, x2, y1, x3, y2, 1, fv);
  RenderPart(T, x1, y0, x2, y1, fu, 1);
  RenderPart(B, x1, y2, x2, y3, fu, 1);
  RenderPart(Center, x1, y1, x2, y2, cu, cv);
}

// Draws one part from its edges in box space. fu and fv multiply the coordinates themselves, not
// just their span, so u from 0.5 to 1 with an fu of 2 becomes 1 to 2.
void zUIBox::RenderPart(int part, float left, float top, float right, float bottom, float fu, float fv) {
  const Vuva::BoxPart& p = Asset()->Part(part);
  if (!p.enabled || !cachedImmediateProtoHandle[part]) return;
  const float w = current.scale.x, h = current.scale.y;
  Math::Matrix43 m;
  m.MakeScale(right - left, bottom - top, 100.0f);
  // Moves the part from upper-left coordinates to ones around the box's centre: in a box 400 wide,
  // a part from 0 to 20 is centred at -190.
  m.SetPos((left + right - w) / 2, (top + bottom - h) / 2, current.position.z);
  // The part's rotation code turns it in the plane by quarter turns.
  const u32 code = p.rotation;
  // Only the low two bits of the code count, so 5 turns the part like 1. The element's x and y are
  // added after this step to keep the rotation from acting on them, while z is already in the
  // matrix.
  Math::Mul(m, m, Math::MatrixOpEuler, current.rotation.x, current.rotation.y,
            current.rotation.z + kQuarterTurn * static_cast<float>(code & 3));
  const Math::Vector at = m.GetPos();
  m.SetPos(at.x + current.position.x, at.y + current.position.y, at.z);

  const u32 color = current.color;
  zUIImageCorners c;
  // The authored pairs are not in drawing order: 3 is upper left, 1 lower left, 2 lower right and
  // 4 upper right.
  c.upperLeft = {color, p.u3 * fu, p.v3 * fv};
  c.lowerLeft = {color, p.u1 * fu, p.v1 * fv};
  c.lowerRight = {color, p.u2 * fu, p.v2 * fv};
  c.upperRight = {color, p.u4 * fu, p.v4 * fv};
  zUIDrawQuad(zUIQuadSource{cachedImmediateProtoHandle[part], cachedImmediateArticle[part], overrideTexture[part],
                            textureParamHandle[part], &overrideSamplerData[part], brightRenderMode[part]},
              c, m, UIViewportMask);
}
