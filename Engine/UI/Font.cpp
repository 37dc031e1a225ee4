/*
 * Loads bitmap fonts and turns runs of UTF-8 text into textured quads. A glyph blob is checked and
 * wrapped in an entity that points into it, and a font entity then activates that blob and its
 * atlas texture. RenderText copies the text into frame memory and passes a one-line batch to
 * TextureFont::Draw, which builds the vertices on the thread stack and copies them into immediate
 * geometry. Counting and vertex building share GlyphOf and the bounded GetCharAndAdvance, so both
 * agree on which characters make a quad. Drawing also depends on the font module's prototype,
 * which is looked up on demand and let go at shutdown.
 */
#include "Engine/UI/Font.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace UI {

using namespace Schema;

namespace {

constinit const Field kFontBlobFields[] = {
    SCHEMA_VALUE(FontAssetAssetHeader, glyphMapCount),
    SCHEMA_VALUE(FontAssetAssetHeader, glyphCount),
    SCHEMA_VALUE(FontAssetAssetHeader, glyphArrayOffset),
    SCHEMA_VALUE(FontAssetAssetHeader, fontHeight),
    SCHEMA_VALUE(FontAssetAssetHeader, maxGlyphAscent),
    SCHEMA_VALUE(FontAssetAssetHeader, pad),
};
// Only the glyph map is declared as a step. The glyph records sit wherever glyphArrayOffset says,
// so CheckGlyphs has to cover them separately.
constinit const Step kFontBlobSteps[] = {
    Follow("glyphMap", Data(2, SCHEMA_COUNT(FontAssetAssetHeader, glyphMapCount), 2)),
};

}  // namespace

constinit const Record kFontAssetAssetHeaderRecord =
    SCHEMA_RECORD_STEPS(FontAssetAssetHeader, "FontAsset", kFontBlobFields, kFontBlobSteps, 4);

namespace {

// The header and glyph map by the declaration, then the glyph records;
// nothing to fix.
bool CheckFontBlob(void* asset, u32 base, u32 size) {
  // This check comes first because CheckGlyphs reads header fields, which must be known to lie
  // inside the blob by then.
  if (!Check(kFontAssetAssetHeaderRecord, asset, size)) return false;
  const char* why = nullptr;
  if (!static_cast<const FontAssetAssetHeader*>(asset)->CheckGlyphs(size, &why)) {
    OSReport("Schema: FontAsset refused: %s\n", why);
    return false;
  }
  return Fix(kFontAssetAssetHeaderRecord, asset, size, base);
}

World::Entity* CreateFontBlob(World::EntityHandleBase* handle, void* asset) {
  return FontAssetAssetHeader::Create(handle, static_cast<FontAssetAssetHeader*>(asset));
}

const Util::RTTID_Registrar gFontBlob(Util::RTTID_FontAssetBlob, &CheckFontBlob, &CreateFontBlob);

// Bytes of the UTF-8 sequence a first byte starts.
int SequenceLength(u8 b0) { return b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4; }

// Joins the payload bits of n bytes, six from each byte after the first. For example 0xC3 0xA9
// gives 0x03 << 6 | 0x29 = 0xE9, and 0xE2 0x82 0xAC gives 0x20AC. The caller must have made sure
// that all n bytes can be read.
unsigned Decode(const u8* s, int n) {
  switch (n) {
    case 1:
      return s[0];
    case 2:
      return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    case 3:
      return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    default:
      return (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
  }
}

// The glyph of a character, or null when it has none (outside the map,
// mapped to 0xFFFF or to an index past the glyphs).
const Glyph* GlyphOf(unsigned code, const Glyph* glyphs, const BE<u16>* glyphMap, unsigned glyphCount,
                     int glyphMapSize, unsigned* index) {
  // The sign is tested before the cast, since a negative size would become a huge unsigned one and
  // let every code through. With a map of 96 entries, code 95 is the last one looked up.
  if (glyphMapSize <= 0 || code >= static_cast<unsigned>(glyphMapSize)) return nullptr;
  *index = glyphMap[code];
  // 0xFFFF needs no test of its own: the count comes from a u16, so it is at most 65535 and index
  // 65535 is never below it. The index is written even when the answer is null, so callers must go
  // by the pointer.
  return *index < glyphCount ? &glyphs[*index] : nullptr;
}

}  // namespace

bool FontAssetAssetHeader::CheckGlyphs(u32 size, const char** why) const {
  // The comma expression stores the reason and then returns false. A word boundary here also
  // aligns the coordinates, because they follow records of 12 bytes each.
  if (glyphArrayOffset % 4 != 0) return *why = "the glyph array is not on a word boundary", false;
  // Each glyph takes 12 + 16 = 28 bytes, so 100 glyphs at offset 216 end at 3016. The sum is 64
  // bits wide because in 32 bits an offset of 0xFFFFFFFC plus one glyph would wrap to 24 and pass.
  const u64 end = u64{glyphArrayOffset} + u64{glyphCount} * (sizeof(Glyph) + sizeof(GlyphUV));
  if (end > size) return *why = "the glyph records run past the end of the blob", false;
  return true;
}

FontAssetBlobEntity* FontAssetAssetHeader::Create(World::EntityHandleBase* handle, FontAssetAssetHeader* asset) {
  // The memory must come from the global heap, as Deactivate gives it back there.
  void* mem = Memory::AllocGlobalHeap(sizeof(FontAssetBlobEntity), Memory::GlobalHeap, eMemMgrTag_UI, false);
  if (!mem) return nullptr;
  auto* e = new (mem) FontAssetBlobEntity(handle);
  e->ResetMembers(asset);
  return e;
}

// --- The glyph blob's entity -------------------------------------------------------------

FontAssetBlobEntity::FontAssetBlobEntity(World::EntityHandleBase* handle) : BlobEntity(handle) { typeID = kRTTID; }

// The glyph data is not copied: the three pointers lead into the blob, which must stay in memory
// and in place for as long as this entity uses it.
void FontAssetBlobEntity::ResetMembers(const FontAssetAssetHeader* asset) {
  glyphSize = asset->glyphCount;
  glyphMapSize = asset->glyphMapCount;
  glyphMap = asset->GlyphMap();
  glyph = asset->Glyphs();
  glyphUV = asset->GlyphUVs();
  fontHeight = static_cast<float>(asset->fontHeight);
  maxAscent = static_cast<float>(asset->maxGlyphAscent);
}

// Despite its name, index is a character code, which GlyphOf maps to a glyph. The width test must
// match the one in BuildTextureFontVertices, or counts and quads would differ.
bool FontAssetBlobEntity::IsVisible(unsigned index) const {
  unsigned g = 0;
  const Glyph* gl = GlyphOf(index, glyph, glyphMap, glyphSize, glyphMapSize, &g);
  return gl && gl->width > 0;
}

// With a space of width 0, "A b" counts 2. The loop ends because each decoded character moves
// first on by at least one byte, and a cut one returns false.
int FontAssetBlobEntity::CountVisible(const char* first, const char* last) const {
  int n = 0;
  unsigned code = 0;
  while (first < last && Font::GetCharAndAdvance(first, last, &code))
    if (IsVisible(code)) ++n;
  return n;
}

// The object is gone after Delete, so no member may be touched after that call.
void FontAssetBlobEntity::Deactivate() {
  FontAssetBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

// The old blob is not read. Every pointer and count is taken anew, so nothing keeps pointing into
// the old data.
bool FontAssetBlobEntity::ReplaceAsset(const void*, void* newAsset) {
  ResetMembers(static_cast<const FontAssetAssetHeader*>(newAsset));
  return true;
}

// --- Fonts ------------------------------------------------------------------------------------

Font::Font(World::EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

// There is no end test here. A terminating zero decodes as code 0 and text moves past it, so the
// caller must look for the end before each call.
unsigned Font::GetCharAndAdvance(const char*& text) {
  const u8* s = reinterpret_cast<const u8*>(text);
  const int n = SequenceLength(s[0]);
  text += n;
  return Decode(s, n);
}

bool Font::GetCharAndAdvance(const char*& text, const char* last, unsigned* code) {
  if (text >= last) return false;
  const u8* s = reinterpret_cast<const u8*>(text);
  const int n = SequenceLength(s[0]);
  // Compares lengths rather than forming a pointer beyond last. If 0xC3 is the final byte, n is 2
  // but only 1 byte remains, so text and code are left alone.
  if (n > last - text) return false;
  *code = Decode(s, n);
  text += n;
  return true;
}

// The handle is null when the blob was not found as the font was created, so callers have to
// expect a null answer.
FontAssetBlobEntity* Font::GetBlob() const {
  return assetHandle ? static_cast<FontAssetBlobEntity*>(assetHandle->GetEntity()) : nullptr;
}

float Font::GetGlyphHeight() const {
  const FontAssetBlobEntity* b = GetBlob();
  return b ? b->fontHeight : 0.0f;
}

// A map entry past the glyphs is no glyph either, so that GetGlyph is never
// asked for a record the blob does not hold.
unsigned Font::GetGlyphIndex(unsigned code) const {
  const FontAssetBlobEntity* b = GetBlob();
  unsigned index = 0xFFFFu;
  // GlyphOf may already have stored an unusable map entry in index, so index is returned only when
  // a glyph was found. An entry of 500 in a blob of 200 glyphs thus gives 0xFFFF.
  return b && GlyphOf(code, b->glyph, b->glyphMap, b->glyphSize, b->glyphMapSize, &index) ? index : 0xFFFFu;
}

// Neither the blob nor the index is tested: pass only an index from GetGlyphIndex that is not
// 0xFFFF.
const Glyph& Font::GetGlyph(unsigned index) const { return GetBlob()->glyph[index]; }

// Walks each line with a pen x, writing one quad per glyph with ink. The size of verts is not
// known here, so the caller must provide four vertices for every such character, including those
// off screen.
unsigned Font::BuildTextureFontVertices(Math::Vector4* verts, const Batch* batch, float glyphHeight,
                                        const Glyph* glyphs, const GlyphUV* glyphUVs, const BE<u16>* glyphMap,
                                        unsigned glyphCount, int glyphMapSize) {
  unsigned visibleCharacters = 0;
  for (int l = 0; l < batch->linesSize; ++l) {
    const Line& line = batch->lines[l];
    const float s = line.slant * line.xScale;
    // Line y is the top, while glyph boxes are measured from the bottom. With y 0.25, yScale 0.01
    // and height 20 the bottom is 0.05; a glyph with base 4 and height 12 then spans 0.09 to 0.21.
    const float lineBottom = line.y - line.yScale * glyphHeight;
    float x = line.x;
    const char* p = line.first;
    unsigned code = 0;
    while (p < line.last && GetCharAndAdvance(p, line.last, &code)) {
      unsigned index = 0;
      const Glyph* g = GlyphOf(code, glyphs, glyphMap, glyphCount, glyphMapSize, &index);
      // A character without a glyph leaves no gap: the pen stays where it is.
      if (!g) continue;
      x += line.xScale * static_cast<float>(g->offset);
      // A glyph without ink, such as a space, moves the pen by offset and advance only. Its width
      // is left out, so a negative one cannot pull the pen back.
      if (g->width <= 0) {
        x += line.xScale * static_cast<float>(g->advance);
        continue;
      }
      const float w = line.xScale * static_cast<float>(g->width);
      const float y0 = lineBottom + line.yScale * static_cast<float>(g->base);
      const float y1 = y0 + line.yScale * static_cast<float>(g->height);
      const GlyphUV& uv = glyphUVs[index];
      const float u0 = uv.u0, v0 = uv.v0, u1 = uv.u1, v1 = uv.v1;
      // The corners run top left, bottom left, bottom right, top right. Only the two top corners
      // get the slant s, which keeps the foot of the glyph in place.
      verts[0] = Math::Vector4(x + s, y1, u0, v1);
      verts[1] = Math::Vector4(x, y0, u0, v0);
      verts[2] = Math::Vector4(x + w, y0, u1, v0);
      verts[3] = Math::Vector4(x + s + w, y1, u1, v1);
      verts += 4;
      // Clips the box to the range -1 to 1 just for counting; min and max over both edges allow
      // for a slant to either side. A box from 1.2 to 1.3 gives left 1.2 and right 1.0, so it is
      // not counted, though its quad stays in verts.
      const float left = std::max(std::min(x + s, x), -1.0f);
      const float right = std::min(std::max(x + s + w, x + w), 1.0f);
      const float top = std::min(y1, 1.0f);
      const float bottom = std::max(y0, -1.0f);
      if (top - bottom > 0.0f && right - left > 0.0f) ++visibleCharacters;
      // The offset was added before the box, so the full step is offset + width + advance. With 1,
      // 8 and 2 at scale 0.01 the pen moves 0.11.
      x += line.xScale * static_cast<float>(g->advance) + w;
    }
  }
  return visibleCharacters;
}

// Components are not clamped, so they must lie within 0 to 1; a green of 2.0 would give 510 and
// spill into the red byte. The colour {1, 0.5, 0, 1} packs to 0xFF7F00FF, as 127.5 is cut to 127.
u32 PackColor(const Basic::ColorF& c) {
  auto byte = [](float v) { return static_cast<u32>(v * 255.0f); };
  return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}

// --- Texture fonts ----------------------------------------------------------------------------

namespace {

World::EntityHandleBase* FindPrototypeHandle() {
  World::EntityManager* m = World::GetEntityManager();
  return m ? m->FindHandle(FontModule::prototypeID) : nullptr;
}

// The module finds the quads' prototype once and holds it active.
void TakePrototype(FontModule& module) {
  // Once found, the handle is kept and later calls return at once. While it is missing, each call
  // searches again, so a prototype loaded later is still picked up.
  if (module.immediatePrototypeHandle) return;
  module.immediatePrototypeHandle = FindPrototypeHandle();
  // If the prototype is already active, no activation is added and prototypeActivated stays false,
  // which tells Shutdown that there is none to give back.
  if (module.immediatePrototypeHandle && !module.immediatePrototypeHandle->Active()) {
    module.immediatePrototypeHandle->Activate(Util::Referrer(&module));
    module.prototypeActivated = true;
  }
}

}  // namespace

// The referrer must be this font, the same one under which FontAsset::Create activated both
// assets.
TextureFont::~TextureFont() {
  if (assetHandle) assetHandle->Deactivate(Util::Referrer(this));
  if (textureHandle) textureHandle->Deactivate(Util::Referrer(this));
}

// Answers for the prototype's handle alone. Draw can still draw nothing, for instance when the
// glyph blob is missing.
bool TextureFont::CanDraw() {
  TakePrototype(*fontModule);
  return fontModule->immediatePrototypeHandle != nullptr;
}

void TextureFont::Deactivate() {
  // Clearing the handle keeps the destructor from giving the atlas back a second time. The glyph
  // blob is left for the destructor to release.
  if (textureHandle) {
    textureHandle->Deactivate(Util::Referrer(this));
    textureHandle = nullptr;
  }
  TextureFont* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void TextureFont::Draw(Graphics::Scene* scene, const Batch& batch, Graphics::Viewport::VisibilityMask viewportMask) {
  FontModule& module = *fontModule;
  TakePrototype(module);
  const FontAssetBlobEntity* blob = GetBlob();
  auto* proto = module.immediatePrototypeHandle
                    ? static_cast<World::ImmediatePrototypeEntity*>(module.immediatePrototypeHandle->GetEntity())
                    : nullptr;
  World::ImmediateGeometryEntity* geom = proto ? proto->GetImmediateGeometry(0) : nullptr;
  if (!blob || !geom || batch.charTotal <= 0) return;
  // One quad per character with ink: a batch whose count disagrees is not
  // drawn, rather than overrun or left with unwritten quads.
  int inked = 0;
  for (int l = 0; l < batch.linesSize; ++l) inked += blob->CountVisible(batch.lines[l].first, batch.lines[l].last);
  if (inked != batch.charTotal) {
    OSReport("UI::TextureFont: a batch of %d characters with ink says %d; not drawn\n", inked, batch.charTotal);
    return;
  }
  const u32 color = PackColor(batch.color);

  Graphics::Sampler sampler;
  // The sampler starts as a copy of the geometry's own diffuse parameter, so its other settings
  // carry over and only the texture is replaced.
  Graphics::Effect* effect = geom->GetEffect();
  const u16 diffuse = effect ? effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap") : Graphics::kNoParam;
  if (diffuse != Graphics::kNoParam && geom->builderData.rendParamData)
    sampler = geom->builderData.rendParamData->Get<Graphics::Sampler>(diffuse);
  auto* atlas = textureHandle ? static_cast<World::TextureResourceEntity*>(textureHandle->GetEntity()) : nullptr;
  sampler.SetTexture(atlas ? atlas->GetTexture() : nullptr);

  const int vertexCount = batch.charTotal * 4;
  // The mark is set before the array is taken, and nothing below frees the array by hand, so the
  // allocation must stay after the sentry.
  Memory::ThreadStackMarkSentry sentry(Memory::ThreadStack);
  Math::Vector4* verts = NewArray<Math::Vector4>(Memory::ThreadStack, eMemMgrTag_UI, vertexCount);
  if (!verts) return;
  const unsigned visible = BuildTextureFontVertices(verts, &batch, blob->fontHeight, blob->glyph, blob->glyphUV,
                                                    blob->glyphMap, blob->glyphSize, blob->glyphMapSize);
  // Text wholly off screen stops here, before any immediate geometry is requested.
  if (visible == 0) return;

  Graphics::RenderableTransform* xform = nullptr;
  World::ImmediateContext<Vuva::ImmediateVertex> ctx(proto, 0, vertexCount, batch.charTotal, 0, false, nullptr, &xform,
                                                     Graphics::PRIM_QUADLIST);
  if (!ctx.Valid()) return;
  for (int i = 0; i < vertexCount; ++i) {
    const Math::Vector4& v = verts[i];
    // The scratch vertex holds u and v in its z and w. Depth is 0 here because the transform below
    // supplies batch.z.
    ctx.verts[i].Assign(v.x, v.y, 0.0f, color, v.z, v.w);
  }
  Graphics::Renderable* r = ctx.Commit();
  if (!r) return;
  if (diffuse != Graphics::kNoParam && r->paramData) r->SetEffectParam(diffuse, sampler);
  r->SetViewportVisibleMask(viewportMask);
  if (xform) {
    // Maps normalised positions into the UI view: (-0.5, 0.25) becomes (-320, 90), and the last
    // component of the third row moves the quads to depth batch.z.
    xform->worldMat = Math::Matrix43(Math::Vector4(640.0f, 0.0f, 0.0f, 0.0f), Math::Vector4(0.0f, 360.0f, 0.0f, 0.0f),
                                     Math::Vector4(0.0f, 0.0f, 1.0f, batch.z));
    xform->RefreshScale();
  }
  ctx.geomEnt->AddToScene(scene, r, ctx.igeomCtxt);
  ctx.state = 2;
}

// --- Drawing a run of text ---------------------------------------------------------------------

void RenderText(Graphics::Scene* scene, const RenderTextArgs& args, const char* text,
                Graphics::Viewport::VisibilityMask viewportMask) {
  const FontAssetBlobEntity* blob = args.font && text ? args.font->GetBlob() : nullptr;
  if (!blob) return;
  const std::size_t len = std::strlen(text);
  // Counted by the same rule that Draw applies to the batch, so the two totals agree. A count
  // above 0 also means len is not 0.
  const int count = blob->CountVisible(text, text + len);
  if (count <= 0) return;
  void* copyMem = operator new(len, Memory::UpdateFrame, eMemMgrTag_UI);
  void* lineMem = operator new(sizeof(Font::Line), Memory::UpdateFrame, eMemMgrTag_UI);
  if (!copyMem || !lineMem) return;
  char* copy = static_cast<char*>(copyMem);
  // The copy has no terminating zero; only the line's first and last pointers bound it.
  std::memcpy(copy, text, len);
  // The values are matched by position, so their order must follow the fields of Font::Line.
  auto* line = new (lineMem) Font::Line{copy,        copy + len,  args.boundRect.x, args.boundRect.y,
                                        args.xScale, args.yScale, args.xSpace,      args.slant};
  Font::Batch batch{};
  batch.clipRect = args.clipRect;
  batch.color = args.color;
  batch.brightness = args.brightness;
  batch.z = args.z;
  batch.charTotal = count;
  batch.lines = line;
  batch.linesSize = 1;
  args.font->Draw(scene, batch, viewportMask);
}

// --- The font module ---------------------------------------------------------------------------

u64 FontModule::prototypeID = 0;

FontModule::FontModule() {
  using ET = EventType;
  events.stage[0] = EventBit(ET::Startup) | EventBit(ET::Shutdown) | EventBit(ET::StepBegin) |
                    EventBit(ET::StepEnd) | EventBit(ET::FinalStepEnd) | EventBit(ET::FirstUpdate);
}

// Lets go of the prototype; an activation is given back only when this
// module took it.
void FontModule::Shutdown(int) {
  if (!immediatePrototypeHandle) return;
  if (prototypeActivated && immediatePrototypeHandle->Active())
    immediatePrototypeHandle->Deactivate(Util::Referrer(this));
  // Clearing both members makes a second Shutdown do nothing and lets a later draw look the
  // prototype up afresh.
  prototypeActivated = false;
  immediatePrototypeHandle = nullptr;
}

namespace {
FontModule gFontModule;
// Must stay below gFontModule: objects in one source file are constructed in order, so the module
// is ready when it is registered.
System::ModuleRegistrator gFontModuleRegistration(&gFontModule, "Font");
}  // namespace

FontModule* fontModule = &gFontModule;

}  // namespace UI

// --- The font asset ---------------------------------------------------------------------------

namespace World {

namespace {

constinit const Schema::Field kFontAssetFields[] = {
    SCHEMA_VALUE(FontAsset, assetWidget),
    SCHEMA_VALUE(FontAsset, assetTexture),
};

Entity* CreateFont(EntityHandleBase* handle, void* asset) {
  return FontAsset::Create(handle, static_cast<FontAsset*>(asset));
}

// Unlike the glyph blob, the font passes no check routine here; its layout is declared by
// kFontAssetRecord, which is registered in the type table.
const Util::RTTID_Registrar gFont(Util::RTTID_Font, nullptr, &CreateFont);

// The font's own activation of an asset it uses; null when it is not loaded.
EntityHandleBase* Use(u64 uid, const void* who) {
  EntityManager* m = GetEntityManager();
  EntityHandleBase* h = m ? m->FindHandle(uid) : nullptr;
  // Whoever passes who must later deactivate the handle with that same referrer.
  if (h) h->Activate(Util::Referrer(who));
  return h;
}

}  // namespace

constinit const Schema::Record kFontAssetRecord = SCHEMA_RECORD(FontAsset, "Font", kFontAssetFields, 8);
SCHEMA_REGISTER(kFontAssetRecord, Schema::kTypeTable);

UI::TextureFont* FontAsset::Create(EntityHandleBase* handle, FontAsset* fontAsset) {
  void* mem = Memory::AllocGlobalHeap(sizeof(UI::TextureFont), Memory::GlobalHeap, eMemMgrTag_UI, false);
  if (!mem) return nullptr;
  // The font is constructed before its assets are activated because its address serves as their
  // referrer. An asset that is not found does not stop creation: without the blob nothing is
  // drawn, and without the atlas the sampler gets a null texture.
  auto* font = new (mem) UI::TextureFont(handle);
  font->assetHandle = Use(fontAsset->assetWidget, font);
  font->textureHandle = Use(fontAsset->assetTexture, font);
  return font;
}

}  // namespace World
