/*
 * Builds the tables that animation players run from, holding states, the files they play and the
 * transitions between them, and picks transitions while a player runs. States must be added first,
 * because a declared transition looks its names up in the table's state list at once. Declaring
 * one splits the source list into tokens, matches them against state names, fills the destination
 * from the captured text and inserts nodes into each source state's lists in priority order, which
 * the choosing functions rely on. Table records stay on the global heap; temporary copies come
 * from two pools that need setting up before use.
 */
#include "Core/x/xAnimTable.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Platform/OS/OS.h"

#include <cstdlib>
#include <cstring>

namespace {

// Shared by all players. Each pool needs its xAnimTemp...Init call before the first allocation.
xMemPool gTempTransitions;
xMemPool gTempStates;

// Callers leave some fields unset and later read them as null (a state's MultiFile, List and
// Default, a transition's Dest), so the memory has to arrive zeroed.
template <class T>
T* NewRecord() {
  return static_cast<T*>(xMemAlloc(Memory::GlobalHeap, sizeof(T), 0, eMemMgrTag_Anim));
}

// Scratch for name lists: 1 KB of token text, then what the wiring collects.
constexpr u32 kScratchSize = 64 * 1024;
constexpr char kDelimiters[] = " ,\t\n\r";

// Holds one scratch block for the length of a scope. The push can fail, so users test Get() first,
// and the destructor pops only what was really pushed. Copying is barred because two owners would
// pop the same block twice.
class Scratch {
 public:
  Scratch() : p_(static_cast<u8*>(xMemScratchPush(kScratchSize, 16))) {}
  ~Scratch() {
    if (p_) xMemScratchPop(p_, kScratchSize);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  u8* Get() const { return p_; }

 private:
  u8* p_;
};

}  // namespace

// --- Temporary records --------------------------------------------------------------------

void xAnimInit() {
  // Forgets the pools without giving back their memory, so this belongs before the two temporary
  // init calls; running it after them leaves both pools empty.
  gTempTransitions = xMemPool{};
  gTempStates = xMemPool{};
}

namespace {

// A pool of count records of T from the watermark stack; it does not grow.
template <class T>
void TempInit(xMemPool* pool, u32 count) {
  void* buffer = xMemAlloc(Memory::GlobalHeap, count * static_cast<u32>(sizeof(T)), 0, eMemMgrTag_Anim);
  // Free records are chained through their own Next field, so a record's Next belongs to the pool
  // while the record is free.
  xMemPoolSetup(pool, buffer, offsetof(T, Next), 0, nullptr, sizeof(T), count, 0);
}

// A record as a copy of source (or cleared), unlinked and marked temporary.
template <class T>
T* TempAlloc(xMemPool* pool, const T* source, u32 mark) {
  auto* r = static_cast<T*>(xMemPoolAlloc(pool, eMemMgrTag_Anim));
  if (!r) return nullptr;
  *r = source ? *source : T{};
  // The copy brought along the source's Next, which points into the source's own list; it is cut
  // so that the copy belongs to no list.
  r->Next = nullptr;
  // The mark is how the free functions tell a pool record from a table's permanent one.
  r->Flags |= mark;
  return r;
}

}  // namespace

void xAnimTempTransitionInit(u32 count) { TempInit<xAnimTransition>(&gTempTransitions, count); }
void xAnimTempStateInit(u32 count) { TempInit<xAnimState>(&gTempStates, count); }

xAnimTransition* xAnimTempTransitionAlloc(const xAnimTransition* source) {
  return TempAlloc(&gTempTransitions, source, kAnimTranTemporary);
}

xAnimState* xAnimTempStateAlloc(const xAnimState* source) {
  return TempAlloc(&gTempStates, source, kAnimStateIsTemporary);
}

// Null and permanent records are ignored, so a caller can release whatever transition it holds
// without knowing where it came from.
void xAnimTempTransitionFree(xAnimTransition* t) {
  if (t && (t->Flags & kAnimTranTemporary)) xMemPoolFree(&gTempTransitions, t);
}

void xAnimTempStateFree(xAnimState* s) {
  if (s && (s->Flags & kAnimStateIsTemporary)) xMemPoolFree(&gTempStates, s);
}

xMemPool& xAnimTempTransitionPool() { return gTempTransitions; }
xMemPool& xAnimTempStatePool() { return gTempStates; }

// --- Tables and states ----------------------------------------------------------------------

xAnimTable* xAnimTableNew(const char* name, u32 userFlags, void* userContext, xAnimTable** list) {
  auto* t = NewRecord<xAnimTable>();
  // Only the pointer is kept, so the name must live as long as the table.
  t->Name = name;
  t->UserFlags = userFlags;
  t->UserContext = userContext;
  // With a list given, the new table becomes its head, so the newest table is found first.
  if (list) {
    t->Next = *list;
    *list = t;
  }
  return t;
}

xAnimState* xAnimTableNewState(xAnimTable* table, const char* name, u32 flags, u32 userFlags, float speed,
                               const float* boneBlend, float fadeRecip, const u16* fadeOffset, void* callbackData,
                               xAnimStateEnterCallback beforeEnter, xAnimStateEnterCallback beforeEnd,
                               xAnimStateCallback stateCallback, xAnimStateBeforeAnimMatrices beforeAnimMatrices,
                               xAnimStateCallback finishingCallback, u64 uid, u32 userData) {
  auto* s = NewRecord<xAnimState>();
  s->Name = name;
  s->UID = uid;
  // Look-ups compare this hash and not the text, so two names in one table must not hash alike.
  s->ID = xStrHash(name);
  s->Flags = flags;
  s->UserFlags = userFlags;
  s->Speed = speed;
  s->BoneBlend = boneBlend;
  s->FadeOffset = fadeOffset;
  // A fade table takes precedence over fadeRecip, which is then ignored; the reciprocal comes from
  // the table's longest entry.
  s->FadeRecip = fadeOffset ? CalcRecipBlendMax(fadeOffset) : fadeRecip;
  s->CallbackData = callbackData;
  s->BeforeEnterCB = beforeEnter;
  s->BeforeEndCB = beforeEnd;
  s->StateCallback = stateCallback;
  s->BeforeAnimMatrices = beforeAnimMatrices;
  s->FinishingCallback = finishingCallback;
  s->UserData = userData;
  // The first state stays at the head; later ones go right behind it.
  if (!table->StateList) {
    table->StateList = s;
  } else {
    // Adding A, B and C therefore gives the order A, C, B, which the index look-ups and the
    // pattern matching of transitions both follow.
    s->Next = table->StateList->Next;
    table->StateList->Next = s;
  }
  return s;
}

namespace {

// A copy of name with its trailing digits counted up by one, carrying
// towards the front and stopping at the first non-digit.
char* NextName(const char* name) {
  const u32 len = static_cast<u32>(std::strlen(name));
  // Rounds the length up to a multiple of four and adds four, which leaves room for the
  // terminator: a length of 6 gives 8 + 4 = 12 bytes, and a length of 8 also gives 12.
  char* copy = static_cast<char*>(xMemAlloc(Memory::GlobalHeap, ((len + 3) & ~3u) + 4, 0, eMemMgrTag_Anim));
  std::memcpy(copy, name, len + 1);
  // "Walk09" turns its 9 into 0, carries, and turns the 0 before it into 1, giving "Walk10". The
  // length never changes, so a numbered series needs its leading zeros from the start.
  for (int i = static_cast<int>(len) - 1; i >= 0 && copy[i] >= '0' && copy[i] <= '9'; --i) {
    if (copy[i] != '9') {
      ++copy[i];
      break;
    }
    copy[i] = '0';
  }
  return copy;
}

}  // namespace

xAnimState* xAnimTableNewStateMany(xAnimTable* table, const char* name, int howMany, u32 flags, u32 userFlags,
                                   float speed, const float* boneBlend, float fadeRecip, const u16* fadeOffset,
                                   void* callbackData, xAnimStateEnterCallback beforeEnter,
                                   xAnimStateEnterCallback beforeEnd, xAnimStateCallback stateCallback,
                                   xAnimStateBeforeAnimMatrices beforeAnimMatrices,
                                   xAnimStateCallback finishingCallback, u32 userData) {
  xAnimState* first = nullptr;
  const char* n = name;
  for (int i = 0; i < howMany; ++i) {
    // Each name is counted up from the one before, so "Idle01" with howMany 3 makes Idle01, Idle02
    // and Idle03. The copies are not freed, because the states keep pointing at them.
    if (i > 0) n = NextName(n);
    xAnimState* s = xAnimTableNewState(table, n, flags, userFlags, speed, boneBlend, fadeRecip, fadeOffset,
                                       callbackData, beforeEnter, beforeEnd, stateCallback, beforeAnimMatrices,
                                       finishingCallback, 0, userData);
    if (!first) first = s;
  }
  // Null when howMany is zero or negative.
  return first;
}

// --- Look-ups -------------------------------------------------------------------------------

xAnimState* xAnimTableGetStateByID(const xAnimTable* table, u32 id) {
  if (!table) return nullptr;
  for (xAnimState* s = table->StateList; s; s = s->Next)
    if (s->ID == id) return s;
  return nullptr;
}

xAnimState* xAnimTableGetStateByName(const xAnimTable* table, const char* name) {
  return xAnimTableGetStateByID(table, xStrHash(name));
}

// Index 0 is the first state added and index 1 the one added last, because new states go in right
// behind the head. Adding a state therefore shifts every index above 0.
xAnimState* xAnimTableGetStateByIndex(const xAnimTable* table, int index) {
  if (!table || index < 0) return nullptr;
  xAnimState* s = table->StateList;
  for (int i = 0; s && i < index; ++i) s = s->Next;
  return s;
}

// Counts in the same list order as xAnimTableGetStateByIndex, so the two undo each other as long
// as no state is added in between.
int xAnimTableGetTableIndexByID(const xAnimTable* table, u32 id) {
  if (!table) return -1;
  int i = 0;
  for (const xAnimState* s = table->StateList; s; s = s->Next, ++i)
    if (s->ID == id) return i;
  return -1;
}

u32 xAnimTableGetIDByTableIndex(const xAnimTable* table, int index) {
  const xAnimState* s = xAnimTableGetStateByIndex(table, index);
  // 0 stands for an index out of range or a null table.
  return s ? s->ID : 0;
}

float CalcRecipBlendMax(const u16* table) {
  float longest = 0.0f;
  // Entries are pairs, a start offset and a rate, both in 1/1024 units, ended by 0xFFFF in the
  // first place. The pair 256, 2048 lasts 0.25 + 0.5 = 0.75 and the pair 1024, 1024 lasts 1 + 1 =
  // 2; together they return 1 / 2 = 0.5.
  for (const u16* p = table; p && p[0] != 0xFFFF; p += 2) {
    // A rate of 0 adds no duration, which also keeps it out of the division.
    const float t = static_cast<float>(p[0]) / 1024.0f + (p[1] ? 1024.0f / static_cast<float>(p[1]) : 0.0f);
    if (t > longest) longest = t;
  }
  // A null or empty table gives 0 instead of a division by zero.
  return longest == 0.0f ? 0.0f : 1.0f / longest;
}

// --- Files of states ------------------------------------------------------------------------

void xAnimStateAddFile(xAnimState* state, xAnimFile* file, u32 subStateID, u32 maxCount) {
  if (!state) return;
  if (subStateID != 0) {
    if (!state->MultiFile) {
      const u32 room = maxCount > 0 ? maxCount : 1;
      // The entries are a trailing array, so the block is sized from the array's offset plus the
      // room asked for, with at least one entry.
      state->MultiFile = static_cast<xAnimMultiFile*>(
          xMemAlloc(Memory::GlobalHeap,
                    static_cast<u32>(offsetof(xAnimMultiFile, Files) + room * sizeof(xAnimMultiFileEntry)), 0,
                    eMemMgrTag_Anim));
    }
    xAnimMultiFile* m = state->MultiFile;
    const u32 room = maxCount > 0 ? maxCount : 1;
    if (m->Count < xAnimMultiFile::kMaxEntries && m->Count < room) {
      m->Files[m->Count].ID = subStateID;
      m->Files[m->Count].File = file;
      ++m->Count;
    }
  }
  // Data is the file the state plays; with several files it holds the newest until
  // xAnimDefaultBeforeEnter draws one.
  state->Data = file;
}

void xAnimTableAddFile(xAnimTable* table, xAnimFile* file, const char* stateNames) {
  if (!table || !stateNames) return;
  Scratch scratch;
  if (!scratch.Get()) {
    OSReport("xAnimTable: no scratch memory to read the state list of table \"%s\"\n", table->Name ? table->Name : "");
    return;
  }
  // The tokenizer keeps its text in the scratch block, so the same buffer goes into every call and
  // must outlive the loop. A name that matches no state yields null, which xAnimStateAddFile
  // ignores.
  for (char* t = xStrTokBuffer(stateNames, kDelimiters, scratch.Get()); t;
       t = xStrTokBuffer(nullptr, kDelimiters, scratch.Get()))
    xAnimStateAddFile(xAnimTableGetStateByName(table, t), file, 0, 0);
}

// An enter callback for states with several files: it draws one at random each time it runs, with
// repeats possible. A state without a file list keeps its Data.
void xAnimDefaultBeforeEnter(xAnimPlay*, xAnimState* state, xBase*) {
  if (!state || !state->MultiFile || state->MultiFile->Count == 0) return;
  state->Data = state->MultiFile->Files[static_cast<u32>(std::rand()) % state->MultiFile->Count].File;
}

// --- Name patterns --------------------------------------------------------------------------

namespace xAnimPattern {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsMarker(char c) { return c == '{' || c == '}' || c == '<' || c == '>'; }

// The character after the group or bracket that opens at p (its closing
// partner matched by depth), or end when it is not closed.
const char* Closing(const char* p, const char* end, char open, char close) {
  // What comes back is the position of the closing character itself. Callers use it as the
  // exclusive end of the contents and carry on at the character after it. For "(a(b)c)d" that is
  // the second ')', since the inner pair raises the depth to 2 and lowers it again.
  int depth = 0;
  for (const char* q = p; q < end; ++q) {
    if (*q == open) ++depth;
    else if (*q == close && --depth == 0) return q;
  }
  return end;
}

// Where a '*' stops skipping: before a character that can begin the rest of
// the pattern.
struct StopSet {
  bool atOnce = false;  // the rest begins with something that matches anything
  bool digits = false;
  char chars[32] = {};
  int count = 0;
  bool any = false;  // anything follows at all

  void Add(char c) {
    if (c == '#') digits = true;
    else if (c == '*' || c == '+' || c == '?') atOnce = true;
    else if (count < 32) chars[count++] = c;
  }
  bool Stops(char c) const {
    if (atOnce) return true;
    if (digits && IsDigit(c)) return true;
    for (int i = 0; i < count; ++i)
      if (chars[i] == c) return true;
    return false;
  }
};

StopSet StopsOf(const char* p, const char* end) {
  // Markers take up no name text, so they are stepped over to find what really comes next: for
  // "*{#}" the star stops at a digit, and for "*(Left|Right)" at an L or an R.
  StopSet s;
  while (p < end && IsMarker(*p)) ++p;
  if (p >= end) return s;
  s.any = true;
  if (*p != '(') {
    s.Add(*p);
    return s;
  }
  // A group: the first character of each top-level alternative.
  const char* close = Closing(p, end, '(', ')');
  const char* alt = p + 1;
  int depth = 0;
  for (const char* q = p + 1; q <= close; ++q) {
    if (q < close && (*q == '(')) ++depth;
    if (q < close && (*q == ')')) --depth;
    if (q == close || (*q == '|' && depth == 0)) {
      const char* c = alt;
      while (c < q && (IsMarker(*c) || *c == '(' || *c == ')')) ++c;
      if (c < q && *c != '|') s.Add(*c);
      else s.atOnce = true;  // an empty alternative
      alt = q + 1;
    }
  }
  return s;
}

// Matches from left to right without backtracking: once an element has taken its text, a later
// failure fails the whole sequence. Name position and capture position are passed by reference, so
// nested sequences carry on where the outer one stands.
class Matcher {
 public:
  Matcher(const char* name, char* extra) : start_(name), extra_(extra), extraEnd_(extra + kExtraSize) {}

  // Matches the elements of [p, end) from name position n.
  bool Seq(const char*& n, const char* p, const char* end, char*& x) {
    // Start positions of the braces open in this sequence. They are local to the call, so a brace
    // has to close inside the same group alternative it opened in.
    const char* open[16];
    int opens = 0;
    while (p < end) {
      const char c = *p;
      switch (c) {
        case '\0':
          return false;
        case '#':
          // Takes a whole run of digits and needs at least one, so "Run#" matches Run1 and Run12
          // but not Run.
          if (!IsDigit(*n)) return false;
          while (IsDigit(*n)) ++n;
          ++p;
          break;
        case '?':
          // Neither '?' nor '+' can match the first character of a name; a pattern has to begin
          // with something else.
          if (n == start_ || *n == '\0') return false;
          ++n;
          ++p;
          break;
        case '+':
          if (n == start_ || *n == '\0') return false;
          ++n;
          Skip(n, p + 1, end);
          ++p;
          break;
        case '*':
          // Stops at the first character that could start the rest and never tries a later one:
          // "a*b" on "acbdb" stops at the first b, leaving "db" unmatched, so the full-name check
          // fails.
          Skip(n, p + 1, end);
          ++p;
          break;
        case '(': {
          const char* close = Closing(p, end, '(', ')');
          if (!Group(n, p + 1, close, x)) return false;
          p = close < end ? close + 1 : end;
          break;
        }
        case '<': {
          const char* close = Closing(p, end, '<', '>');
          if (!Angle(n, p + 1, close, x)) return false;
          p = close < end ? close + 1 : end;
          break;
        }
        case '{':
          if (opens < 16) open[opens++] = n;
          ++p;
          break;
        case '}':
          // Captures are stored as their braces close, so an inner pair comes before the outer
          // pair around it.
          if (opens > 0 && !Capture(open[--opens], n, x)) return false;
          ++p;
          break;
        default:
          // The end of the name also fails here, since c is never zero at this point; n cannot run
          // past the terminator.
          if (*n != c) return false;
          ++n;
          ++p;
          break;
      }
    }
    return true;
  }

 private:
  void Skip(const char*& n, const char* rest, const char* end) {
    const StopSet stops = StopsOf(rest, end);
    // With nothing left in this sequence the star takes the rest of the name. Inside a group the
    // sequence ends with the alternative, so in "(a*)b" the star leaves nothing for the b.
    if (!stops.any) {
      n += std::strlen(n);
      return;
    }
    while (*n && !stops.Stops(*n)) ++n;
  }

  // Alternatives of [p, close), first match wins; captures of a failed one
  // are dropped.
  bool Group(const char*& n, const char* p, const char* close, char*& x) {
    const char* alt = p;
    int depth = 0;
    // Runs up to and including close so that the last alternative is tried too. The q == close
    // test comes before the character is read, because an unclosed group has close at the
    // pattern's end.
    for (const char* q = p; q <= close; ++q) {
      if (q < close && (*q == '(' || *q == '<')) ++depth;
      if (q < close && (*q == ')' || *q == '>')) --depth;
      if (q == close || (*q == '|' && depth == 0)) {
        // Each alternative works on copies, so a failed one moves neither position. What follows
        // the group is not considered: "(a|ab)c" fails on "abc" because a wins and c then meets b.
        // Longer alternatives belong first.
        const char* n2 = n;
        char* x2 = x;
        if (Seq(n2, alt, q, x2)) {
          n = n2;
          x = x2;
          return true;
        }
        *x = 1;
        alt = q + 1;
      }
    }
    return false;
  }

  // positive;negative: the positive part, unless the negative one matches at
  // the same place.
  bool Angle(const char*& n, const char* p, const char* close, char*& x) {
    // Finds the ';' that belongs to this bracket; one inside a nested group or bracket is left to
    // that one.
    const char* semi = close;
    int depth = 0;
    for (const char* q = p; q < close; ++q) {
      if (*q == '(' || *q == '<') ++depth;
      if (*q == ')' || *q == '>') --depth;
      if (*q == ';' && depth == 0) {
        semi = q;
        break;
      }
    }
    const char* from = n;
    if (!Seq(n, p, semi, x)) return false;
    if (semi == close) return true;
    const char* n2 = from;
    char* x2 = x;
    // The negative part need only match from the same start, not cover the same length: "Run<#;1>"
    // accepts Run2 but rejects Run12, because the 1 already matches there.
    const bool negative = Seq(n2, semi + 1, close, x2);
    *x = 1;  // the negative part's captures are dropped
    return !negative;
  }

  bool Capture(const char* from, const char* to, char*& x) {
    const std::size_t len = static_cast<std::size_t>(to - from);
    // Room is needed for the text, its terminator and the end mark, so "Run" takes 3 + 1 + 1 = 5
    // bytes. The next capture overwrites the end mark. The mark is 1 and not 0, so that an empty
    // capture is not taken for the end of the list.
    if (x + len + 2 > extraEnd_) return false;  // no room: the match fails
    std::memcpy(x, from, len);
    x[len] = '\0';
    x += len + 1;
    *x = 1;
    return true;
  }

  const char* start_;
  char* extra_;
  char* extraEnd_;
};

}  // namespace

// Matches a prefix only: the caller compares the length in nameOut with the name's own. extra must
// hold kExtraSize bytes.
bool _xCheckAnimNameInner(const char* name, const char* pattern, int patternSize, char* extra, int* nameOut,
                          char** extraOut) {
  Matcher m(name, extra);
  const char* n = name;
  char* x = extra;
  const bool ok = m.Seq(n, pattern, pattern + patternSize, x);
  if (nameOut) *nameOut = static_cast<int>(n - name);
  if (extraOut) *extraOut = x;
  return ok;
}

bool _xCheckAnimName(const char* name, const char* pattern, char* extra) {
  int used = 0;
  // Marks the capture list empty, so a pattern without braces does not leave the captures of an
  // earlier name behind.
  extra[0] = 1;
  return _xCheckAnimNameInner(name, pattern, static_cast<int>(std::strlen(pattern)), extra, &used, nullptr) &&
         name[used] == '\0';
}

}  // namespace xAnimPattern

// --- Transitions ----------------------------------------------------------------------------

namespace {

bool IsConditional(const xAnimTransition* t) { return t->EntryConditional || t->ExitConditional; }

// a goes in front of b: a higher priority, or the same while a is
// conditional and b is not.
bool Ahead(const xAnimTransition* a, const xAnimTransition* b) {
  return a->Priority > b->Priority || (a->Priority == b->Priority && IsConditional(a) && !IsConditional(b));
}

// Descending priority, conditional before unconditional within a priority,
// newer before older within the same kind (never in front of the head).
void InsertOrdered(xAnimTransitionList** list, xAnimTransitionList* node) {
  xAnimTransitionList* head = *list;
  // Only a strictly better node replaces the head. Three equal ones added as A, B, C end up as A,
  // C, B.
  if (!head || Ahead(node->T, head->T)) {
    node->Next = head;
    *list = node;
    return;
  }
  xAnimTransitionList* cur = head;
  while (cur->Next && Ahead(cur->Next->T, node->T)) cur = cur->Next;
  node->Next = cur->Next;
  cur->Next = node;
}

bool ListHolds(const xAnimTransitionList* l, const xAnimTransition* t) {
  for (; l; l = l->Next)
    if (l->T == t) return true;
  return false;
}

// dest with each '@' or '~' replaced by the next capture; false when it does
// not fit.
bool BuildName(const char* dest, const char* extra, char* out, u32 size) {
  // Captures are used up in order: with "Idle{#}" matched on Idle12, the destination "Walk@"
  // becomes "Walk12". A placeholder beyond the last capture adds nothing.
  const char* cap = extra;
  u32 o = 0;
  for (const char* d = dest; *d; ++d) {
    const char* piece = d;
    u32 len = 1;
    if (*d == '@' || *d == '~') {
      piece = "";
      len = 0;
      if (*cap != 1) {
        piece = cap;
        len = static_cast<u32>(std::strlen(cap));
        cap += len + 1;
      }
    }
    // Checked before each copy, with one byte kept back for the terminator.
    if (o + len + 1 > size) return false;
    std::memcpy(out + o, piece, len);
    o += len;
  }
  out[o] = '\0';
  return true;
}

// The scratch layout of one declaration: the token buffer, the captures, a
// destination name, then the states found.
constexpr u32 kTokenBytes = (xStrTokBufferSize(kAnimMaxSourceList) + 15) & ~15u;
constexpr u32 kNameBytes = 1024;
struct Wired {
  xAnimState* state;
  xAnimTransition* tran;
};
// The four areas share one scratch block, so raising one of these limits can call for a larger
// kScratchSize.
static_assert(kTokenBytes + xAnimPattern::kExtraSize + kNameBytes + kAnimMaxWiredStates * sizeof(Wired) <=
              kScratchSize);

// Handles one declaration: Token for each source token, then Finish once. Pairs of state and
// record are only collected at first, so the nodes can be allocated as one block of the exact
// size. It owns no memory; its pointers lead into the caller's scratch block.
class Wiring {
 public:
  Wiring(xAnimTable* table, xAnimTransition* declared, const char* dest, u8* scratch)
      : table_(table),
        declared_(declared),
        dest_(dest),
        complex_(dest && std::strpbrk(dest, "@~")),
        extra_(reinterpret_cast<char*>(scratch + kTokenBytes)),
        name_(extra_ + xAnimPattern::kExtraSize),
        wired_(reinterpret_cast<Wired*>(name_ + kNameBytes)) {}

  void Token(const char* tok) {
    // A plain name with a fixed destination is looked up directly. A destination with placeholders
    // needs the captures, so even a plain source name then goes through the matcher.
    if (!complex_ && !std::strpbrk(tok, "#+*?{}()<>|;")) {
      if (xAnimState* s = xAnimTableGetStateByName(table_, tok)) Add(s, declared_);
      return;
    }
    for (xAnimState* s = table_->StateList; s; s = s->Next) {
      if (!s->Name || !xAnimPattern::_xCheckAnimName(s->Name, tok, extra_)) continue;
      xAnimTransition* rec = declared_;
      if (complex_) {
        if (!BuildName(dest_, extra_, name_, kNameBytes)) {
          Report("the destination name is too long", s->Name);
          continue;
        }
        xAnimState* d = xAnimTableGetStateByName(table_, name_);
        if (!d) {
          // A tilde asks for sources without their destination to be skipped.
          if (!std::strchr(dest_, '~')) Report("the destination names no state", s->Name);
          continue;
        }
        // The first source that resolves uses the declared record itself and later ones get
        // copies: "Run{#}" to "Stop@" may give the declared record Stop1 and a copy Stop2. A Dest
        // still null at the end tells xAnimTableNewTransition that nothing resolved.
        if (!declared_->Dest) {
          declared_->Dest = d;
        } else {
          rec = NewRecord<xAnimTransition>();
          *rec = *declared_;
          rec->Next = nullptr;
          rec->Dest = d;
        }
      }
      Add(s, rec);
    }
  }

  // The list nodes, one block for all, each into its state's list.
  void Finish() {
    if (count_ == 0) return;
    auto* nodes = static_cast<xAnimTransitionList*>(
        xMemAlloc(Memory::GlobalHeap, count_ * static_cast<u32>(sizeof(xAnimTransitionList)), 0, eMemMgrTag_Anim));
    for (u32 i = 0; i < count_; ++i) {
      nodes[i].T = wired_[i].tran;
      xAnimState* s = wired_[i].state;
      InsertOrdered(wired_[i].tran->Flags & kAnimTranDefault ? &s->Default : &s->List, &nodes[i]);
    }
  }

  void Report(const char* why, const char* source) const {
    OSReport("xAnimTable: table \"%s\": transition from \"%s\" to \"%s\": %s; that source is not wired\n",
             table_->Name ? table_->Name : "", source, dest_ ? dest_ : "", why);
  }

 private:
  void Add(xAnimState* s, xAnimTransition* rec) {
    // A state is not its own source, unless it may be (end type 0x40).
    if (s == rec->Dest && (s->Flags & kAnimStateEndMask) != kAnimStateEndDefaultSelf) return;
    // In "Run1 Run#" both tokens find Run1, which gets the shared record once. Pairs collected so
    // far are not in the state's list yet, so both places are searched.
    if (!(rec->Flags & kAnimTranDefault)) {
      if (ListHolds(s->List, rec)) return;
      for (u32 i = 0; i < count_; ++i)
        if (wired_[i].state == s && wired_[i].tran == rec) return;
    }
    if (count_ >= kAnimMaxWiredStates) {
      // Reported for the first dropped source only, so one large pattern does not flood the log.
      if (!full_) Report("more than 700 source states", s->Name ? s->Name : "");
      full_ = true;
      return;
    }
    wired_[count_++] = {s, rec};
  }

  xAnimTable* table_;
  xAnimTransition* declared_;
  const char* dest_;
  bool complex_;
  char* extra_;
  char* name_;
  Wired* wired_;
  u32 count_ = 0;
  bool full_ = false;
};

void WireTransition(xAnimTable* table, xAnimTransition* t, const char* source, const char* dest) {
  if (!source) return;
  const char* name = table->Name ? table->Name : "";
  // Tested before any splitting, because the token buffer at the start of the scratch block is
  // sized for this length.
  if (std::strlen(source) > kAnimMaxSourceList) {
    OSReport("xAnimTable: table \"%s\": a source list of more than %u characters is not wired\n", name,
             kAnimMaxSourceList);
    return;
  }
  Scratch scratch;
  if (!scratch.Get()) {
    OSReport("xAnimTable: table \"%s\": no scratch memory to wire a transition\n", name);
    return;
  }
  Wiring w(table, t, dest, scratch.Get());
  for (char* tok = xStrTokBuffer(source, kDelimiters, scratch.Get()); tok;
       tok = xStrTokBuffer(nullptr, kDelimiters, scratch.Get()))
    w.Token(tok);
  w.Finish();
}

}  // namespace

// Returns null, with the record in no list, when the destination cannot be resolved. A null source
// with a valid destination still gives a record in the table's list, tied to no state, which code
// can start itself.
xAnimTransition* xAnimTableNewTransition(xAnimTable* table, const char* source, const char* dest,
                                         xAnimTransitionConditional entryCond, xAnimTransitionConditional exitCond,
                                         xAnimTransitionCallback callback, u32 flags, u32 userFlags, float srcTime,
                                         float destTime, u16 priority, u16 queuePriority, float fBlendTime,
                                         const u16* blendOffset) {
  if (!table) return nullptr;
  auto* t = NewRecord<xAnimTransition>();
  t->EntryConditional = entryCond;
  t->ExitConditional = exitCond;
  t->Callback = callback;
  t->Flags = flags;
  t->UserFlags = userFlags;
  t->SrcTime = srcTime;
  t->DestTime = destTime;
  t->Priority = priority;
  t->QueuePriority = queuePriority;
  t->BlendOffset = blendOffset;
  // An offset table takes precedence over fBlendTime. A blend time of 0.25 gives 4, and 0 stays 0
  // instead of dividing.
  t->BlendRecip = blendOffset ? CalcRecipBlendMax(blendOffset) : (fBlendTime != 0.0f ? 1.0f / fBlendTime : 0.0f);
  const bool complex = dest && std::strpbrk(dest, "@~");
  if (!complex) {
    t->Dest = dest && *dest ? xAnimTableGetStateByName(table, dest) : nullptr;
    if (!t->Dest) {
      // Never kept without a destination: it could be chosen and started.
      OSReport("xAnimTable: table \"%s\": transition from \"%s\" to \"%s\": the destination names no state; "
               "not wired\n",
               table->Name ? table->Name : "", source ? source : "", dest ? dest : "");
      return nullptr;
    }
  }
  WireTransition(table, t, source, dest);
  if (!t->Dest) return nullptr;  // no source resolved its destination
  // Only the declared record joins this list; copies made for further destinations are reached
  // through their source states.
  t->Next = table->TransitionList;
  table->TransitionList = t;
  return t;
}

// --- Choosing transitions -------------------------------------------------------------------

namespace {

// A missing condition counts as passed. The exit condition is asked only after the entry condition
// has agreed, so it may not run at all.
bool Passes(xAnimTransition* t, xAnimSingle* single, xBase* object) {
  return (!t->EntryConditional || t->EntryConditional(t, single, object)) &&
         (!t->ExitConditional || t->ExitConditional(t, single, object));
}

}  // namespace

// Choosing and starting are separate passes, so that each single's conditions see the player
// before another single's transition has changed it. Singles past the sixteenth are not
// considered.
void xAnimPlayChooseTransition(xAnimPlay* play) {
  constexpr int kMaxSingles = 16;
  xAnimTransition* chosen[kMaxSingles] = {};
  const int singles = play->NumSingle < kMaxSingles ? play->NumSingle : kMaxSingles;
  for (int i = 0; i < singles; ++i) {
    xAnimSingle* single = &play->Single[i];
    const xAnimState* state = single->State;
    // Unconditional transitions at the head of a list are started by code.
    if (!state || !state->List || !IsConditional(state->List->T)) continue;
    for (const xAnimTransitionList* l = state->List; l; l = l->Next) {
      xAnimTransition* t = l->T;
      // The list runs by falling priority, so the first one that cannot beat the queued transition
      // ends the search. With a QueuePriority of 5 and priorities 8, 5, 3, only the 8 is tested.
      if (single->Sync && t->Priority <= single->Sync->QueuePriority) break;
      if (!IsConditional(t) || !Passes(t, single, play->Object)) continue;
      chosen[i] = t;
      break;
    }
  }
  for (int i = 0; i < singles; ++i)
    if (chosen[i]) xAnimPlayStartTransition(play, chosen[i]);
}

// Gives the first default whose conditions pass and otherwise the head of the list, conditions or
// not, so null means the state has no defaults at all. Conditions are passed a null object when
// there is no single or player.
xAnimTransition* xAnimChooseDefaultTransition(xAnimSingle* single, xAnimState* state) {
  if (!state || !state->Default) return nullptr;
  xBase* object = single && single->Play ? single->Play->Object : nullptr;
  for (const xAnimTransitionList* l = state->Default; l; l = l->Next)
    if (Passes(l->T, single, object)) return l->T;
  return state->Default->T;
}
