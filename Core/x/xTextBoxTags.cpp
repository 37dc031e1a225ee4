/*
 * Turns the tags inside a text box's string into jots, the units that layout and drawing run
 * through, and keeps the sorted table that maps tag names to their parse and reset functions. A
 * parser works out its value against the running box and stores it in the jot with a callback;
 * layout or drawing later applies that callback to its own running box. Insertions point the jot
 * at other text, while tex and model tags write a context struct into a buffer the jot already
 * carries. File-level state holds the tag table, the current tex and model settings and the end of
 * the text being read, so xTextTagsSetReadEnd and xTextTagsLayoutStart belong before the parsing
 * they affect.
 */
#include "Core/x/xTextBoxTags.h"

#include "Core/x/xCounter.h"
#include "Core/x/xFont.h"
#include "Core/x/xText.h"
#include "Core/x/xTextHost.h"
#include "Core/x/xTimer.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using jot = xtextbox::jot;
using split_tag = xtextbox::split_tag;
using tag_type = xtextbox::tag_type;

constexpr u32 kMaxTags = 128;
constexpr u32 kMaxEntries = 16;
constexpr u32 kMaxArgs = 32;

// --- Values of tags ---------------------------------------------------------------------------------

// A slice copied into a terminated buffer (cut at its size).
template <u32 N>
struct Terminated {
  // Copying also stops at a terminator inside the slice, so the buffer can end up shorter than
  // s.size but is terminated in every case.
  explicit Terminated(const substr& s) {
    const u32 n = std::min<u32>(s.size, N - 1);
    u32 i = 0;
    for (; i < n && s.text[i]; ++i) buffer[i] = s.text[i];
    buffer[i] = '\0';
  }
  char buffer[N];
};

float ParseFloat(const substr& s) { return xStrParseFloat(Terminated<64>(s).buffer); }

// The lengths must match before the text is compared, so a prefix such as "wor" does not pass for
// "word".
bool Is(const substr& s, const char* word) {
  const u32 n = static_cast<u32>(std::strlen(word));
  return s.size == n && icompare(s, substr{word, n}) == 0;
}

// Exactly one action character and a non-empty value are required. Parsers that test this leave
// the jot without a callback when a tag such as "{w=}" fails it.
bool HasActionAndValue(const split_tag& t) { return t.action.size == 1 && t.value.size > 0; }
bool HasAction(const split_tag& t, char c) { return HasActionAndValue(t) && t.action.text[0] == c; }

// Packs a small value into the bytes of the context pointer itself, so the jot owns no memory and
// the pointer must not be dereferenced. GetWord has to be called with the same T that was stored;
// the size is zero because there is no buffer behind it.
template <class T>
void PutWord(jot& j, T v) {
  static_assert(sizeof(T) <= sizeof(void*));
  // Starting from null leaves the bytes not covered by a smaller T at zero.
  void* w = nullptr;
  std::memcpy(&w, &v, sizeof v);
  j.context = w;
  j.context_size = 0;
}
template <class T>
T GetWord(const jot& j) {
  T v;
  std::memcpy(&v, &j.context, sizeof v);
  return v;
}

// --- Number tags (font width, height, spacing, line spacing, indents, tab stop) --------------------

enum NumberField { kNumWidth, kNumHeight, kNumSpace, kNumLineSpace, kNumLeftIndent, kNumRightIndent, kNumTabStop };

float& NumberRef(xtextbox& b, int f) {
  switch (f) {
    case kNumWidth: return b.font.width;
    case kNumHeight: return b.font.height;
    case kNumSpace: return b.font.space;
    case kNumLineSpace: return b.line_space;
    case kNumLeftIndent: return b.left_indent;
    case kNumRightIndent: return b.right_indent;
    default: return b.tab_stop;
  }
}

struct NumberRange {
  float lo, hi;
};
// One range for each NumberField, in the enum's order. Sizes and the tab stop cannot go negative;
// spacings and indents can.
constexpr NumberRange kNumberRange[] = {{0, 1}, {0, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {0, 1}};

// '=' sets, '+' adds, '*' multiplies; false for any other action.
bool Combine(char op, float current, float v, float* out) {
  switch (op) {
    case '=': *out = v; return true;
    case '+': *out = current + v; return true;
    case '*': *out = current * v; return true;
    default: return false;
  }
}

template <int F>
void UpdateNumber(const jot& j, xtextbox& running, const xtextbox&) {
  NumberRef(running, F) = GetWord<float>(j);
}
template <int F>
void ResetNumber(const jot&, xtextbox& running, const xtextbox& given) {
  // The const_cast only lets NumberRef serve both boxes; the given box is read, not written.
  NumberRef(running, F) = NumberRef(const_cast<xtextbox&>(given), F);
}
// Width, height and spacing act in layout and drawing; the others in layout only.
template <int F>
constexpr xtextbox::callback kNumberCb = {nullptr, &UpdateNumber<F>, F <= kNumSpace ? &UpdateNumber<F> : nullptr};
template <int F>
constexpr xtextbox::callback kNumberResetCb = {nullptr, &ResetNumber<F>, F <= kNumSpace ? &ResetNumber<F> : nullptr};

// The operator is resolved here against the running box and the final number is stored, so
// replaying the jot cannot add or multiply twice. With a running width of 0.04, "{w*2}" stores
// 0.08, and "{w*50}" gives 2 and is clamped to 1.
template <int F>
void ParseNumber(jot& j, const xtextbox& running, const xtextbox&, const split_tag& t) {
  if (!HasActionAndValue(t)) return;
  float v;
  if (!Combine(t.action.text[0], NumberRef(const_cast<xtextbox&>(running), F), ParseFloat(t.value), &v)) return;
  v = std::clamp(v, kNumberRange[F].lo, kNumberRange[F].hi);
  PutWord(j, v);
  j.cb = &kNumberCb<F>;
}
template <int F>
void ParseNumberReset(jot& j, const xtextbox&, const xtextbox&, const split_tag&) {
  j.cb = &kNumberResetCb<F>;
}

// --- Colour tags ------------------------------------------------------------------------------------

// Colour components: F 0 to 3 the text colour's r, g, b, a; 4 to 7 the
// shadow colour's. Only the named byte changes.
xColor& ColorRef(xtextbox& b, int f) { return f < 4 ? b.font.color : b.font.shadowColor; }

template <int F>
void UpdateComponent(const jot& j, xtextbox& running, const xtextbox&) {
  ColorRef(running, F).set_byte(F % 4, GetWord<u8>(j));
}
// Restores the whole colour and not just component F, so resetting red also brings back green,
// blue and alpha.
template <int F>
void ResetColor(const jot&, xtextbox& running, const xtextbox& given) {
  ColorRef(running, F) = ColorRef(const_cast<xtextbox&>(given), F);
}
template <int F>
constexpr xtextbox::callback kComponentCb = {nullptr, &UpdateComponent<F>, &UpdateComponent<F>};
template <int F>
constexpr xtextbox::callback kColorResetCb = {nullptr, &ResetColor<F>, &ResetColor<F>};

template <int F>
void ParseComponent(jot& j, const xtextbox& running, const xtextbox&, const split_tag& t) {
  if (!HasActionAndValue(t)) return;
  // Tag values run from 0 to 1 while the colour holds bytes, so the current byte is scaled down
  // before the operator is applied.
  const float current = ColorRef(const_cast<xtextbox&>(running), F).byte(F % 4) / 255.0f;
  float v;
  if (!Combine(t.action.text[0], current, ParseFloat(t.value), &v)) return;
  v = std::clamp(v, 0.0f, 1.0f);
  // Rounded to nearest: 0.5 gives 127.5, which is stored as 128.
  PutWord(j, static_cast<u8>(std::lround(255.0f * v)));
  j.cb = &kComponentCb<F>;
}
template <int F>
void ParseColorReset(jot& j, const xtextbox&, const xtextbox&, const split_tag&) {
  j.cb = &kColorResetCb<F>;
}

// The c tag: r, g and b from the value; the running alpha is kept.
void UpdateColor(const jot& j, xtextbox& running, const xtextbox&) {
  const u32 v = GetWord<u32>(j);
  // Alpha is the low byte of rgba. It is taken from the box when the jot is applied, so an alpha
  // tag that came earlier still holds.
  running.font.color.rgba = (v & 0xFFFFFF00u) | running.font.color.a();
}
constexpr xtextbox::callback kColorCb = {nullptr, &UpdateColor, &UpdateColor};

void ParseColor(jot& j, const xtextbox& running, const xtextbox&, const split_tag& t) {
  // Fewer than six characters cannot hold a full r, g, b triple, so the tag is ignored.
  if (!HasActionAndValue(t) || t.value.size <= 5) return;
  u32 digits = 0;
  const u32 argb = atox(t.value, digits);
  // Rotates ARGB as written into the RGBA order of xColor: 80FF0000 becomes FF000080. A six-digit
  // value has no alpha digits, so the current alpha is filled in below.
  xColor given{(argb << 8) | (argb >> 24)};
  const xColor cur = running.font.color;
  if (digits < 8) given.set_byte(3, cur.a());
  xColor out = cur;
  switch (t.action.text[0]) {
    case '=': out = given; break;
    case '+':
      // The sum is done in int and capped, so 200 + 100 gives 255 and does not wrap round to 44.
      for (int i = 0; i < 4; ++i) out.set_byte(i, static_cast<u8>(std::min(255, cur.byte(i) + given.byte(i))));
      break;
    case '*':
      // Treats 255 as one: 128 times 128 gives 16384 / 255, cut to 64.
      for (int i = 0; i < 4; ++i) out.set_byte(i, static_cast<u8>(given.byte(i) * cur.byte(i) / 255));
      break;
    default: return;
  }
  PutWord(j, out.rgba);
  j.cb = &kColorCb;
}

// --- Font, wrapping and justification ---------------------------------------------------------------

void UpdateFont(const jot& j, xtextbox& running, const xtextbox&) { running.font.id = GetWord<u64>(j); }
// Layout also calls CVQTGetFont with the new id and ignores the result; the drawing pass only
// changes the id.
void LayoutFont(const jot& j, xtextbox& running, const xtextbox& given) {
  UpdateFont(j, running, given);
  CVQTGetFont(running.font.id);
}
void ResetFont(const jot&, xtextbox& running, const xtextbox& given) { running.font.id = given.font.id; }
void LayoutResetFont(const jot& j, xtextbox& running, const xtextbox& given) {
  ResetFont(j, running, given);
  CVQTGetFont(running.font.id);
}
constexpr xtextbox::callback kFontCb = {nullptr, &LayoutFont, &UpdateFont};
constexpr xtextbox::callback kFontResetCb = {nullptr, &LayoutResetFont, &ResetFont};

void ParseFont(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, '=')) return;
  // Base 0 lets the text choose its own form: a 0x prefix reads as hexadecimal, a plain number as
  // decimal. Text that is not a number gives id 0.
  PutWord(j, static_cast<u64>(std::strtoull(Terminated<32>(t.value).buffer, nullptr, 0)));
  j.cb = &kFontCb;
}
void ParseFontReset(jot& j, const xtextbox&, const xtextbox&, const split_tag&) { j.cb = &kFontResetCb; }

// Flag fields: the mask and the new bits travel in the context word.
void UpdateFlags(const jot& j, xtextbox& running, const xtextbox&) {
  const u64 w = GetWord<u64>(j);
  const u32 mask = static_cast<u32>(w >> 32);
  running.flags = (running.flags & ~mask) | (static_cast<u32>(w) & mask);
}
// Wrapping decides where lines break, so it acts in layout only. Justification moves finished
// lines and acts in drawing only.
constexpr xtextbox::callback kLayoutFlagsCb = {nullptr, &UpdateFlags, nullptr};
constexpr xtextbox::callback kRenderFlagsCb = {nullptr, nullptr, &UpdateFlags};

void PutFlags(jot& j, u32 mask, u32 bits, const xtextbox::callback* cb) {
  PutWord(j, static_cast<u64>(mask) << 32 | bits);
  j.cb = cb;
}

void ParseWrap(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  // All three accepted words are four letters long, so other lengths are turned away early.
  if (!HasAction(t, '=') || t.value.size != 4) return;
  if (Is(t.value, "word")) PutFlags(j, xtextbox::kWrapMask, xtextbox::kWrapWord, &kLayoutFlagsCb);
  else if (Is(t.value, "char")) PutFlags(j, xtextbox::kWrapMask, xtextbox::kWrapChar, &kLayoutFlagsCb);
  else if (Is(t.value, "none")) PutFlags(j, xtextbox::kWrapMask, xtextbox::kWrapNone, &kLayoutFlagsCb);
}
void ParseXJustify(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, '=')) return;
  if (Is(t.value, "left")) PutFlags(j, xtextbox::kJustifyXMask, 0, &kRenderFlagsCb);
  else if (Is(t.value, "center")) PutFlags(j, xtextbox::kJustifyXMask, 2, &kRenderFlagsCb);
  else if (Is(t.value, "right")) PutFlags(j, xtextbox::kJustifyXMask, 1, &kRenderFlagsCb);
}
void ParseYJustify(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, '=')) return;
  if (Is(t.value, "top")) PutFlags(j, xtextbox::kJustifyYMask, 0, &kRenderFlagsCb);
  else if (Is(t.value, "center")) PutFlags(j, xtextbox::kJustifyYMask, 8, &kRenderFlagsCb);
  else if (Is(t.value, "bottom")) PutFlags(j, xtextbox::kJustifyYMask, 4, &kRenderFlagsCb);
}

void ResetAll(const jot&, xtextbox& running, const xtextbox& given) { running = given; }
constexpr xtextbox::callback kResetAllCb = {nullptr, &ResetAll, &ResetAll};
void ParseAllReset(jot& j, const xtextbox&, const xtextbox&, const split_tag&) { j.cb = &kResetAllCb; }

// --- Breaks and marks ---------------------------------------------------------------------------------

void ParseLiteralBrace(jot& j, const xtextbox& running, const xtextbox&, const split_tag& t) {
  j.s = substr{t.tag.text, 1};
  j.flag = xtextbox::kMerge;
  j.cb = running.cb;
  j.bounds = CVQTGetBound(running.font, '{');
}
void ParseNewline(jot& j, const xtextbox& running, const xtextbox&, const split_tag&) {
  j.flag = xtextbox::kInvisible | xtextbox::kLineBreak;
  j.bounds = CVQTGetBound(running.font, '\n');
}
void ParseNbsp(jot& j, const xtextbox& running, const xtextbox&, const split_tag&) {
  // Static because the jot keeps pointers into it after this function returns.
  static const char kSpace[] = " ";
  j.s = substr{kSpace, 1};
  j.flag = xtextbox::kMerge | xtextbox::kInsert;
  j.cb = &xtextbox::text_cb;
  // The context points at the terminator with size zero, so the inserted text is empty and the
  // visible space comes from j.s alone.
  j.context = const_cast<char*>(kSpace + 1);
  j.context_size = 0;
  j.bounds = CVQTGetBound(running.font, ' ');
}
void ParseTab(jot& j, const xtextbox&, const xtextbox&, const split_tag&) { j.flag |= xtextbox::kTab; }
void ParseWordBreak(jot& j, const xtextbox&, const xtextbox&, const split_tag&) { j.flag |= xtextbox::kWordBreak; }
void ParsePageBreak(jot& j, const xtextbox&, const xtextbox&, const split_tag&) { j.flag |= xtextbox::kPageBreak; }

// --- Insertions -------------------------------------------------------------------------------------------

void Insert(jot& j, const char* text, u32 length, bool dynamic) {
  if (dynamic) j.flag |= xtextbox::kDynamic;
  if (!text) return;
  j.context = const_cast<char*>(text);
  // The size field has 16 bits, so longer text is cut at 65535 instead of wrapping to a small
  // length.
  j.context_size = static_cast<u16>(std::min<u32>(length, 0xFFFF));
  j.flag |= xtextbox::kInsert;
}

// The strings service's key hash over the slice: h = h * 131 + c, no folding.
u32 KeyHash(const substr& s) {
  u32 h = 0;
  for (u32 i = 0; i < s.size && s.text[i] && s.text[i] != '}'; ++i) h = h * 131 + static_cast<u32>(static_cast<s32>(s.text[i]));
  return h;
}

void InsertLocalized(jot& j, u32 keyHash) {
  unsigned length = 0;
  const char* text = IO::FindLocalizedString(keyHash, &length);
  Insert(j, text, length, false);
}

void ParseInsert(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (HasAction(t, ':')) InsertLocalized(j, KeyHash(t.value));
}

void ParseInsertHex(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, ':')) return;
  const u32 id = atox(t.value);
  if (id == 0) return;
  u32 length = 0;
  const char* text = xTextFindString(id, &length);
  Insert(j, text, length, false);
}

// End of the text being read, or null when none was set; in that case the key search relies on the
// terminator and the 256-character limit.
const char* sReadEnd = nullptr;

// A key ending the whole text in "_XOR}" names the pointer-free variant
// ("_WOR") when the pad needs motion control.
void ParseInsertVariant(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, ':')) return;
  const char* key = t.value.text;
  // Measures from the key to the end of the whole text, not just of the tag. If anything follows
  // the closing brace, the last five characters no longer match and the plain key is used.
  u32 rest = static_cast<u32>(strnlen(key, 256));
  if (sReadEnd && sReadEnd >= key) rest = std::min(rest, static_cast<u32>(sReadEnd - key));
  char variant[256];
  // At least five characters are needed for the suffix, and at most 255 leave room for the
  // terminator in variant.
  if (rest >= 5 && rest <= 255 && std::memcmp(key + rest - 5, "_XOR}", 5) == 0 && IO::PadNative::IsMotionControlNeeded()) {
    std::memcpy(variant, key, rest);
    variant[rest] = '\0';
    // For "HINT_XOR}" rest is 9: the suffix starts at index 4 and index 5, the X, becomes W.
    variant[rest - 4] = 'W';
    InsertLocalized(j, KeyHash(substr{variant, rest}));
    return;
  }
  InsertLocalized(j, KeyHash(t.value));
}

void ParseDepot(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, ':')) return;
  // Set before the slot is checked, so a tag with a bad slot number is still marked dynamic.
  j.flag |= xtextbox::kDynamic;
  const long slot = std::strtol(Terminated<16>(t.value).buffer, nullptr, 10);
  // Slots are numbered from 1 in text and from 0 in the depot. Text that is not a number parses as
  // 0 and is rejected here.
  if (slot < 1 || slot > xTextDepot::kNumStrings) return;
  const char* text = gTextDepot.GetString(static_cast<int>(slot - 1));
  Insert(j, text, static_cast<u32>(std::strlen(text)), true);
}

xBase* FindNamedObject(const substr& name) {
  xTextHost& host = xTextHostGet();
  return host.FindObject(host.FindUID(xStrHash(name.text, name.size)));
}

// Writes the time into the buffer j.context already points at, which must hold at least 16 bytes.
// The dynamic flag comes before the look-up, so a timer that is not found yet still leaves the jot
// marked as changeable.
void ParseTimer(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, ':')) return;
  j.flag |= xtextbox::kDynamic;
  const xTimer* timer = dynamic_cast<const xTimer*>(FindNamedObject(t.value));
  if (!timer || !j.context) return;
  // Fractions are dropped and negative times count as zero: 125.9 seconds prints as "2:05" and -3
  // as "0:00".
  const u32 secs = timer->seconds > 0.0f ? static_cast<u32>(timer->seconds) : 0u;
  char* out = static_cast<char*>(j.context);
  std::snprintf(out, 16, "%u:%02u", secs / 60, secs % 60);
  // This is the size of the buffer, not the length of the string; the terminator marks where the
  // text ends.
  j.context_size = 16;
  j.flag |= xtextbox::kInsert;
}

void ParseCounter(jot& j, const xtextbox&, const xtextbox&, const split_tag& t) {
  if (!HasAction(t, ':')) return;
  j.flag |= xtextbox::kDynamic;
  xBase* obj = FindNamedObject(t.value);
  const xCounter* counter = obj && obj->baseType == kBaseTypeCounter ? dynamic_cast<const xCounter*>(obj) : nullptr;
  if (!counter || !j.context) return;
  char* out = static_cast<char*>(j.context);
  std::snprintf(out, 16, "%d", counter->GetCount(0));
  j.context_size = 16;
  j.flag |= xtextbox::kInsert;
}

// --- Textures and models in text ------------------------------------------------------------------------

tex_args sTex;
// Settings of the model tags. Unlike sTex these persist from one model tag to the next, until a
// reset tag or xTextTagsLayoutStart restores the defaults.
model_args sModel;

constexpr xtextbox::callback kTexCb = {&render_tag_tex, nullptr, nullptr};
// A model jot takes up its bounds in the line, but this callback draws nothing for it.
void RenderNothing(const jot&, const xtextbox&, float, float) {}
constexpr xtextbox::callback kModelCb = {&RenderNothing, nullptr, nullptr};

// A zero uid gives null. An inactive object is asked to activate, and its handle is returned
// without checking the outcome.
void* FindActive(u64 uid) {
  xTextHost& host = xTextHostGet();
  void* h = uid ? host.FindHandle(uid) : nullptr;
  if (h && !host.IsActive(h)) host.Activate(h);
  return h;
}

void ReadRect(const xtextbox::tag_entry& e, basic_rect* r) {
  // Starting from the present values means a short list changes only the leading ones:
  // "dst=0.1,0.2" keeps the old width and height.
  float v[4] = {r->x, r->y, r->w, r->h};
  xtextbox::read_list(e, v, 4);
  *r = basic_rect{v[0], v[1], v[2], v[3]};
}

void ParseTex(jot& j, const xtextbox& running, const xtextbox&, const split_tag& t) {
  sTex = def_tex_args;
  const xtextbox::tag_entry_list list = xtextbox::read_tag(t.value);
  if (list.size == 0 || !j.context) return;
  const xtextbox::tag_entry& first = list.entries[0];
  // The first entry names the texture. Ten characters starting with 0x are read as a hexadecimal
  // id; anything else is hashed as a name and looked up.
  if ((first.op == ':' && first.args_size > 0) || first.args_size == 1) {
    const substr& a = first.args[0];
    if (a.size == 10 && a.text[0] == '0' && (a.text[1] == 'x' || a.text[1] == 'X'))
      sTex.textureID = atox(a);
    else
      sTex.textureID = xTextHostGet().FindUID(xStrHash(a.text, a.size));
  }
  for (u32 i = 1; i < list.size; ++i) {
    const xtextbox::tag_entry& e = list.entries[i];
    if (e.op != '=') continue;
    if (Is(e.name, "rot")) xtextbox::read_list(e, &sTex.rot, 1);
    else if (Is(e.name, "src")) ReadRect(e, &sTex.src);
    else if (Is(e.name, "dst")) ReadRect(e, &sTex.dst);
    else if (Is(e.name, "off")) xtextbox::read_list(e, sTex.off, 2);
    else if (Is(e.name, "scale") && e.args_size > 0) {
      static const char* const kModes[] = {"font", "screen", "size", "font_width", "font_height", "screen_width",
                                           "screen_height"};
      // An unknown word falls back to 0, the font mode. The positions in kModes are the case
      // numbers of the switch on sTex.scale below, so the two must change together.
      sTex.scale = 0;
      for (int m = 0; m < 7; ++m)
        if (Is(e.args[0], kModes[m])) sTex.scale = m;
    }
  }
  xTextHost& host = xTextHostGet();
  tex_tag_context c{};
  c.textureHandle = FindActive(sTex.textureID);
  c.immediatePrototypeHandle = FindActive(host.FindUID(xStrHash("ProgrammaticUIImmediateModel_reference")));
  c.rotCos = std::cos(sTex.rot);
  c.rotSin = std::sin(sTex.rot);
  c.src = sTex.src;
  c.dst = sTex.dst;
  // The box starts at the pen position and reaches up by off[1], since y grows downwards in text
  // coordinates.
  basic_rect b{0.0f, -sTex.off[1], sTex.off[0], sTex.off[1]};
  int tw = 0, th = 0;
  const bool sized = c.textureHandle && host.TextureSize(c.textureHandle, &tw, &th) && tw > 0 && th > 0;
  // Without a usable texture size both sides count as 1, which keeps the divisions below defined.
  const float W = sized ? static_cast<float>(tw) : 1.0f, H = sized ? static_cast<float>(th) : 1.0f;
  const float fw = running.font.width, fh = running.font.height;
  float sx = 1.0f, sy = 1.0f;
  // Turns one unit of the tag's rectangles into fractions of a 1280 by 720 screen. In mode 2 a 128
  // by 72 texture gives 0.1 and 0.1. In mode 5 the full width is kept and the height follows the
  // texture's shape: 256 by 128 gives 0.5 * 1.778 = 0.889.
  switch (sTex.scale) {
    case 0: sx = fw, sy = fh; break;
    case 1: break;
    case 2: sx = W / 1280.0f, sy = H / 720.0f; break;
    case 3: sx = fw / 1280.0f, sy = fw * H / (720.0f * W); break;
    case 4: sx = fh * W / (1280.0f * H), sy = fh / 720.0f; break;
    case 5: sy = (H / W) * (1280.0f / 720.0f); break;
    default: sx = (W / H) * (720.0f / 1280.0f); break;
  }
  // The drawn rectangle and the layout bounds take the same factors, so the picture stays in step
  // with the room reserved for it.
  c.dst = basic_rect{c.dst.x * sx, c.dst.y * sy, c.dst.w * sx, c.dst.h * sy};
  j.bounds = basic_rect{b.x * sx, b.y * sy, b.w * sx, b.h * sy};
  // The caller's buffer must have room for the whole struct; render_tag_tex copies it back out in
  // the same way.
  std::memcpy(j.context, &c, sizeof c);
  j.context_size = sizeof c;
  j.flag = 0;
  j.cb = &kTexCb;
}
void ParseTexReset(jot&, const xtextbox&, const xtextbox&, const split_tag&) { sTex = def_tex_args; }

void ParseModel(jot& j, const xtextbox& running, const xtextbox&, const split_tag& t) {
  const xtextbox::tag_entry_list list = xtextbox::read_tag(t.value);
  if (!j.context) return;
  for (u32 i = 0; i < list.size; ++i) {
    const xtextbox::tag_entry& e = list.entries[i];
    if (e.op != '=') continue;
    if (Is(e.name, "rot")) {
      // Angles are written in degrees but held in radians. Only the n angles that were given are
      // written back, so the others keep their exact stored values.
      float deg[3] = {sModel.rot[0] / 0.017453292f, sModel.rot[1] / 0.017453292f, sModel.rot[2] / 0.017453292f};
      const u32 n = xtextbox::read_list(e, deg, 3);
      for (u32 k = 0; k < n; ++k) sModel.rot[k] = deg[k] * 0.017453292f;
    } else if (Is(e.name, "dst")) {
      ReadRect(e, &sModel.dst);
    } else if (Is(e.name, "off")) {
      xtextbox::read_list(e, sModel.off, 2);
    } else if (Is(e.name, "scale") && e.args_size > 0) {
      sModel.scale = Is(e.args[0], "screen") ? 1 : 0;
    }
  }
  model_tag_context c{};
  c.model = sModel.model;
  std::memcpy(c.rot, sModel.rot, sizeof c.rot);
  c.dst = sModel.dst;
  c.dst.y -= sModel.off[1];
  c.radius = 0.5f;
  basic_rect b{0.0f, -sModel.off[1], sModel.off[0], sModel.off[1]};
  if (sModel.scale != 1) {
    const float fw = running.font.width, fh = running.font.height;
    b = basic_rect{b.x * fw, b.y * fh, b.w * fw, b.h * fh};
  }
  j.bounds = b;
  std::memcpy(j.context, &c, sizeof c);
  j.context_size = sizeof c;
  j.flag = 0;
  j.cb = &kModelCb;
}
void ParseModelReset(jot&, const xtextbox&, const xtextbox&, const split_tag&) { sModel = def_model_args; }

// --- The table ----------------------------------------------------------------------------------------------

#define TAG(name, parse, reset) tag_type{substr{name, sizeof(name) - 1}, parse, reset, nullptr}
#define NUMBER_TAG(name, f) TAG(name, &ParseNumber<f>, &ParseNumberReset<f>)
#define COMPONENT_TAG(name, f) TAG(name, &ParseComponent<f>, &ParseColorReset<f>)

// Short and long names share the same functions. A null parse or reset function means the tag has
// no such form: "all" can only be reset. The order here is free, since EnsureTable sorts a copy.
const tag_type kBuiltinTags[] = {
    TAG("", &ParseLiteralBrace, nullptr),
    COMPONENT_TAG("a", 3), COMPONENT_TAG("alpha", 3), COMPONENT_TAG("r", 0), COMPONENT_TAG("red", 0),
    COMPONENT_TAG("g", 1), COMPONENT_TAG("green", 1), COMPONENT_TAG("b", 2), COMPONENT_TAG("blue", 2),
    COMPONENT_TAG("sa", 7), COMPONENT_TAG("salpha", 7), COMPONENT_TAG("sr", 4), COMPONENT_TAG("sred", 4),
    COMPONENT_TAG("sg", 5), COMPONENT_TAG("sgreen", 5), COMPONENT_TAG("sb", 6), COMPONENT_TAG("sblue", 6),
    TAG("c", &ParseColor, &ParseColorReset<0>), TAG("color", &ParseColor, &ParseColorReset<0>),
    NUMBER_TAG("w", kNumWidth), NUMBER_TAG("width", kNumWidth), NUMBER_TAG("h", kNumHeight),
    NUMBER_TAG("height", kNumHeight), NUMBER_TAG("xs", kNumSpace), NUMBER_TAG("xspace", kNumSpace),
    NUMBER_TAG("ys", kNumLineSpace), NUMBER_TAG("yspace", kNumLineSpace), NUMBER_TAG("li", kNumLeftIndent),
    NUMBER_TAG("left_indent", kNumLeftIndent), NUMBER_TAG("ri", kNumRightIndent),
    NUMBER_TAG("right_indent", kNumRightIndent), NUMBER_TAG("ts", kNumTabStop), NUMBER_TAG("tab_stop", kNumTabStop),
    TAG("f", &ParseFont, &ParseFontReset), TAG("font", &ParseFont, &ParseFontReset),
    TAG("wrap", &ParseWrap, nullptr),
    TAG("xj", &ParseXJustify, nullptr), TAG("xjustify", &ParseXJustify, nullptr),
    TAG("yj", &ParseYJustify, nullptr), TAG("yjustify", &ParseYJustify, nullptr),
    TAG("all", nullptr, &ParseAllReset),
    TAG("n", &ParseNewline, nullptr), TAG("newline", &ParseNewline, nullptr),
    TAG("nbsp", &ParseNbsp, nullptr),
    TAG("t", &ParseTab, nullptr), TAG("tab", &ParseTab, nullptr),
    TAG("wb", &ParseWordBreak, nullptr), TAG("word_break", &ParseWordBreak, nullptr),
    TAG("pb", &ParsePageBreak, nullptr), TAG("page_break", &ParsePageBreak, nullptr),
    TAG("pop", nullptr, nullptr),
    TAG("i", &ParseInsert, nullptr), TAG("insert", &ParseInsert, nullptr),
    TAG("ih", &ParseInsertHex, nullptr), TAG("ivar", &ParseInsertVariant, nullptr),
    TAG("d", &ParseDepot, nullptr), TAG("depot", &ParseDepot, nullptr),
    TAG("timer", &ParseTimer, nullptr), TAG("counter", &ParseCounter, nullptr),
    TAG("tex", &ParseTex, &ParseTexReset), TAG("model", &ParseModel, &ParseModelReset),
};
constexpr u32 kBuiltinCount = sizeof kBuiltinTags / sizeof kBuiltinTags[0];
// Adding or removing a tag means changing this number too. It must stay within kMaxTags, because
// EnsureTable copies the table without checking.
static_assert(kBuiltinCount == 61);

// Two halves, so that register_tags can read the live table from one while it writes the merged
// table into the other.
tag_type format_tags_buffer[2][kMaxTags];
// Index of the live half, or -1 while no table has been built.
int sTableHalf = -1;

bool TagLess(const tag_type& a, const tag_type& b) { return icompare(a.name, b.name) < 0; }

// Builds the table on first use, so registering and looking up need no set-up call.
// find_format_tag's binary search depends on the sort by icompare.
void EnsureTable() {
  if (sTableHalf >= 0) return;
  std::copy(kBuiltinTags, kBuiltinTags + kBuiltinCount, format_tags_buffer[0]);
  std::stable_sort(format_tags_buffer[0], format_tags_buffer[0] + kBuiltinCount, TagLess);
  sTableHalf = 0;
  format_tags = format_tags_buffer[0];
  format_tags_size = kBuiltinCount;
}

}  // namespace

// With no entries given, a tex tag shows the whole source on a unit square, moves on by one unit
// and is scaled by the font.
const tex_args def_tex_args = {0, 0.0f, {0, 0, 1, 1}, {0, 0, 1, 1}, {1.0f, 0.0f}, 0};
const model_args def_model_args = {0, {0, 0, 0}, {0, 0, 1, 1}, {1.0f, 1.0f}, 0};

const xtextbox::tag_type* format_tags = nullptr;
u32 format_tags_size = 0;

// Drops all registered tags and rebuilds the built-in table in half 0. This overwrites entries
// there, so pointers from earlier look-ups must not be used afterwards.
void xTextBoxResetTags() {
  sTableHalf = -1;
  EnsureTable();
}

// Only the pointer is kept. Pass null once the text it points into is gone.
void xTextTagsSetReadEnd(const char* end) { sReadEnd = end; }

// Run before a layout so that model settings left by one text do not show up in the next.
void xTextTagsLayoutStart() {
  sTex = def_tex_args;
  sModel = def_model_args;
}

// Tells jots apart by the address of their callback, so a new kind of drawn object must be added
// to this test.
bool xTextJotIsText(const xtextbox::jot& j) { return j.cb != &kTexCb && j.cb != &kModelCb; }

void render_tag_tex(const xtextbox::jot& j, const xtextbox& tb, float x, float y) {
  tex_tag_context c;
  std::memcpy(&c, j.context, sizeof c);
  if (!c.textureHandle) return;
  xTextImage im{};
  im.texture = c.textureHandle;
  im.prototype = c.immediatePrototypeHandle;
  // Corners (-0.5, -0.5), (-0.5, 0.5), (0.5, -0.5), (0.5, 0.5): y up, so the
  // lower corners take the bottom of the source rectangle.
  const float u0 = c.src.x, u1 = c.src.x + c.src.w, vTop = c.src.y, vBottom = c.src.y + c.src.h;
  const float uv[4][2] = {{u0, vBottom}, {u0, vTop}, {u1, vBottom}, {u1, vTop}};
  std::memcpy(im.uv, uv, sizeof uv);
  im.color = tb.font.color.rgba;
  // Scales the unit square to pixels and turns it. With no rotation the rows reduce to 1280 * w
  // and 720 * h on the diagonal.
  const float rows[3][3] = {{1280.0f * c.dst.w * c.rotCos, 720.0f * c.dst.h * c.rotSin, 0.0f},
                            {-1280.0f * c.dst.w * c.rotSin, 720.0f * c.dst.h * c.rotCos, 0.0f},
                            {0.0f, 0.0f, 1.0f}};
  std::memcpy(im.rows, rows, sizeof rows);
  // Moves the origin from the top left corner to the middle of the screen and turns y upwards. A
  // rectangle 0, 0, 1, 1 drawn at x = y = 0 has its centre at 0, 0 and fills 1280 by 720.
  im.translation[0] = 1280.0f * (x + c.dst.x + c.dst.w / 2.0f - 0.5f);
  im.translation[1] = 720.0f * (0.5f - (y + c.dst.y + c.dst.h / 2.0f));
  im.translation[2] = tb.draw_depth;
  im.viewportMask = 2;
  xTextHostGet().RenderImage(im);
}

// --- Registration and look-up -------------------------------------------------------------------------------

void xtextbox::register_tags(const tag_type* table, u32 count) {
  EnsureTable();
  const tag_type* a = format_tags;
  const u32 na = format_tags_size;
  tag_type* out = format_tags_buffer[1 - sTableHalf];
  u32 i = 0, k = 0, n = 0;
  bool full = false;
  auto put = [&](const tag_type& t) {
    // Past the limit the merge goes on but stores nothing more, so the tags lost are those that
    // sort last, whether built-in or new.
    if (n < kMaxTags) out[n++] = t;
    else full = true;
  };
  while (i < na || k < count) {
    if (k >= count) put(a[i++]);
    else if (i >= na) put(table[k++]);
    else {
      const int c = icompare(a[i].name, table[k].name);
      if (c < 0) put(a[i++]);
      else if (c > 0) put(table[k++]);
      else {
        put(table[k++]);
        ++i;
      }
    }
  }
  if (full) OSReport("text: more than %u tags registered; the rest are dropped\n", kMaxTags);
  // The switch comes after the merge is complete, because a still points into the old half until
  // then.
  sTableHalf = 1 - sTableHalf;
  format_tags = out;
  format_tags_size = n;
}

// Binary search over the half-open range from lo to hi; null when the name is unknown. The result
// points into the live table, so it should not be held across later registrations or a reset.
const xtextbox::tag_type* xtextbox::find_format_tag(const substr& name) {
  EnsureTable();
  u32 lo = 0, hi = format_tags_size;
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    const int c = icompare(format_tags[mid].name, name);
    if (c == 0) return &format_tags[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Splits a tag into entries of name, operator and arguments: "{tex:logo;dst=0,0,1,1}" gives tex
// with ':' and one argument, then dst with '=' and four. The slices point into the given text and
// the lists are static, so the next call overwrites them and callers must finish with one result
// first.
xtextbox::tag_entry_list xtextbox::read_tag(const substr& value) {
  static tag_entry entries[kMaxEntries];
  static substr args[kMaxArgs];
  const char* p = value.text;
  u32 n = value.size;
  if (!p) return tag_entry_list{entries, 0};
  // Skips everything up to and including the opening brace, and shortens n by the same amount so
  // the end stays in place.
  if (const char* brace = find_char(value, '{')) {
    n -= static_cast<u32>(brace + 1 - p);
    p = brace + 1;
  }
  auto atEnd = [&](u32 i) { return i >= n || p[i] == '\0'; };
  auto isStop = [](char c) { return c == '=' || c == ':' || c == '+' || c == '*' || c == ';' || c == '}'; };
  u32 ne = 0, na = 0, i = 0;
  bool dropped = false;
  for (bool end = false; !end;) {
    const u32 start = i;
    while (!atEnd(i) && !isStop(p[i])) ++i;
    substr name{p + start, i - start};
    trim_ws(name);
    // Arguments of all entries share one array; each entry points at the place where its own
    // begin.
    tag_entry e{name, 0, &args[na], 0};
    end = atEnd(i) || p[i] == '}';
    if (!end && p[i] == ';') {
      ++i;
    } else if (!end) {
      e.op = p[i++];
      // Within arguments only a comma, a semicolon or the closing brace separates, so "a=b:c"
      // holds the single argument "b:c". Empty arguments are skipped, so "1,,2" gives two.
      for (;;) {
        const u32 as = i;
        while (!atEnd(i) && p[i] != ',' && p[i] != ';' && p[i] != '}') ++i;
        substr a{p + as, i - as};
        trim_ws(a);
        if (a.size > 0) {
          if (na < kMaxArgs) {
            args[na++] = a;
            ++e.args_size;
          } else {
            dropped = true;
          }
        }
        if (atEnd(i) || p[i] == '}') {
          end = true;
          break;
        }
        if (p[i++] == ';') break;
      }
    }
    // Stray semicolons produce nameless entries, which are left out. The continue still tests end,
    // so a nameless last entry stops the loop.
    if (name.size == 0) continue;
    if (ne < kMaxEntries) entries[ne++] = e;
    else dropped = true;
  }
  if (dropped) OSReport("text: a tag holds more than %u entries or %u arguments; the rest are dropped\n", kMaxEntries, kMaxArgs);
  return tag_entry_list{entries, ne};
}

// Returns the first entry with this name, or null if there is none; the pointer is into read_tag's
// shared list.
xtextbox::tag_entry* xtextbox::find_entry(const tag_entry_list& list, const substr& name) {
  for (u32 i = 0; i < list.size; ++i)
    if (list.entries[i].name.size == name.size && icompare(list.entries[i].name, name) == 0) return &list.entries[i];
  return nullptr;
}

// Writes only as many floats as there are arguments and leaves the rest untouched. ReadRect and
// the angles in ParseModel depend on this to keep their earlier values.
u32 xtextbox::read_list(const tag_entry& entry, float* floats, u32 n) {
  const u32 count = std::min(n, entry.args_size);
  for (u32 i = 0; i < count; ++i) floats[i] = ParseFloat(entry.args[i]);
  return count;
}
