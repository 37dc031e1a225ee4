/*
 * Shows text boxes whose wording changes by events. A box keeps pointers to up to kMaxSegments
 * strings, and the layout object tb reads them through pointers into the box itself. Text changes
 * only mark the box dirty; render lays it out again just before drawing. Active boxes form a
 * linked list from head, joined on the visible event and left on the invisible event, a reset or
 * destruction. Since tb is replaced at each layout, its links back to the box have to be renewed
 * there.
 */
#include "Game/UI/ztextbox.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xText.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>

namespace Vuva {

namespace {

constinit const Schema::Field kRectFields[] = {
    SCHEMA_VALUE(text_box::rect, x),
    SCHEMA_VALUE(text_box::rect, y),
    SCHEMA_VALUE(text_box::rect, w),
    SCHEMA_VALUE(text_box::rect, h),
};
constinit const Schema::Record kRectRecord = SCHEMA_RECORD(text_box::rect, "basic_rect", kRectFields, 4);

constinit const Schema::Field kBackdropFields[] = {
    SCHEMA_VALUE(text_box::backdrop_type, type),    SCHEMA_VALUE(text_box::backdrop_type, color),
    SCHEMA_VALUE(text_box::backdrop_type, texture), SCHEMA_VALUE(text_box::backdrop_type, borderU),
    SCHEMA_VALUE(text_box::backdrop_type, borderV), SCHEMA_VALUE(text_box::backdrop_type, borderWidth),
    SCHEMA_VALUE(text_box::backdrop_type, borderHeight),
};
constinit const Schema::Record kBackdropRecord =
    SCHEMA_RECORD(text_box::backdrop_type, "text_box_backdrop", kBackdropFields, 4);

constinit const Schema::Field ktext_boxFields[] = {
    SCHEMA_EMBED(text_box, base, kxBaseAssetRecord),
    SCHEMA_VALUE(text_box, text),
    SCHEMA_EMBED(text_box, bounds, kRectRecord),
    SCHEMA_VALUE(text_box, flags),
    SCHEMA_VALUE(text_box, font),
    SCHEMA_VALUE(text_box, size),
    SCHEMA_VALUE(text_box, space),
    SCHEMA_VALUE(text_box, color),
    SCHEMA_VALUE(text_box, inset),
    SCHEMA_VALUE(text_box, xjustify),
    SCHEMA_VALUE(text_box, yjustify),
    SCHEMA_VALUE(text_box, expand),
    SCHEMA_VALUE(text_box, max_height),
    SCHEMA_EMBED(text_box, backdrop, kBackdropRecord),
    SCHEMA_VALUE(text_box, shadowColor),
    SCHEMA_VALUE(text_box, shadowOffsetX),
    SCHEMA_VALUE(text_box, shadowOffsetY),
    SCHEMA_EMBED(text_box, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record ktext_boxRecord = SCHEMA_RECORD(text_box, "text_box", ktext_boxFields, 8);

SCHEMA_REGISTER(ktext_boxRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* text_box::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<ztextbox, text_box>(handle, asset);
}

}  // namespace Vuva

namespace {

// These ids are hashes of the event names, so changing a string's spelling changes the event it
// answers to.
const u32 kEventSetText = xStrHash("SetText");
const u32 kEventAddText = xStrHash("AddText");
const u32 kEventClearText = xStrHash("ClearText");
const u32 kEventFontBackdropOn = xStrHash("FontBackdropOn");
const u32 kEventFontBackdropOff = xStrHash("FontBackdropOff");

// Consumed and shown as nothing.
void parse_tag_blahblah(xtextbox::jot&, const xtextbox&, const xtextbox&, const xtextbox::split_tag&) {}

// The 8 is the length of the tag's name and has to change with it.
const xtextbox::tag_type kTextBoxTags[] = {
    {substr{"blahblah", 8}, &parse_tag_blahblah, nullptr, nullptr},
};

// The first parameter word, when the event has one.
bool FirstWord(const Vuva::EventAny* params, u32& word) {
  // On false the word is left untouched, so callers set it beforehand.
  if (!params || params->Size() < 4) return false;
  word = params->U32(0);
  return true;
}

}  // namespace

// The most recently activated box; next leads to older ones. Only boxes with flag_active set
// belong in the list.
ztextbox* ztextbox::head = nullptr;

static const Util::RTTID_Registrar gTextBoxRegistrar(Util::RTTID_text_box, nullptr, &Vuva::text_box::Create);

ztextbox::ztextbox(World::EntityHandleBase* handle, const asset_type* a) : World::xJQEntity(handle) { load(a); }

// Takes the box out of the list without a report, so that render_all does not follow a pointer to
// a dead box.
ztextbox::~ztextbox() { Unlink(); }

// Run this before any box is active. It empties the list without visiting the boxes, so one still
// marked active would no longer be drawn, and activate would ignore it.
void ztextbox::init() {
  xtextbox::register_tags(kTextBoxTags, sizeof kTextBoxTags / sizeof kTextBoxTags[0]);
  head = nullptr;
}

// A box has no work of its own per frame: its text changes by events, and the
// drawing step lays out again the boxes marked dirty.
void ztextbox::update_all(xScene&, float) {}

// Walks to the tail and back again, so the oldest active box is drawn first and the newest last.
// Boxes activated as A, B, C are listed C, B, A and drawn A, B, C.
void ztextbox::render_all() {
  ztextbox* b = head;
  while (b && b->next) b = b->next;
  for (; b; b = b->prev) b->render();
}

void ztextbox::render() {
  // An empty box keeps its dirty flag, and is laid out once it has text again.
  if (segments_size == 0) return;
  if (has(flag_dirty)) {
    SetUpLayout();
    flag &= ~flag_dirty;
  }
  tb.render(true);
}

// Rebuilds tb from the asset. The shadow comes from the old tb.font, where reset put it, and so
// carries over from layout to layout. An xjustify of 2 with a yjustify of 1 adds the flag bits 2
// and 4.
void ztextbox::SetUpLayout() {
  const asset_type& a = *asset;
  const basic_rect r{a.bounds.x, a.bounds.y, a.bounds.w, a.bounds.h};
  const xfont font = xfont::create(a.font, a.size[0], a.size[1], a.space[0], xColor{a.color}, r, tb.font.shadowColor,
                                   tb.font.shadowOffsetX, tb.font.shadowOffsetY);
  // The first two insets move the origin, and the size loses both sides: x 0.1 and width 0.5 with
  // insets of 0.02 give x 0.12 and width 0.46.
  const basic_rect inner{r.x + a.inset[0], r.y + a.inset[1], r.w - a.inset[0] - a.inset[2],
                         r.h - a.inset[1] - a.inset[3]};
  // The record's justification over the layout flags' own (0 left or top,
  // 1 right or bottom, 2 centre).
  const u32 flags = (a.flags & ~(xtextbox::kJustifyXMask | xtextbox::kJustifyYMask)) | (a.xjustify & 3u) |
                    ((a.yjustify & 3u) << 2);
  // This overwrites the whole of tb, so the context and the segment pointers must be set again
  // after it.
  tb = xtextbox::create(font, inner, flags, a.space[1], 0.0f, 0.0f, 0.0f, 0.0f);
  tb.context = this;
  SegmentsChanged();
}

void ztextbox::load(const asset_type* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = &ztextbox::EventCB;
  linkArray = &a->EventLinksNew;
  tb.context = this;
  next = prev = nullptr;
  // Cleared before reset, whose deactivate then leaves the list alone. A box that is still linked
  // must therefore not be loaded again.
  flag &= ~flag_active;
  reset();
}

// Returns the box to its asset's state, hidden until it is made visible. The segments are emptied
// first because set_text ignores id 0 and would otherwise leave the old text standing.
void ztextbox::reset() {
  deactivate();
  segments_size = 0;
  SegmentsChanged();
  flag |= flag_dirty | flag_show_backdrop;
  set_text(static_cast<u32>(asset->text));
  tb.font.shadowColor = xColor{asset->shadowColor};
  tb.font.shadowOffsetX = asset->shadowOffsetX;
  tb.font.shadowOffsetY = asset->shadowOffsetY;
}

void ztextbox::activate() {
  // A box that is already active keeps its place in the drawing order.
  if (has(flag_active)) return;
  flag |= flag_active;
  prev = nullptr;
  next = head;
  if (head) head->prev = this;
  head = this;
  // The run says what the box shows from now on.
  char shown[256] = {};
  for (u32 i = 0, n = 0; i < segments_size && n + 1 < sizeof shown; ++i) {
    // Keeps one byte for the terminator, which the zeroed array supplies. After a segment of 200
    // characters, one of 100 is cut to 55.
    const u32 take = std::min<u32>(segment_sizes[i], static_cast<u32>(sizeof shown) - 1 - n);
    std::memcpy(shown + n, segments[i], take);
    n += take;
  }
  OSReport("Text box %016llx: shown \"%s\"\n", static_cast<unsigned long long>(id), shown);
}

void ztextbox::deactivate() {
  if (!has(flag_active)) return;
  Unlink();
  OSReport("Text box %016llx: hidden\n", static_cast<unsigned long long>(id));
}

// Shared by deactivate and the destructor. It does nothing for an inactive box, whose links are
// not part of the list.
void ztextbox::Unlink() {
  if (!has(flag_active)) return;
  flag &= ~flag_active;
  if (prev) prev->next = next;
  else if (head == this) head = next;
  if (next) next->prev = prev;
  next = prev = nullptr;
}

// An id of 0 keeps the present text, while an id with no string clears it.
void ztextbox::set_text(u32 id) {
  if (id == 0) return;
  if (const char* s = xTextFindString(id)) set_text(s);
  else clear_text();
}

// A null text just clears the box, as add_text ignores null.
void ztextbox::set_text(const char* text) {
  clear_text();
  add_text(text);
}

// Unlike set_text, an id with no string changes nothing here.
void ztextbox::add_text(u32 id) {
  if (const char* s = xTextFindString(id)) add_text(s);
}

void ztextbox::add_text(const char* text) {
  if (!text) return;
  if (segments_size >= kMaxSegments) {
    OSReport("ztextbox %016llx: a text box holds %u segments; the text is not added\n",
             static_cast<unsigned long long>(id), kMaxSegments);
    return;
  }
  // Only the pointer is kept and the length is measured once, so the string must stay in place and
  // unchanged while the box uses it.
  segments[segments_size] = text;
  segment_sizes[segments_size] = static_cast<u32>(std::strlen(text));
  ++segments_size;
  SegmentsChanged();
  flag |= flag_dirty;
}

void ztextbox::clear_text() {
  segments_size = 0;
  SegmentsChanged();
  flag |= flag_dirty;
}

// tb holds its own copy of the count, so this has to follow every change of segments_size.
void ztextbox::SegmentsChanged() {
  tb.texts = segments;
  tb.text_sizes = segment_sizes;
  tb.texts_size = segments_size;
}

void ztextbox::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* b = dynamic_cast<ztextbox*>(to)) b->HandleEvent(event, params);
}

void ztextbox::HandleEvent(u32 event, const Vuva::EventAny* params) {
  u32 word = 0;
  if (event == eEvent_Visible) {
    // The text is set before activation so that the report in activate shows the new wording.
    // Without a parameter, or with 0, the box appears with the text it has.
    if (FirstWord(params, word) && word != 0) set_text(word);
    activate();
  } else if (event == eEvent_Invisible) {
    deactivate();
  } else if (event == eEvent_Reset || event == kEventResetAlias) {
    reset();
  } else if (event == kEventSetText) {
    if (FirstWord(params, word)) set_text(word);
  } else if (event == kEventAddText) {
    if (FirstWord(params, word)) add_text(word);
  } else if (event == kEventClearText) {
    clear_text();
  } else if (event == kEventFontBackdropOn) {
    flag |= flag_show_backdrop;
  } else if (event == kEventFontBackdropOff) {
    flag &= ~flag_show_backdrop;
  }
}
