/*
 * Turns settings text into linked lists of files, sections and entries on the global heap and
 * answers look-ups by name hash. HandoffINIFile passes a loaded block to the one manager, whose
 * parsing cuts lines in place but copies the names and values it keeps, so the block can be
 * released right after. INIAccess then selects a file, a section and a key; ReadValue does all
 * three for one key. Look-ups mark entries as asked, which ReportUnaskedKeys relies on, so it has
 * to run after the last read. Text returned to callers belongs to the entries and lasts until the
 * manager frees them.
 */
#include "Engine/AssetManager/Configs.h"

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/StringHash.h"
#include "Platform/OS/OS.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <new>

namespace Configs {

namespace {

ConfigManager* gManager = nullptr;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A terminated copy of length characters, in a block of its own.
char* CopyText(const char* text, int length) {
  char* s = static_cast<char*>(
      Memory::AllocGlobalHeap(static_cast<u32>(length + 1), Memory::GlobalHeap, 4, eMemMgrTag_AssetManager, false));
  std::memcpy(s, text, static_cast<std::size_t>(length));
  s[length] = 0;
  return s;
}

u32 HashOf(const char* text, int length) { return Util::StringHash(text, length); }

// Narrows [b, e) from both ends through the references; e points one past the last character, and
// a range of spaces only ends with b == e.
void Trim(char*& b, char*& e) {
  while (b < e && IsSpace(*b)) ++b;
  while (e > b && IsSpace(e[-1])) --e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections and files

INIEntry* INISection::FindEntry(const char* key) const {
  if (!key) return nullptr;
  const u32 h = Util::StringHash(key);
  INIEntry* found = nullptr;
  for (INIEntry* e = entryList; e; e = e->next) {
    if (e->keyHash != h) continue;
    e->asked = true;  // a repeat of the key is asked for with it
    if (!found) found = e;
  }
  return found;
}

INISection* INIFile::FindSection(u32 nameHash) const {
  for (INISection* s = sectionList; s; s = s->next)
    if (s->nameHash == nameHash) return s;
  return nullptr;
}

INISection* INIFile::AddSection(const char* name, int length) {
  // A section opened twice in a file goes on in its first node, so its later keys join the same
  // entry list.
  if (INISection* s = FindSection(HashOf(name, length))) return s;
  auto* s = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) INISection{nullptr, HashOf(name, length),
                                                                         CopyText(name, length), nullptr, nullptr};
  if (lastSection) {
    lastSection->next = s;
  } else {
    sectionList = s;
  }
  lastSection = s;
  return s;
}

namespace {
bool IsLineEnd(char c) { return c == 0x00 || c == 0x0A || c == 0x0C || c == 0x0D; }
}  // namespace

void INIFile::Parse(char* data, int size) {
  // The section made here keeps currSection non-null, so a key before any bracketed line has a
  // list to go to, and INIAccess::FindINI finds "Default" even in an empty file.
  ParseState st{AddSection("Default", 7), data, data, false};
  char* const end = data + size;
  for (int line = 1; st.currLineBeg < end; ++line) {
    // The next line: a run of bytes up to a line end (CR LF is one), a 0 or
    // the end of the data; its end becomes 0.
    st.currLineEnd = st.currLineBeg;
    while (st.currLineEnd < end && !IsLineEnd(*st.currLineEnd)) ++st.currLineEnd;
    st.lastByteEOF = st.currLineEnd == end;
    char* b = st.currLineBeg;
    char* e = st.currLineEnd;
    st.currLineBeg = st.currLineEnd;
    if (st.currLineBeg < end) {
      const char c = *st.currLineBeg;
      *st.currLineBeg++ = 0;
      if (c == 0x0D && st.currLineBeg < end && *st.currLineBeg == 0x0A) *st.currLineBeg++ = 0;
    }

    while (b < e && IsSpace(*b)) ++b;
    // Comment markers cut the line wherever they are, found from its end.
    for (std::ptrdiff_t k = e - b - 1; k >= 0; --k) {
      const char c = b[k];
      // The scan goes on after a hit, so the leftmost marker sets the end: "a=1 ; x # y" is cut at
      // '#', then at ';', and leaves "a=1".
      if (c == '#' || c == ';' || (c == '/' && b + k + 1 < e && b[k + 1] == '/')) e = b + k;
    }
    while (e > b && IsSpace(e[-1])) --e;
    if (b == e) continue;

    if (*b == '[') {
      char* nb = b + 1;
      char* ne = nb;
      while (ne < e && *ne != ']') ++ne;
      Trim(nb, ne);
      st.currSection = AddSection(nb, static_cast<int>(ne - nb));
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    char* eq = static_cast<char*>(std::memchr(b, '=', static_cast<std::size_t>(e - b)));
    if (!eq) continue;
    char* kb = b;
    char* ke = eq;
    Trim(kb, ke);
    char* vb = eq + 1;
    char* ve = e;
    Trim(vb, ve);
    // Quotes go after trimming, so spaces inside them survive. Without a second quote the rest of
    // the line counts: k="a;b" was already cut to k="a, and its value is a.
    if (vb < ve && *vb == '"') {
      ++vb;
      char* q = static_cast<char*>(std::memchr(vb, '"', static_cast<std::size_t>(ve - vb)));
      if (q) ve = q;
    }
    // An empty key or value makes no entry, so a look-up falls back to the caller's default.
    if (kb == ke || vb == ve) continue;
    auto* entry = new (Memory::GlobalHeap, eMemMgrTag_AssetManager)
        INIEntry{nullptr, HashOf(kb, static_cast<int>(ke - kb)), CopyText(kb, static_cast<int>(ke - kb)),
                 CopyText(vb, static_cast<int>(ve - vb)), line, false};
    if (st.currSection->lastEntry) {
      st.currSection->lastEntry->next = entry;
    } else {
      st.currSection->entryList = entry;
    }
    st.currSection->lastEntry = entry;
  }
}

void INIFile::Free() {
  while (INISection* s = sectionList) {
    sectionList = s->next;
    while (INIEntry* e = s->entryList) {
      s->entryList = e->next;
      Memory::FreeGlobalHeap(e->keyString, Memory::GlobalHeap);
      Memory::FreeGlobalHeap(e->valueString, Memory::GlobalHeap);
      Memory::Delete(Memory::GlobalHeap, e);
    }
    Memory::FreeGlobalHeap(s->name, Memory::GlobalHeap);
    Memory::Delete(Memory::GlobalHeap, s);
  }
  lastSection = nullptr;
}

// ---------------------------------------------------------------------------
// The manager

INIFile* ConfigManager::AddINIFile(const char* name, char* data, int size) {
  auto* f = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) INIFile{};
  std::strncpy(f->iniName, name ? name : "", sizeof f->iniName - 1);
  f->Parse(data, size);
  // Appending at the tail lets FindINI, which walks from the head, return the earliest of several
  // files with one name.
  INIFile** link = &iniFileList;
  while (*link) link = &(*link)->next;
  *link = f;
  return f;
}

INIFile* ConfigManager::FindINI(const char* name) const {
  if (!name) return nullptr;
  for (INIFile* f = iniFileList; f; f = f->next)
    if (std::strcmp(f->iniName, name) == 0) return f;
  return nullptr;
}

void ConfigManager::Free() {
  while (INIFile* f = iniFileList) {
    iniFileList = f->next;
    f->Free();
    Memory::Delete(Memory::GlobalHeap, f);
  }
}

void Startup() {
  if (!gManager) gManager = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) ConfigManager;
}

void Shutdown() {
  if (!gManager) return;
  gManager->Free();
  Memory::Delete(Memory::GlobalHeap, gManager);
  gManager = nullptr;
}

ConfigManager* GetConfigManager() { return gManager; }

void ReportUnaskedKeys(const char* name) {
  const INIFile* f = gManager ? gManager->FindINI(name) : nullptr;
  if (!f) return;
  for (const INISection* s = f->sectionList; s; s = s->next) {
    for (const INIEntry* e = s->entryList; e; e = e->next) {
      if (e->asked) continue;
      bool before = false;  // the key came earlier in the section: said there
      // FindEntry marks all repeats of a key together, so an unasked key's repeats are unasked as
      // well; without this scan back each would be reported.
      for (const INIEntry* k = s->entryList; k != e && !before; k = k->next) before = k->keyHash == e->keyHash;
      if (!before)
        OSReport("Configs: settings file \"%s\" line %d: the engine reads no key \"%s\" in [%s]; the line is ignored\n",
                 name, e->line, e->keyString, s->name);
    }
  }
}

void HandoffINIFile(const char* name, Domains::MemHandle* data, int size) {
  if (gManager && data && data->Data() && size > 0) {
    if (size > data->Size()) size = data->Size();
    gManager->AddINIFile(name, static_cast<char*>(data->Data()), size);
  } else if (gManager) {
    // Empty data still registers a file, with just its "Default" section, so FindINI succeeds and
    // look-ups return their defaults.
    char none = 0;
    gManager->AddINIFile(name, &none, 0);
  }
  Domains::DynaMem::Release(data);
}

// ---------------------------------------------------------------------------
// Access

bool INIAccess::FindINI(const char* name) {
  currINI = gManager ? gManager->FindINI(name) : nullptr;
  currSection = currINI ? currINI->FindSection(Util::StringHash("Default")) : nullptr;
  return currINI != nullptr;
}

bool INIAccess::GotoSection(const char* name) {
  INISection* s = currINI && name ? currINI->FindSection(Util::StringHash(name)) : nullptr;
  // A failed look-up leaves the former section selected, so the caller has to test the result
  // before reading keys.
  if (!s) return false;
  currSection = s;
  return true;
}

INIEntry* INIAccess::FindEntry(const char* key) const { return currSection ? currSection->FindEntry(key) : nullptr; }

const char* INIAccess::GetValue(const char* key, const char* def) const {
  INIEntry* e = FindEntry(key);
  return e ? e->valueString : def;
}

int INIAccess::GetValueInt(const char* key, int def) const {
  INIEntry* e = FindEntry(key);
  // def stands in for a missing key only; a value without leading digits, such as "abc", gives 0.
  return e ? GetValueInt(e) : def;
}

int INIAccess::GetValueInt(const INIEntry* entry) { return entry ? AtoI(entry->valueString) : 0; }

int AtoI(const char* text) {
  if (!text) return 0;
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    // Stopping at INT_MAX + 1 keeps v far from overflow however many digits follow, and leaves
    // room for INT_MIN: "-2147483648" comes out exact, while "2147483648" is lowered to 2147483647
    // below.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

const char* ReadValue(const char* ini, const char* section, const char* key, const char* def) {
  INIAccess a;
  if (!a.FindINI(ini) || !a.GotoSection(section)) return def;
  return a.GetValue(key, def);
}

int ReadValueInt(const char* ini, const char* section, const char* key, int def) {
  INIAccess a;
  if (!a.FindINI(ini) || !a.GotoSection(section)) return def;
  return a.GetValueInt(key, def);
}

}  // namespace Configs
