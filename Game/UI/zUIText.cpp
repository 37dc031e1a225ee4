/*
 * Draws localised text inside a UI element, with a variant whose text is edited through events,
 * and registers the assets behind both. The text is looked up by id in a visible update, laid out
 * into the box tb whenever dirty is set, and drawn from that box, so a change of place or size
 * shows only after LayOut. zUIText keeps just a pointer to its characters; zUIUserString points it
 * at a buffer of its own and edits that in place. zUITextInitSystem has to run before the first
 * layout, since it chooses the language's font scale.
 */
#include "Game/UI/zUIText.h"

#include "Core/x/xText.h"
#include "Core/x/xstransvc.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zMain.h"

#include <algorithm>
#include <cstring>

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kUITextFields[] = {
    SCHEMA_VALUE(UIText, text),
    SCHEMA_VALUE(UIText, font),
    SCHEMA_VALUE(UIText, fontSizeW),
    SCHEMA_VALUE(UIText, fontSizeH),
    SCHEMA_VALUE(UIText, fontSpacingX),
    SCHEMA_VALUE(UIText, fontSpacingY),
    SCHEMA_VALUE(UIText, textBoxInsetTop),
    SCHEMA_VALUE(UIText, textBoxInsetLeft),
    SCHEMA_VALUE(UIText, textBoxInsetRight),
    SCHEMA_VALUE(UIText, textBoxInsetBottom),
    SCHEMA_VALUE(UIText, justifyX),
    SCHEMA_VALUE(UIText, justifyY),
    SCHEMA_VALUE(UIText, textFlags),
    SCHEMA_VALUE(UIText, shadowColor),
    SCHEMA_VALUE(UIText, shadowOffsetX),
    SCHEMA_VALUE(UIText, shadowOffsetY),
    SCHEMA_VALUE(UIText, textScaleX),
    SCHEMA_VALUE(UIText, textScaleY),
};
}  // namespace

// A record of its own because UI_Text and UI_User_String both embed it; a field added to the table
// reaches both.
constinit const Record kUITextFieldsRecord = SCHEMA_RECORD(UIText, "UIText", kUITextFields, 8);

namespace {
constinit const Field kUITextAssetFields[] = {
    SCHEMA_EMBED(UI_Text, ui, kzUIRecord),
    SCHEMA_EMBED(UI_Text, t, kUITextFieldsRecord),
    SCHEMA_EMBED(UI_Text, EventLinksNew, kLinkAssetRecord),
};
constinit const Field kUIUserStringFields[] = {
    SCHEMA_EMBED(UI_User_String, ui, kzUIRecord),
    SCHEMA_EMBED(UI_User_String, t, kUITextFieldsRecord),
    SCHEMA_VALUE(UI_User_String, hardMaxChars),
    SCHEMA_VALUE(UI_User_String, softMaxChars),
    SCHEMA_EMBED(UI_User_String, EventLinksNew, kLinkAssetRecord),
};
constinit const Field kStringReferenceFields[] = {
    SCHEMA_EMBED(StringReference, base, kxBaseAssetRecord),
    SCHEMA_VALUE(StringReference, text),
    SCHEMA_EMBED(StringReference, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kUITextRecord = SCHEMA_RECORD(UI_Text, "UI_Text", kUITextAssetFields, 8);
constinit const Record kUIUserStringRecord = SCHEMA_RECORD(UI_User_String, "UI_User_String", kUIUserStringFields, 8);
constinit const Record kStringReferenceRecord =
    SCHEMA_RECORD(StringReference, "StringReference", kStringReferenceFields, 8);
SCHEMA_REGISTER(kUITextRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kUIUserStringRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kStringReferenceRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* UI_Text::Create(World::EntityHandleBase* handle, void* asset) {
  auto* t = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIText(handle);
  zUIText_Init(t, &static_cast<const UI_Text*>(asset)->ui);
  return t;
}

World::Entity* UI_User_String::Create(World::EntityHandleBase* handle, void* asset) {
  auto* t = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIUserString(handle);
  zUIText_Init(t, &static_cast<const UI_User_String*>(asset)->ui);
  return t;
}

World::Entity* StringReference::Create(World::EntityHandleBase* handle, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zStringReference(handle, static_cast<StringReference*>(asset));
}

namespace {
const Util::RTTID_Registrar gUIText(Util::RTTID_UI_Text, nullptr, &UI_Text::Create);
const Util::RTTID_Registrar gUIUserString(Util::RTTID_UI_User_String, nullptr, &UI_User_String::Create);
const Util::RTTID_Registrar gStringReference(Util::RTTID_StringReference, nullptr, &StringReference::Create);
}  // namespace

}  // namespace Vuva

bool zUIText::isCJK = false;
float zUIText::HSCALE = 1.0f;
float zUIText::VSCALE = 1.0f;

namespace {

constexpr u16 kTextGreek = 8;
constexpr u16 kTextJapanese = 17;
constexpr u16 kTextKorean = 18;
constexpr u32 kKoreanBlue = 0xFFFFC55Fu;  // red 255, green 255, blue 197, alpha 95
constexpr u32 kKoreanGrey = 0xFFDFDFDFu;
constexpr u8 kShrinkToFit = 0x2;
constexpr float kUnbounded = 1e8f;

u16 Language() { return xSTGetLocalizationEnum(); }

// The string id a SetText event's object names: a string reference in the
// scene, else a string reference's record; 0 when neither.
u32 StringIDOf(u64 uid) {
  if (auto* ref = dynamic_cast<zStringReference*>(zSceneFindObject(uid))) return ref->text;
  World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uid);
  // The record is enough here, without a scene object; its type is checked before the cast, and
  // its data must be present.
  if (h && h->typeID == Util::RTTID_StringReference && h->BlobData())
    return static_cast<const Vuva::StringReference*>(h->BlobData())->text;
  return 0;
}

}  // namespace

zStringReference::zStringReference(World::EntityHandleBase* handle, const Vuva::StringReference* asset)
    : xJQEntity(handle), text(asset->text) {
  xBaseInit(this, &asset->base);
}

void zUITextInitSystem() {
  // The low ten bits are the primary language without its regional variant: 0x0411 & 0x3FF = 0x11
  // = 17, Japanese.
  const u16 primary = Language() & 0x3FF;
  if (primary == kTextJapanese) {
    zUIText::isCJK = true;
    zUIText::HSCALE = zUIText::VSCALE = 0.8f;
  } else if (primary == kTextGreek) {
    // Greek sets the flag too: to LayOut it means a fixed scale, no extra gap between letters and
    // no shrinking to fit.
    zUIText::isCJK = true;
    zUIText::HSCALE = zUIText::VSCALE = 0.9f;
  } else {
    // The scales may keep older values, as LayOut reads them only while isCJK is set.
    zUIText::isCJK = false;
  }
}

void zUIText_Init(zUIText* text, const Vuva::zUI* asset) {
  // The grey is written into the asset itself, ahead of zUI_Init, so that the element starts from
  // the changed colour.
  if (IsSubSetOfLanguage(Language(), kTextKorean) && static_cast<u32>(asset->color) == kKoreanBlue)
    const_cast<Vuva::zUI*>(asset)->color = kKoreanGrey;
  zUI_Init(text, asset);
}

void zUIText_NGLoadScreenInit(zUIText* text, const Vuva::zUI* asset) { zUIText_Init(text, asset); }

// --- The text ----------------------------------------------------------------------------------------

void zUIText::DoInit() {
  zUI::DoInit();
  linkArray = &reinterpret_cast<const Vuva::UI_Text*>(asset)->EventLinksNew;
  // Only the id is taken here; DoUpdate looks the string up when the element is visible and text
  // is null.
  textID = Fields().text;
  shadowColor = xColor{Fields().shadowColor};
  cached = true;
  clearLayoutCache = false;
  dirty = true;
}

void zUIText::DoReset() {
  zUI::DoReset();
  // Null makes the next visible DoUpdate look the text up again by the asset's id, restored below,
  // so a text set by an event is dropped.
  text = nullptr;
  cached = true;
  clearLayoutCache = false;
  dirty = true;
  textID = Fields().text;
  shadowColor = xColor{Fields().shadowColor};
}

void zUIText::SetText(const char* s) {
  // Keeps the pointer, not a copy, so the characters must stay alive while the element uses them.
  // Null becomes an empty string, which also stops DoUpdate from searching again and again for an
  // id without a text.
  text = s ? s : "";
  tb.set_text(text);
  dirty = true;
}

void zUIText::setup_textbox(xtextbox& box, const Vuva::UIText& a) {
  const float x = current.position.x, y = current.position.y, w = current.scale.x, h = current.scale.y;
  // From units with the origin in the centre of a 1280 x 720 screen and y upwards, to fractions of
  // the screen from the top left with y downwards. An element of 320 x 180 at 0, 0 gets x = (640 -
  // 160) / 1280 = 0.375, y = 1 - 450 / 720 = 0.375 and 0.25 for both sizes.
  const basic_rect rect{(640.0f + x - w / 2) / 1280.0f, 1.0f - (360.0f + y + h / 2) / 720.0f, w / 1280.0f,
                        h / 720.0f};
  const float fw = a.fontSizeW / 1280.0f;
  // The asset's spacing includes the letter's width, while the font wants just the gap: size 32
  // with spacing 40 leaves 8 / 1280. The font gets the whole rectangle, the box below the one
  // reduced by the insets.
  const xfont font = xfont::create(a.font, fw, a.fontSizeH / 720.0f, a.fontSpacingX / 1280.0f - fw,
                                   xColor{current.color}, rect, shadowColor, a.shadowOffsetX, a.shadowOffsetY);
  basic_rect inner = rect;
  inner.x += a.textBoxInsetLeft / 1280.0f;
  inner.w -= (a.textBoxInsetLeft + a.textBoxInsetRight) / 1280.0f;
  inner.y += a.textBoxInsetTop / 720.0f;
  inner.h -= (a.textBoxInsetTop + a.textBoxInsetBottom) / 720.0f;
  // Left and top have no flag, so text justified that way leaves 0.
  u32 flags = 0;
  if (a.justifyX == Vuva::JustifyX_Right) flags |= 0x1;
  if (a.justifyX == Vuva::JustifyX_Center) flags |= 0x2;
  if (a.justifyY == Vuva::JustifyY_Bottom) flags |= 0x4;
  if (a.justifyY == Vuva::JustifyY_Center) flags |= 0x8;
  const char* keep = text;
  box = xtextbox::create(font, inner, flags, 0, 0, 0, 0, current.position.z);
  box.brightness = brighten ? current.brightness : 0;
  box.viewportMask = UIViewportMask;
  // The box was just replaced by a new one, so it needs its text again.
  if (keep) box.set_text(keep);
}

void zUIText::LayOut() {
  const Vuva::UIText& a = Fields();
  // Building the box afresh from the asset keeps the scaling below from adding up over repeated
  // layouts.
  setup_textbox(tb, a);
  tb.set_text(text);
  float sh = 1.0f, sv = 1.0f;
  if (isCJK) {
    sh = HSCALE;
    sv = VSCALE;
  } else if (a.textFlags & kShrinkToFit) {
    const basic_rect bounds = tb.bounds;
    // Measures the text with practically no limits, so that the box's own size does not affect the
    // result; the real bounds are put back afterwards.
    tb.bounds.w = tb.bounds.h = kUnbounded;
    float mw = 0.0f, mh = 0.0f;
    tb.temp_layout(true).get_max_bounds(mw, mh);
    tb.bounds = bounds;
    // Text may fill 95 % of the box: with a width of 0.5 and text of 0.6 the scale is 0.475 / 0.6,
    // about 0.79. Width and height shrink independently, and a measure of 0 is left alone to avoid
    // dividing by it.
    if (mw != 0.0f && mw > 0.95f * bounds.w) sh = 0.95f * bounds.w / mw;
    if (mh != 0.0f && mh > 0.95f * bounds.h) sv = 0.95f * bounds.h / mh;
  }
  tb.font.width *= sh;
  // Needs the width already scaled. Size 32, spacing 40 and a scale of 0.5 give 20 - 16 = 4 units
  // of gap, half the former 8.
  if (sh < 1.0f) tb.font.space = a.fontSpacingX * sh / 1280.0f - tb.font.width;
  tb.font.height *= sv;
  if (sv != 1.0f) {
    // Moves the text down by part of the height it lost: at a scale of 0.8 the shift is a tenth of
    // the new font height. The clip rectangle moves along with the bounds, so the two stay
    // aligned.
    const float shift = -0.5f * tb.font.height * (sv - 1.0f);
    tb.bounds.y += shift;
    tb.font.clip.y += shift;
  }
  // Comes last, because the spacing worked out above would otherwise replace it.
  if (isCJK) tb.font.space = 0.0f;
  dirty = false;
}

void zUIText::DoUpdate(float dt) {
  zUI::DoUpdate(dt);
  if (!visible) return;
  if (!text) SetText(xTextFindString(textID));
  if (!text || !text[0]) return;
  // Place, size and colour are built into the box, so an element in motion is laid out again in
  // each visible update.
  if (motion) dirty = true;
  if (dirty) LayOut();
  // A request is used up by one clearing; while the element is hidden or its text empty, it stays
  // pending.
  if (clearLayoutCache) {
    clearLayoutCache = false;
    xtextbox::clear_layout_cache();
  }
}

void zUIText::DoRender() {
  // Written as negated comparisons, the font tests refuse NaN as well as zero and negative sizes.
  if (GetWidth() < 1.0f || GetHeight() < 1.0f || !(tb.font.width > 0.0f) || !(tb.font.height > 0.0f)) return;
  tb.render(cached);
}

void zUIText::DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  switch (event) {
    case zUITextEvents::SetText:
      // The event carries the uid of a string reference, not a string id, so it is translated
      // first; an unknown uid or missing parameters give id 0.
      textID = params ? StringIDOf(params->U64(0)) : 0;
      zUIText::SetText(xTextFindString(textID));
      break;
    case zUITextEvents::SetTextID: zUIText::SetText(xTextFindString(params ? params->U32(0) : 0u)); break;
    default: zUI::DoHandleEvent(from, event, params); break;
  }
}

// --- The user string ---------------------------------------------------------------------------

zUIUserString::~zUIUserString() { DoExit(); }

void zUIUserString::DoInit() {
  zUIText::DoInit();
  // Replaces the links zUIText::DoInit took by the UI_Text layout; in this asset two length limits
  // stand before them.
  linkArray = &Asset()->EventLinksNew;
  if (!textBuffer) {
    // One byte beyond HardMax holds the terminator. The element owns the buffer, and a repeated
    // DoInit keeps the one it has.
    textBuffer = static_cast<char*>(Memory::AllocGlobalHeap(HardMax() + 1, Memory::GlobalHeap, eMemMgrTag_UI, false));
    if (textBuffer) textBuffer[0] = 0;
  }
  zUIText::SetText(textBuffer);
}

void zUIUserString::DoReset() {
  zUIText::DoReset();
  // zUIText::DoReset left text null, which would make DoUpdate show the asset's string instead of
  // the buffer.
  zUIText::SetText(textBuffer);
  // The working limit starts at the soft maximum; UISetMaxChars can change it later, while HardMax
  // stays the size of the buffer.
  maxLength = Asset()->softMaxChars;
  length = 0;
  if (textBuffer) textBuffer[0] = 0;
}

void zUIUserString::DoExit() {
  if (textBuffer) Memory::FreeGlobalHeap(textBuffer, Memory::GlobalHeap);
  // Nulling the pointer lets the destructor call DoExit a second time without freeing twice; text
  // is cleared because it pointed into the buffer.
  textBuffer = nullptr;
  length = 0;
  text = nullptr;
}

void zUIUserString::DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  namespace ev = zUITextEvents;
  const bool stringEvent =
      event == ev::SetText || event == ev::UIAddChar || event == ev::UIDelChar || event == ev::UISetMaxChars;
  // Other events go straight to zUI, past zUIText, so SetTextID does not turn text away from the
  // buffer.
  if (!stringEvent) {
    zUI::DoHandleEvent(from, event, params);
    return;
  }
  if (!textBuffer) return;
  switch (event) {
    case zUITextEvents::SetText: {
      // Here the parameter is itself the string id, unlike in zUIText, where it is the uid of a
      // string reference.
      const u32 id = params ? static_cast<u32>(params->U64(0)) : 0u;
      const char* s = xTextFindString(id);
      if (!s) {
        textBuffer[0] = 0;
        length = 0;
        zEntEvent(this, this, zUITextEvents::UIStringEmpty);
        break;
      }
      // The found text without its first character, cut to the buffer.
      const char* from1 = s[0] ? s + 1 : s;
      // Cut to HardMax, not to maxLength, so length may end up above the working limit: with
      // limits of 16 and 8, ten characters are all kept.
      const std::size_t n = std::min<std::size_t>(std::strlen(from1), static_cast<std::size_t>(HardMax()));
      std::memcpy(textBuffer, from1, n);
      textBuffer[n] = 0;
      length = static_cast<int>(n);  // what the buffer holds
      dirty = true;
      // Tests >= because the copied text can be longer than maxLength. The event is sent after
      // buffer and length agree, so its receivers meet the finished state.
      if (length >= maxLength) zEntEvent(this, this, zUITextEvents::UIStringFull);
      break;
    }
    case zUITextEvents::UIAddChar: {
      const char c = static_cast<char>(params ? params->F32Within(8, INT32_MIN, INT32_MAX) : 0);
      // Once full, further characters are dropped without another event. With a limit of 3, the
      // third character sends UIStringFull and the fourth does nothing.
      if (length >= maxLength || length >= HardMax()) break;
      textBuffer[length++] = c;
      textBuffer[length] = 0;
      dirty = true;
      if (length == maxLength) zEntEvent(this, this, zUITextEvents::UIStringFull);
      break;
    }
    case zUITextEvents::UIDelChar:
      if (length <= 0) break;
      textBuffer[--length] = 0;
      dirty = true;
      // Sent when the last character goes; deleting from an already empty string sends nothing.
      if (length == 0) zEntEvent(this, this, zUITextEvents::UIStringEmpty);
      break;
    case zUITextEvents::UISetMaxChars:
      maxLength = params ? params->F32Within(12, 0, HardMax()) : 0;
      // A lower limit cuts the text at once: ten characters with a new limit of 6 keep the first
      // six. No full or empty event is sent for it.
      if (length > maxLength) {
        length = maxLength;
        textBuffer[length] = 0;
        dirty = true;
      }
      break;
    default: break;
  }
}
