/*
 * Gathers a frame's renderables in a list the caller owns, builds their geometries later in one
 * pass, and lays new renderables out in memory the caller provides. AsyncBuild only appends; the
 * work happens in FlushBuild, which asks each geometry's own builder to fill it and then empties
 * the list. RenderableSize and MakeRenderable describe the same layout, one as a byte count and
 * one as allocations, so they have to change together.
 */
#include "Engine/Graphics/Builder.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/System/Module.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace Graphics {

void Builder::AsyncBuild(Renderable* rend, Geometry*, Util::PoolArray<Renderable*>& list) {
  if (list.Full()) {
    OSReport("Builder: the frame's build list is full (%d); a renderable is not built\n", list.Capacity());
    return;
  }
  list.PushBack(rend);
}

u32 Builder::StreamBytes(const Geometry&, u32) const { return 0; }

void Builder::AttachGeometry(Geometry* geom) { geom->Attach(); }
void Builder::AttachTemporaryGeometry(Geometry* geom, NodeCallback callback) { geom->AttachTemporary(callback); }
void Builder::DetachGeometry(Geometry* geom) { geom->Detach(); }

void Builder::FlushBuild(Util::PoolArray<Renderable*>& list) {
  // The renderables and their geometries lie apart in memory: the
  // renderable eight ahead and the geometry four ahead are fetched while
  // this one is built.
  const int n = list.Size();
  for (int i = 0; i < n; ++i) {
    if (i + 8 < n) __builtin_prefetch(&list[i + 8]->geom);
    if (i + 4 < n) {
      if (const Geometry* ahead = list[i + 4]->geom) {
        const char* bytes = reinterpret_cast<const char*>(ahead);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + 64);
        __builtin_prefetch(bytes + 128);
        __builtin_prefetch(bytes + 192);
      }
    }
    Renderable* r = list[i];
    // A renderable without geometry, or a geometry without a builder, is passed over. Duplicates
    // are not filtered: geometry queued twice is built twice.
    if (r->geom && r->geom->builder) r->geom->builder->Build(r->geom);
  }
  list.Clear();
}

// Without defaults, or with a size of zero or less, block keeps what it held.
void Builder::LoadDefaultRenderableParamData(ParamData* block, int size) const {
  if (rendParamData && size > 0) std::memcpy(block, rendParamData, static_cast<size_t>(size));
}

namespace {
// 20 becomes 35 & ~15 = 32, while 32 stays 32.
int RoundUp16(int n) { return (n + 15) & ~15; }
int ParamSize(const Effect* e) { return e ? e->GetParamDataSize(EXPOSURE_RENDERABLE) : 0; }
}  // namespace

// With a 200-byte Renderable and 24 bytes of parameters this gives 208 + 24 = 232, for memory that
// starts on the 16-byte boundary reported in align.
int Builder::RenderableSize(const Effect* effect, int& align) {
  align = 16;
  return RoundUp16(static_cast<int>(sizeof(Renderable))) + ParamSize(effect);
}

Renderable* Builder::MakeRenderable(Memory::StackAllocator& sa, Geometry* geom, const ParamData* params,
                                    const u8* lightSectorIndices) {
  sa.PushAlign(16);
  void* at = sa.Push(static_cast<int>(sizeof(Renderable)));
  sa.PushAlign(16);
  const int paramSize = ParamSize(geom ? geom->effect : nullptr);
  auto* block = static_cast<ParamData*>(paramSize > 0 ? sa.Push(paramSize) : nullptr);
  // A null block is a failure only when the effect has parameters; without them null is the normal
  // value.
  if (!at || (paramSize > 0 && !block)) {
    OSReport("Builder: the memory given for a renderable is too small\n");
    return nullptr;
  }
  auto* rend = new (at) Renderable();
  if (block) {
    if (params)
      std::memcpy(block, params, static_cast<size_t>(paramSize));
    else
      LoadDefaultRenderableParamData(block, paramSize);
  }
  rend->Create(geom, block, lightSectorIndices);
  return rend;
}

namespace {

// Takes part in Startup and Shutdown with nothing to do; ordered after the
// core tasking module at start-up and after the tasking module at shutdown.
class BuilderModule : public System::Module {
 public:
  BuilderModule() { events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown); }
  const System::RelativePriority* GetPriority(int& count) const override {
    static System::RelativePriority rel[2] = {
        {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("CoreTasking"), EventBit(EventType::Startup)},
        {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Tasking"), EventBit(EventType::Shutdown)},
    };
    // The order is given only when both modules were found; otherwise a count of 0 leaves the
    // entries unused. The lookups run once, at the first call.
    count = rel[0].associate && rel[1].associate ? 2 : 0;
    return rel;
  }
};

BuilderModule builderModule;
System::ModuleRegistrator builderModuleReg(&builderModule, "Builder");

}  // namespace

}  // namespace Graphics
