// The audio kit's memory, its systems, categories, listeners, geometry, music
// prompts and reverb, and the host side. Projects, groups and events are in
// FMODProject.cpp.
#include "Platform/FMOD/FMOD.h"

#include "Platform/FMOD/FMODHost.h"
#include "Platform/FMOD/FMODInternal.h"
#include "Platform/MEM/MEM.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace Platform::AudioKit::Impl {
namespace {

// A result to be forced on the next `times` calls of one kind; at zero the calls run as usual.
struct Injection {
  FMOD_RESULT result = FMOD_OK;
  int times = 0;
};

// The kit's only state outside its objects. The lock guards the call record, the injections and
// the count of group loads to fail.
struct KitState {
  // The call record and the injected results (any thread may read them).
  std::mutex lock;
  // Oldest first; Record drops from the front once more than kKeptCalls are held.
  std::deque<Call> calls;
  Injection injections[static_cast<int>(CallId::Count)];
  int groupLoadFailures = 0;

  // Where the kit's memory comes from.
  MEMHeapHandle heap = nullptr;
  // The caller's pool, remembered so that PoolBlock can report it; null when the memory comes from
  // callbacks or from operator new.
  void* block = nullptr;
  u32 blockSize = 0;
  // Set together with userFree or not at all, since FMOD_Memory_Initialize refuses one without the
  // other.
  FMOD_MEMORY_ALLOCCALLBACK userAlloc = nullptr;
  FMOD_MEMORY_FREECALLBACK userFree = nullptr;
  // Blocks given out by Alloc and not yet given to Free. While it is above zero the source must
  // not change, because Free picks its way back by the source in force at that moment.
  int live = 0;

  // The one event system: set once creation has fully succeeded, cleared by its release. Methods
  // of objects that hold no link to it find it through TheSystem.
  EventSystemRec* system = nullptr;
};

KitState& K() {
  // Built at first use, so a call made during another file's static initialization still finds it
  // ready.
  static KitState k;
  return k;
}

// Cuts the text to size - 1 characters and always ends it; a null source gives an empty string.
// The size must be at least 1.
void CopyName(char* to, size_t size, const char* from) {
  if (!from) {
    to[0] = '\0';
    return;
  }
  std::snprintf(to, size, "%s", from);
}

// Builds the entry, name included, before taking the lock, so the lock covers only the push and
// the trim.
void Record(CallId id, const void* object, s32 arg, float value, s32 result, const char* name) {
  KitState& k = K();
  Call c{id, object, arg, value, result, {}};
  CopyName(c.name, sizeof c.name, name);
  std::lock_guard<std::mutex> l(k.lock);
  k.calls.push_back(c);
  if (k.calls.size() > static_cast<size_t>(kKeptCalls)) k.calls.pop_front();
}

// Blocks from the user's callbacks carry the callback's own pointer just
// in front of the aligned block.
constexpr u32 kUserSlack = 64;

// Goes back to operator new as the source. Call it only with no live block: destroying the heap
// takes the blocks in it along, and blocks of the callbacks could no longer be returned to them.
void ForgetSource() {
  KitState& k = K();
  if (k.heap) MEMDestroyExpHeap(k.heap);
  k.heap = nullptr;
  k.block = nullptr;
  k.blockSize = 0;
  k.userAlloc = nullptr;
  k.userFree = nullptr;
}

}  // namespace

// Gives a zeroed block aligned to 32 bytes from the source in force: pool heap, then callbacks,
// then operator new. Null when that source has no room; it does not fall through to the next one.
void* Alloc(u32 size) {
  KitState& k = K();
  // An empty request still gets a block of its own, which can be counted and freed like the
  // others.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (k.heap) {
    p = MEMAllocFromExpHeapEx(k.heap, size, 32);
  } else if (k.userAlloc) {
    // Adding the slack would wrap around 32 bits and ask for a tiny block.
    if (size > 0xFFFFFFFFu - kUserSlack) return nullptr;
    void* raw = k.userAlloc(size + kUserSlack, FMOD_MEMORY_NORMAL);
    if (raw) {
      // Leaves room for one pointer, then rounds up to 32. With 8-byte pointers, raw 0x1010 gives
      // 0x1020 and the pointer is kept at 0x1018. The shift is at most 39 bytes, within the slack
      // of 64.
      uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 31) & ~static_cast<uintptr_t>(31);
      // Free needs the callback's own pointer, which cannot be worked out from the aligned one.
      std::memcpy(reinterpret_cast<void*>(a - sizeof(void*)), &raw, sizeof raw);
      p = reinterpret_cast<void*>(a);
    }
  } else {
    p = ::operator new(size, std::align_val_t{32}, std::nothrow);
  }
  if (!p) return nullptr;
  std::memset(p, 0, size);
  // Counted only after success, so a failed request does not hold the source in place.
  ++k.live;
  return p;
}

// Takes the same branches in the same order as Alloc, which is what sends a block back to where it
// came from. Null is ignored and not counted.
void Free(void* block) {
  if (!block) return;
  KitState& k = K();
  --k.live;
  if (k.heap) {
    MEMFreeToExpHeap(k.heap, block);
  } else if (k.userAlloc) {
    void* raw;
    // Fetches the pointer Alloc stored just in front of the block; the user's free callback must
    // get that one, not the aligned address.
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof raw);
    if (k.userFree) k.userFree(raw, FMOD_MEMORY_NORMAL);
  } else {
    ::operator delete(block, std::align_val_t{32});
  }
}

EventSystemRec* TheSystem() { return K().system; }

// Begins one call's record and uses up one injected result for its kind, if any is left. Nothing
// is recorded until Return, so a path that leaves without it does not show in the record.
Op::Op(CallId i, const void* o, s32 a, float v, const char* n)
    : id(i), object(o), arg(a), value(v), injected(false), code(FMOD_OK) {
  // A copy, so the record can still be written after the object that owned the name is gone.
  CopyName(name, sizeof name, n);
  KitState& k = K();
  std::lock_guard<std::mutex> l(k.lock);
  Injection& inj = k.injections[static_cast<int>(i)];
  if (inj.times > 0) {
    --inj.times;
    injected = true;
    code = inj.result;
  }
}

// Records the result and hands it back, so a method can end in one statement. The object is kept
// as an address and not read, which lets the release methods return through here after deleting
// it.
FMOD_RESULT Op::Return(FMOD_RESULT result) {
  Record(id, object, arg, value, result, name);
  return result;
}

// Records without an Op, so it neither meets nor uses up an injected result.
void LogOutgoing(CallId id, const void* object, s32 arg, s32 result) { Record(id, object, arg, 0.0f, result, nullptr); }

// Takes one of the failures set by FailGroupLoads; true means this group load is to fail. Test and
// decrement share one lock, so two threads cannot take the same one.
bool TakeGroupLoadFailure() {
  KitState& k = K();
  std::lock_guard<std::mutex> l(k.lock);
  if (k.groupLoadFailures <= 0) return false;
  --k.groupLoadFailures;
  return true;
}

// --- Categories -----------------------------------------------------------------

bool CategoryRec::HeldPaused() const {
  // Starts at the category itself and climbs to the root, so a paused parent holds all below it
  // while their own flags stay as set.
  for (const CategoryRec* c = this; c; c = c->parent)
    if (c->paused) return true;
  return false;
}

bool CategoryRec::HeldMuted() const {
  for (const CategoryRec* c = this; c; c = c->parent)
    if (c->mute) return true;
  return false;
}

float CategoryRec::EffectiveVolume() const {
  // A mute anywhere up the chain silences the category, whatever the volumes are.
  if (HeldMuted()) return 0.0f;
  float v = 1.0f;
  // Volumes multiply up the chain: 0.5 under a parent at 0.8 gives 0.4.
  for (const CategoryRec* c = this; c; c = c->parent) v *= c->volume;
  return v;
}

// A category counts as within itself, so stopping a category also reaches events placed directly
// in it. A null ancestor matches nothing.
bool CategoryRec::IsWithin(const CategoryRec* ancestor) const {
  for (const CategoryRec* c = this; c; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

// Searches one flat list of all categories, whatever their parents, by exact name; the first match
// wins.
CategoryRec* FindCategory(EventSystemRec* es, const char* name) {
  if (!name) return nullptr;
  for (CategoryRec* c = es->categories; c; c = c->next)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// Returns null when memory runs out, with the list and the count unchanged.
CategoryRec* AddCategory(EventSystemRec* es, const char* name, CategoryRec* parent) {
  CategoryRec* c = New<CategoryRec>();
  if (!c) return nullptr;
  CopyName(c->name, sizeof c->name, name);
  c->parent = parent;
  c->index = es->categoryCount++;
  // Walks to the last link and appends there, so list order follows index order and the first
  // category stays at the head.
  CategoryRec** tail = &es->categories;
  while (*tail) tail = &(*tail)->next;
  *tail = c;
  return c;
}

}  // namespace Platform::AudioKit::Impl

using namespace Platform::AudioKit;
using namespace Platform::AudioKit::Impl;

// --- Memory and creation -----------------------------------------------------------

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags) {
  KIT_OP(CallId::MemoryInitialize, poolmem, poollen, static_cast<float>(memtypeflags));
  (void)userrealloc;  // blocks never grow
  KitState& k = K();
  // Existing blocks belong to the present source, so it cannot be swapped under them.
  if (k.system || k.live > 0) return op.Return(FMOD_ERR_INITIALIZED);
  if (poolmem && (useralloc || userfree)) return op.Return(FMOD_ERR_INVALID_PARAM);
  // Callbacks come as a pair. With neither pool nor callbacks the call is valid and selects
  // operator new.
  if (!poolmem && (!useralloc) != (!userfree)) return op.Return(FMOD_ERR_INVALID_PARAM);
  if (poolmem && poollen < 4096) return op.Return(FMOD_ERR_INVALID_PARAM);
  // No block is live here, so the earlier source can go. If the new heap then fails, the kit is
  // left on operator new.
  ForgetSource();
  if (poolmem) {
    // The heap lives inside the caller's block, which must stay untouched until the kit lets go of
    // it.
    k.heap = MEMCreateExpHeapEx(poolmem, static_cast<u32>(poollen), MEM_HEAP_OPT_THREAD_SAFE);
    if (!k.heap) return op.Return(FMOD_ERR_INVALID_PARAM);
    k.block = poolmem;
    k.blockSize = static_cast<u32>(poollen);
  } else {
    k.userAlloc = useralloc;
    k.userFree = userfree;
  }
  return op.Return(FMOD_OK);
}

// Draws on the kit's own source and counts as live, so a block the program keeps also bars a new
// FMOD_Memory_Initialize.
void* FMOD_Memory_Alloc(unsigned int size, FMOD_MEMORY_TYPE) { return Alloc(size); }

void FMOD_Memory_Free(void* ptr, FMOD_MEMORY_TYPE) { Free(ptr); }

FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventsystem) {
  KIT_OP(CallId::EventSystemCreate, nullptr);
  if (!eventsystem) return op.Return(FMOD_ERR_INVALID_PARAM);
  *eventsystem = nullptr;
  KitState& k = K();
  // Only one system at a time; the old one must be released first.
  if (k.system) return op.Return(FMOD_ERR_INITIALIZED);
  EventSystemRec* es = New<EventSystemRec>();
  if (!es) return op.Return(FMOD_ERR_MEMORY);
  // The master category is made before the system is published, so a caller never sees a system
  // without it. On failure the record goes again and the kit is as before.
  if (!AddCategory(es, "master", nullptr)) {
    Delete(es);
    return op.Return(FMOD_ERR_MEMORY);
  }
  k.system = es;
  *eventsystem = es;
  return op.Return(FMOD_OK);
}

namespace FMOD {

// --- The low-level system ------------------------------------------------------------

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE mode) {
  KIT_OP(CallId::SystemSetSpeakerMode, this, mode);
  SystemRec* s = static_cast<SystemRec*>(this);
  // The mode can be changed only until EventSystem::init has succeeded.
  if (Owner(s)->initialized) return op.Return(FMOD_ERR_INITIALIZED);
  if (mode < FMOD_SPEAKERMODE_RAW || mode > FMOD_SPEAKERMODE_PROLOGIC) return op.Return(FMOD_ERR_INVALID_PARAM);
  s->speakerMode = mode;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE* mode) {
  KIT_OP(CallId::SystemGetSpeakerMode, this);
  if (!mode) return op.Return(FMOD_ERR_INVALID_PARAM);
  *mode = static_cast<SystemRec*>(this)->speakerMode;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit) {
  KIT_OP(CallId::SystemSetStreamBufferSize, this, static_cast<s32>(size), static_cast<float>(unit));
  // Size and unit are stored as given, with no conversion between units.
  if (size == 0 || (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM && unit != FMOD_TIMEUNIT_PCMBYTES &&
                    unit != FMOD_TIMEUNIT_RAWBYTES))
    return op.Return(FMOD_ERR_INVALID_PARAM);
  SystemRec* s = static_cast<SystemRec*>(this);
  s->streamBufferSize = size;
  s->streamBufferUnit = unit;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::setFileSystem(FMOD_FILE_OPENCALLBACK open, FMOD_FILE_CLOSECALLBACK close,
                                  FMOD_FILE_READCALLBACK read, FMOD_FILE_SEEKCALLBACK seek,
                                  FMOD_FILE_ASYNCREADCALLBACK asyncread, FMOD_FILE_ASYNCCANCELCALLBACK asynccancel,
                                  int blockalign) {
  KIT_OP(CallId::SystemSetFileSystem, this, blockalign);
  // Refused before anything is stored, so the callbacks set earlier stay in force.
  if (asyncread || asynccancel) {
    OSReport("FMOD: asynchronous file reads are not supported\n");
    return op.Return(FMOD_ERR_UNSUPPORTED);
  }
  // All four or none (the kit's own disc access).
  if ((open || close || read || seek) && !(open && close && read && seek)) return op.Return(FMOD_ERR_INVALID_PARAM);
  if (blockalign < -1) return op.Return(FMOD_ERR_INVALID_PARAM);
  SystemRec* s = static_cast<SystemRec*>(this);
  s->open = open;
  s->close = close;
  s->read = read;
  s->seek = seek;
  s->blockAlign = blockalign;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::set3DNumListeners(int numlisteners) {
  KIT_OP(CallId::SystemSet3DNumListeners, this, numlisteners);
  if (numlisteners < 1 || numlisteners > kMaxListeners) return op.Return(FMOD_ERR_INVALID_PARAM);
  // Only the count changes: a listener dropped and later brought back still has its old
  // attributes.
  static_cast<SystemRec*>(this)->listenerCount = numlisteners;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::get3DNumListeners(int* numlisteners) {
  KIT_OP(CallId::SystemGet3DNumListeners, this);
  if (!numlisteners) return op.Return(FMOD_ERR_INVALID_PARAM);
  *numlisteners = static_cast<SystemRec*>(this)->listenerCount;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
  KIT_OP(CallId::SystemSet3DListenerAttributes, this, listener);
  SystemRec* s = static_cast<SystemRec*>(this);
  // The limit is the current count, not kMaxListeners, so raise the count before placing a further
  // listener.
  if (listener < 0 || listener >= s->listenerCount) return op.Return(FMOD_ERR_INVALID_PARAM);
  // All four vectors are checked before the first is stored, so a refused call leaves the listener
  // unchanged.
  if (!FiniteVector(pos) || !FiniteVector(vel) || !FiniteVector(forward) || !FiniteVector(up))
    return op.Return(FMOD_ERR_INVALID_PARAM);
  Listener& l = s->listeners[listener];
  // A null vector keeps the value the listener already has.
  if (pos) l.pos = *pos;
  if (vel) l.vel = *vel;
  if (forward) l.forward = *forward;
  if (up) l.up = *up;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward,
                                            FMOD_VECTOR* up) {
  KIT_OP(CallId::SystemGet3DListenerAttributes, this, listener);
  SystemRec* s = static_cast<SystemRec*>(this);
  if (listener < 0 || listener >= s->listenerCount) return op.Return(FMOD_ERR_INVALID_PARAM);
  const Listener& l = s->listeners[listener];
  if (pos) *pos = l.pos;
  if (vel) *vel = l.vel;
  if (forward) *forward = l.forward;
  if (up) *up = l.up;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::createGeometry(int maxpolygons, int maxvertices, Geometry** geometry) {
  KIT_OP(CallId::SystemCreateGeometry, this, maxpolygons, static_cast<float>(maxvertices));
  if (!geometry) return op.Return(FMOD_ERR_INVALID_PARAM);
  *geometry = nullptr;
  // Three vertices are the least a polygon needs; the upper limits bound the two arrays allocated
  // below.
  if (maxpolygons < 1 || maxvertices < 3 || maxpolygons > 65536 || maxvertices > 262144)
    return op.Return(FMOD_ERR_INVALID_PARAM);
  GeometryRec* g = New<GeometryRec>();
  if (!g) return op.Return(FMOD_ERR_MEMORY);
  // Both arrays are taken at full size now, so addPolygon only fills them and cannot run out of
  // memory.
  g->polygons = NewArray<GeometryRec::Polygon>(static_cast<u32>(maxpolygons));
  g->vertices = NewArray<FMOD_VECTOR>(static_cast<u32>(maxvertices));
  // One array may have succeeded without the other, so both are given back before the record
  // itself.
  if (!g->polygons || !g->vertices) {
    DeleteArray(g->polygons, static_cast<u32>(maxpolygons));
    DeleteArray(g->vertices, static_cast<u32>(maxvertices));
    Delete(g);
    return op.Return(FMOD_ERR_MEMORY);
  }
  // DestroyGeometry passes these to DeleteArray, so they must stay the sizes that were allocated.
  g->maxPolygons = maxpolygons;
  g->maxVertices = maxvertices;
  SystemRec* s = static_cast<SystemRec*>(this);
  // New geometry goes to the front of the system's list, where release looks for it.
  g->next = s->geometry;
  s->geometry = g;
  *geometry = g;
  return op.Return(FMOD_OK);
}

FMOD_RESULT System::update() {
  KIT_OP(CallId::SystemUpdate, this);
  SystemRec* s = static_cast<SystemRec*>(this);
  if (!Owner(s)->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  ++s->updates;  // no mixer: nothing else to do
  return op.Return(FMOD_OK);
}

// --- Geometry -------------------------------------------------------------------------

namespace {
// Accepts 0 to 1 inclusive; infinities and NaN are refused.
bool Occlusion(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// Frees the arrays and the record but does not unlink it; callers take it off the system's list
// first.
void DestroyGeometry(GeometryRec* g) {
  DeleteArray(g->polygons, static_cast<u32>(g->maxPolygons));
  DeleteArray(g->vertices, static_cast<u32>(g->maxVertices));
  Delete(g);
}
}  // namespace

FMOD_RESULT Geometry::addPolygon(float directocclusion, float reverbocclusion, FMOD_BOOL doublesided,
                                 int numvertices, const FMOD_VECTOR* vertices, int* polygonindex) {
  KIT_OP(CallId::GeometryAddPolygon, this, numvertices, directocclusion);
  GeometryRec* g = static_cast<GeometryRec*>(this);
  if (!vertices || numvertices < 3 || !Occlusion(directocclusion) || !Occlusion(reverbocclusion))
    return op.Return(FMOD_ERR_INVALID_PARAM);
  // Compares with the room left, which avoids an overflowing sum. With 8 of 10 vertices used, a
  // triangle is refused because 3 > 2.
  if (g->polygonCount >= g->maxPolygons || numvertices > g->maxVertices - g->vertexCount)
    return op.Return(FMOD_ERR_INVALID_PARAM);
  // All vertices are checked before anything is written, so a refused polygon uses up no room.
  for (int i = 0; i < numvertices; ++i)
    if (!FiniteVector(&vertices[i])) return op.Return(FMOD_ERR_INVALID_PARAM);
  GeometryRec::Polygon& p = g->polygons[g->polygonCount];
  // Polygons share one vertex array and name their part by first index and count: after a triangle
  // and a quad, the next polygon starts at vertex 7.
  p = {directocclusion, reverbocclusion, doublesided != 0, g->vertexCount, numvertices};
  std::copy(vertices, vertices + numvertices, g->vertices + g->vertexCount);
  g->vertexCount += numvertices;
  // Handed out before the count goes up, so the first polygon has index 0.
  if (polygonindex) *polygonindex = g->polygonCount;
  ++g->polygonCount;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Geometry::setActive(FMOD_BOOL active) {
  KIT_OP(CallId::GeometrySetActive, this, active);
  static_cast<GeometryRec*>(this)->active = active != 0;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Geometry::getActive(FMOD_BOOL* active) {
  KIT_OP(CallId::GeometryGetActive, this);
  if (!active) return op.Return(FMOD_ERR_INVALID_PARAM);
  *active = static_cast<GeometryRec*>(this)->active;
  return op.Return(FMOD_OK);
}

FMOD_RESULT Geometry::release() {
  KIT_OP(CallId::GeometryRelease, this);
  GeometryRec* g = static_cast<GeometryRec*>(this);
  EventSystemRec* es = TheSystem();
  if (!es) return op.Return(FMOD_ERR_INVALID_HANDLE);
  // Walks the links rather than the records, so the head is unlinked like the others. The handle
  // is compared, not read, until it is found; an unknown one gives FMOD_ERR_INVALID_HANDLE.
  for (GeometryRec** at = &es->system.geometry; *at; at = &(*at)->next) {
    if (*at != g) continue;
    *at = g->next;
    DestroyGeometry(g);
    return op.Return(FMOD_OK);
  }
  return op.Return(FMOD_ERR_INVALID_HANDLE);
}

// --- The event system -----------------------------------------------------------------

FMOD_RESULT EventSystem::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata,
                              FMOD_EVENT_INITFLAGS eventflags) {
  KIT_OP(CallId::EventSystemInit, this, maxchannels, static_cast<float>(flags | eventflags));
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  // Init succeeds once per system; a refused call stores nothing and may be tried again.
  if (es->initialized) return op.Return(FMOD_ERR_INITIALIZED);
  if (maxchannels < 1 || maxchannels > 4093) return op.Return(FMOD_ERR_INVALID_PARAM);
  es->maxChannels = maxchannels;
  es->wiiInfoGiven = extradriverdata != nullptr;
  // Copied, so the caller's struct need not outlive the call, but it must be a full one of the
  // wiiInfo type.
  if (extradriverdata) std::memcpy(&es->wiiInfo, extradriverdata, sizeof es->wiiInfo);
  es->initialized = true;
  return op.Return(FMOD_OK);
}

namespace {
void DestroyAllProjects(EventSystemRec* es) {
  while (ProjectRec* p = es->projects) {
    // Moves the head on before destroying, so the list does not lead to a project that is being
    // taken apart.
    es->projects = p->next;
    DestroyProject(p);
  }
}
}  // namespace

FMOD_RESULT EventSystem::release() {
  KIT_OP(CallId::EventSystemRelease, this);
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  // UpdateEvents is still working on the system at this point, so a release from within the update
  // is refused.
  if (es->inUpdate) return op.Return(FMOD_ERR_UNSUPPORTED);
  // Projects go before the categories below, because event definitions point at their category.
  DestroyAllProjects(es);
  // The list head lies inside the system record, so the geometry must be freed before that record
  // is.
  while (GeometryRec* g = es->system.geometry) {
    es->system.geometry = g->next;
    DestroyGeometry(g);
  }
  while (PromptRec* p = es->prompts) {
    es->prompts = p->next;
    Delete(p);
  }
  while (CategoryRec* c = es->categories) {
    es->categories = c->next;
    Delete(c);
  }
  KitState& k = K();
  k.system = nullptr;
  // Deleted before the live count is read, so the system's own block is not taken for one the
  // program holds.
  Delete(es);
  // The block given at start is the program's again once the kit holds
  // nothing of it.
  if (k.live == 0)
    ForgetSource();
  else
    OSReport("FMOD: the event system is released while the program holds %d blocks of the kit's memory\n", k.live);
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::getSystemObject(System** system) {
  KIT_OP(CallId::EventSystemGetSystemObject, this);
  // The low-level system is a part of the event system's record: it needs no release of its own,
  // and the pointer ends with the event system.
  if (!system) return op.Return(FMOD_ERR_INVALID_PARAM);
  *system = &static_cast<EventSystemRec*>(this)->system;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::getMusicSystem(MusicSystem** musicsystem) {
  KIT_OP(CallId::EventSystemGetMusicSystem, this);
  if (!musicsystem) return op.Return(FMOD_ERR_INVALID_PARAM);
  *musicsystem = &static_cast<EventSystemRec*>(this)->music;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::update() {
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  // Records the number of updates made before this one.
  KIT_OP(CallId::EventSystemUpdate, this, es->updates);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  if (es->inUpdate) return op.Return(FMOD_ERR_UNSUPPORTED);
  // Until it is cleared, a nested update, a release or an unload is refused, which keeps the
  // project list whole under UpdateEvents.
  es->inUpdate = true;
  ++es->updates;
  UpdateEvents(es);
  es->inUpdate = false;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::setMediaPath(const char* path) {
  KIT_OP(CallId::EventSystemSetMediaPath, this, 0, 0.0f, path);
  // The length must leave room for the terminator; a longer path is refused rather than cut.
  if (!path || std::strlen(path) >= sizeof static_cast<EventSystemRec*>(this)->mediaPath)
    return op.Return(FMOD_ERR_INVALID_PARAM);
  CopyName(static_cast<EventSystemRec*>(this)->mediaPath, kPathBytes, path);
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::load(const char* name, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project) {
  KIT_OP(CallId::EventSystemLoad, this, loadinfo ? static_cast<s32>(loadinfo->sizeof_instancepool_simple) : 0, 0.0f,
         name);
  // Cleared before the checks, so a failed load does not leave an old project in the caller's
  // hands.
  if (project) *project = nullptr;
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  if (!name || !name[0]) return op.Return(FMOD_ERR_INVALID_PARAM);
  // The caller must fill in the struct's size field; another value means a layout this code does
  // not read.
  if (loadinfo && loadinfo->size != sizeof(FMOD_EVENT_LOADINFO)) return op.Return(FMOD_ERR_INVALID_PARAM);
  if (loadinfo && (loadinfo->loadfrommemory_length > 0 || loadinfo->encryptionkey)) {
    OSReport("FMOD: projects load from files only, without encryption\n");
    return op.Return(FMOD_ERR_UNSUPPORTED);
  }
  char path[kPathBytes];
  // snprintf returns the length it wanted, so a path that would be cut is refused. The two parts
  // are joined as they are: the media path must bring its own separator, as in "sound/" with
  // "main.fev".
  if (std::snprintf(path, sizeof path, "%s%s", es->mediaPath, name) >= static_cast<int>(sizeof path))
    return op.Return(FMOD_ERR_INVALID_PARAM);
  ProjectRec* p = nullptr;
  FMOD_RESULT r = LoadProject(es, path, loadinfo ? loadinfo->sizeof_instancepool_simple : 0, &p);
  if (r == FMOD_OK && project) *project = p;
  return op.Return(r);
}

FMOD_RESULT EventSystem::unload() {
  KIT_OP(CallId::EventSystemUnload, this);
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (es->inUpdate) return op.Return(FMOD_ERR_UNSUPPORTED);
  // Only projects go; the system stays initialized, and its categories, geometry and prompts
  // remain.
  DestroyAllProjects(es);
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::getProject(const char* name, EventProject** project) {
  KIT_OP(CallId::EventSystemGetProject, this, 0, 0.0f, name);
  if (!project || !name) return op.Return(FMOD_ERR_INVALID_PARAM);
  *project = nullptr;
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  for (ProjectRec* p = es->projects; p; p = p->next) {
    if (std::strcmp(p->name, name) != 0) continue;
    *project = p;
    return op.Return(FMOD_OK);
  }
  return op.Return(FMOD_ERR_EVENT_NOTFOUND);
}

FMOD_RESULT EventSystem::getProjectByIndex(int index, EventProject** project) {
  KIT_OP(CallId::EventSystemGetProjectByIndex, this, index);
  if (!project) return op.Return(FMOD_ERR_INVALID_PARAM);
  *project = nullptr;
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  int i = 0;
  for (ProjectRec* p = es->projects; p; p = p->next, ++i) {
    // A negative index matches no project and ends in FMOD_ERR_INVALID_PARAM, like one past the
    // end.
    if (i != index) continue;
    *project = p;
    return op.Return(FMOD_OK);
  }
  return op.Return(FMOD_ERR_INVALID_PARAM);
}

FMOD_RESULT EventSystem::getNumProjects(int* numprojects) {
  KIT_OP(CallId::EventSystemGetNumProjects, this);
  if (!numprojects) return op.Return(FMOD_ERR_INVALID_PARAM);
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  int n = 0;
  for (ProjectRec* p = es->projects; p; p = p->next) ++n;
  *numprojects = n;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::getCategory(const char* name, EventCategory** category) {
  KIT_OP(CallId::EventSystemGetCategory, this, 0, 0.0f, name);
  if (!category || !name) return op.Return(FMOD_ERR_INVALID_PARAM);
  *category = nullptr;
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  CategoryRec* c = FindCategory(es, name);
  if (!c) return op.Return(FMOD_ERR_EVENT_NOTFOUND);
  *category = c;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::getReverbPresetByIndex(int index, FMOD_REVERB_PROPERTIES* props, char** name) {
  KIT_OP(CallId::EventSystemGetReverbPresetByIndex, this, index);
  EventSystemRec* es = static_cast<EventSystemRec*>(this);
  if (!es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  if (index >= 0) {
    // The index runs on through the projects in list order. With 3 and 2 presets, index 4 skips
    // the first project, becomes 1 and picks the second preset of the next.
    int i = index;
    for (ProjectRec* p = es->projects; p; p = p->next) {
      if (i >= static_cast<int>(p->presetCount)) {
        i -= static_cast<int>(p->presetCount);
        continue;
      }
      if (props) *props = p->presets[i];
      // Points at the project's own text, which lasts only as long as the project.
      if (name) *name = p->presetNames[i];
      return op.Return(FMOD_OK);
    }
  }
  return op.Return(FMOD_ERR_INVALID_PARAM);
}

FMOD_RESULT EventSystem::setReverbProperties(const FMOD_REVERB_PROPERTIES* props) {
  KIT_OP(CallId::EventSystemSetReverbProperties, this, props ? props->Room : 0);
  if (!props) return op.Return(FMOD_ERR_INVALID_PARAM);
  static_cast<EventSystemRec*>(this)->reverb = *props;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventSystem::getReverbProperties(FMOD_REVERB_PROPERTIES* props) {
  KIT_OP(CallId::EventSystemGetReverbProperties, this);
  if (!props) return op.Return(FMOD_ERR_INVALID_PARAM);
  *props = static_cast<EventSystemRec*>(this)->reverb;
  return op.Return(FMOD_OK);
}

// --- Categories -------------------------------------------------------------------------

FMOD_RESULT EventCategory::getInfo(int* index, char** name) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  // The record takes the category's index and name, so the handle must be a live category even
  // before the arguments are checked.
  KIT_OP(CallId::CategoryGetInfo, this, c->index, 0.0f, c->name);
  if (index) *index = c->index;
  // Hands out the category's own buffer, not a copy.
  if (name) *name = c->name;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::setVolume(float volume) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategorySetVolume, this, 0, volume, c->name);
  if (!std::isfinite(volume)) return op.Return(FMOD_ERR_INVALID_PARAM);
  // Values outside the range are pulled in, not refused: 1.5 becomes 1. NaN had to be stopped
  // above, since clamp would let it through.
  c->volume = std::clamp(volume, 0.0f, 1.0f);
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::getVolume(float* volume) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategoryGetVolume, this, 0, 0.0f, c->name);
  // Reports the category's own setting; what the parents make of it is in EffectiveVolume.
  if (!volume) return op.Return(FMOD_ERR_INVALID_PARAM);
  *volume = c->volume;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::setMute(FMOD_BOOL mute) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategorySetMute, this, mute, 0.0f, c->name);
  // Sets this category's flag alone. Those below it notice when HeldMuted climbs to it, so
  // unmuting brings back their own settings.
  c->mute = mute != 0;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::getMute(FMOD_BOOL* mute) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategoryGetMute, this, 0, 0.0f, c->name);
  if (!mute) return op.Return(FMOD_ERR_INVALID_PARAM);
  *mute = c->mute;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::setPaused(FMOD_BOOL paused) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategorySetPaused, this, paused, 0.0f, c->name);
  // As with mute, categories below learn of it through HeldPaused and their own flags are not
  // touched.
  c->paused = paused != 0;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::getPaused(FMOD_BOOL* paused) {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategoryGetPaused, this, 0, 0.0f, c->name);
  if (!paused) return op.Return(FMOD_ERR_INVALID_PARAM);
  *paused = c->paused;
  return op.Return(FMOD_OK);
}

FMOD_RESULT EventCategory::stopAllEvents() {
  CategoryRec* c = static_cast<CategoryRec*>(this);
  KIT_OP(CallId::CategoryStopAllEvents, this, 0, 0.0f, c->name);
  EventSystemRec* es = TheSystem();
  if (!es) return op.Return(FMOD_ERR_INVALID_HANDLE);
  ForEachInstance(es, [c](EventRec& e) {
    // Reaches events in this category and in those below it, and passes over instances that are
    // not playing.
    if (e.playing && e.def->category->IsWithin(c)) e.Finish();
  });
  return op.Return(FMOD_OK);
}

// --- Music prompts ----------------------------------------------------------------------

FMOD_RESULT MusicSystem::prepareCue(int cueid, MusicPrompt** prompt) {
  KIT_OP(CallId::MusicPrepareCue, this, cueid);
  if (!prompt || cueid < 0) return op.Return(FMOD_ERR_INVALID_PARAM);
  *prompt = nullptr;
  // The music system's record is not asked for its owner; the one event system is looked up
  // instead.
  EventSystemRec* es = TheSystem();
  if (!es || !es->initialized) return op.Return(FMOD_ERR_UNINITIALIZED);
  PromptRec* p = New<PromptRec>();
  if (!p) return op.Return(FMOD_ERR_MEMORY);
  p->cue = cueid;
  // The event system keeps the prompts on a list, so those the program does not release are freed
  // with it.
  p->next = es->prompts;
  es->prompts = p;
  *prompt = p;
  return op.Return(FMOD_OK);
}

FMOD_RESULT MusicPrompt::begin() {
  KIT_OP(CallId::PromptBegin, this);
  // Only marks the prompt active, and any number of begins is undone by one end; no sound is
  // started here.
  static_cast<PromptRec*>(this)->active = true;
  return op.Return(FMOD_OK);
}

FMOD_RESULT MusicPrompt::end() {
  KIT_OP(CallId::PromptEnd, this);
  static_cast<PromptRec*>(this)->active = false;
  return op.Return(FMOD_OK);
}

FMOD_RESULT MusicPrompt::isActive(FMOD_BOOL* active) {
  KIT_OP(CallId::PromptIsActive, this);
  if (!active) return op.Return(FMOD_ERR_INVALID_PARAM);
  *active = static_cast<PromptRec*>(this)->active;
  return op.Return(FMOD_OK);
}

FMOD_RESULT MusicPrompt::release() {
  KIT_OP(CallId::PromptRelease, this);
  PromptRec* p = static_cast<PromptRec*>(this);
  EventSystemRec* es = TheSystem();
  if (!es) return op.Return(FMOD_ERR_INVALID_HANDLE);
  // Finds the prompt by address before touching it, so one that is already off the list gives
  // FMOD_ERR_INVALID_HANDLE.
  for (PromptRec** at = &es->prompts; *at; at = &(*at)->next) {
    if (*at != p) continue;
    *at = p->next;
    Delete(p);
    return op.Return(FMOD_OK);
  }
  return op.Return(FMOD_ERR_INVALID_HANDLE);
}

}  // namespace FMOD

// --- Host side ---------------------------------------------------------------------------

namespace Platform::AudioKit {

const char* CallName(CallId id) {
  // The table is generated from the AUDIOKIT_CALLS list, so its order must match the values of
  // CallId.
  static const char* const kNames[] = {
#define AUDIOKIT_CALL_NAME(name) #name,
      AUDIOKIT_CALLS(AUDIOKIT_CALL_NAME)
#undef AUDIOKIT_CALL_NAME
  };
  const int i = static_cast<int>(id);
  return i >= 0 && i < static_cast<int>(CallId::Count) ? kNames[i] : "?";
}

std::vector<Call> Calls() {
  KitState& k = K();
  std::lock_guard<std::mutex> l(k.lock);
  // Returns a copy made under the lock, so the caller can walk it while other calls are being
  // recorded.
  return std::vector<Call>(k.calls.begin(), k.calls.end());
}

std::vector<Call> CallsOf(CallId id) {
  std::vector<Call> out;
  // Filters the copy from Calls and must not hold the lock itself, as Calls takes it and the mutex
  // is not recursive.
  for (const Call& c : Calls())
    if (c.id == id) out.push_back(c);
  return out;
}

int CountCalls(CallId id) { return static_cast<int>(CallsOf(id).size()); }

void ClearCalls() {
  KitState& k = K();
  std::lock_guard<std::mutex> l(k.lock);
  k.calls.clear();
}

void InjectResult(CallId id, FMOD_RESULT result, int times) {
  KitState& k = K();
  std::lock_guard<std::mutex> l(k.lock);
  // Replaces what was set for this call before, and zero times switches it off. The id indexes the
  // array directly, so it must be below CallId::Count.
  k.injections[static_cast<int>(id)] = {result, times};
}

void FailGroupLoads(int n) {
  KitState& k = K();
  std::lock_guard<std::mutex> l(k.lock);
  // Sets the count rather than adding to it, so 0 cancels failures not yet taken.
  k.groupLoadFailures = n;
}

void SetStarving(::FMOD::Event* event, bool starving) {
  if (event) static_cast<EventRec*>(event)->starving = starving;
}

CategoryState Category(const char* name) {
  CategoryState s{};
  EventSystemRec* es = TheSystem();
  const CategoryRec* c = es ? FindCategory(es, name) : nullptr;
  // Without a system or a category of that name, the zeroed state goes back with found false.
  if (!c) return s;
  s.found = true;
  s.volume = c->volume;
  s.mute = c->mute;
  s.paused = c->paused;
  // Gives the values after the parents have had their say, next to the category's own settings
  // above.
  s.effectiveVolume = c->EffectiveVolume();
  s.heldPaused = c->HeldPaused();
  return s;
}

SystemState State() {
  SystemState s{};
  EventSystemRec* es = TheSystem();
  // Without a system all stays zero and exists is false.
  if (!es) return s;
  s.exists = true;
  s.initialized = es->initialized;
  s.maxChannels = es->maxChannels;
  s.speakerMode = es->system.speakerMode;
  s.streamBufferSize = es->system.streamBufferSize;
  s.streamBufferUnit = es->system.streamBufferUnit;
  // One callback is enough to tell, because setFileSystem accepts all four or none.
  s.fileSystem = es->system.open != nullptr;
  s.blockAlign = es->system.blockAlign;
  s.wiiInfoGiven = es->wiiInfoGiven;
  s.wiiInfo = es->wiiInfo;
  CopyName(s.mediaPath, sizeof s.mediaPath, es->mediaPath);
  s.listeners = es->system.listenerCount;
  s.systemUpdates = es->system.updates;
  s.eventSystemUpdates = es->updates;
  s.reverb = es->reverb;
  // The counts are taken by walking the lists, as no running total is kept.
  for (ProjectRec* p = es->projects; p; p = p->next) ++s.projects;
  for (GeometryRec* g = es->system.geometry; g; g = g->next) ++s.geometries;
  for (PromptRec* p = es->prompts; p; p = p->next) ++s.prompts;
  return s;
}

// Null again once ForgetSource has run, which tells the host that the pool is the program's to
// reuse.
void* PoolBlock() { return K().block; }
u32 PoolSize() { return K().blockSize; }
int LiveBlocks() { return K().live; }

InstanceState Instance(const ::FMOD::Event* event) {
  InstanceState s{};
  if (!event) return s;
  const EventRec* e = static_cast<const EventRec*>(event);
  s.playing = e->playing;
  s.heldPaused = e->HeldPaused();
  s.speakers = e->speakers;
  s.variant = e->variant;
  // The elapsed time is kept in OS ticks and turned into milliseconds only here.
  s.positionMs = static_cast<u32>(OSTicksToMilliseconds(e->elapsed));
  return s;
}

GeometryState Geometry(const ::FMOD::Geometry* geometry) {
  GeometryState s{};
  if (!geometry) return s;
  const GeometryRec* g = static_cast<const GeometryRec*>(geometry);
  s.polygons = g->polygonCount;
  s.vertices = g->vertexCount;
  s.active = g->active;
  return s;
}

u32 SimpleEventPool(const ::FMOD::EventProject* project) {
  return project ? static_cast<const ProjectRec*>(project)->simplePool : 0;
}

// Brings the kit back to its start: injections, system, memory source and record, in that order.
void Reset() {
  KitState& k = K();
  {
    // The scope ends before the release below, which takes the same lock through its Op.
    // Injections go first so that none is left to meet that release.
    std::lock_guard<std::mutex> l(k.lock);
    for (Injection& i : k.injections) i = {};
    k.groupLoadFailures = 0;
  }
  if (EventSystemRec* es = k.system) {
    // A reset in the middle of an update would otherwise have its release refused.
    es->inUpdate = false;
    es->release();
  }
  // Covers the case without a system, where a pool may have been set but release did not run.
  // Blocks the program still holds keep the source alive.
  if (k.live == 0) ForgetSource();
  // Comes last, because the release above adds its own entry to the record.
  ClearCalls();
}

}  // namespace Platform::AudioKit
