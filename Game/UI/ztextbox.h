// Text boxes: placed scene objects holding a piece of localised text for an
// on-screen box. The text is a list of up to 16 segments, each a localised
// string found by its text id (or given directly); events switch the box on
// and off and change the text. Boxes that are on sit in one list, newest
// first, for the drawing step, which lays out boxes marked dirty again.
//
//   ztextbox::init();                                  // scene start: tags, empty list
//   zEntEvent(box, eEvent_Visible, &params);           // first word: a text id, 0 keeps the text
//   for (ztextbox* b = ztextbox::head; b; b = b->next) ...
//   ztextbox::update_all(scene, dt);                   // once per scene update
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xTextBox.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

struct xScene;
namespace Vuva {
class EventAny;
}

namespace Vuva {

// The text box's record (136 bytes), then its event links.
struct text_box {
  struct rect {
    BE<float> x, y, w, h;
  };
  struct backdrop_type {
    BE<u32> type;
    BE<u32> color;  // r, g, b, a from the most significant byte
    BE<u32> texture;
    BE<float> borderU, borderV, borderWidth, borderHeight;
  };

  xBaseAsset base;
  BE<u32> text;  // text id of the initial text; 0 none
  rect bounds;
  BE<u32> flags;
  BE<u32> font;
  BE<float> size[2];   // glyph width, height
  BE<float> space[2];  // character, line spacing
  BE<u32> color;
  BE<float> inset[4];  // left, top, right, bottom
  BE<u32> xjustify;
  BE<u32> yjustify;
  BE<u32> expand;
  BE<float> max_height;
  backdrop_type backdrop;
  BE<u32> shadowColor;
  BE<float> shadowOffsetX;
  BE<float> shadowOffsetY;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(text_box) == 144 && offsetof(text_box, text) == 16 && offsetof(text_box, flags) == 36 &&
              offsetof(text_box, color) == 60 && offsetof(text_box, xjustify) == 80 &&
              offsetof(text_box, backdrop) == 96 && offsetof(text_box, shadowColor) == 124 &&
              offsetof(text_box, shadowOffsetY) == 132 && offsetof(text_box, EventLinksNew) == 136);

extern const Schema::Record ktext_boxRecord;

}  // namespace Vuva

class ztextbox : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 247;
  static constexpr u32 kMaxSegments = 16;
  // The second reset event the boxes answer.
  static constexpr u32 kEventResetAlias = 0x2de3146b;

  enum : u32 { flag_active = 0x1, flag_dirty = 0x2, flag_show_backdrop = 0x4 };

  using asset_type = Vuva::text_box;

  ztextbox(World::EntityHandleBase* handle, const asset_type* asset);
  ~ztextbox() override;

  // The module's text tags registered and the active list emptied (scene
  // initialisation).
  static void init();
  // Once per scene update, first in it; a box has no per-frame work.
  static void update_all(xScene& scene, float dt);
  // Draws the active boxes, oldest first so that the newest is on top
  // (the frame's UI drawing step).
  static void render_all();
  // Draws the box's text in its record's bounds, font, colour, spacing,
  // insets and justification; a box whose text changed is laid out anew.
  void render();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  void load(const asset_type* asset);
  void reset();
  // Into (out of) the active list; the run reports the change with the text
  // shown.
  void activate();
  void deactivate();
  // Id 0 does nothing; an id without a string empties the text.
  void set_text(u32 id);
  void set_text(const char* text);
  // Nothing for an id without a string.
  void add_text(u32 id);
  // The next segment (nothing for null); a 17th segment is refused.
  void add_text(const char* text);
  void clear_text();
  void HandleEvent(u32 event, const Vuva::EventAny* params);

  bool has(u32 f) const { return (flag & f) != 0; }

  // Newest first.
  static ztextbox* head;

  u32 flag = 0;
  const asset_type* asset = nullptr;
  xtextbox tb{};
  const char* segments[kMaxSegments] = {};
  u32 segment_sizes[kMaxSegments] = {};
  u32 segments_size = 0;
  ztextbox* next = nullptr;
  ztextbox* prev = nullptr;

 private:
  void SegmentsChanged();
  void SetUpLayout();
  // Out of the active list without a word (the box going away).
  void Unlink();
};
