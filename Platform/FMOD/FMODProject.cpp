// The audio kit's projects, groups and events: the project file, loading,
// fetching instances, and the per-update advance of every instance with its
// callbacks.
#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODFormat.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/FMOD/FMODInternal.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Platform::AudioKit {

// --- The file ------------------------------------------------------------------------

FMOD_REVERB_PROPERTIES PresetProperties(const PresetRecord& r) {
  // The initializer is positional, so the order here must match the field order of
  // FMOD_REVERB_PROPERTIES; swapping two values of the same type would still compile. Each
  // big-endian field converts to a host value as it is read.
  return FMOD_REVERB_PROPERTIES{r.Instance,       r.Environment,  r.EnvDiffusion,   r.Room,
                                r.RoomHF,         r.RoomLF,       r.DecayTime,      r.DecayHFRatio,
                                r.DecayLFRatio,   r.Reflections,  r.ReflectionsDelay, r.Reverb,
                                r.ReverbDelay,    r.ModulationTime, r.ModulationDepth, r.HFReference,
                                r.LFReference,    r.Diffusion,    r.Density,        r.Flags};
}

// Fills in the values only: r.name is left as it was, so whoever writes a record must set the name
// separately.
void SetPresetProperties(PresetRecord& r, const FMOD_REVERB_PROPERTIES& p) {
  r.Instance = p.Instance;
  r.Environment = p.Environment;
  r.EnvDiffusion = p.EnvDiffusion;
  r.Room = p.Room;
  r.RoomHF = p.RoomHF;
  r.RoomLF = p.RoomLF;
  r.DecayTime = p.DecayTime;
  r.DecayHFRatio = p.DecayHFRatio;
  r.DecayLFRatio = p.DecayLFRatio;
  r.Reflections = p.Reflections;
  r.ReflectionsDelay = p.ReflectionsDelay;
  r.Reverb = p.Reverb;
  r.ReverbDelay = p.ReverbDelay;
  r.ModulationTime = p.ModulationTime;
  r.ModulationDepth = p.ModulationDepth;
  r.HFReference = p.HFReference;
  r.LFReference = p.LFReference;
  r.Diffusion = p.Diffusion;
  r.Density = p.Density;
  r.Flags = p.Flags;
}

namespace {

// Looks for the terminator inside the field, so a name that fills all its bytes without a NUL is
// refused, as is one that starts with NUL. The strcmp calls on these names, here and after
// loading, rely on this to stay within the field.
bool NameOK(const char* field, size_t size) {
  const void* end = std::memchr(field, 0, size);
  return end && end != field;
}

// Where each record kind starts.
struct Layout {
  // Byte offsets from the start of the file.
  u32 categories, groups, events, presets;
};
// Each section starts where the one before it ends. With 2 categories, 3 groups and 1 event the
// offsets are 48, 48 + 80 = 128, 128 + 120 = 248 and 248 + 64 = 312. The sums are 32-bit, so the
// counts must have been held to the kMax limits first.
Layout LayoutOf(u32 cc, u32 gc, u32 ec) {
  Layout l{};
  l.categories = sizeof(ProjectFileHeader);
  l.groups = l.categories + cc * static_cast<u32>(sizeof(CategoryRecord));
  l.events = l.groups + gc * static_cast<u32>(sizeof(GroupRecord));
  l.presets = l.events + ec * static_cast<u32>(sizeof(EventRecord));
  return l;
}

// Views the bytes in place, with no copy and no bounds check. The offset must come from a layout
// whose total was compared with the file size, and the reference is good only while the buffer
// lives.
template <class T>
const T& At(const u8* bytes, u32 offset) {
  return *reinterpret_cast<const T*>(bytes + offset);
}

}  // namespace

// Runs from the cheap header tests to the records, and each stage relies on the one before it. The
// fault offset is moved ahead of each test, so on failure it already points at the header field or
// at the start of the record concerned. Build does no checking of its own and depends on a null
// answer from here.
const char* CheckProjectFile(const u8* bytes, u32 size, u32* faultOffset) {
  u32 dummy;
  // Binding to a dummy lets the code below set the offset without testing for null each time.
  u32& at = faultOffset ? *faultOffset : dummy;
  at = 0;
  if (!bytes || size < sizeof(ProjectFileHeader)) return "the file is shorter than a project header";
  const ProjectFileHeader& h = At<ProjectFileHeader>(bytes, 0);
  if (std::memcmp(h.magic, kProjectMagic, 4) != 0) return "not a project file";
  at = offsetof(ProjectFileHeader, version);
  if (h.version != kProjectVersion) return "unknown project version";
  at = offsetof(ProjectFileHeader, name);
  if (!NameOK(h.name, sizeof h.name)) return "the project has no name";
  const u32 cc = h.categoryCount, gc = h.groupCount, ec = h.eventCount, pc = h.presetCount;
  at = offsetof(ProjectFileHeader, categoryCount);
  // The offset stays on categoryCount whichever of the four counts is too large. Limiting them
  // here also keeps the 32-bit offsets of LayoutOf from overflowing.
  if (cc > kMaxCategories || gc > kMaxGroups || ec > kMaxEvents || pc > kMaxPresets)
    return "more records than a project may hold";
  at = size;
  // The size must match exactly, with neither missing nor trailing bytes. After this, each record
  // offset computed below lies inside the buffer.
  if (ProjectFileBytes(cc, gc, ec, pc) != size) return "the file's size does not match its record counts";
  const Layout l = LayoutOf(cc, gc, ec);

  for (u32 i = 0; i < cc; ++i) {
    at = l.categories + i * static_cast<u32>(sizeof(CategoryRecord));
    const CategoryRecord& c = At<CategoryRecord>(bytes, at);
    if (!NameOK(c.name, sizeof c.name)) return "a category has no name";
    // "master" is the system's own root. Build looks categories up by name, so a record of that
    // name would be taken for the root instead of a category below it.
    if (std::strcmp(c.name, "master") == 0) return "a category is called \"master\"";
    const s32 parent = c.parent;
    // Record 0 can only have parent -1, record 3 can have -1 to 2. This rules out self-parenting
    // and cycles, and lets Build resolve a parent in a single forward pass.
    if (parent < -1 || parent >= static_cast<s32>(i)) return "a category's parent is not an earlier category";
    // Compares with the earlier records only, which covers each pair once; at the limit of 256
    // categories that is 32640 comparisons. Group and event names get no such test, so they may
    // repeat.
    for (u32 j = 0; j < i; ++j)
      if (std::strcmp(At<CategoryRecord>(bytes, l.categories + j * static_cast<u32>(sizeof(CategoryRecord))).name,
                      c.name) == 0)
        return "a category is named twice";
  }
  for (u32 i = 0; i < gc; ++i) {
    at = l.groups + i * static_cast<u32>(sizeof(GroupRecord));
    const GroupRecord& g = At<GroupRecord>(bytes, at);
    if (!NameOK(g.name, sizeof g.name)) return "a group has no name";
    const s32 parent = g.parent;
    // Same rule as for categories. It is what makes the upward walks over parent and the downward
    // recursion of ForEachDef end.
    if (parent < -1 || parent >= static_cast<s32>(i)) return "a group's parent is not an earlier group";
  }
  for (u32 i = 0; i < ec; ++i) {
    at = l.events + i * static_cast<u32>(sizeof(EventRecord));
    const EventRecord& e = At<EventRecord>(bytes, at);
    if (!NameOK(e.name, sizeof e.name)) return "an event has no name";
    const s32 group = e.group, category = e.category;
    // Unlike a category, the group has no -1 case: an event must sit in a group. A file with
    // events but no groups therefore fails here.
    if (group < 0 || group >= static_cast<s32>(gc)) return "an event's group does not exist";
    if (category < -1 || category >= static_cast<s32>(cc)) return "an event's category does not exist";
    if (e.mode != FMOD_2D && e.mode != FMOD_3D) return "an event's mode is neither 2-D nor 3-D";
    if (e.oneShot > 1) return "an event's one-shot flag is neither 0 nor 1";
    // Zero is accepted. Such an event can still be described through an info-only fetch, but Fetch
    // gives out no playable instance of it.
    if (e.maxPlaybacks > kMaxPlaybacks) return "an event allows too many playbacks";
    const float d = e.maxDistance;
    // The finite test is needed beside the comparison because NaN < 0 is false and would pass.
    if (!std::isfinite(d) || d < 0.0f) return "an event's 3-D distance is not a distance";
    if (e.variants < 1 || e.variants > kMaxVariants) return "an event's variant count is out of range";
  }
  for (u32 i = 0; i < pc; ++i) {
    at = l.presets + i * static_cast<u32>(sizeof(PresetRecord));
    const PresetRecord& p = At<PresetRecord>(bytes, at);
    if (!NameOK(p.name, sizeof p.name)) return "a reverb preset has no name";
    const FMOD_REVERB_PROPERTIES v = PresetProperties(p);
    const float floats[] = {v.EnvDiffusion, v.DecayTime,     v.DecayHFRatio,    v.DecayLFRatio,
                            v.ReflectionsDelay, v.ReverbDelay, v.ModulationTime, v.ModulationDepth,
                            v.HFReference,  v.LFReference,   v.Diffusion,       v.Density};
    // Only the floating-point values are tested; the integer ones are taken as they come.
    for (float f : floats)
      if (!std::isfinite(f)) return "a reverb preset holds a value that is not a number";
  }
  at = 0;
  return nullptr;
}

}  // namespace Platform::AudioKit

namespace Platform::AudioKit::Impl {
namespace {

// --- Reading a file --------------------------------------------------------------------

// The kit's own disc access, when the program installs no file callbacks.
struct DiscFile {
  DVDFileInfo info;
  // Offset of the next read, kept here because DVDReadPrio is given an explicit offset on each
  // call.
  u32 pos;
};

// Takes the shape of the program's open callback so that ReadFile can use either one. The DiscFile
// becomes the handle and belongs to the open file until DiscClose deletes it; on failure it is
// deleted here and no handle is given out.
FMOD_RESULT DiscOpen(const char* name, int, unsigned int* filesize, void** handle, void**) {
  DiscFile* f = New<DiscFile>();
  if (!f) return FMOD_ERR_MEMORY;
  if (!DVDOpen(name, &f->info)) {
    Delete(f);
    return FMOD_ERR_FILE_NOTFOUND;
  }
  *filesize = f->info.length;
  *handle = f;
  return FMOD_OK;
}

FMOD_RESULT DiscClose(void* handle, void*) {
  DiscFile* f = static_cast<DiscFile*>(handle);
  DVDClose(&f->info);
  Delete(f);
  return FMOD_OK;
}

// Reads at most what is left of the file. A short read answers end of file together with the bytes
// it did get: asked for 2048 with 100 left, it sets read to 100 and returns FMOD_ERR_FILE_EOF.
// Callers must therefore use the count before they look at the result.
FMOD_RESULT DiscRead(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
  DiscFile* f = static_cast<DiscFile*>(handle);
  *read = 0;
  if (f->pos >= f->info.length) return FMOD_ERR_FILE_EOF;
  const u32 n = std::min<u32>(size, f->info.length - f->pos);
  const s32 r = DVDReadPrio(&f->info, buffer, static_cast<s32>(n), static_cast<s32>(f->pos), DVD_PRIO_NORMAL);
  if (r < 0) return FMOD_ERR_FILE_BAD;
  *read = std::min<u32>(static_cast<u32>(r), n);
  // The count was clamped to n, so the position cannot pass the file's length and the subtraction
  // above cannot wrap.
  f->pos += *read;
  return *read == size ? FMOD_OK : FMOD_ERR_FILE_EOF;
}

FMOD_RESULT DiscSeek(void* handle, unsigned int pos, void*) {
  DiscFile* f = static_cast<DiscFile*>(handle);
  // Seeking exactly to the end is allowed; the next read then answers end of file.
  if (pos > f->info.length) return FMOD_ERR_FILE_COULDNOTSEEK;
  f->pos = pos;
  return FMOD_OK;
}

// The whole file into kit memory (32-byte aligned, as the program's reads
// want). Reads go on until the file's size is in, the end of the file is
// answered or a read brings nothing.
FMOD_RESULT ReadFile(SystemRec& s, const char* path, u8** out, u32* outSize) {
  // The open callback decides for all four, so the program's functions and the kit's disc
  // functions are not mixed on one handle. Only the program's calls are logged.
  const bool program = s.open != nullptr;
  FMOD_FILE_OPENCALLBACK open = program ? s.open : DiscOpen;
  FMOD_FILE_CLOSECALLBACK close = program ? s.close : DiscClose;
  FMOD_FILE_READCALLBACK read = program ? s.read : DiscRead;
  FMOD_FILE_SEEKCALLBACK seek = program ? s.seek : DiscSeek;

  void* handle = nullptr;
  void* userdata = nullptr;
  unsigned int size = 0;
  FMOD_RESULT r = open(path, 0, &size, &handle, &userdata);
  if (program) LogOutgoing(CallId::FileOpen, handle, static_cast<s32>(size), r);
  // Nothing was opened, so there is nothing to close. From here on, each way out must go through
  // closeFile once.
  if (r != FMOD_OK) return r;
  auto closeFile = [&] {
    const FMOD_RESULT c = close(handle, userdata);
    if (program) LogOutgoing(CallId::FileClose, handle, 0, c);
  };
  // The largest legal file: 48 + 10240 + 163840 + 1048576 + 1792 = 1224496 bytes. The test below
  // rounds that up to a multiple of 32, 1224512, and so bounds the allocation whatever size the
  // open callback reports.
  const u64 largest = ProjectFileBytes(kMaxCategories, kMaxGroups, kMaxEvents, kMaxPresets);
  if (size == 0 || size > ((largest + 31) & ~u64{31})) {
    OSReport("FMOD: \"%s\" is not a project: %u bytes\n", path, size);
    closeFile();
    return FMOD_ERR_FILE_BAD;
  }
  r = seek(handle, 0, userdata);
  if (program) LogOutgoing(CallId::FileSeek, handle, 0, r);
  if (r != FMOD_OK) {
    closeFile();
    return r;
  }
  // The size is rounded up to whole 32-byte units, so a 5000-byte file gets a 5024-byte buffer.
  u8* buffer = static_cast<u8*>(Alloc((size + 31) & ~31u));
  if (!buffer) {
    closeFile();
    return FMOD_ERR_MEMORY;
  }
  // The chunk is a multiple of 32 so that buffer + got stays 32-byte aligned after full reads. A
  // block alignment of 5000 gives 5024; zero or the default of -1 gives 2048.
  const u32 chunk = s.blockAlign > 0 ? ((static_cast<u32>(s.blockAlign) + 31) & ~31u) : 2048u;
  u32 got = 0;
  while (got < size) {
    // The last request covers just the rest: a 5000-byte file in 2048-byte chunks is read as 2048,
    // 2048 and 904.
    const u32 want = std::min(chunk, size - got);
    unsigned int n = 0;
    r = read(handle, buffer + got, want, &n, userdata);
    if (program) LogOutgoing(CallId::FileRead, handle, static_cast<s32>(n), r);
    // End of file is not an error here, because the same call may have delivered bytes that still
    // have to be counted.
    if (r != FMOD_OK && r != FMOD_ERR_FILE_EOF) {
      Free(buffer);
      closeFile();
      return r;
    }
    // Clamped so that a callback reporting more than it was asked for cannot push got beyond the
    // buffer.
    got += std::min<u32>(n, want);
    // Without the n == 0 test, a callback that returns FMOD_OK with no bytes would keep the loop
    // going for ever.
    if (r == FMOD_ERR_FILE_EOF || n == 0) break;
  }
  closeFile();
  *out = buffer;
  *outSize = got;
  // A file that ended early still returns FMOD_OK with the smaller size; CheckProjectFile then
  // refuses it, since the size no longer fits the record counts. The caller owns the buffer and
  // must Free it.
  return FMOD_OK;
}

// --- Building a project ----------------------------------------------------------------

u32 CountChildren(const u8* bytes, const Layout& l, u32 gc, s32 parent) {
  // Scans all the groups, so calling it for each group makes the work grow with the square of the
  // group count. A parent of -1 counts the top-level groups.
  u32 n = 0;
  for (u32 i = 0; i < gc; ++i)
    if (At<GroupRecord>(bytes, l.groups + i * static_cast<u32>(sizeof(GroupRecord))).parent == parent) ++n;
  return n;
}

// Turns checked bytes into linked records. Names and values are copied, so the caller may free the
// bytes afterwards. The finished project is not yet in the system's list; LoadProject links it.
// The event system must already have its "master" category, which is the first in its list.
FMOD_RESULT Build(EventSystemRec* es, const u8* bytes, u32 simplePool, ProjectRec** out) {
  const ProjectFileHeader& h = At<ProjectFileHeader>(bytes, 0);
  const u32 cc = h.categoryCount, gc = h.groupCount, ec = h.eventCount, pc = h.presetCount;
  const Layout l = LayoutOf(cc, gc, ec);

  // The project's categories join the system's (by name).
  CategoryRec** cats = NewArray<CategoryRec*>(cc);
  // NewArray also returns null for a count of zero, so null means a failed allocation only when
  // there are categories.
  if (cc > 0 && !cats) return FMOD_ERR_MEMORY;
  for (u32 i = 0; i < cc; ++i) {
    const CategoryRecord& c = At<CategoryRecord>(bytes, l.categories + i * static_cast<u32>(sizeof(CategoryRecord)));
    // The parent is an earlier record, so its entry in cats is already filled.
    CategoryRec* parent = c.parent < 0 ? es->categories : cats[static_cast<s32>(c.parent)];
    // A category the system already has is shared as it stands, with its volume, pause state and
    // place in the tree; the parent in the record matters only for a new one. Categories belong to
    // the system, and DestroyProject does not remove them.
    cats[i] = FindCategory(es, c.name);
    if (!cats[i]) cats[i] = AddCategory(es, c.name, parent);
    if (!cats[i]) {
      DeleteArray(cats, cc);
      return FMOD_ERR_MEMORY;
    }
  }

  ProjectRec* p = New<ProjectRec>();
  if (!p) {
    DeleteArray(cats, cc);
    return FMOD_ERR_MEMORY;
  }
  std::memcpy(p->name, h.name, sizeof h.name);
  p->system = es;
  p->simplePool = simplePool;
  // The counts are set before the arrays are made, because DestroyProject needs them if one of the
  // allocations fails.
  p->groupCount = gc;
  p->eventCount = ec;
  p->presetCount = pc;
  p->topCount = static_cast<int>(CountChildren(bytes, l, gc, -1));
  p->groups = NewArray<GroupRec>(gc);
  p->events = NewArray<EventDef>(ec);
  p->topGroups = NewArray<GroupRec*>(static_cast<u32>(p->topCount));
  p->childGroups = NewArray<GroupRec*>(gc);
  p->childEvents = NewArray<EventDef*>(ec);
  p->presets = NewArray<FMOD_REVERB_PROPERTIES>(pc);
  p->presetNames = static_cast<char(*)[kNameBytes]>(pc ? Alloc(pc * kNameBytes) : nullptr);
  // A null array is a failure only where its count is not zero. DestroyProject copes with
  // whichever arrays are still null.
  if ((gc && (!p->groups || !p->childGroups)) || (ec && (!p->events || !p->childEvents)) ||
      (p->topCount && !p->topGroups) || (pc && (!p->presets || !p->presetNames))) {
    DeleteArray(cats, cc);
    DestroyProject(p);
    return FMOD_ERR_MEMORY;
  }

  // Each group's child lists are consecutive runs of the shared arrays.
  u32 nextGroup = 0, nextEvent = 0;
  // First pass: hand each group its slice of the shared arrays. With parents -1, 0, -1, 0, group 0
  // has two children and gets slots 0 and 1, and group 1 starts at slot 2. The counts stay 0 here
  // because the next passes use them as fill positions.
  for (u32 i = 0; i < gc; ++i) {
    const GroupRecord& r = At<GroupRecord>(bytes, l.groups + i * static_cast<u32>(sizeof(GroupRecord)));
    GroupRec& g = p->groups[i];
    std::memcpy(g.name, r.name, sizeof r.name);
    g.project = p;
    g.parent = r.parent < 0 ? nullptr : &p->groups[static_cast<s32>(r.parent)];
    g.groups = p->childGroups + nextGroup;
    nextGroup += CountChildren(bytes, l, gc, static_cast<s32>(i));
    u32 events = 0;
    for (u32 e = 0; e < ec; ++e)
      if (At<EventRecord>(bytes, l.events + e * static_cast<u32>(sizeof(EventRecord))).group == static_cast<s32>(i))
        ++events;
    g.events = p->childEvents + nextEvent;
    nextEvent += events;
  }
  // Second pass, in file order: groupCount is both the child's index and the next free slot in the
  // parent's slice, so the numbering follows the file.
  for (u32 i = 0; i < gc; ++i) {
    GroupRec& g = p->groups[i];
    if (g.parent) {
      g.index = g.parent->groupCount;
      g.parent->groups[g.parent->groupCount++] = &g;
    } else {
      // Top-level groups have no running count, so the first null slot is searched for. One
      // exists, because topCount was counted from the same records.
      int top = 0;
      while (p->topGroups[top]) ++top;
      g.index = top;
      p->topGroups[top] = &g;
    }
  }
  for (u32 i = 0; i < ec; ++i) {
    const EventRecord& r = At<EventRecord>(bytes, l.events + i * static_cast<u32>(sizeof(EventRecord)));
    EventDef& d = p->events[i];
    std::memcpy(d.name, r.name, sizeof r.name);
    d.group = &p->groups[static_cast<s32>(r.group)];
    // The event count serves as index and next free slot, as with the groups. It reaches exactly
    // the number counted for the slice above.
    d.indexInGroup = d.group->eventCount;
    d.group->events[d.group->eventCount++] = &d;
    d.category = r.category < 0 ? es->categories : cats[static_cast<s32>(r.category)];
    d.mode = r.mode;
    d.oneShot = r.oneShot != 0;
    d.maxPlaybacks = r.maxPlaybacks;
    d.lengthMs = r.lengthMs;
    d.maxDistance = r.maxDistance;
    d.variants = r.variants;
  }
  for (u32 i = 0; i < pc; ++i) {
    const PresetRecord& r = At<PresetRecord>(bytes, l.presets + i * static_cast<u32>(sizeof(PresetRecord)));
    std::memcpy(p->presetNames[i], r.name, sizeof r.name);
    p->presets[i] = PresetProperties(r);
  }
  // Only the lookup table goes; the categories it points to stay in the system.
  DeleteArray(cats, cc);
  *out = p;
  return FMOD_OK;
}

// The events of a group and of the groups below it.
template <class Fn>
void ForEachDef(GroupRec* g, Fn&& fn) {
  for (int i = 0; i < g->eventCount; ++i) fn(*g->events[i]);
  for (int i = 0; i < g->groupCount; ++i) ForEachDef(g->groups[i], fn);
}

// A group counts as within itself.
bool IsWithin(const GroupRec* g, const GroupRec* ancestor) {
  for (; g; g = g->parent)
    if (g == ancestor) return true;
  return false;
}

// Playing instances are ended, not deleted: their memory stays until the project is destroyed, and
// their finished callbacks come with the next update. Clearing failed as well lets a later load or
// fetch try again.
void FreeData(EventDef& d) {
  if (d.instances)
    for (u32 i = 0; i < d.maxPlaybacks; ++i) d.instances[i].Finish();
  d.loaded = d.loading = d.failed = false;
}

// Serves two kinds of handle. An info-only request returns the event's single description record,
// whatever its load state. Otherwise it makes the event's data ready if need be and returns the
// first instance that is not in use. When all of them are taken the fetch fails; no playing
// instance is stolen.
FMOD_RESULT Fetch(EventDef& d, FMOD_EVENT_MODE mode, ::FMOD::Event** event) {
  if (mode & FMOD_EVENT_INFOONLY) {
    if (!d.info) {
      d.info = New<EventRec>();
      if (!d.info) return FMOD_ERR_MEMORY;
      d.info->def = &d;
      d.info->infoOnly = true;
      d.info->parameter.owner = d.info;
    }
    *event = d.info;
    return FMOD_OK;
  }
  if (d.failed) return FMOD_ERR_EVENT_FAILED;
  if (!d.loaded) {
    // The caller asked to be told rather than have a load happen inside the fetch. An event still
    // loading counts as not loaded here too.
    if (mode & FMOD_EVENT_ERROR_ON_DISKACCESS) return FMOD_ERR_FILE_UNWANTED;
    d.loaded = true;  // the data loads on the spot (there is nothing to read)
    d.loading = false;
  }
  if (d.maxPlaybacks == 0) return FMOD_ERR_EVENT_FAILED;
  if (!d.instances) {
    // All instances are made at once and are not moved or deleted until the project goes, so
    // handles stay usable as the events come and go.
    d.instances = NewArray<EventRec>(d.maxPlaybacks);
    if (!d.instances) return FMOD_ERR_MEMORY;
    for (u32 i = 0; i < d.maxPlaybacks; ++i) {
      d.instances[i].def = &d;
      d.instances[i].parameter.owner = &d.instances[i];
    }
  }
  for (u32 i = 0; i < d.maxPlaybacks; ++i) {
    EventRec& e = d.instances[i];
    // An instance whose finished callbacks are still due is skipped; the reset below would clear
    // its callback before they were delivered. An instance becomes taken by start, not by the
    // fetch, so one that was fetched but not started may be returned again.
    if (e.InUse()) continue;
    e.ResetForFetch();
    *event = &e;
    return FMOD_OK;
  }
  return FMOD_ERR_EVENT_FAILED;
}

OSTime LengthTicks(const EventDef& d) { return OSMillisecondsToTicks(static_cast<OSTime>(d.lengthMs)); }

// Without a callback nothing is called and nothing logged. The log entry is written after the
// callback returns, so kit calls made inside it appear in the log first.
void Fire(EventRec& e, FMOD_EVENT_CALLBACKTYPE type, void* param1, void* param2) {
  if (!e.callback) return;
  const FMOD_RESULT r = e.callback(&e, type, param1, param2, e.callbackData);
  LogOutgoing(CallId::EventCallback, &e, type, r);
}

// Both flags are cleared before the callbacks run, so that a callback which starts the instance
// again does not have its new state wiped afterwards.
void FireFinished(EventRec& e) {
  e.finishPending = false;
  e.finishFirst = false;
  Fire(e, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_END, nullptr, nullptr);
  Fire(e, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, nullptr, nullptr);
}

}  // namespace

// --- Loading and freeing -----------------------------------------------------------------

FMOD_RESULT LoadProject(EventSystemRec* es, const char* path, u32 simplePool, ProjectRec** out) {
  u8* bytes = nullptr;
  u32 size = 0;
  FMOD_RESULT r = ReadFile(es->system, path, &bytes, &size);
  if (r != FMOD_OK) return r;
  u32 at = 0;
  // This also catches a read that stopped short, and it must come before the name below is used.
  if (const char* why = CheckProjectFile(bytes, size, &at)) {
    OSReport("FMOD: \"%s\" is not a project: %s (offset %u)\n", path, why, at);
    Free(bytes);
    return FMOD_ERR_FILE_BAD;
  }
  const char* name = At<ProjectFileHeader>(bytes, 0).name;
  // A project is identified by the name in its header, not by its path. Loading one that is
  // already there returns the existing record, and the new simplePool value is not applied.
  for (ProjectRec* p = es->projects; p; p = p->next) {
    if (std::strcmp(p->name, name) != 0) continue;
    Free(bytes);
    *out = p;
    return FMOD_OK;
  }
  ProjectRec* p = nullptr;
  r = Build(es, bytes, simplePool, &p);
  Free(bytes);
  if (r != FMOD_OK) return r;
  // Appended at the end, because getInfo reports a project's place in this list as its index.
  ProjectRec** tail = &es->projects;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  *out = p;
  return FMOD_OK;
}

// Also used on a half-built project, hence the test for a null events array; the Delete helpers
// ignore null. Callbacks still due are not delivered, and handles to the project's groups, events
// and parameters become invalid.
void DestroyProject(ProjectRec* p) {
  for (u32 i = 0; p->events && i < p->eventCount; ++i) {
    EventDef& d = p->events[i];
    // The instances go before the events array, since the pointer and the count both live in the
    // event's record.
    DeleteArray(d.instances, d.maxPlaybacks);
    Delete(d.info);
  }
  DeleteArray(p->groups, p->groupCount);
  DeleteArray(p->events, p->eventCount);
  DeleteArray(p->topGroups, static_cast<u32>(p->topCount));
  DeleteArray(p->childGroups, p->groupCount);
  DeleteArray(p->childEvents, p->eventCount);
  DeleteArray(p->presets, p->presetCount);
  Free(p->presetNames);
  Delete(p);
}

// --- Instances ---------------------------------------------------------------------------

void EventRec::ResetForFetch() {
  // Leaves playing, startPending and finishPending alone: Fetch calls this only when all three are
  // false. The callback is cleared too, so the program has to set it again after each fetch.
  paused = keyedOff = starving = false;
  callback = nullptr;
  callbackData = userData = nullptr;
  position = velocity = orientation = FMOD_VECTOR{};
  speakers = -1;
  elapsed = lastUpdate = endAt = 0;
  variant = 0;
}

// Build gives each event a category, at least "master", so the pointer needs no test.
bool EventRec::HeldPaused() const { return paused || def->category->HeldPaused(); }

// Does nothing unless the instance is playing, so stopping twice does not queue the finished
// callbacks twice.
void EventRec::Finish() {
  if (!playing) return;
  playing = false;
  finishPending = true;
}

// Completes the non-blocking loads first, then advances each instance: an older run's finish, the
// start callbacks, time, and the finish. The order matters: a short event that was stopped before
// its first update still reports its start before its end.
void UpdateEvents(EventSystemRec* es) {
  for (ProjectRec* p = es->projects; p; p = p->next)
    for (u32 i = 0; i < p->eventCount; ++i) {
      EventDef& d = p->events[i];
      if (!d.loading) continue;
      d.loading = false;
      d.loaded = true;
    }
  // Read once, so that all instances advance to the same moment however long the callbacks take.
  const OSTime now = OSGetTime();
  ForEachInstance(es, [now](EventRec& e) {
    if (e.finishFirst) FireFinished(e);  // a run that ended before the instance started again
    if (e.startPending) {
      e.startPending = false;
      Fire(e, FMOD_EVENT_CALLBACKTYPE_EVENTSTARTED, nullptr, nullptr);
      if (e.def->variants > 1) {
        // The callback gets the number of variants as a pointer-sized value and writes its choice
        // through the second parameter. With 3 variants, 2 is kept, while 3 or -1 falls back to 0,
        // as does having no callback.
        int chosen = 0;
        Fire(e, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_SELECTINDEX,
             reinterpret_cast<void*>(static_cast<intptr_t>(e.def->variants)), &chosen);
        e.variant = chosen >= 0 && chosen < static_cast<int>(e.def->variants) ? chosen : 0;
      }
      Fire(e, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START, nullptr, nullptr);
    }
    if (e.playing) {
      // A clock that has not moved on, or has gone back, counts as no time passed.
      const OSTime dt = now > e.lastUpdate ? now - e.lastUpdate : 0;
      // Updated during a pause as well; otherwise the whole pause would be added to elapsed on the
      // first update after it.
      e.lastUpdate = now;
      if (!e.HeldPaused()) e.elapsed += dt;
      // A one-shot ends once its length has been played. A loop ends only after a key-off, at the
      // pass end that keyOff worked out.
      if (e.def->oneShot ? e.elapsed >= LengthTicks(*e.def) : e.keyedOff && e.elapsed >= e.endAt) e.Finish();
    }
    if (e.finishPending) FireFinished(e);
  });
}

}  // namespace Platform::AudioKit::Impl

using namespace Platform::AudioKit;
using namespace Platform::AudioKit::Impl;

namespace FMOD {

// --- Projects -------------------------------------------------------------------------

FMOD_RESULT EventProject::getInfo(FMOD_EVENT_PROJECTINFO* info) {
  ProjectRec* p = static_cast<ProjectRec*>(this);
  KIT_OP(CallId::ProjectGetInfo, this, 0, 0.0f, p->name);
  if (!info) return op.Return(FMOD_ERR_INVALID_PARAM);
  int index = 0;
  for (ProjectRec* q = p->system->projects; q && q != p; q = q->next) ++index;
  info->index = index;
  std::snprintf(info->name, sizeof info->name, "%s", p->name);
  info->numevents = static_cast<int>(p->eventCount);
  // Counts the groups at all levels, while getNumGroups and getGroupByIndex deal with the top
  // level only. It must not be used as the bound for getGroupByIndex.
  info->numgroups = static_cast<int>(p->groupCount);
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventProject::getGroupByIndex(int index, FMOD_BOOL, EventGroup** group) {
  ProjectRec* p = static_cast<ProjectRec*>(this);
  KIT_OP(CallId::ProjectGetGroupByIndex, this, index, 0.0f, p->name);
  if (!group) return op.Return(FMOD_ERR_INVALID_PARAM);
  *group = nullptr;
  if (index < 0 || index >= p->topCount) return op.Return(FMOD_ERR_INVALID_PARAM);
  *group = p->topGroups[index];
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventProject::getNumGroups(int* numgroups) {
  ProjectRec* p = static_cast<ProjectRec*>(this);
  KIT_OP(CallId::ProjectGetNumGroups, this, 0, 0.0f, p->name);
  if (!numgroups) return op.Return(FMOD_ERR_INVALID_PARAM);
  *numgroups = p->topCount;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventProject::release() {
  ProjectRec* p = static_cast<ProjectRec*>(this);
  KIT_OP(CallId::ProjectRelease, this, 0, 0.0f, p->name);
  EventSystemRec* es = p->system;
  // UpdateEvents walks these records and runs program callbacks on the way, so a release made
  // while inUpdate is set must not free them.
  if (es->inUpdate) return op.Return(FMOD_ERR_UNSUPPORTED);
  // Walking the links themselves rather than the records means the first project needs no special
  // case. It is unlinked before it is destroyed, as DestroyProject leaves the list alone.
  for (ProjectRec** at = &es->projects; *at; at = &(*at)->next) {
    if (*at != p) continue;
    *at = p->next;
    DestroyProject(p);
    return op.Return(FMOD_OK);
  }
  return op.Return(FMOD_ERR_INVALID_HANDLE);
}

// --- Groups ----------------------------------------------------------------------------

FMOD_RESULT EventGroup::getInfo(int* index, char** name) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetInfo, this, g->index, 0.0f, g->name);
  if (index) *index = g->index;
  // Points into the group's record, so the name is valid only until the project is released.
  if (name) *name = g->name;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventGroup::getGroupByIndex(int index, FMOD_BOOL, EventGroup** group) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetGroupByIndex, this, index, 0.0f, g->name);
  if (!group) return op.Return(FMOD_ERR_INVALID_PARAM);
  *group = nullptr;
  if (index < 0 || index >= g->groupCount) return op.Return(FMOD_ERR_INVALID_PARAM);
  *group = g->groups[index];
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventGroup::getNumGroups(int* numgroups) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetNumGroups, this, 0, 0.0f, g->name);
  if (!numgroups) return op.Return(FMOD_ERR_INVALID_PARAM);
  *numgroups = g->groupCount;
  return op.Return(FMOD_OK);
}

// The out pointer is nulled before the index test, so a failed call does not leave an old handle
// behind. The mode goes into the log as the call's value.
FMOD_RESULT EventGroup::getEventByIndex(int index, FMOD_EVENT_MODE mode, Event** event) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetEventByIndex, this, index, static_cast<float>(mode), g->name);
  if (!event) return op.Return(FMOD_ERR_INVALID_PARAM);
  *event = nullptr;
  if (index < 0 || index >= g->eventCount) return op.Return(FMOD_ERR_INVALID_PARAM);
  return op.Return(Fetch(*g->events[index], mode, event));
}

FMOD_RESULT EventGroup::getEvent(const char* name, FMOD_EVENT_MODE mode, Event** event) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetEvent, this, 0, static_cast<float>(mode), name);
  if (!event || !name) return op.Return(FMOD_ERR_INVALID_PARAM);
  *event = nullptr;
  // Searches this group only, not its sub-groups. If names repeat, the first in file order wins.
  for (int i = 0; i < g->eventCount; ++i)
    if (std::strcmp(g->events[i]->name, name) == 0) return op.Return(Fetch(*g->events[i], mode, event));
  return op.Return(FMOD_ERR_EVENT_NOTFOUND);
}

FMOD_RESULT EventGroup::getNumEvents(int* numevents) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetNumEvents, this, 0, 0.0f, g->name);
  if (!numevents) return op.Return(FMOD_ERR_INVALID_PARAM);
  *numevents = g->eventCount;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventGroup::loadEventData(FMOD_EVENT_RESOURCE resource, FMOD_EVENT_MODE mode) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupLoadEventData, this, resource, static_cast<float>(mode), g->name);
  if (resource < FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES || resource > FMOD_EVENT_RESOURCE_SAMPLES)
    return op.Return(FMOD_ERR_INVALID_PARAM);
  // Taken after the parameter check, so a call with a bad resource does not use up a failure set
  // by FailGroupLoads.
  const bool fail = TakeGroupLoadFailure();
  const bool later = (mode & FMOD_EVENT_NONBLOCKING) != 0;
  // Covers the sub-groups too. A blocking load is ready on return; a non-blocking one stays in the
  // loading state until the next UpdateEvents. An injected failure also hits events that were
  // already loaded, and a later load clears it.
  ForEachDef(g, [fail, later](EventDef& d) {
    if (fail) {
      d.failed = true;
      d.loaded = d.loading = false;
    } else if (!d.loaded) {
      d.failed = false;
      d.loading = later;
      d.loaded = !later;
    }
  });
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventGroup::freeEventData(Event* event, FMOD_BOOL) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupFreeEventData, this, event ? 1 : 0, 0.0f, g->name);
  if (!event) {
    ForEachDef(g, FreeData);
    return op.Return(FMOD_OK);
  }
  // The handle only names the event: all its instances are ended, not just the one passed in. An
  // info-only handle works as well.
  EventDef& d = *static_cast<EventRec*>(event)->def;
  if (!IsWithin(d.group, g)) return op.Return(FMOD_ERR_INVALID_PARAM);
  FreeData(d);
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventGroup::getState(FMOD_EVENT_STATE* state) {
  GroupRec* g = static_cast<GroupRec*>(this);
  KIT_OP(CallId::GroupGetState, this, 0, 0.0f, g->name);
  if (!state) return op.Return(FMOD_ERR_INVALID_PARAM);
  // Failure outranks loading, and loading outranks the rest: one failed event among nine loaded
  // ones gives the error state. A group with no events at any level keeps all at true and reports
  // ready.
  bool failed = false, loading = false, all = true;
  ForEachDef(g, [&](const EventDef& d) {
    failed = failed || d.failed;
    loading = loading || d.loading;
    all = all && d.loaded;
  });
  *state = failed ? FMOD_EVENT_STATE_ERROR
                  : loading ? FMOD_EVENT_STATE_LOADING : all ? FMOD_EVENT_STATE_READY : FMOD_EVENT_STATE_NEEDSTOLOAD;
  return op.Return(FMOD_OK);
}

// --- Events ----------------------------------------------------------------------------

namespace {

// The kit has no output: what it starts, and what is stopped while it
// plays, is written to the log, by the event's path (project, groups, event).
void Report(const Platform::AudioKit::Impl::EventDef& def, const char* what) {
  // Collected from the event's group outwards and then printed in reverse, giving
  // "project/outer/inner/event". At most the 16 innermost groups are kept.
  const Platform::AudioKit::Impl::GroupRec* chain[16] = {};
  int depth = 0;
  for (const auto* g = def.group; g && depth < 16; g = g->parent) chain[depth++] = g;
  char path[256] = {};
  // snprintf returns the length it wanted to write, so n can go beyond the buffer once the path is
  // cut. The tests on n below stop further appends then, before the remaining size would wrap.
  int n = std::snprintf(path, sizeof path, "%s",
                        depth > 0 && chain[depth - 1]->project ? chain[depth - 1]->project->name : "");
  for (int i = depth - 1; i >= 0 && n > 0 && static_cast<size_t>(n) < sizeof path; --i)
    n += std::snprintf(path + n, sizeof path - static_cast<size_t>(n), "/%s", chain[i]->name);
  if (n > 0 && static_cast<size_t>(n) < sizeof path)
    std::snprintf(path + n, sizeof path - static_cast<size_t>(n), "/%s", def.name);
  OSReport("FMOD: event \"%s\" %s\n", path, what);
}

}  // namespace


FMOD_RESULT Event::start() {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventStart, this, 0, 0.0f, e->def->name);
  if (e->infoOnly) return op.Return(FMOD_ERR_EVENT_INFOONLY);
  // An instance fetched earlier cannot be started once its event's data was freed or its load
  // failed.
  if (!e->def->loaded) return op.Return(FMOD_ERR_EVENT_FAILED);
  // The callbacks of a run that ended before an update delivered them come
  // first; a run that ended before it was even reported started is dropped.
  if (e->finishPending && e->startPending)
    e->finishPending = false;
  else if (e->finishPending)
    e->finishFirst = true;
  e->playing = true;
  // The start is only noted here; the callbacks run in the next UpdateEvents. The paused flag is
  // not touched, so an instance paused before its start begins held at position 0.
  e->startPending = true;
  e->keyedOff = false;
  e->elapsed = e->endAt = 0;
  e->lastUpdate = OSGetTime();
  Report(*e->def, "started");
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::stop(FMOD_BOOL immediate) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventStop, this, immediate, 0.0f, e->def->name);
  if (e->infoOnly) return op.Return(FMOD_ERR_EVENT_INFOONLY);
  // Reported only when something was playing, and before Finish clears that flag. The immediate
  // argument is logged but makes no difference to how the event ends.
  if (e->playing) Report(*e->def, "stopped");
  e->Finish();
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::setPaused(FMOD_BOOL paused) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventSetPaused, this, paused, 0.0f, e->def->name);
  e->paused = paused != 0;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getPaused(FMOD_BOOL* paused) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetPaused, this, 0, 0.0f, e->def->name);
  if (!paused) return op.Return(FMOD_ERR_INVALID_PARAM);
  *paused = e->paused;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::setCallback(FMOD_EVENT_CALLBACK callback, void* userdata) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventSetCallback, this, callback ? 1 : 0, 0.0f, e->def->name);
  e->callback = callback;
  // Handed back as the last argument of each callback. It is separate from the value kept by
  // setUserData.
  e->callbackData = userdata;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::setUserData(void* userdata) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventSetUserData, this, userdata ? 1 : 0, 0.0f, e->def->name);
  e->userData = userdata;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getUserData(void** userdata) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetUserData, this, 0, 0.0f, e->def->name);
  if (!userdata) return op.Return(FMOD_ERR_INVALID_PARAM);
  *userdata = e->userData;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity,
                                   const FMOD_VECTOR* orientation) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventSet3DAttributes, this, position ? 1 : 0, position ? position->x : 0.0f, e->def->name);
  // All three vectors are tested before one is stored, so a refused call changes nothing. A null
  // vector passes and leaves its attribute as it was.
  if (!FiniteVector(position) || !FiniteVector(velocity) || !FiniteVector(orientation)) return op.Return(FMOD_ERR_INVALID_PARAM);
  if (position) e->position = *position;
  if (velocity) e->velocity = *velocity;
  if (orientation) e->orientation = *orientation;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::get3DAttributes(FMOD_VECTOR* position, FMOD_VECTOR* velocity, FMOD_VECTOR* orientation) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGet3DAttributes, this, 0, 0.0f, e->def->name);
  if (position) *position = e->position;
  if (velocity) *velocity = e->velocity;
  if (orientation) *orientation = e->orientation;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getPropertyByIndex(int propertyindex, void* value, FMOD_BOOL) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetPropertyByIndex, this, propertyindex, 0.0f, e->def->name);
  if (!value) return op.Return(FMOD_ERR_INVALID_PARAM);
  const EventDef& d = *e->def;
  int i = 0;
  switch (propertyindex) {
    case FMOD_EVENTPROPERTY_MAX_PLAYBACKS:
      i = static_cast<int>(d.maxPlaybacks);
      break;
    case FMOD_EVENTPROPERTY_MODE:
      i = static_cast<int>(d.mode);
      break;
    case FMOD_EVENTPROPERTY_3D_MAXDISTANCE:
      // The one property handed out as a float; the others are written as an int, so the caller's
      // variable must have the matching type. The bytes are copied because value has no type of
      // its own.
      std::memcpy(value, &d.maxDistance, sizeof(float));
      return op.Return(FMOD_OK);
    case FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS:
      i = e->speakers;
      break;
    case FMOD_EVENTPROPERTY_ONESHOT:
      i = d.oneShot ? 1 : 0;
      break;
    default:
      return op.Return(FMOD_ERR_INVALID_PARAM);
  }
  std::memcpy(value, &i, sizeof i);
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::setPropertyByIndex(int propertyindex, void* value, FMOD_BOOL) {
  EventRec* e = static_cast<EventRec*>(this);
  int v = 0;
  // Read before the log record is made so that the value appears in it; a null pointer is logged
  // as 0 and refused after that.
  if (value) std::memcpy(&v, value, sizeof v);
  KIT_OP(CallId::EventSetPropertyByIndex, this, propertyindex, static_cast<float>(v), e->def->name);
  if (!value) return op.Return(FMOD_ERR_INVALID_PARAM);
  if (propertyindex != FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS) {
    OSReport("FMOD: event property %d cannot be set\n", propertyindex);
    return op.Return(FMOD_ERR_UNSUPPORTED);
  }
  // The value -1 is what a fresh fetch sets, so passing it restores the default.
  if (v < -1 || v > 3) return op.Return(FMOD_ERR_INVALID_PARAM);
  e->speakers = v;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getParameterByIndex(int index, EventParameter** parameter) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetParameterByIndex, this, index, 0.0f, e->def->name);
  if (!parameter) return op.Return(FMOD_ERR_INVALID_PARAM);
  *parameter = nullptr;
  // An instance has one parameter, and it answers to index -1 alone; 0 is refused as well.
  if (index != -1) return op.Return(FMOD_ERR_INVALID_PARAM);
  *parameter = &e->parameter;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getInfo(int* index, char** name, FMOD_EVENT_INFO* info) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetInfo, this, 0, 0.0f, e->def->name);
  EventDef& d = *e->def;
  if (index) *index = d.indexInGroup;
  if (name) *name = d.name;
  if (info) {
    info->lengthms = static_cast<int>(d.lengthMs);
    // This is the time played in total, not the place within a pass: a 1000 ms loop that has
    // played 2500 ms reports 2500. An info-only handle cannot be started and reports 0.
    info->positionms = static_cast<int>(OSTicksToMilliseconds(e->elapsed));
    info->maxplaybacks = static_cast<int>(d.maxPlaybacks);
    info->instancesactive = 0;
    // Counted over all instances of the event, not just this one. Those that have ended and only
    // wait for their callbacks are left out.
    for (u32 i = 0; d.instances && i < d.maxPlaybacks; ++i) info->instancesactive += d.instances[i].playing ? 1 : 0;
  }
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getState(FMOD_EVENT_STATE* state) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetState, this, 0, 0.0f, e->def->name);
  if (!state) return op.Return(FMOD_ERR_INVALID_PARAM);
  if (e->infoOnly) {
    *state = FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_INFOONLY;
  } else {
    *state = FMOD_EVENT_STATE_READY;
    // The state is a set of flags, so playing is added to ready. It drops as soon as the instance
    // is stopped, before the finished callbacks are delivered.
    if (e->playing) *state |= FMOD_EVENT_STATE_PLAYING | FMOD_EVENT_STATE_CHANNELSACTIVE;
    if (e->playing && e->starving) *state |= FMOD_EVENT_STATE_STARVING;
  }
  return op.Return(FMOD_OK);
}

FMOD_RESULT Event::getParentGroup(EventGroup** group) {
  EventRec* e = static_cast<EventRec*>(this);
  KIT_OP(CallId::EventGetParentGroup, this, 0, 0.0f, e->def->name);
  if (!group) return op.Return(FMOD_ERR_INVALID_PARAM);
  *group = e->def->group;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventParameter::keyOff() {
  EventRec* e = static_cast<ParameterRec*>(this)->owner;
  KIT_OP(CallId::ParameterKeyOff, this, 0, 0.0f, e->def->name);
  // For a one-shot, a stopped instance or a second key-off this is a no-op that still returns
  // FMOD_OK. Ignoring the repeat keeps the end from moving to a later pass.
  if (e->playing && !e->def->oneShot && !e->keyedOff) {
    const OSTime pass = LengthTicks(*e->def);
    e->keyedOff = true;
    // Rounds up to the end of the current pass. With a 1000 ms pass and 2500 ms played, 2500 /
    // 1000 is 2, so the loop ends at 3000; at exactly 2000 a new pass has begun and it also ends
    // at 3000. A zero-length pass would divide by zero, so the loop is made to end at the next
    // update instead.
    e->endAt = pass > 0 ? (e->elapsed / pass + 1) * pass : e->elapsed;
  }
  return op.Return(FMOD_OK);
}

}  // namespace FMOD
