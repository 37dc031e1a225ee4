/*
 * Turns text with {tags} into positioned pieces, called jots, grouped in lines, and then draws
 * them or extracts them as a string. A box's text is set with set_text; temp_layout finds a cached
 * layout or runs calc, which reads jot by jot through xTextReadJot and breaks lines. Drawing walks
 * the jots again and lets each tag's callback change the running box tb. Jots, lines and tag
 * contexts live in fixed pools shared by the layouts, so cached layouts are evicted when a pool
 * runs out. A box and its layouts point into the caller's text, which must stay in place.
 */
#include "Core/x/xTextBox.h"

#include "Core/x/xFont.h"
#include "Core/x/xTextBoxTags.h"
#include "Core/x/xTextHost.h"
#include "Engine/Graphics/Display.h"
#include "Engine/IO/ScreenLogger/ScreenLogger.h"
#include "Engine/UI/Font.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>

// When set, a line may also break before a character with a code above 255.
bool xtextbox::japanese_word_breaking = false;

// --- Storage blocks ------------------------------------------------------------------------------

struct xtextbox::jot_block {
  jot jots[16];
  jot_block* next_block;
  bool used;
};
struct xtextbox::jot_line_block {
  jot_line jot_lines[4];
  jot_line_block* next_block;
  bool used;
};
struct xtextbox::context_buffer_block {
  u8 context_buffer[64];
  u32 size;
  context_buffer_block* next_block;
  bool used;
};

namespace {

// The pools hold 64 * 16 = 1024 jots, 64 * 4 = 256 lines and 64 blocks of 64 context bytes for all
// layouts together. The per-block constants must equal the array sizes in the structs above.
constexpr int kPoolSize = 64;
constexpr u32 kJotsPerBlock = 16;
constexpr u32 kLinesPerBlock = 4;
constexpr u32 kContextBytes = 64;
constexpr int kMaxInsertDepth = 16;
constexpr float kDecayTime = 1.0f;

xtextbox::jot_block jot_blocks[kPoolSize];
xtextbox::jot_line_block jot_line_blocks[kPoolSize];
xtextbox::context_buffer_block context_buffer_blocks[kPoolSize];
u32 sLayoutCount = 0;

// The scratch context a tag writes while its jot is read; copied into the
// layout's context blocks afterwards.
alignas(8) u8 sScratch[kContextBytes];

// Resets only the link and the used mark; the contents are still those of the last user, so
// whoever takes an entry must initialise it.
template <class B>
B* TakeFree(B (&pool)[kPoolSize]) {
  for (B& b : pool)
    if (!b.used) {
      b.used = true;
      b.next_block = nullptr;
      return &b;
    }
  return nullptr;
}

template <class B>
u32 CountFree(const B (&pool)[kPoolSize]) {
  u32 n = 0;
  for (const B& b : pool) n += b.used ? 0 : 1;
  return n;
}

template <class B>
void ReleaseChain(B*& first) {
  for (B* b = first; b;) {
    // Read before the link is cleared, or the rest of the chain would be lost.
    B* next = b->next_block;
    b->used = false;
    b->next_block = nullptr;
    b = next;
  }
  first = nullptr;
}

// Releases the blocks of a chain behind the first keep blocks.
template <class B>
void TrimChain(B*& first, u32 keep) {
  // Keeping none must also null the head, which ReleaseChain does through the reference.
  if (keep == 0) return ReleaseChain(first);
  B* b = first;
  for (u32 i = 1; b && i < keep; ++i) b = b->next_block;
  if (b) ReleaseChain(b->next_block);
}

int clear_oldest_layout(bool needs_data);

template <class B>
B* FreshBlock(B (&pool)[kPoolSize], const char* what) {
  B* b = TakeFree(pool);
  if (!b) {
    // Asks only for layouts that hold data, since clearing an empty one would free no block. There
    // is one eviction and one more try, then the caller has to cope with null.
    clear_oldest_layout(true);
    b = TakeFree(pool);
  }
  if (!b) OSReport("text: no free %s block: the rest of the text is dropped\n", what);
  return b;
}

// Slot i of a chain of blocks holding per items each, appending a fresh
// block where the chain ends; null when the pool is out.
template <class B, class T>
T* ChainSlot(B*& first, u32 i, u32 per, B (&pool)[kPoolSize], T* (*items)(B*), const char* what) {
  // Walks the links themselves, so a missing first block and a missing later one are handled
  // alike. Slot 35 at 16 per block is entry 3 of the third block.
  B** link = &first;
  for (u32 k = 0;; ++k) {
    if (!*link) {
      *link = FreshBlock(pool, what);
      if (!*link) return nullptr;
    }
    if (k == i / per) return items(*link) + i % per;
    link = &(*link)->next_block;
  }
}

xtextbox::jot* JotItems(xtextbox::jot_block* b) { return b->jots; }
xtextbox::jot_line* LineItems(xtextbox::jot_line_block* b) { return b->jot_lines; }

bool IsEmptyLayout(const xtextbox::layout& l) { return !l.has_data(); }

// Eviction: the first entry unused for over the decay time is taken, and
// every later one as old is cleared too; else the least recently used one.
int clear_oldest_layout(bool needs_data) {
  const System::Time now = System::GetStartupTime();
  const System::Time decay(kDecayTime);
  int taken = -1, oldest = -1;
  for (int i = 0; i < kLayoutCacheSize; ++i) {
    tl_cache_entry& e = tl_cache[i];
    // The layout being built is never evicted: calc is still writing to its blocks.
    if (&e.tl == gCurrentLayout) continue;
    if (needs_data && IsEmptyLayout(e.tl)) continue;
    // The first test keeps the subtraction from running for an entry stamped later than now.
    if (now > e.last_used && now - e.last_used > decay) {
      e.tl.clear();
      if (taken < 0) taken = i;
      continue;
    }
    if (oldest < 0 || e.last_used < tl_cache[oldest].last_used) oldest = i;
  }
  // The entry returned is already cleared. The answer is -1 when every entry was skipped.
  if (taken >= 0) return taken;
  if (oldest >= 0) tl_cache[oldest].tl.clear();
  return oldest;
}

}  // namespace

tl_cache_entry tl_cache[kLayoutCacheSize];
xtextbox::layout* gCurrentLayout = nullptr;

u32 xTextBoxFreeJotBlocks() { return CountFree(jot_blocks); }
u32 xTextBoxFreeLineBlocks() { return CountFree(jot_line_blocks); }
u32 xTextBoxFreeContextBlocks() { return CountFree(context_buffer_blocks); }
u32 xTextBoxLayoutCount() { return sLayoutCount; }

// --- Fonts and boxes ------------------------------------------------------------------------------

xfont xfont::create(u64 id, float width, float height, float space, xColor color, const basic_rect& clip,
                    xColor shadowColor, float shadowOffsetX, float shadowOffsetY) {
  xfont f;
  f.id = id;
  f.width = width;
  f.height = height;
  f.space = space;
  f.color = color;
  f.shadowColor = shadowColor;
  f.shadowOffsetX = shadowOffsetX;
  f.shadowOffsetY = shadowOffsetY;
  f.clip = clip;
  return f;
}

xtextbox xtextbox::create(const xfont& font, const basic_rect& bounds, u32 flags, float line_space, float tab_stop,
                          float left_indent, float right_indent, float draw_depth) {
  xtextbox tb;
  tb.font = font;
  tb.bounds = bounds;
  tb.flags = flags;
  tb.line_space = line_space;
  tb.tab_stop = tab_stop;
  tb.left_indent = left_indent;
  tb.right_indent = right_indent;
  tb.draw_depth = draw_depth;
  return tb;
}

xtextbox& xtextbox::operator=(const xtextbox& other) {
  if (this == &other) return *this;
  std::memcpy(static_cast<void*>(this), &other, sizeof *this);
  // A box set from one string points at its own text member. After the raw copy that pointer would
  // still lead into the other box, and dangle once that one is gone, so it is turned to this box's
  // member.
  if (other.texts == &other.text.text) {
    texts = &text.text;
    text_sizes = &text.size;
  }
  return *this;
}

// The large length stands for no known length; the zero byte ends the text.
void xtextbox::set_text(const char* string) { set_text(string, 0x40000000); }

void xtextbox::set_text(const char* string, u32 length) {
  if (!string || length == 0) {
    texts = nullptr;
    text_sizes = nullptr;
    texts_size = 0;
    text_hash = 0;
    text = substr{nullptr, 0};
    return;
  }
  text = substr{string, length};
  // The single string is passed as an array of one, held in the box itself; operator= depends on
  // this.
  set_text(&text.text, &text.size, 1);
}

// Keeps the arrays by pointer and hashes the characters now. An edit of the text in place goes
// unnoticed until set_text is called again.
void xtextbox::set_text(const char** strings, const u32* lengths, u32 count) {
  texts = strings;
  text_sizes = lengths;
  texts_size = count;
  text_hash = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 h = lengths ? xStrHash(strings[i], lengths[i]) : xStrHash(strings[i]);
    text_hash = text_hash * 131 + h;
  }
}

u32 xtextbox::escape(const char* source, char* destination, u32 size) {
  if (!destination || size == 0) return 0;
  u32 n = 0;
  for (const char* p = source; p && *p; ++p) {
    const u32 need = *p == '{' ? 2 : 1;
    // The >= keeps a byte for the terminator and never splits the pair written for a brace: "a{b"
    // needs 5 bytes to become "a{}b" and gives "a{}" with 4.
    if (n + need >= size) break;
    destination[n++] = *p;
    if (*p == '{') destination[n++] = '}';
  }
  // Never leave half a UTF-8 character at the cut.
  u32 end = n;
  while (end > 0 && (static_cast<u8>(destination[end - 1]) & 0xC0) == 0x80) --end;
  // A complete last character passes this test unchanged. If E2 82 AC is cut after two bytes, the
  // lead E2 wants 3 but only 2 are there, so both go.
  if (end > 0 && static_cast<u8>(destination[end - 1]) >= 0xC0) {
    const u8 lead = static_cast<u8>(destination[end - 1]);
    const u32 want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (n - (end - 1) < want) n = end - 1;
  }
  destination[n] = '\0';
  return n;
}

bool xtextbox::canRender() const {
  void* f = CVQTGetFont(font.id);
  return f && xTextHostGet().CanDraw(f);
}

// --- Reading one jot ------------------------------------------------------------------------------

namespace {

// The length is tested first, so no byte behind the given text is read.
bool AtEnd(const char* p, u32 n, u32 i) { return i >= n || p[i] == '\0'; }

bool IsTextDelim(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '{': case '}': case '=': case '*': case '+': case ':': case ';': case ',':
      return true;
    default:
      return false;
  }
}

// The tag at p ('{'), split; the characters it takes, 0 when it is no tag.
u32 SplitTag(const char* p, u32 n, xtextbox::split_tag& t) {
  // "{font=2}" gives the name "font", the action "=", the value "2" and a length of 8. A missing
  // closing brace, or a second opening one right after the name, gives 0, and the brace is then
  // read as plain text.
  u32 i = 1;
  while (!AtEnd(p, n, i) && is_ws(p[i])) ++i;
  const u32 nameStart = i;
  while (!AtEnd(p, n, i) && !IsTextDelim(p[i])) ++i;
  if (AtEnd(p, n, i)) return 0;
  t.name = substr{p + nameStart, i - nameStart};
  while (!AtEnd(p, n, i) && is_ws(p[i])) ++i;
  if (AtEnd(p, n, i) || p[i] == '{') return 0;
  if (p[i] == '}') {
    // Without an action both slices are empty but still point into the text.
    t.action = t.value = substr{p + i, 0};
    t.tag = substr{p, i + 1};
    return i + 1;
  }
  t.action = substr{p + i, 1};
  const u32 valueStart = ++i;
  while (!AtEnd(p, n, i) && p[i] != '}') ++i;
  if (AtEnd(p, n, i)) return 0;
  t.value = substr{p + valueStart, i - valueStart};
  trim_ws(t.value);
  t.tag = substr{p, i + 1};
  return i + 1;
}

// One UTF-8 character of at most n bytes (stopping at a zero byte): its code
// and length. A character cut short is read as its first byte alone.
u32 ReadChar(const char* p, u32 n, u32* code) {
  const char* q = p;
  const u8 b0 = static_cast<u8>(*p);
  const u32 want = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // Checks that all bytes are there before the decoder runs, as it is given no length: a lead byte
  // wanting 3 with only 2 left is taken as one character of one byte.
  for (u32 k = 1; k < want; ++k)
    if (AtEnd(p, n, k)) {
      *code = b0;
      return 1;
    }
  *code = UI::Font::GetCharAndAdvance(q);
  return static_cast<u32>(q - p);
}

bool IsResetName(const substr& name) {
  static const substr kTilde{"~", 1}, kReset{"reset", 5};
  return (name.size == 1 && name.text[0] == '~') || (name.size == 5 && icompare(name, kReset) == 0) ||
         (name.size == 1 && icompare(name, kTilde) == 0);
}

}  // namespace

// Reads one tag or one character at p and returns the bytes used. The running box carries the
// changes made by earlier tags, the given box is the caller's original. At least one character
// must be left; the result is then never 0, so the layout loop always advances.
u32 xTextReadJot(xtextbox::jot& a, const xtextbox& running, const xtextbox& given, const char* p, u32 n) {
  if (p[0] == '{') {
    xTextTagsSetReadEnd(n >= 0x40000000u ? nullptr : p + n);
    xtextbox::split_tag t;
    if (const u32 used = SplitTag(p, n, t)) {
      a.s = t.tag;
      // Tags start out taking no room and drawing nothing; the tag's own handler may change that.
      // An unknown name stays this way and vanishes from the output.
      a.flag = xtextbox::kInvisible | xtextbox::kEthereal;
      if (IsResetName(t.name)) {
        // For a reset, the value names the tag whose reset handler runs: "{reset=font}" looks up
        // "font".
        a.tag = xtextbox::find_format_tag(t.value);
        if (a.tag && a.tag->reset_tag) a.tag->reset_tag(a, running, given, t);
      } else {
        a.tag = xtextbox::find_format_tag(t.name);
        if (a.tag && a.tag->parse_tag) a.tag->parse_tag(a, running, given, t);
      }
      return used;
    }
  }
  u32 code = 0;
  u32 used = ReadChar(p, n, &code);
  a.s = substr{p, used};
  // Each character is a jot of its own at first, so a line can break between any two; MergeLine
  // joins them afterwards.
  a.flag = xtextbox::kMerge;
  a.cb = &xtextbox::text_cb;
  a.context = nullptr;
  a.context_size = 0;
  a.bounds = CVQTGetBound(running.font, code);
  switch (code) {
    case '\n': a.flag |= xtextbox::kInvisible | xtextbox::kWordBreak | xtextbox::kLineBreak; break;
    case '\t': a.flag |= xtextbox::kInvisible | xtextbox::kWordBreak | xtextbox::kTab; break;
    case ' ': a.flag |= xtextbox::kInvisible | xtextbox::kWordBreak; break;
    // A hyphen stays visible and allows a break behind it, while a space is itself the break and
    // can be trimmed.
    case '-': a.flag |= xtextbox::kWordEnd; break;
    default: break;
  }
  if (xtextbox::japanese_word_breaking && code > 255) {
    u32 next = 0;
    const u32 nextLen = AtEnd(p, n, used) ? 0 : ReadChar(p + used, n - used, &next);
    if (nextLen && next == 0xE000) {
      // The character, the joiner and the one after it never break apart.
      u32 end = used + nextLen;
      if (!AtEnd(p, n, end)) {
        u32 third = 0;
        end += ReadChar(p + end, n - end, &third);
      }
      float w = 0.0f;
      // The group becomes a single jot as wide as all its characters, so no line break can fall
      // inside it.
      for (u32 i = 0; i < end;) {
        u32 c = 0;
        i += ReadChar(p + i, end - i, &c);
        w += CVQTGetBound(running.font, c).w;
      }
      a.bounds = basic_rect{0.0f, 0.0f, w, running.font.height};
      used = end;
      a.s.size = used;
    } else {
      a.flag |= xtextbox::kJapaneseBreak;
    }
  }
  if (running.flags & xtextbox::kNoMerge) a.flag &= static_cast<u16>(~xtextbox::kMerge);
  return used;
}

// --- Layout ---------------------------------------------------------------------------------------

xtextbox::jot& xtextbox::layout::jot_at(u32 i) {
  // The index must be below _jots_size; the walk does not test for the end of the chain.
  jot_block* b = first_jot_block;
  for (u32 k = i / kJotsPerBlock; k > 0; --k) b = b->next_block;
  return b->jots[i % kJotsPerBlock];
}

xtextbox::jot_line& xtextbox::layout::line_at(u32 i) {
  jot_line_block* b = first_line_block;
  for (u32 k = i / kLinesPerBlock; k > 0; --k) b = b->next_block;
  return b->jot_lines[i % kLinesPerBlock];
}

bool xtextbox::layout::has_data() const { return first_jot_block || first_line_block || first_context_buffer; }

// Resetting tb and the signature along with the blocks keeps the emptied entry from matching the
// box it was laid out for.
void xtextbox::layout::clear() {
  ReleaseChain(first_jot_block);
  ReleaseChain(first_line_block);
  ReleaseChain(first_context_buffer);
  _jots_size = _lines_size = 0;
  dynamics_size = 0;
  text_signature = 0;
  tb = xtextbox();
}

void xtextbox::layout::get_max_bounds(float& maxWidth, float& maxHeight) {
  maxWidth = maxHeight = 0.0f;
  for (u32 i = 0; i < _lines_size; ++i) {
    const jot_line& l = line_at(i);
    maxWidth = std::max(maxWidth, l.bounds.w);
    maxHeight = std::max(maxHeight, l.bounds.h);
  }
}

namespace {

using layout = xtextbox::layout;
using jot = xtextbox::jot;
using jot_line = xtextbox::jot_line;

// Copies a scratch context into the layout's context blocks.
void* StoreContext(layout& l, const void* data, u32 size) {
  // Rounded up to a multiple of four, so 5 bytes take 8 and the next context starts at an offset
  // divisible by four.
  const u32 need = (size + 3) & ~3u;
  if (need > kContextBytes) {
    OSReport("text: a tag's context of %u bytes does not fit a block; dropped\n", size);
    return nullptr;
  }
  // The first block with enough room is used. Blocks never move, so the returned address holds
  // until the layout releases them.
  xtextbox::context_buffer_block** link = &l.first_context_buffer;
  while (*link && kContextBytes - (*link)->size < need) link = &(*link)->next_block;
  if (!*link) {
    *link = FreshBlock(context_buffer_blocks, "context");
    if (!*link) return nullptr;
    (*link)->size = 0;
  }
  u8* at = (*link)->context_buffer + (*link)->size;
  std::memcpy(at, data, size);
  (*link)->size += need;
  return at;
}

// Removes count jots at index i; later jots move down.
void EraseJots(layout& l, u32 i, u32 count) {
  // Blocks left empty by this stay in the chain until calc trims it at its end.
  for (u32 k = i; k + count < l._jots_size; ++k) l.jot_at(k) = l.jot_at(k + count);
  l._jots_size -= count;
}

void TrimLine(layout& l, jot_line& line) {
  // Takes at most one blank from each end of the line. Tags are stepped over and kept, because
  // their callbacks still have to run; the first visible jot ends the search.
  for (u32 i = line.last; i > line.first; --i) {
    const jot& j = l.jot_at(i - 1);
    if (j.has(xtextbox::kEthereal)) continue;
    if (j.has(xtextbox::kInvisible)) {
      EraseJots(l, i - 1, 1);
      --line.last;
    }
    break;
  }
  for (u32 i = line.first; i < line.last; ++i) {
    const jot& j = l.jot_at(i);
    if (j.has(xtextbox::kEthereal)) continue;
    if (j.has(xtextbox::kInvisible)) {
      EraseJots(l, i, 1);
      --line.last;
    }
    break;
  }
}

// Joins neighbouring characters into runs, so that drawing makes one call per run. Jots join only
// when they share a callback and lie next to each other in memory; a tag between them keeps
// differently formatted text apart.
void MergeLine(layout& l, jot_line& line) {
  if (line.last <= line.first) return;
  u32 kept = line.first;
  for (u32 i = line.first + 1; i < line.last; ++i) {
    jot& k = l.jot_at(kept);
    jot& j = l.jot_at(i);
    const bool mergeable = !k.has(xtextbox::kEthereal) && !j.has(xtextbox::kEthereal) && k.has(xtextbox::kMerge) &&
                           j.has(xtextbox::kMerge) && k.cb == j.cb && k.s.text + k.s.size == j.s.text;
    if (mergeable) {
      k.s.size += j.s.size;
      const float x0 = std::min(k.bounds.x, j.bounds.x), y0 = std::min(k.bounds.y, j.bounds.y);
      const float x1 = std::max(k.bounds.x + k.bounds.w, j.bounds.x + j.bounds.w);
      const float y1 = std::max(k.bounds.y + k.bounds.h, j.bounds.y + j.bounds.h);
      k.bounds = basic_rect{x0, y0, x1 - x0, y1 - y0};
      // Only what both have in common remains: a space joined to a letter is no longer invisible
      // and is drawn within the run. Its word-break mark goes too, which is why merging must wait
      // until the line's end has been chosen.
      k.flag &= j.flag;
    } else if (++kept != i) {
      // Jots that stay are moved down over the joined ones, and the loop below closes the gap for
      // the jots behind this line.
      l.jot_at(kept) = j;
    }
  }
  const u32 erased = line.last - (kept + 1);
  if (erased) {
    for (u32 k = line.last; k < l._jots_size; ++k) l.jot_at(k - erased) = l.jot_at(k);
    l._jots_size -= erased;
    line.last -= erased;
  }
}

void MeasureLine(layout& l, jot_line& line) {
  float baseline = 0.0f;
  for (u32 i = line.first; i < line.last; ++i) {
    const jot& j = l.jot_at(i);
    // bounds.y is negative above the base line, so the highest jot sets the distance from the
    // line's top. Jots with y -0.03, h 0.04 and y -0.05, h 0.05 give a baseline of 0.05 and a
    // height of 0.06.
    if (!j.has(xtextbox::kEthereal)) baseline = std::max(baseline, -j.bounds.y);
  }
  float width = 0.0f, height = 0.0f;
  for (u32 i = line.first; i < line.last; ++i) {
    jot& j = l.jot_at(i);
    if (j.has(xtextbox::kEthereal)) continue;
    j.bounds.x = width;
    width += j.bounds.w;
    height = std::max(height, baseline + j.bounds.y + j.bounds.h);
  }
  line.baseline = baseline;
  line.bounds.w = width;
  line.bounds.h = height;
  line.page_break = line.last > line.first && l.jot_at(line.last - 1).has(xtextbox::kPageBreak);
}

// Fits the line to the box; false when the layout stops here.
bool FitLine(layout& l, jot_line& line, bool lastLine) {
  // The caller comes here as soon as the width reaches the box; a line that fits exactly is not
  // shortened.
  if (line.bounds.w > l.tb.bounds.w) {
    switch (l.tb.flags & xtextbox::kWrapMask) {
      case xtextbox::kWrapChar:
        // At least one jot stays on the line, otherwise a character wider than the box would be
        // pushed on forever.
        if (line.last - line.first > 1) --line.last;
        break;
      case xtextbox::kWrapNone:
        MergeLine(l, line);
        MeasureLine(l, line);
        return false;
      default:
        // Searches backwards for the last break point. In "to be he", with the final e too wide,
        // the space at index 5 makes last 6; TrimLine then erases that space, last becomes 5, and
        // the next line starts with the h that moved there. Without a break point the line keeps
        // all its jots.
        for (u32 i = line.last - 1; i > line.first; --i) {
          if (l.jot_at(i).has(xtextbox::kWordBreak)) {
            line.last = i + 1;
            break;
          }
          if (l.jot_at(i - 1).has(xtextbox::kWordEnd) || l.jot_at(i).has(xtextbox::kJapaneseBreak)) {
            line.last = i;
            break;
          }
        }
        TrimLine(l, line);
        break;
    }
  }
  if (lastLine) TrimLine(l, line);
  MergeLine(l, line);
  MeasureLine(l, line);
  return true;
}

// A line after the previous one, holding the jots from its last on.
jot_line* NewLine(layout& l) {
  // Jots that were read but pushed off the previous line start this one, so their x positions and
  // the width are counted again from 0. The line spacing is not in y; render adds it.
  const jot_line prev = l.line_at(l._lines_size - 1);
  jot_line* line = ChainSlot(l.first_line_block, l._lines_size, kLinesPerBlock, jot_line_blocks, LineItems, "line");
  if (!line) return nullptr;
  ++l._lines_size;
  *line = jot_line{};
  line->first = line->last = prev.last;
  line->bounds.y = prev.bounds.y + prev.bounds.h;
  for (u32 i = line->first; i < l._jots_size; ++i) {
    jot& j = l.jot_at(i);
    if (j.has(xtextbox::kEthereal)) continue;
    j.bounds.x = line->bounds.w;
    line->bounds.w += j.bounds.w;
  }
  return line;
}

u32 InsertedHash(const jot& j) {
  if (!j.context) return 0;
  return xStrHash(static_cast<const char*>(j.context), j.context_size);
}

// Identifies where a box's texts lie, so that a layout whose jots point into
// other memory is never taken for the box's.
u32 TextSignature(const xtextbox& box) {
  // text_hash covers the characters and this covers their addresses; changed compares both.
  u32 h = box.texts_size;
  for (u32 i = 0; i < box.texts_size && box.texts; ++i)
    h = h * 131 + static_cast<u32>(reinterpret_cast<uintptr_t>(box.texts[i]));
  return h;
}

struct TextCursor {
  const char* p;
  u32 n;
};

}  // namespace

// Expects tb to equal the box already, as refresh arranges, because tags change tb as the text is
// read. Index 0 starts afresh, a higher one appends to the existing lines.
void xtextbox::layout::calc(const xtextbox& box, u32 text_index) {
  if (text_index == 0) {
    ReleaseChain(first_jot_block);
    ReleaseChain(first_line_block);
    ReleaseChain(first_context_buffer);
    _jots_size = _lines_size = 0;
    dynamics_size = 0;
  }
  text_signature = TextSignature(box);
  if (box.texts_size == 0 || !box.texts) return;
  ++sLayoutCount;
  xTextTagsLayoutStart();
  // Reading a tag can lay out another text, so the outer layout is remembered and put back at the
  // end.
  layout* const previousBuilt = gCurrentLayout;
  gCurrentLayout = this;
  CVQTGetFont(box.font.id);
  const float savedHeight = tb.font.height;

  jot_line* line = ChainSlot(first_line_block, _lines_size, kLinesPerBlock, jot_line_blocks, LineItems, "line");
  bool stopped = line == nullptr;
  if (line) {
    ++_lines_size;
    *line = jot_line{};
    line->first = line->last = _jots_size;
  }

  u32 ti = text_index;
  auto textAt = [&](u32 i) {
    return TextCursor{box.texts[i] ? box.texts[i] : "", box.text_sizes ? box.text_sizes[i] : 0x40000000u};
  };
  TextCursor cur = textAt(ti);
  // Where to go on in the outer texts once an inserted text has been read.
  TextCursor stack[kMaxInsertDepth];
  int depth = 0;

  while (!stopped) {
    // The slot is counted only after it has been filled, so leaving the loop before that adds no
    // jot.
    jot* a = ChainSlot(first_jot_block, _jots_size, kJotsPerBlock, jot_blocks, JotItems, "jot");
    if (!a) break;
    *a = jot{};
    a->context = sScratch;
    // An inserted text returns to the one around it, and a finished text leads to the next. The
    // empty jot left at the seam takes no room and keeps MergeLine from joining the two sides.
    if (cur.n == 0 || *cur.p == '\0') {
      if (depth > 0) {
        cur = stack[--depth];
      } else if (++ti < box.texts_size) {
        cur = textAt(ti);
      } else {
        break;
      }
      a->s = substr{cur.p, 0};
      a->flag = kInvisible | kEthereal;
      a->context = nullptr;
      ++_jots_size;
      continue;
    }
    const u32 used = xTextReadJot(*a, tb, box, cur.p, cur.n);
    cur.p += used;
    cur.n -= used;
    // The next tag overwrites the scratch buffer, so its contents are copied out now. A context
    // that the tag placed elsewhere is kept as a pointer.
    if (a->context == sScratch) a->context = a->context_size ? StoreContext(*this, sScratch, a->context_size) : nullptr;
    // If the copy failed, context_size is still set while the pointer is null; dropping the flag
    // keeps that null from being read as text.
    if (!a->context && a->has(kInsert)) a->flag &= static_cast<u16>(~kInsert);
    ++_jots_size;
    // Runs before the next jot is read, so a changed font already applies to the measuring of the
    // text behind the tag.
    if (a->cb && a->cb->layout_update) a->cb->layout_update(*a, tb, box);
    if (a->has(kStop)) break;
    // Taken from the jot now, because FitLine may erase or merge jots, after which a can refer to
    // a different one.
    const bool insert = a->has(kInsert);
    const bool lineBreak = a->has(kLineBreak) || a->has(kPageBreak);
    TextCursor inserted{static_cast<const char*>(a->context), a->context_size};

    if (!a->has(kEthereal)) {
      a->bounds.x += line->bounds.w;
      line->bounds.w += a->bounds.w;
      if (line->bounds.w >= tb.bounds.w) {
        line->last = _jots_size;
        if (!FitLine(*this, *line, false)) {
          stopped = true;
          break;
        }
        if (!(line = NewLine(*this))) break;
      }
    }
    if (lineBreak) {
      line->last = _jots_size;
      if (!FitLine(*this, *line, false)) {
        stopped = true;
        break;
      }
      if (!(line = NewLine(*this))) break;
    }
    if (insert) {
      if (depth >= kMaxInsertDepth) {
        OSReport("text: insertions nested deeper than %d; the inner text is dropped\n", kMaxInsertDepth);
      } else {
        // cur already stands behind the tag, so the outer text resumes there without reading the
        // tag twice.
        stack[depth++] = cur;
        cur = inserted;
      }
    }
  }

  if (line && !stopped) {
    // The last line is fitted once more, to trim, merge and measure what no overflow or break has
    // closed.
    if (_jots_size > line->first) {
      line->last = _jots_size;
      FitLine(*this, *line, true);
    } else if (_lines_size > 1) {
      --_lines_size;  // an empty line after the last break holds nothing
    }
  }
  // Done after the last line is fitted, because trimming and merging shift the indices. The hash
  // records what was inserted, for changed to compare later.
  for (u32 i = 0; i < _jots_size; ++i) {
    const jot& j = jot_at(i);
    if (!j.has(kDynamic)) continue;
    if (dynamics_size >= kMaxDynamics) {
      OSReport("text: more than %d changing insertions in one text; the rest do not refresh\n", kMaxDynamics);
      break;
    }
    dynamics_hash[dynamics_size] = InsertedHash(j);
    dynamics[dynamics_size++] = static_cast<u16>(i);
  }
  // Erased and merged jots leave blocks behind. The count is rounded up: 33 jots keep (33 + 15) /
  // 16 = 3 blocks.
  TrimChain(first_jot_block, (_jots_size + kJotsPerBlock - 1) / kJotsPerBlock);
  TrimChain(first_line_block, (_lines_size + kLinesPerBlock - 1) / kLinesPerBlock);
  tb.font.height = savedHeight;
  // The running state goes back to the box itself, so that the change test
  // compares the box with the box it was laid out for.
  tb = box;
  gCurrentLayout = previousBuilt;
}

void xtextbox::layout::refresh(const xtextbox& box, bool force) {
  if (!force && !changed(box)) return;
  // calc reads its running state from tb, so the box has to be copied first.
  tb = box;
  calc(box, 0);
}

bool xtextbox::layout::changed(const xtextbox& box) {
  // Covers what the line breaks depend on. The colour is left out, since drawing takes it from the
  // box it is given.
  if (tb.text_hash != box.text_hash || tb.font.id != box.font.id || tb.font.width != box.font.width ||
      tb.font.height != box.font.height || tb.font.space != box.font.space || tb.bounds.x != box.bounds.x ||
      tb.bounds.y != box.bounds.y || tb.bounds.w != box.bounds.w || tb.bounds.h != box.bounds.h ||
      (tb.flags & 0x70) != (box.flags & 0x70) || tb.line_space != box.line_space ||
      tb.texts_size != box.texts_size || text_signature != TextSignature(box))
    return true;
  // The same source can insert a new text, so each changing tag is read again from its own
  // characters and the result is hashed against the stored one.
  for (u32 k = dynamics_size; k-- > 0;) {
    const jot& j = jot_at(dynamics[k]);
    alignas(8) u8 saved[kContextBytes];
    // This can run while an outer layout's tag is using the scratch buffer, so its contents are
    // put back afterwards.
    std::memcpy(saved, sScratch, sizeof saved);
    jot again{};
    again.context = sScratch;
    xTextReadJot(again, tb, box, j.s.text, j.s.size);
    const bool differs = InsertedHash(again) != dynamics_hash[k];
    std::memcpy(sScratch, saved, sizeof saved);
    if (differs) return true;
  }
  return false;
}

// --- Drawing and extraction ------------------------------------------------------------------------

namespace {

struct Range {
  u32 begin, end;
};

Range Limits(const layout& l, int begin, int end) {
  const u32 b = begin < 0 ? 0u : static_cast<u32>(begin);
  // An end below begin means up to the last jot, so 0 and -1 select everything; an end equal to
  // begin selects nothing.
  const u32 e = end < static_cast<int>(b) ? l._jots_size : std::min(static_cast<u32>(end), l._jots_size);
  return Range{b, e};
}

// Lines are in order, so the first one ending behind the jot holds it; _lines_size means none
// does.
u32 LineOf(layout& l, u32 jotIndex) {
  for (u32 i = 0; i < l._lines_size; ++i)
    if (l.line_at(i).last > jotIndex) return i;
  return l._lines_size;
}

// Replays the tags in front of the first drawn jot, so that text starting in the middle has the
// right font and colour.
void RunRenderUpdates(layout& l, const xtextbox& box, u32 end) {
  for (u32 i = 0; i < end && i < l._jots_size; ++i) {
    const jot& j = l.jot_at(i);
    if (j.cb && j.cb->render_update) j.cb->render_update(j, l.tb, box);
  }
}

}  // namespace

void xtextbox::layout::render(const xtextbox& box, int begin, int end) {
  Range r = Limits(*this, begin, end);
  if (r.begin >= r.end || _lines_size == 0) return;
  tb = box;
  u32 li = LineOf(*this, r.begin);
  if (li >= _lines_size) {
    tb = box;
    return;
  }
  RunRenderUpdates(*this, box, r.begin);
  // Subtracted from each line's position, so the first drawn line begins at the top of the box.
  const float topY = line_at(li).bounds.y;
  float x = 0.0f, y = 0.0f;
  u32 lineEnd = 0;
  for (u32 i = r.begin; i < r.end; ++i) {
    // A jot's update comes first, so that a tag opening a line places it.
    const jot& j = jot_at(i);
    if (j.cb && j.cb->render_update) j.cb->render_update(j, tb, box);
    if (i == r.begin || i >= lineEnd) {
      while (li < _lines_size && line_at(li).last <= i) ++li;
      if (li >= _lines_size) break;
      const jot_line& line = line_at(li);
      lineEnd = line.last;
      const float k = static_cast<float>(li);
      x = tb.bounds.x + line.bounds.x;
      y = tb.bounds.y + line.bounds.y - topY + line.baseline + k * tb.line_space;
      switch (tb.flags & kJustifyXMask) {
        case 1: x += tb.bounds.w - line.bounds.w; break;
        case 2: x += (tb.bounds.w - line.bounds.w) * 0.5f; break;
        default: break;
      }
      const float n = static_cast<float>(_lines_size);
      // The height of the whole block is taken from this line: 3 lines of 0.04 with 0.01 between
      // them use 0.14, so centring in a box of 0.2 moves them down by 0.03.
      const float used = line.bounds.h * n + tb.line_space * (n - 1.0f);
      switch ((tb.flags & kJustifyYMask) >> 2) {
        case 1: y += tb.bounds.h - used; break;
        case 2: y += (tb.bounds.h - used) * 0.5f; break;
        default: break;
      }
      // A page break ends the drawing after its own line; the following page needs a call with a
      // later begin.
      if (line.page_break && line.last < r.end) r.end = line.last;
    }
    if (j.has(kEthereal) || j.has(kInvisible)) continue;
    if (j.cb && j.cb->render) j.cb->render(j, tb, x + j.bounds.x, y);
  }
  // Tags have changed tb on the way; without this the next cache lookup would compare against
  // their leftovers.
  tb = box;
}

char* xtextbox::layout::RenderToString(const xtextbox& box, int begin, int end, char* destination, u32 size) {
  if (!destination || size == 0) return destination;
  destination[0] = '\0';
  const Range r = Limits(*this, begin, end);
  tb = box;
  RunRenderUpdates(*this, box, r.begin);
  u32 n = 0;
  for (u32 i = r.begin; i < r.end && n + 1 < size; ++i) {
    const jot& j = jot_at(i);
    if (!j.cb) continue;
    if (j.cb->render_update) j.cb->render_update(j, tb, box);
    // Spaces, tabs and line feeds are text too: an extracted string keeps
    // them, though drawing has nothing to show for them.
    if (j.has(kEthereal) || !j.cb->render || !xTextJotIsText(j)) continue;
    // A long run is cut to the bytes left, with one kept for the terminator.
    const u32 take = std::min(j.s.size, size - 1 - n);
    std::memcpy(destination + n, j.s.text, take);
    n += take;
  }
  destination[n] = '\0';
  tb = box;
  return destination;
}

void xtextbox::render(layout& l, int begin, int end) {
  // A copy is needed because render writes to l.tb; passing that by reference would let the tags
  // alter the given box as well.
  const xtextbox given = l.tb;
  l.render(given, begin, end);
}

// Returns a layout owned by the cache, valid until its entry is evicted or reused. Without cache
// the lookup is skipped, but an entry is still taken and filled.
xtextbox::layout& xtextbox::temp_layout(bool cache) {
  const System::Time now = System::GetStartupTime();
  if (cache) {
    for (tl_cache_entry& e : tl_cache) {
      if (e.tl.changed(*this)) continue;
      // Takes over the values that changed does not compare, such as the colour.
      e.tl.tb = *this;
      e.last_used = now;
      return e.tl;
    }
  }
  int i = clear_oldest_layout(false);
  if (i < 0) i = 0;  // only when every entry is being built, which cannot nest this deep
  tl_cache_entry& e = tl_cache[i];
  e.tl.refresh(*this, true);
  e.last_used = now;
  return e.tl;
}

void xtextbox::render(bool cache) {
  layout& l = temp_layout(cache);
  l.render(*this, 0, -1);
}

void xtextbox::clear_layout_cache() {
  for (tl_cache_entry& e : tl_cache) {
    e.tl.clear();
    e.last_used = System::Time();
  }
}

void xtextbox::text_render(const jot& j, const xtextbox& tb, float x, float y) {
  if (j.s.size >= 1023) return;
  char buffer[1024];
  std::memcpy(buffer, j.s.text, j.s.size);
  buffer[j.s.size] = '\0';
  xTextHost& host = xTextHostGet();
  void* font = CVQTGetFont(tb.font.id);
  if (!font) return;
  const float gh = host.GlyphHeight(font);
  if (gh <= 0.0f) return;
  xTextDraw d{};
  d.font = font;
  // Box coordinates run from 0 to 1 with y downwards, the host's from -1 to 1 with y upwards: x
  // 0.25 becomes -0.5 and y 0.25 becomes 0.5.
  d.left = 2.0f * x - 1.0f;
  d.top = 1.0f - 2.0f * y;
  d.clipX = d.clipY = -1.0f;
  d.clipW = d.clipH = 2.0f;
  // The factor 2 matches the doubled range, and dividing by the glyph height turns the font size
  // into a scale.
  d.xScale = 2.0f * tb.font.width / gh;
  d.yScale = 2.0f * tb.font.height / gh;
  const xColor c = tb.font.color;
  d.color[0] = c.r() / 255.0f;
  d.color[1] = c.g() / 255.0f;
  d.color[2] = c.b() / 255.0f;
  d.color[3] = c.a() / 255.0f;
  d.brightness = tb.brightness;
  d.z = tb.draw_depth;
  d.viewportMask = tb.viewportMask;
  host.RenderText(d, buffer);
}

// Plain text only draws; it has no update callbacks, so it leaves the running box alone.
const xtextbox::callback xtextbox::text_cb = {&xtextbox::text_render, nullptr, nullptr};

// --- The tag parser --------------------------------------------------------------------------------

char* xTagParser::Parse(const char* source, char* destination, u32 size) {
  if (!destination || size == 0) return destination;
  // Emptied first, so a null source still yields a valid string.
  destination[0] = '\0';
  if (!source) return destination;
  const xfont font = xfont::create(0, 0.0f, 0.0f, 0.0f, xColor{0xFFFFFFFF}, basic_rect{0, 0, 1, 1}, xColor{0xFF},
                                   2.0f, 2.0f);
  // This box is never drawn; it only takes the text through the layout, which resolves the tags.
  xtextbox tb = xtextbox::create(font, basic_rect{0, 0, 1, 1}, 0, 0, 0, 0, 0, 0);
  tb.set_text(source);
  return tb.temp_layout(true).RenderToString(tb, 0, -1, destination, size);
}

char* xTagParserKludgeParse(const char* source, char* destination, u32 size) {
  static xTagParser parser;
  return parser.Parse(source, destination, size);
}

// Looks for an opening brace only, so an unclosed one also answers true; parsing then leaves it as
// text.
bool xTagParserKludgeHasTags(const char* text) { return text && std::strchr(text, '{'); }

// --- The screen logger's lines ----------------------------------------------------------------

namespace {

// One line of the engine's screen logger: the default font, white over a
// dark shadow, one row per line from the top of the picture down, inside
// side margins of 32 pixels of the display's width (5 % of it before the
// display is up); a line too long for the row is cut, not wrapped.
void DrawScreenLoggerLine(const char* text, int length, int line) {
  const int screenWidth = Graphics::Display::GetScreenWidth();
  // At 1280 pixels the margin is 32 / 1280 = 0.025, which leaves a row 0.95 wide.
  const float margin = screenWidth > 64 ? 32.0f / static_cast<float>(screenWidth) : 0.05f;
  constexpr float kTop = 0.08f, kRow = 0.04f;
  const xfont font = xfont::create(0, 0.025f, 0.035f, 0.0f, xColor{0xFFFFFFFFu}, basic_rect{0, 0, 1, 1},
                                   xColor{0x000000FFu}, 2.0f, 2.0f);
  const basic_rect row{margin, kTop + kRow * static_cast<float>(line), 1.0f - 2.0f * margin, kRow};
  xtextbox tb = xtextbox::create(font, row, xtextbox::kWrapNone, 0, 0, 0, 0, 0);
  // A length of 0 or below clears the text; the layout then has no lines and nothing is drawn.
  tb.set_text(text, length > 0 ? static_cast<u32>(length) : 0u);
  xtextbox::layout& l = tb.temp_layout(false);
  if (tb.canRender()) xtextbox::render(l, 0, -1);
}

// The logger sits below the text box in the engine, so the text box hands
// it its drawing when the program starts.
const struct ScreenLoggerLines {
  ScreenLoggerLines() { IO::ScreenLogger::SetDrawLineFunction(&DrawScreenLoggerLine); }
} gScreenLoggerLines;

}  // namespace
