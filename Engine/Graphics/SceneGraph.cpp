/*
 * Runs a frame's drawing for the registered scenes, and the life cycle around it. The graphics
 * module creates the fixed-capacity lists at start-up, forwards step events to the update scenes
 * and frees the frame's nodes once the frame ends. RenderFrame refreshes the render scenes, lets
 * them gather batches and render entries into thread-stack memory, uploads the built data and then
 * draws the batches. DrawBatches groups neighbouring batches and gives each three passes; DrawPass
 * cuts its entries into runs by key, which either go to a shader or change render state. The
 * entries live only until RenderFrame puts the stack mark back.
 */
#include "Engine/Graphics/SceneGraph.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/LineAA.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Module.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

#include <bit>
#include <cstdint>
#include <new>

namespace Graphics {

// The scene lists hold plain pointers and own nothing, so a scene must stay alive while it is
// listed. The update list serves the step events, the render list serves RenderFrame and the frame
// begin and end events.
Util::PoolArray<Scene*> SceneGraph::scenesUpdate;
Util::PoolArray<Scene*> SceneGraph::scenesRender;
Util::PoolArray<SceneGraph::TempNode> SceneGraph::tempNodes;
Util::PoolArray<Node*> SceneGraph::tailDetachNodes;
// When false, DrawPass neither draws nor consumes a batch's entries; the Flash hook still runs.
bool SceneGraph::renderGameComponents = true;
bool SceneGraph::renderScaleformComponents = true;

namespace {

FrameHooks gHooks;
// Has static storage and is reached through g_instance, so Startup resets it instead of
// constructing it.
LightKitManager gLightKitManager;

template <typename T>
void CreateList(Util::PoolArray<T>& list, int capacity) {
  void* mem = Memory::AllocGlobalHeap(sizeof(T) * static_cast<u32>(capacity), Memory::GlobalHeap, 16,
                                      eMemMgrTag_Graphics, false);
  list.SetPool(static_cast<T*>(mem), capacity);
}

template <typename T>
void DestroyList(Util::PoolArray<T>& list) {
  // A list without a pool is skipped, so destroying twice frees the block once.
  if (list.pool) Memory::FreeGlobalHeap(list.pool, Memory::GlobalHeap);
  list.SetPool(nullptr, 0);
}

// Appends to a frame list; a full list refuses with a report.
template <typename T>
bool Append(Util::PoolArray<T>& list, const T& value, const char* what) {
  if (list.Size() >= list.Capacity()) {
    OSReport("SceneGraph: %s full (%d), entry refused\n", what, list.Capacity());
    return false;
  }
  list.PushBack(value);
  return true;
}

class SceneGraphModule : public System::Module {
 public:
  SceneGraphModule() {
    events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) |
                      EventBit(EventType::StepBegin) | EventBit(EventType::StepEnd) | EventBit(EventType::Update) |
                      EventBit(EventType::RenderStartup) | EventBit(EventType::RenderShutdown) |
                      EventBit(EventType::RenderFrameBegin) | EventBit(EventType::RenderFrameEnd);
  }
  const System::RelativePriority* GetPriority(int& count) const override {
    // Static because the caller gets a pointer to it after this call returns; the contents are
    // filled in again on each call.
    static System::RelativePriority rel[2];
    Display::OrderAroundDisplay(rel);
    count = 2;
    return rel;
  }
  void Startup(int) override {
    SceneGraph::CreateLists();
    LightKitData::Startup();
    RegisterSkinDraw();
    gLightKitManager.Reset();
    LightKitManager::g_instance = &gLightKitManager;
  }
  void Shutdown(int) override { SceneGraph::DestroyLists(); }
  void RenderStartup(int) override {
    // Placement new into a global-heap block, so RenderShutdown has to run the destructor by hand
    // and free the block to the same heap; a plain delete would not match.
    void* mem = Memory::AllocGlobalHeap(sizeof(MaterialDepot), Memory::GlobalHeap, 16, eMemMgrTag_Graphics, false);
    MaterialDepot::SetInstance(new (mem) MaterialDepot());
    LightKitData::RenderStartup();
    LineAA::RenderStartup();
  }
  void RenderShutdown(int) override {
    if (MaterialDepot* d = MaterialDepot::GetInstance()) {
      d->~MaterialDepot();
      Memory::FreeGlobalHeap(d, Memory::GlobalHeap);
    }
    MaterialDepot::SetInstance(nullptr);
    LightKitData::RenderShutdown();
    LineAA::RenderShutdown();
  }
  void StepBegin(int) override {
    for (Scene* s : SceneGraph::scenesUpdate) s->StepBegin();
  }
  void Update(int) override {
    for (Scene* s : SceneGraph::scenesUpdate) s->Update();
  }
  void StepEnd(int) override {
    for (Scene* s : SceneGraph::scenesUpdate) s->StepEnd();
  }
  void RenderFrameBegin(int) override {
    for (Scene* s : SceneGraph::scenesRender) s->RenderFrameBegin();
  }
  void RenderFrameEnd(int) override {
    for (Scene* s : SceneGraph::scenesRender) s->RenderFrameEnd();
    // Comes after every scene's RenderFrameEnd, because the callbacks run here may free nodes that
    // the scenes could still reach until then.
    SceneGraph::DetachFrameNodes();
  }
};

SceneGraphModule sceneGraphModule;
System::ModuleRegistrator sceneGraphModuleReg(&sceneGraphModule, "Graphics::SceneGraphModule");

// The scene module only states its order: after the scene graph at start-up,
// before it at shutdown.
class SceneModule : public System::Module {
 public:
  SceneModule() { events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown); }
  const System::RelativePriority* GetPriority(int& count) const override {
    static System::RelativePriority rel[2] = {
        {System::PRIORITY_AFTER, &sceneGraphModule, EventBit(EventType::Startup)},
        {System::PRIORITY_BEFORE, &sceneGraphModule, EventBit(EventType::Shutdown)},
    };
    count = 2;
    return rel;
  }
};

SceneModule sceneModule;
System::ModuleRegistrator sceneModuleReg(&sceneModule, "Scene");

// The alignment must be a power of two, since the mask relies on it: 13 rounded to 8 is (13 + 7) &
// ~7 = 16.
uintptr_t RoundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }

// One group of batches: the same space and the same viewport role.
int GroupEnd(const Util::PoolArray<ViewBatch>& batches, int i) {
  // Only neighbours are compared, so equal batches that are not adjacent form separate groups. The
  // result is at least i + 1, which keeps the caller's loop moving.
  int j = i + 1;
  while (j < batches.Size() && batches[j].space == batches[i].space &&
         batches[j].viewport->GetViewportIndex() == batches[i].viewport->GetViewportIndex())
    ++j;
  return j;
}

// Draws one run of entries with one shader reference through its shader,
// in pieces of at most the scene's run-list length.
void DrawRun(ViewBatch& batch, RenderEntry* run, int count) {
  Scene* scene = batch.scene;
  // The first entry speaks for the whole run: its effect and the low byte of its key choose the
  // shader that draws all the entries. If there is no such shader, the run is dropped.
  const Geometry* g = run[0].rend ? run[0].rend->geom : nullptr;
  const Effect* effect = g ? g->effect : nullptr;
  const u8 index = static_cast<u8>(run[0].renderRefKey & 0xFF);
  if (!effect || index >= effect->GetShaderRefCount() || !effect->GetShaderObject(index)) return;
  Shader* shader = effect->GetShaderObject(index);
  const int room = scene->TempRenderableCapacity();
  // With room for 256, a run of 600 is drawn as 256, 256 and 88. The step is the room itself, so
  // the scene's run list must have a length above zero.
  for (int at = 0; at < count; at += room) {
    const int n = count - at < room ? count - at : room;
    // The renderables lie anywhere: each one's fade is read from a line
    // asked for a few entries before, and stored only when it differs (most
    // renderables keep theirs from frame to frame), so that the lines stay
    // clean and no store waits on a miss.
    constexpr int kAhead = 8;
    // Every piece overwrites the same list, so its contents hold for one Render call only.
    Renderable** list = scene->tempRenderableList;
    for (int k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(&run[at + k + kAhead].rend->hackAlphaFade);
      Renderable* r = run[at + k].rend;
      const float fade = run[at + k].alphaFade;
      // Compares bits, not values: an unchanged NaN is not stored again, while 0 and -0 count as
      // different.
      if (std::bit_cast<u32>(r->hackAlphaFade) != std::bit_cast<u32>(fade)) r->hackAlphaFade = fade;
      list[k] = r;
    }
    shader->Render(effect, index, scene->tempRenderableList, n, batch.viewport);
  }
}

}  // namespace

// The batch itself is the cursor between passes: entryList and entryCount say where the next pass
// resumes. The passes must therefore run in order on the same batch, and a batch that is used up
// draws no more entries.
void SceneGraph::DrawPass(ViewBatch& batch, RenderTarget* target, int pass) {
  if (batch.entryCount > 0 && SceneGraph::renderGameComponents) {
    RenderEntry* entries = batch.entryList;
    const int n = batch.entryCount;
    bool ended = false;
    for (int i = 0; i < n && !ended;) {
      // The low byte, the shader index, is left out of the comparison: 0x1203 and 0x1207 both give
      // 0x1200 and fall into one run.
      const u32 ref = entries[i].renderRefKey & ~0xFFu;
      int j = i + 1;
      while (j < n && (entries[j].renderRefKey & ~0xFFu) == ref) ++j;
      if (IsSpecialRef(ref)) {
        if (ApplySpecialRef(batch.scene, batch.viewport, target, ref, pass)) {
          // The pass ends here; the next pass starts again at this entry.
          batch.entryList = &entries[j - 1];
          // With 10 entries and a single ending entry at index 4, j is 5, so the next pass starts
          // at entry 4 with 6 left. It meets the same key again, and ApplySpecialRef must return
          // false for that later pass or the entries behind it are never reached.
          batch.entryCount = n - (j - 1);
          ended = true;
        }
      } else {
        DrawRun(batch, &entries[i], j - i);
      }
      i = j;
    }
    // All entries were handled, so the remaining passes find nothing to draw.
    if (!ended) batch.entryCount = 0;
  }
  // Outside the entry test, so the Flash display is drawn in the last pass even for a batch with
  // no entries, and after any that were drawn.
  if (pass == 2 && batch.viewport->GetViewportIndex() == Viewport::VIEWPORT_UI &&
      SceneGraph::renderScaleformComponents && gHooks.flashDisplay)
    gHooks.flashDisplay(static_cast<u64>(batch.viewport->visibleMask));
}

namespace {

// The batch's post-process when it is used: ready, and the space is the
// material-depot space. Its background is the screen target's clear colour,
// black on any other target.
PostProcess* UsedPostProcess(ViewBatch& batch, RenderTarget* target) {
  PostProcess* pp = batch.viewport->GetPostProcess();
  if (!pp) return nullptr;
  if (target->GetType() == Node::T_ScreenRenderTarget)
    pp->SetBackgroundColor(static_cast<ScreenRenderTargetCommon*>(target)->GetBackgroundColor());
  else
    pp->SetBackgroundColor(Basic::COLORF_BLACK);
  // The background colour has been set by now even if the result is null; only a viewport with no
  // post-process is left untouched.
  return pp->IsReady() && batch.space->GetType() == Node::T_MaterialDepotSpace ? pp : nullptr;
}

// Each group is handled in two sweeps: first all its viewports are drawn, then the post effects
// run over the screen target. The batches' cursors are used up on the way, so a list can be drawn
// only once.
void DrawBatches(Util::PoolArray<ViewBatch>& batches) {
  View* lastView = nullptr;
  Space* lastSpace = nullptr;
  bool backgroundFMVOnce = false;
  for (int i = 0; i < batches.Size();) {
    const int end = GroupEnd(batches, i);
    ViewBatch& first = batches[i];
    View* view = first.viewport->parent;
    Space* space = first.space;
    RenderTarget* target = space->target;
    // A change of either view or space finishes the running view before the next one starts;
    // consecutive groups that share both keep the view open.
    if (view != lastView || space != lastSpace) {
      if (lastView) lastView->Finish();
      view->Start(first.scene, target, space);
      lastView = view;
      lastSpace = space;
      RenderState::Flush();
    }
    // The background movie plays at most once per call, just before the first UI group, so it
    // covers what earlier groups drew and lies beneath the UI. Without a UI group it is not
    // played.
    if (first.viewport->GetViewportIndex() == Viewport::VIEWPORT_UI && !backgroundFMVOnce) {
      if (gHooks.playBackgroundMovie) gHooks.playBackgroundMovie();
      backgroundFMVOnce = true;
    }
    for (int k = i; k < end; ++k) {
      ViewBatch& batch = batches[k];
      Viewport* viewport = batch.viewport;
      PostProcess* postproc = UsedPostProcess(batch, target);
      viewport->Start(target);
      viewport->Refresh(target);
      // This format gives the frame buffer an alpha channel at six bits per component. The format
      // set back after Finish has eight bits per colour and no alpha, so the two calls must stay
      // paired on the same condition.
      if (postproc) GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
      view->SetViewport(viewport);
      for (int pass = 0; pass < 3; ++pass) SceneGraph::DrawPass(batch, target, pass);
      viewport->Finish();
      if (postproc) GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    }
    // Waits until every viewport of the group is drawn. The screen-target test is also what makes
    // the cast below valid.
    for (int k = i; k < end; ++k) {
      ViewBatch& batch = batches[k];
      PostProcess* pp = batch.viewport->GetPostProcess();
      if (pp && pp->IsReady() && batch.space->GetType() == Node::T_MaterialDepotSpace &&
          target->GetType() == Node::T_ScreenRenderTarget)
        static_cast<ScreenRenderTargetWii*>(target)->RenderPostEffects(pp);
    }
    i = end;
  }
  // A view left started is finished by the caller.
  if (lastView && lastView->target) lastView->Finish();
}

}  // namespace

// Expects a key with its low byte cleared; 0xFC000201 matches no case. The fallback is a printable
// blank, not null.
const char* GetRenderRefString(u32 key) {
  switch (key) {
    case 0xFC000200:
      return "RENDERREF_SKYDOMEDEPTH_TWEAK";
    case 0xFC000400:
      return "RENDERREF_SKYDOMEDEPTH_RESET";
    case 0xFC000600:
      return "RENDERREF_ALPHA_BLEND";
    case 0xFC000800:
      return "RENDERREF_ALPHA_RESET";
    case 0xFC000A00:
      return "RENDERREF_DEBUG_SHADOW_DRAW";
    case 0xFC000C00:
      return "RENDERREF_CLOUD_SCALEFORM";
    case 0xFC000E00:
      return "RENDERREF_SSAO";
    case 0xFC001200:
      return "RENDERREF_FACE_CULL_NONE";
    case 0xFC001400:
      return "RENDERREF_FACE_CULL_FRONT";
    default:
      return " ";
  }
}

// Returns true when the pass must end at this key. The key must have its low byte cleared, as
// DrawPass does. State set here stays in force for the runs that follow until something else
// changes it.
bool ApplySpecialRef(Scene* scene, Viewport* viewport, RenderTarget* target, u32 key, int pass) {
  switch (key) {
    case 0xFC000200:
      target->TweakDepthRange(viewport, 0.95f, 0.0f);
      return false;
    case 0xFC000400:
      target->TweakDepthRange(viewport, 0.0f, 0.0f);
      return false;
    case 0xFC000600:
      RenderState::SetMacro_AlphaBlendTransparent(viewport->hackTransparentDepthWrite);
      return false;
    case 0xFC000800:
      RenderState::SetMacro_AlphaBlendDefault();
      return false;
    case 0xFC000A00:
      // Splits the drawing around the shadow receivers. Pass 1 draws them, restores default
      // blending and ends; pass 2 resumes at this same key and switches to transparent blending
      // for the entries behind it. Pass 0 goes straight past.
      if (pass == 1) {
        if (RenderSceneCollider* c = scene->GetRenderSceneCollider()) c->DrawReceivers(viewport);
        RenderState::SetMacro_AlphaBlendDefault();
        return true;
      }
      if (pass == 2) RenderState::SetMacro_AlphaBlendTransparent(viewport->hackTransparentDepthWrite);
      return false;
    case 0xFC000E00:
      // Only a divider: pass 0 stops here, and pass 1 meets the key again and carries on beyond
      // it.
      return pass == 0;
    case 0xFC001200:
      GXSetCullMode(GX_CULL_NONE);
      return false;
    case 0xFC001400:
      GXSetCullMode(GX_CULL_FRONT);
      return false;
    // Also takes 0xFC000C00, which has a name in GetRenderRefString but changes no state here.
    default:
      return false;
  }
}

const FrameHooks& GetFrameHooks() { return gHooks; }
// Replaces the whole set with a copy, so hooks to be kept must be carried over from GetFrameHooks.
// The drawing code skips a null Flash or background-movie hook.
void SetFrameHooks(const FrameHooks& hooks) { gHooks = hooks; }

void SceneGraph::CreateLists() {
  CreateList(tempNodes, kTempNodeCapacity);
  CreateList(tailDetachNodes, kTailDetachCapacity);
  CreateList(scenesUpdate, kSceneCapacity);
  CreateList(scenesRender, kSceneCapacity);
}

void SceneGraph::DestroyLists() {
  DestroyList(tempNodes);
  DestroyList(tailDetachNodes);
  DestroyList(scenesUpdate);
  DestroyList(scenesRender);
}

// Neither add looks for duplicates: a scene added twice is visited twice.
bool SceneGraph::AddUpdateScene(Scene* scene) { return Append(scenesUpdate, scene, "update scene list"); }
bool SceneGraph::AddRenderScene(Scene* scene) { return Append(scenesRender, scene, "render scene list"); }

// Takes out the first match only and does nothing for a scene that is not listed.
void SceneGraph::RemoveRenderScene(Scene* scene) {
  for (int i = 0; i < scenesRender.Size(); ++i)
    if (scenesRender[i] == scene) {
      scenesRender.Remove(i, nullptr);
      return;
    }
}

// Only records the node; attaching it is left to the caller. On false the callback will never run,
// so the caller still has to detach the node and release it.
bool SceneGraph::AttachTemporaryNode(Node* node, NodeCallback callback) {
  return Append(tempNodes, TempNode{node, callback}, "temporary node list");
}

bool SceneGraph::TailDetachNode(Node* node) { return Append(tailDetachNodes, node, "tail-detach list"); }

// A node that was detached during the frame is not detached a second time
// (its render-side detach would run twice); a temporary node's callback runs
// in any case, since it usually gives the node's memory back.
void SceneGraph::DetachFrameNodes() {
  // The size is read anew on each turn, so a temporary node that a callback adds is handled in
  // this same sweep.
  for (int i = 0; i < tempNodes.Size(); ++i) {
    TempNode t = tempNodes[i];
    if (t.node->Attached()) t.node->ApplyDetach();
    if (t.callback) t.callback(t.node);
  }
  tempNodes.Clear();
  // Runs after the callbacks and reads each node, so a node whose callback frees it must not be in
  // this list as well.
  for (int i = 0; i < tailDetachNodes.Size(); ++i)
    if (tailDetachNodes[i]->DetachPending()) tailDetachNodes[i]->ApplyDetach();
  tailDetachNodes.Clear();
}

void SceneGraph::RenderFrame() {
  Movie::PlayFullscreenMovies();

  for (Scene* s : scenesRender)
    if (s->lineAAupdate) s->lineAAupdate->Flush(s);
  for (Scene* s : scenesRender) s->UpdateRendLists();
  // The depot exists only between RenderStartup and RenderShutdown, hence the null test.
  if (MaterialDepot* depot = MaterialDepot::GetInstance()) depot->Refresh(scenesRender);
  if (LightKitManager::g_instance) LightKitManager::g_instance->RefreshLightKitList();

  // Totals over all scenes, needed to size the arrays before anything is gathered. Dynamic counts
  // of 30, 0, 10, 0 in one scene and 5, 0, 0, 0 in another give room for 45.
  int batchTotal = 0;
  int dynamicTotal = 0;
  for (Scene* s : scenesRender) {
    s->UpdateDynamicBounds();
    int n = 0;
    s->GetMaxBatchSize(n);
    batchTotal += n;
    for (int k = 0; k < 4; ++k) dynamicTotal += s->rendDyns[k];
  }

  // Both arrays must be made before oldMark is read, because the stack from that mark up to the
  // reserve goes to the render entries.
  Util::StackPoolArray<ViewBatch> viewBatches(batchTotal, eMemMgrTag_Graphics);
  Util::StackPoolArray<Renderable*> dynamicList(dynamicTotal, eMemMgrTag_Graphics);

  // Every free byte of the thread stack but the drawing reserve holds this
  // frame's render entries.
  Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
  u8* const oldMark = stack ? stack->mark : nullptr;
  Util::PoolArray<RenderEntry> renderEntries;
  if (stack) {
    // Signed, since less than the reserve may be left; then the entry array gets no pool. For
    // example, 1000 bytes left with a reserve of 400 gives 600; a mark at address 1004 starts the
    // entries at 1008, leaving 596 bytes, or 37 entries if one took 16 bytes.
    const intptr_t free = (stack->bufferEnd - oldMark) - kDrawReserve;
    if (free > 0) {
      u8* start = reinterpret_cast<u8*>(RoundUp(reinterpret_cast<uintptr_t>(oldMark), 8));
      // The mark moves before gathering starts, so that stack memory taken during GetBatches comes
      // out of the reserve and does not overlap the entries.
      stack->mark = oldMark + free;
      const intptr_t room = (oldMark + free) - start;
      renderEntries.SetPool(reinterpret_cast<RenderEntry*>(start),
                            room > 0 ? static_cast<int>(room / static_cast<intptr_t>(sizeof(RenderEntry))) : 0);
    }
  }

  for (Scene* s : scenesRender) s->GetBatches(viewBatches, renderEntries, dynamicList);

  // Hands the unused part of the block back by pulling the mark down to just past the last entry.
  // The entries themselves must stay, as the batches point into them until drawing is done.
  if (stack && renderEntries.pool)
    stack->mark = reinterpret_cast<u8*>(RoundUp(reinterpret_cast<uintptr_t>(renderEntries.End()), 16));
  // Shadows and projected light of the scenes that have a collider.
  for (Scene* s : scenesRender)
    if (RenderSceneCollider* c = s->GetRenderSceneCollider()) c->FrameStep();

  // Has to follow GetBatches, which is given dynamicList to fill, and precede the upload below.
  Builder::FlushBuild(dynamicList);
  ScreenRenderTargetWii::DelayedFlip();

  g_renderBuildBuffer.Upload();
  // Activate and Upload bracket the viewports' post-process work, and both must come before
  // DrawBatches, which draws the effects.
  g_PostProcessBuildBuffer.Activate();
  for (ViewBatch& b : viewBatches) b.viewport->AddPostProcess();
  g_PostProcessBuildBuffer.Upload();

  // Drawn ahead of the batches so that surfaces showing these textures get this frame's picture.
  for (Scene* s : scenesRender)
    for (ScaleformToTexture* t : s->sf2texs) t->DoRender();

  DrawBatches(viewBatches);

  for (Scene* s : scenesRender) s->RenderFrame();

  // Releases the render entries; the batches' entry pointers must not be used past this point.
  if (stack) stack->mark = oldMark;
}

}  // namespace Graphics
