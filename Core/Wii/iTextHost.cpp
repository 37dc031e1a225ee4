/*
 * Connects the text code, which holds everything as void pointers, to the engine's entities and
 * renderers. FindHandle turns a uid into a handle, Activate holds it, and Entity gives the font
 * entity that the glyph and drawing calls take. Textures and prototypes stay handles and are
 * resolved at each use. Fonts, textures and prototypes are checked by type before they are
 * downcast; a missing or wrong one gives zero, false or no drawing.
 */
#include "Core/Wii/iTextHost.h"

#include "Core/x/xJQModel.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/UI/Font.h"
#include "Engine/World/Entity.h"
#include "Shared/ImmediateRender/ImmediateRenderUIImage.h"

namespace {

// The one referrer the text boxes hold their fonts and textures by.
int sTextReferrer;

// Unchecked: the pointer must be a handle such as FindHandle returns, not an entity.
World::EntityHandleBase* AsHandle(void* h) { return static_cast<World::EntityHandleBase*>(h); }

// Takes an entity, as Entity returns it, and not a handle: typeID is read through the pointer
// before the type is known. Null gives null.
UI::Font* AsFont(void* f) {
  auto* e = static_cast<World::Entity*>(f);
  return e && e->typeID == Util::RTTID_Font ? static_cast<UI::Font*>(e) : nullptr;
}

}  // namespace

void* iTextHost::FindHandle(u64 uid) {
  World::EntityManager* m = World::GetEntityManager();
  // A uid of 0 means no asset and is not looked up.
  return m && uid ? m->FindHandle(uid) : nullptr;
}

bool iTextHost::IsActive(void* handle) { return handle && AsHandle(handle)->Active(); }
void iTextHost::Activate(void* handle) {
  if (handle) AsHandle(handle)->Activate(Util::Referrer(&sTextReferrer));
}
void iTextHost::Deactivate(void* handle) {
  // Must name the same referrer as Activate, since that is what ties the release to the earlier
  // hold.
  if (handle) AsHandle(handle)->Deactivate(Util::Referrer(&sTextReferrer));
}
void* iTextHost::Entity(void* handle) { return handle ? AsHandle(handle)->GetEntity() : nullptr; }

float iTextHost::GlyphHeight(void* font) {
  UI::Font* f = AsFont(font);
  // The metrics come from the glyph blob, so a font without one has height 0.
  return f && f->GetBlob() ? f->GetGlyphHeight() : 0.0f;
}

bool iTextHost::GetGlyph(void* font, u32 code, xTextGlyph* glyph) {
  UI::Font* f = AsFont(font);
  if (!f || !f->GetBlob()) return false;
  const unsigned index = f->GetGlyphIndex(code);
  // 0xFFFF marks a character the font lacks; the caller's glyph is left as it was.
  if (index == 0xFFFF) return false;
  const UI::Glyph& g = f->GetGlyph(index);
  *glyph = xTextGlyph{g.offset, g.width, g.advance, g.height, g.base};
  return true;
}

bool iTextHost::CanDraw(void* font) {
  UI::Font* f = AsFont(font);
  return f && f->CanDraw();
}

bool iTextHost::TextureSize(void* texture, int* width, int* height) {
  World::Entity* e = texture ? AsHandle(texture)->GetEntity() : nullptr;
  if (!e || e->typeID != Util::RTTID_Texture) return false;
  const Graphics::Texture* t = static_cast<World::TextureResourceEntity*>(e)->GetTexture();
  // A texture entity can exist without its texture. Width and height are written only on success.
  if (!t) return false;
  *width = t->width;
  *height = t->height;
  return true;
}

void iTextHost::RenderText(const xTextDraw& d, const char* text) {
  UI::Font* font = AsFont(d.font);
  Graphics::Scene* scene = World::xJQModelWorldScene();
  // Text is dropped for this call when the font has the wrong type or the world has no primary
  // scene.
  if (!font || !scene) return;
  UI::RenderTextArgs args{};
  args.wrap = UI::WRAP_NONE;
  args.xjustify = UI::XJUSTIFY_LEFT;
  args.yjustify = UI::YJUSTIFY_TOP;
  args.font = font;
  // Only the corner is given, with no extent; the limits of the visible area travel separately in
  // clipRect.
  args.boundRect = UI::Rect{d.left, d.top, 0.0f, 0.0f};
  args.clipRect = UI::Rect{d.clipX, d.clipY, d.clipW, d.clipH};
  args.xScale = d.xScale;
  args.yScale = d.yScale;
  args.color = Basic::ColorF{d.color[0], d.color[1], d.color[2], d.color[3]};
  args.brightness = d.brightness;
  args.z = d.z;
  UI::RenderText(scene, args, text, static_cast<Graphics::Viewport::VisibilityMask>(d.viewportMask));
}

// Draws one textured quad. Texture, prototype and scene must all be there, with the right types,
// or nothing is drawn.
void iTextHost::RenderImage(const xTextImage& im) {
  World::Entity* tex = im.texture ? AsHandle(im.texture)->GetEntity() : nullptr;
  World::Entity* proto = im.prototype ? AsHandle(im.prototype)->GetEntity() : nullptr;
  Graphics::Scene* scene = World::xJQModelWorldScene();
  if (!tex || tex->typeID != Util::RTTID_Texture || !proto || proto->typeID != Util::RTTID_ImmediateModel || !scene)
    return;
  ImmediateRenderUIImage image(static_cast<World::ImmediatePrototypeEntity*>(proto));
  ImmediateRenderUIImage::Corner corners[4];
  // All four corners share one colour and differ only in their texture coordinates.
  for (int i = 0; i < 4; ++i) corners[i] = ImmediateRenderUIImage::Corner{im.color, im.uv[i][0], im.uv[i][1]};
  // The record's rows act on row vectors; the matrix's rows are its columns.
  const Math::Matrix43 m(Math::Vector4(im.rows[0][0], im.rows[1][0], im.rows[2][0], im.translation[0]),
                         Math::Vector4(im.rows[0][1], im.rows[1][1], im.rows[2][1], im.translation[1]),
                         Math::Vector4(im.rows[0][2], im.rows[1][2], im.rows[2][2], im.translation[2]));
  Graphics::Renderable* r = image.Build(nullptr, corners, &m, im.viewportMask);
  if (!r) return;
  // The texture is attached before the quad joins the scene, so the scene receives it complete.
  image.SetTexture(r, static_cast<World::TextureResourceEntity*>(tex)->GetTexture());
  image.AddToScene(scene, r);
}

void iTextHost::SetCustomText(const char* text, float x1, float y1, float x2, float y2,
                              Scaleform::CustomTextRendererFontParams& font, Scaleform::CustomTextHAlignment h,
                              Scaleform::CustomTextVAlignment v, float shadowX, float shadowY) {
  Scaleform::Coordinator::GetCoord()->SetCustomText(text, x1, y1, x2, y2, font, h, v, shadowX, shadowY);
}

void iTextHost::ClearCustomText() { Scaleform::Coordinator::GetCoord()->ClearCustomText(); }

void iTextHost::SetCustomTextFont(void* fontHandle) {
  // Passes the handle itself, not the font entity that the drawing calls above take.
  Scaleform::Coordinator::GetCoord()->SetCustomTextFont(AsHandle(fontHandle));
}
