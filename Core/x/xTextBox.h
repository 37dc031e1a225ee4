// Text boxes of the game core: a font, a screen rectangle and strings that
// may hold inline format tags in braces. Layout turns the strings into jots
// (a character, a word after merging, or a tag), breaks them into lines by
// word, character or not at all, and measures them; drawing walks the jots
// and hands each run of text to the text host (Core/x/xTextHost.h).
//
//   xtextbox tb = xtextbox::create(font, basic_rect{0.1f, 0.1f, 0.5f, 0.2f}, 0, 0, 0, 0, 0, 0);
//   tb.set_text("{c=FF0000FF}Red{~=c} and {i:MNU_OK}");
//   tb.render(true);                         // laid out once, then drawn from the cache
//   char plain[64];
//   xTagParserKludgeParse("{i:MNU_OK}!", plain, sizeof plain);   // "OK!"
//
// Positions and sizes are fractions of the screen (0, 0, 1, 1 is all of it).
// Tags: {c=AARRGGBB}, {w=0.5}, {xj=center}, {wrap=char}, {n}, {i:KEY},
// {d:3}, {timer:NAME}, {tex:NAME;scale=size}, {~=c} (reset) and more;
// {} writes a '{'. Text from players or peers goes through
// xtextbox::escape first, so that it lays out literally.
//
// Storage is fixed: three pools of 64 blocks (jots, lines, context bytes)
// shared by a 16-entry layout cache. Limits refuse, never overrun: what
// does not fit is dropped with a report and drawing goes on. Main thread
// only.
#pragma once

#include "Core/x/xString.h"
#include "Engine/System/Time.h"
#include "Platform/Types.h"

struct basic_rect {
  float x, y, w, h;
};

// r, g, b, a from the most significant byte down.
struct xColor {
  u32 rgba;

  u8 r() const { return static_cast<u8>(rgba >> 24); }
  u8 g() const { return static_cast<u8>(rgba >> 16); }
  u8 b() const { return static_cast<u8>(rgba >> 8); }
  u8 a() const { return static_cast<u8>(rgba); }
  // Byte i counted from the most significant (0 r ... 3 a).
  u8 byte(int i) const { return static_cast<u8>(rgba >> (24 - 8 * i)); }
  void set_byte(int i, u8 v) {
    const int shift = 24 - 8 * i;
    rgba = (rgba & ~(0xFFu << shift)) | (static_cast<u32>(v) << shift);
  }
  static xColor create(u8 r, u8 g, u8 b, u8 a) {
    return xColor{static_cast<u32>(r) << 24 | static_cast<u32>(g) << 16 | static_cast<u32>(b) << 8 | a};
  }
};

struct xfont {
  u64 id;  // font uid; 0 the default font
  float width, height, space;
  xColor color, shadowColor;
  float shadowOffsetX, shadowOffsetY;
  basic_rect clip;

  static xfont create(u64 id, float width, float height, float space, xColor color, const basic_rect& clip,
                      xColor shadowColor = xColor{0}, float shadowOffsetX = 0.0f, float shadowOffsetY = 0.0f);
};

class xtextbox {
 public:
  // Flags of a text box.
  enum : u32 {
    kJustifyXMask = 0x03,  // 0 left, 1 right, 2 centre
    kJustifyYMask = 0x0C,  // 0 top, 4 bottom, 8 centre
    kWrapMask = 0x30,      // 0x00 word, 0x10 character, 0x20 none
    kWrapWord = 0x00,
    kWrapChar = 0x10,
    kWrapNone = 0x20,
    kNoMerge = 0x80,
  };

  struct jot;
  struct layout;
  struct split_tag;
  struct tag_type;

  // What a jot does during layout (layout_update), before it is drawn or
  // extracted (render_update) and to draw itself (render). Each may be null.
  struct callback {
    void (*render)(const jot& j, const xtextbox& tb, float x, float y);
    void (*layout_update)(const jot& j, xtextbox& running, const xtextbox& given);
    void (*render_update)(const jot& j, xtextbox& running, const xtextbox& given);
  };

  // Jot flags: the first byte (high) from its top bit down, then the second.
  enum : u16 {
    kInvisible = 0x8000,
    kEthereal = 0x4000,  // takes no room; skipped by measuring and drawing
    kMerge = 0x2000,
    kWordBreak = 0x1000,  // a line may break after it
    kWordEnd = 0x0800,    // a line may break before the next jot
    kLineBreak = 0x0400,
    kStop = 0x0200,
    kTab = 0x0100,
    kInsert = 0x0080,  // the context holds text laid out in its place
    kDynamic = 0x0040,
    kPageBreak = 0x0020,
    kStateful = 0x0010,
    kJapaneseBreak = 0x0008,  // a line may break before it
  };

  struct jot {
    substr s;
    u16 flag;
    u16 context_size;
    void* context;  // private data, or a style tag's value in the word itself
    basic_rect bounds;
    basic_rect render_bounds;
    const callback* cb;
    const tag_type* tag;

    bool has(u16 f) const { return (flag & f) != 0; }
  };

  struct jot_line {
    basic_rect bounds;
    float baseline;
    u32 first, last;  // last exclusive
    bool page_break;
  };

  struct split_tag {
    substr tag, name, action, value;
  };

  using tag_fn = void (*)(jot& j, const xtextbox& running, const xtextbox& given, const split_tag& tag);
  struct tag_type {
    substr name;
    tag_fn parse_tag;
    tag_fn reset_tag;
    void* context;
  };

  struct tag_entry {
    substr name;
    char op;
    substr* args;
    u32 args_size;
  };
  struct tag_entry_list {
    tag_entry* entries;
    u32 size;
  };

  struct jot_block;
  struct jot_line_block;
  struct context_buffer_block;


  static xtextbox create(const xfont& font, const basic_rect& bounds, u32 flags, float line_space, float tab_stop,
                         float left_indent, float right_indent, float draw_depth);

  xtextbox() = default;
  xtextbox(const xtextbox& other) { *this = other; }
  // A box whose one text is its own slice keeps pointing at its own copy.
  xtextbox& operator=(const xtextbox& other);

  void set_text(const char* string);
  void set_text(const char* string, u32 length);
  void set_text(const char** strings, const u32* lengths, u32 count);

  // The cached layout of this box (laid out again when it changed).
  layout& temp_layout(bool cache);
  void render(bool cache);
  static void render(layout& l, int begin, int end);
  // The font is found and can draw.
  bool canRender() const;

  static void register_tags(const tag_type* table, u32 count);
  static const tag_type* find_format_tag(const substr& name);
  static tag_entry_list read_tag(const substr& value);
  static tag_entry* find_entry(const tag_entry_list& list, const substr& name);
  static u32 read_list(const tag_entry& entry, float* floats, u32 n);
  static void clear_layout_cache();

  // Copies text into destination (size bytes, always terminated) with every
  // '{' written as "{}", so that it lays out literally. Answers the length
  // written; text that does not fit is cut at a character boundary.
  static u32 escape(const char* text, char* destination, u32 size);

  // The plain-text callback record and its draw function.
  static const callback text_cb;
  static void text_render(const jot& j, const xtextbox& tb, float x, float y);

  // Set by the game's start-up when the localisation language is Japanese.
  static bool japanese_word_breaking;

  xfont font{};
  u8 brightness = 0;
  basic_rect bounds{};
  float draw_depth = 0.0f;
  u32 flags = 0;
  float line_space = 0.0f, tab_stop = 0.0f, left_indent = 0.0f, right_indent = 0.0f;
  const callback* cb = &text_cb;
  void* context = nullptr;
  const char** texts = nullptr;
  const u32* text_sizes = nullptr;
  u32 texts_size = 0;
  substr text{nullptr, 0};
  u32 text_hash = 0;
  u32 viewportMask = 2;
};

struct xtextbox::layout {
  static constexpr int kMaxDynamics = 64;

  // Lays the box's texts out from text index (0: from an empty layout).
  void calc(const xtextbox& box, u32 text_index);
  // Draws jots begin to end (end below begin: all).
  void render(const xtextbox& box, int begin, int end);
  // The visible text of jots begin to end, always terminated.
  char* RenderToString(const xtextbox& box, int begin, int end, char* destination, u32 size);
  void refresh(const xtextbox& box, bool force);
  bool changed(const xtextbox& box);
  void clear();
  bool has_data() const;
  void get_max_bounds(float& maxWidth, float& maxHeight);

  u32 jots_size() const { return _jots_size; }
  u32 lines_size() const { return _lines_size; }
  jot& jot_at(u32 i);
  jot_line& line_at(u32 i);

  layout() = default;
  layout(const layout&) = delete;
  layout& operator=(const layout&) = delete;

  xtextbox tb;  // the running state: a copy that layout and tags modify
  jot_block* first_jot_block = nullptr;
  u32 _jots_size = 0;
  jot_line_block* first_line_block = nullptr;
  u32 _lines_size = 0;
  context_buffer_block* first_context_buffer = nullptr;
  u16 dynamics[kMaxDynamics] = {};
  u32 dynamics_hash[kMaxDynamics] = {};  // the inserted text's hash when laid out
  u32 dynamics_size = 0;
  u32 text_signature = 0;  // where the texts lay when laid out
};


// The tag table: 61 built-in entries sorted by name, plus registered ones
// (128 at most).
extern const xtextbox::tag_type* format_tags;
extern u32 format_tags_size;

// The layout cache.
struct tl_cache_entry {
  System::Time last_used;
  xtextbox::layout tl;
};
constexpr int kLayoutCacheSize = 16;
extern tl_cache_entry tl_cache[kLayoutCacheSize];
extern xtextbox::layout* gCurrentLayout;

// Free blocks of the three pools (tests and reports).
u32 xTextBoxFreeJotBlocks();
u32 xTextBoxFreeLineBlocks();
u32 xTextBoxFreeContextBlocks();
// Layouts built since start (tests tell a cached draw from a new layout).
u32 xTextBoxLayoutCount();

// The source with its tags evaluated: inserted strings appear, tags vanish.
class xTagParser {
 public:
  char* Parse(const char* source, char* destination, u32 size);
};
char* xTagParserKludgeParse(const char* source, char* destination, u32 size);
bool xTagParserKludgeHasTags(const char* text);

// The two texts drawn over everything: the flashing work-in-progress banner
// and the settings file's watermark. Called once per game frame.
struct xTopTextSettings {
  bool flashWIP = false;
  const char* watermark = nullptr;
  u8 watermarkAlpha = 0;
  float watermarkSize = 0.0f;
};
void xFontPrintTopText(const xTopTextSettings& settings, float realDt);
// The banner's timer from 0 (tests).
void xFontTopTextReset();
// The tag table back to the built-in tags alone (tests).
void xTextBoxResetTags();
