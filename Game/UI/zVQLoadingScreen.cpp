/*
 * Keeps the screen alive during loading with a Flash movie when the asset names one that can be
 * found, and otherwise with a slide show of quads and videos beside UI elements. Start picks the
 * mode and runs a first step, Step turns clock time into StepBy calls, Stop ends either mode, and
 * Cleanup separately restores the clear colour that a slide show replaced. The slide show's
 * objects are built inside a static buffer and destroyed there by Stop. While they live, global UI
 * hooks route uid lookups and events to this screen, so the hooks must go before the objects do.
 */
#include "Game/UI/zVQLoadingScreen.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/System/HomeMenu.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Scene/zFMV.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIBox.h"
#include "Game/UI/zUIController.h"
#include "Game/UI/zUIGroup.h"
#include "Game/UI/zUIImage.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zUIModel.h"
#include "Game/UI/zUIText.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kSlideFields[] = {
    SCHEMA_EMBED(LoadingScreenSlide, ImmediateData, World::kImmediateInstanceAssetRecord),
    SCHEMA_VALUE(LoadingScreenSlide, videoID),
};
constinit const Field kHintFields[] = {
    SCHEMA_POINTER(LoadingScreenHint, text, Text()),
};
// Not registered by itself: the loading screen's record reaches it through stringHints.
constinit const Record kHintRecord = SCHEMA_RECORD(LoadingScreenHint, "LoadingScreenHint", kHintFields, 4);
}  // namespace

// The schema name is LoadingScreenElement although the struct is LoadingScreenSlide. The record is
// constant-initialised, so it is complete before any run-time initialiser can read it.
constinit const Record kLoadingScreenSlideRecord =
    SCHEMA_RECORD(LoadingScreenSlide, "LoadingScreenElement", kSlideFields, 8);
SCHEMA_REGISTER(kLoadingScreenSlideRecord, Schema::kWmlCase);

namespace {
constinit const Field kLoadingScreenFields[] = {
    SCHEMA_EMBED(LoadingScreen, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(LoadingScreen, uiElements, Data(8, {}, 4)),
    SCHEMA_POINTER(LoadingScreen, stringLoading, Text()),
    SCHEMA_ARRAY(LoadingScreen, stringHints, Items(kHintRecord)),
    SCHEMA_ARRAY(LoadingScreen, elements, Items(kLoadingScreenSlideRecord)),
    SCHEMA_VALUE(LoadingScreen, clearColor),
    SCHEMA_VALUE(LoadingScreen, delay),
    SCHEMA_VALUE(LoadingScreen, aspectRatioAdjustment),
    SCHEMA_VALUE(LoadingScreen, random),
    SCHEMA_VALUE(LoadingScreen, trivia),
    SCHEMA_VALUE(LoadingScreen, scaleformPlayerId),
    SCHEMA_EMBED(LoadingScreen, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kLoadingScreenRecord = SCHEMA_RECORD(LoadingScreen, "LoadingScreen", kLoadingScreenFields, 8);
SCHEMA_REGISTER(kLoadingScreenRecord, Schema::kWmlCase);

}  // namespace Vuva

// The instance that the UI group hooks reach directly, because their signatures carry no context
// pointer.
zVQLoadingScreen gVQLoadingScreen;

namespace {

constexpr u32 kUIFocusOn = 0x08FA27BB;
constexpr u32 kUIFocusOff = 0x980250DF;
// The deepest nesting of CustomSignal. Groups whose links point at each other would otherwise
// recurse until the stack ran out.
constexpr int kMaxSignalDepth = 64;
// The shape of the 1280 by 720 layout, against which the monitor's aspect ratio is measured.
constexpr float kWideAspect = 16.0f / 9.0f;
constexpr float kSlideDepth = 2000.0f;

// The slide show's elements and groups.
alignas(16) u8 sLoadingScreenMemoryBuffer[zVQLoadingScreen::kMemoryBufferSize];
// Bytes handed out so far, alignment padding included. Setting it to 0 runs no destructors, so
// Stop destroys the objects first.
u32 sBufferUsed = 0;

// Hands out the next piece of the buffer on a 16-byte boundary: with 20 bytes used, the next piece
// starts at 32. The start is checked against the size before the subtraction, which would wrap
// round otherwise. A piece that does not fit leaves sBufferUsed alone, so a smaller one may still
// fit later.
void* Carve(u32 size, const char* what, u64 uid) {
  const u32 at = (sBufferUsed + 15u) & ~15u;
  if (at > zVQLoadingScreen::kMemoryBufferSize || zVQLoadingScreen::kMemoryBufferSize - at < size) {
    OSReport("zVQLoadingScreen: %s %016llx does not fit the %u-byte buffer; left out\n", what,
             static_cast<unsigned long long>(uid), zVQLoadingScreen::kMemoryBufferSize);
    return nullptr;
  }
  sBufferUsed = at + size;
  return sLoadingScreenMemoryBuffer + at;
}

// Constructs the element in the buffer with a null entity handle, as these objects are not the
// entities of the uids they are built from. Null means it did not fit. Such an object must be
// ended by an explicit destructor call, never by delete.
template <class T>
T* Build(u64 uid, const char* what) {
  void* at = Carve(sizeof(T), what, uid);
  return at ? new (at) T(nullptr) : nullptr;
}

// The console-requirement checks, the HOME menu and the pad status updates.
void HoldSystemScreens(bool hold) {
  // This switch turns checking off and takes hold as it is; the two calls below turn things on and
  // take its opposite.
  if (TRC::trcModule) TRC::trcModule->trcPadManager.SetTRCNoCheck(hold ? 1 : 0);
  HomeMenu::homeMenuModule.Allow(!hold);
  zPlayerInputNS::padManager.UpdatePadStatus(!hold);
}

const Vuva::LoadingScreenSlide& Slide(const Vuva::LoadingScreen* a, u32 i) { return a->elements.data.Get()[i]; }

bool LoadingSaveSystemBusy() { return zFMVSaveSystemBusy(); }

}  // namespace

void CustomSignalHandler(zUI* from, u64 to, u32 event, Vuva::EventAny* params, void* context) {
  static_cast<zVQLoadingScreen*>(context)->CustomSignal(from, to, event, params);
}

xBase* UIGroupUIDLookup(u64 uid) { return gVQLoadingScreen.GetUIElement(uid); }

// Passes the target on by id, so CustomSignal finds it again among the screen's own objects; an
// event without a target is dropped.
void UIGroupEventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (to) gVQLoadingScreen.CustomSignal(from, to->id, event, params);
}

// --- Start -------------------------------------------------------------------------------------------

void zVQLoadingScreen::Start(const Vuva::LoadingScreen* asset, unsigned, unsigned) {
  // Done before the asset is tested, so even a Start with a null asset needs a Stop to release
  // these.
  HoldSystemScreens(true);
  mAsset = asset;
  if (!asset) return;
  mSfAsset = nullptr;
  mIsFlash = false;
  if (const u64 movie = asset->scaleformPlayerId) {
    const World::EntityManager* mgr = World::GetEntityManager();
    mSfAsset = mgr ? mgr->FindAsset(movie) : nullptr;
  }
  // An id of 0 and an id whose asset is not found both end in the slide show.
  if (mSfAsset)
    StartFlash();
  else
    StartSlideShow();
}

// Replaces the movie in the slot, which is passed by reference so that the member itself changes.
// The old movie is stopped, exited and freed even when there is no movie host, in which case the
// slot stays null and the caller gets null.
zScaleform* zVQLoadingScreen::MakeMovie(zScaleform*& slot) {
  if (slot) {
    if (slot->IsPlaying()) slot->Stop(false);
    slot->DoExit();
    Memory::Delete(Memory::GlobalHeap, slot);
    slot = nullptr;
  }
  if (!World::GetScaleformMovieHost()) return nullptr;
  slot = static_cast<zScaleform*>(Vuva::zScaleformAsset::Create(nullptr, const_cast<void*>(mSfAsset)));
  if (slot) slot->DoSetup();
  return slot;
}

// Starts the movie in the primary slot, or in the secondary one for a handover. For a handover the
// flag must be set before the previous screen's Stop, which then leaves the primary movie playing;
// here that movie is told to fade out while the secondary starts. The flag is cleared afterwards,
// so the next Stop ends both.
void zVQLoadingScreen::StartFlash() {
  mIsFlash = true;
  zScaleform* movie = MakeMovie(useTransitionToNextLoadingScreen ? mSfObjSecondary : mSfObj);
  Scaleform::SFWrap_LoadTextures();
  if (useTransitionToNextLoadingScreen) {
    if (mSfObj && mSfObj->IsPlaying())
      Scaleform::SFWrap_InvokeASFunc(mSfObj, "_root.DoFadeOut", 0, static_cast<const char**>(nullptr));
    if (movie) movie->Play();
    useTransitionToNextLoadingScreen = false;
  } else if (movie) {
    movie->Play();
  }
  thisTime = lastTime = System::GetStartupTime();
  StepBy(0.0f);
}

void zVQLoadingScreen::StartSlideShow() {
  const Vuva::LoadingScreen* a = mAsset;
  timer = 0.0f;
  const u32 count = a->elements.count;
  // Starts on the last slide so that the first choice, made by StepBy below with the timer at 0,
  // moves on to slide 0. In random order it means the last of several slides is not the first one
  // shown.
  currentIndex = count > 0 ? count - 1 : 0;
  showingFMV = false;
  // Saved before it is overwritten, for Cleanup. Cleanup has to run before another slide show
  // starts, or the loading screen's own colour would be saved here.
  oldBackgroundColor = EngineJQ::TheScreenTarget.GetBackgroundColor();
  cleaned = false;
  // Red, green, blue and alpha from the top byte down: 0x336699FF becomes 0.2, 0.4, 0.6 and 1.
  const u32 c = a->clearColor;
  EngineJQ::TheScreenTarget.SetBackgroundColor(Basic::ColorF{static_cast<float>((c >> 24) & 0xFF) / 255.0f,
                                                   static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                                   static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                                   static_cast<float>(c & 0xFF) / 255.0f});

  width = 1280.0f;
  height = 720.0f;
  xPos = yPos = 0.0f;
  // Below 1 the monitor is narrower than 16:9, above 1 wider. A 4:3 monitor gives 0.75: Scale
  // shrinks the quad to 960 by 540, CropLeft moves it to x -160 and CropRight to 160, both at full
  // size. At 1.25 Scale gives 1024 by 576. Crop changes nothing in either case.
  const float r = EngineJQ::MonitorAspectRatio / kWideAspect;
  const u32 adjust = a->aspectRatioAdjustment;
  if (r < 1.0f) {
    if (adjust == Vuva::Scale) width *= r, height *= r;
    if (adjust == Vuva::CropLeft) xPos = -0.5f * 1280.0f * (1.0f - r);
    if (adjust == Vuva::CropRight) xPos = 0.5f * 1280.0f * (1.0f - r);
  } else if (r > 1.0f) {
    if (adjust == Vuva::Scale) width /= r, height /= r;
    if (adjust == Vuva::CropTop) yPos = 0.5f * 1280.0f * (r - 1.0f) / r;
    if (adjust == Vuva::CropBottom) yPos = -0.5f * 1280.0f * (r - 1.0f) / r;
  }

  BuildElements();
  // The hooks go in after the elements exist and before the set-up and focus events below, so that
  // signals raised by these already reach the screen's own objects.
  zUISetCustomSignalHandler(&CustomSignalHandler, this);
  zUIGroup::lookupFunction = &UIGroupUIDLookup;
  zUIGroup::eventFunction = &UIGroupEventHandler;
  // StepBy updates and draws in list order, so this sort also settles the drawing order.
  zUIMgrSortList(uiElements, static_cast<int>(uiElementCount));
  for (u32 i = 0; i < uiGroupCount; ++i) zUIGroupSetup(uiGroups[i]);
  for (u32 i = 0; i < uiElementCount; ++i)
    if (auto* image = dynamic_cast<zUIImage*>(uiElements[i])) image->LoadingScreenSetup();
  for (u32 i = 0; i < uiElementCount; ++i) {
    uiElements[i]->HandleEvent(nullptr, kUIFocusOn, nullptr);
    uiElements[i]->Signal(kUIFocusOn);
  }
  thisTime = lastTime = System::GetStartupTime();
  StepBy(0.0f);
}

// Builds an object for each listed uid whose data is present and whose type is handled; other uids
// are skipped without a report. Groups go into their own list, since they are updated but not
// drawn.
void zVQLoadingScreen::BuildElements() {
  const Vuva::LoadingScreen* a = mAsset;
  const u32 count = a->uiElements.count;
  const BE<u64>* uids = a->uiElements.data.Get();
  std::memset(sLoadingScreenMemoryBuffer, 0, sizeof sLoadingScreenMemoryBuffer);
  sBufferUsed = 0;
  uiElementCount = uiGroupCount = 0;
  uiElements = nullptr;
  uiGroups = nullptr;
  if (count == 0 || !uids) return;
  // Both lists get room for every uid because the split between elements and groups is not known
  // yet. That is why the appends below need no bounds check. The lists share the buffer with the
  // objects: with 8-byte pointers, 100 uids take 1600 bytes of it.
  uiElements = static_cast<zUI**>(Carve(static_cast<u32>(sizeof(zUI*)) * count, "the element list of", a->base.id));
  uiGroups = static_cast<zUIGroup**>(Carve(static_cast<u32>(sizeof(zUIGroup*)) * count, "the group list of", a->base.id));
  if (!uiElements || !uiGroups) {
    uiElements = nullptr;
    uiGroups = nullptr;
    return;
  }
  const World::EntityManager* mgr = World::GetEntityManager();
  for (u32 i = 0; i < count; ++i) {
    const u64 uid = uids[i];
    World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
    void* blob = h ? h->BlobData() : nullptr;
    if (!blob) continue;
    zUI* e = nullptr;
    switch (h->typeID) {
      case Util::RTTID_UI_Box:
        if (auto* box = Build<zUIBox>(uid, "box")) zUI_Init(box, static_cast<const Vuva::zUI*>(blob)), e = box;
        break;
      case Util::RTTID_UI_Controller:
        if (auto* c = Build<zUIController>(uid, "controller")) zUI_Init(c, static_cast<const Vuva::zUI*>(blob)), e = c;
        break;
      case Util::RTTID_UI_Image:
        if (auto* image = Build<zUIImage>(uid, "image")) zUI_Init(image, static_cast<const Vuva::zUI*>(blob)), e = image;
        break;
      case Util::RTTID_UI_Model:
        if (auto* m = Build<zUIModel>(uid, "model")) zUI_Init(m, static_cast<const Vuva::zUI*>(blob)), e = m;
        break;
      case Util::RTTID_UI_Text:
        if (auto* t = Build<zUIText>(uid, "text")) zUIText_NGLoadScreenInit(t, static_cast<const Vuva::zUI*>(blob)), e = t;
        break;
      case Util::RTTID_UI_Group:
        if (auto* g = Build<zUIGroup>(uid, "group")) {
          zUIGroupInit(g, static_cast<const Vuva::UI_Group*>(blob));
          uiGroups[uiGroupCount++] = g;
        }
        break;
      default: break;
    }
    if (e) uiElements[uiElementCount++] = e;
  }
}

// --- Step ---------------------------------------------------------------------------------------------

void zVQLoadingScreen::Step() {
  if (!mAsset) return;
  const System::Time now = System::GetStartupTime();
  const float dt = (now - lastTime).GetSeconds();
  StepBy(dt);
}

// Advances either mode by dt. Stamping lastTime here, and not in Step, makes the next Step measure
// from this call even when StepBy was called directly.
void zVQLoadingScreen::StepBy(float dt) {
  if (!mAsset) return;
  thisTime = lastTime = System::GetStartupTime();
  if (mIsFlash) {
    if (mSfObj && !mSfObj->IsPlaying()) mSfObj->DoUpdate(dt);
    return;
  }
  for (u32 i = 0; i < uiGroupCount; ++i) zUIGroupUpdate(uiGroups[i], nullptr, dt);
  for (u32 i = 0; i < uiElementCount; ++i) {
    uiElements[i]->DoUpdate(dt);
    if (uiElements[i]->visible) uiElements[i]->DoRender();
  }
  // Without slides the elements above still run, but the timer stands still.
  if (mAsset->elements.count == 0 || !mAsset->elements.data.Get()) return;
  if (!showingFMV) timer -= dt;
  // A quad slide ends when its timer runs out. The timer is frozen during a video, so a video with
  // a positive delay ends when no full-screen movie is left.
  const bool chosen = timer <= 0.0f || (showingFMV && !Graphics::Movie::HasFullscreen(false));
  if (chosen) ChooseSlides();
  const Vuva::LoadingScreenSlide& slide = Slide(mAsset, currentIndex);
  if (slide.videoID != 0) {
    // The movie is started just once, in the step that chose it. Later steps draw no quad while
    // the video slide is current.
    if (chosen) {
      char name[16];
      zFMVFileGetName(name, slide.videoID);
      const Graphics::D3DRECT rect{0, 0, 640, 480};
      Graphics::RenderMovie(&PlayMovieTemp, name, 0, true, false, &rect, &rect, 0, nullptr, &LoadingSaveSystemBusy, 0);
    }
    return;
  }
  DrawSlide(chosen);
}

// Moves currentIndex on and recharges the timer. For a video the timer is set to the whole delay;
// as it does not run meanwhile, the slide after the video gets its full time.
void zVQLoadingScreen::ChooseSlides() {
  const Vuva::LoadingScreen* a = mAsset;
  const u32 count = a->elements.count;
  const float delay = a->delay;
  // A delay of 0 or less moves on one slide per step.
  u32 s = 1;
  if (!showingFMV && delay > 0.0f) {
    // Counts the slides that a long step has skipped. With a delay of 5 and the timer at -12,
    // behind is 2, s is 3 and the timer becomes 3, so the rhythm is kept. The cap keeps the
    // conversion to u32 in range.
    const float behind = std::floor(-timer / delay);
    s = behind < 1e6f ? static_cast<u32>(behind) + 1 : 1000000u;
    timer += delay * static_cast<float>(s);
  } else if (!showingFMV) {
    timer = 0.0f;
  }
  showingFMV = false;
  auto video = [&](u32 i) { return Slide(a, i).videoID != 0; };
  if (count > 1 && a->random) {
    // Draws among the other slides and steps over the current one, so no slide follows itself.
    // With 4 slides and slide 1 current, draws of 0, 1 and 2 give 0, 2 and 3.
    u32 pick = xrand_RandomChoice(count - 1);
    if (pick >= currentIndex) ++pick;
    currentIndex = pick;
    if (video(pick)) showingFMV = true, timer = delay;
  } else if (count > 1) {
    // A video among the next s slides stops the walk there; past count
    // visits there is none to find, and the walk ends s slides on.
    const u32 visits = s < count ? s : count;
    // The goal if no video intervenes. With 5 slides, slide 3 current and s at 7, next is 0, and
    // the loop looks at 4, 0, 1, 2 and 3.
    u32 next = (currentIndex + s % count) % count;
    for (u32 k = 1; k <= visits; ++k) {
      const u32 i = (currentIndex + k) % count;
      if (video(i)) {
        showingFMV = true;
        timer = delay;
        next = i;
        break;
      }
    }
    currentIndex = next;
  } else {
    currentIndex = 0;
    if (video(0)) showingFMV = true, timer = delay;
  }
}

// Draws the current quad slide. The article is kept between steps and rebuilt only after a new
// choice. Leaving a video counts as a choice, so an article from before the video is not shown
// again.
void zVQLoadingScreen::DrawSlide(bool chosen) {
  const Vuva::LoadingScreenSlide& slide = Slide(mAsset, currentIndex);
  if (chosen) {
    const World::EntityManager* mgr = World::GetEntityManager();
    immediatePrototypePointer = mgr ? mgr->FindHandle(slide.ImmediateData.immediatePrototypeID) : nullptr;
    if (immediateArticlePointer) immediateArticlePointer->BufferDestroy();
    immediateArticlePointer = nullptr;
  }
  World::EntityHandleBase* h = immediatePrototypePointer;
  // An unknown prototype leaves the slide blank until the next choice looks one up.
  if (!h) return;
  if (!h->Active()) h->Activate(Util::Referrer(this));
  if (!immediateArticlePointer) {
    Graphics::Material* material = nullptr;
    immediateArticlePointer = zUICreateArticle(h, slide.ImmediateData, material);
  }
  Math::Matrix43 m;
  m.MakeScale(width, height, 1.0f);
  m.SetPos(xPos, yPos, kSlideDepth);
  zUIImageCorners c;
  c.lowerLeft = {0xFFFFFFFFu, 0.0f, 0.0f};
  c.upperLeft = {0xFFFFFFFFu, 0.0f, 1.0f};
  c.lowerRight = {0xFFFFFFFFu, 1.0f, 0.0f};
  c.upperRight = {0xFFFFFFFFu, 1.0f, 1.0f};
  zUIDrawQuad(zUIQuadSource{h, immediateArticlePointer, false, 0, nullptr, nullptr}, c, m,
              Graphics::Viewport::VISIBILITY_MASK_UI);
}

// --- Stop ---------------------------------------------------------------------------------------------

void zVQLoadingScreen::Stop() {
  HoldSystemScreens(false);
  if (mIsFlash) {
    screenStateUI = eScreenStateUI_Default;
    if (mSfObjSecondary && mSfObjSecondary->IsPlaying()) mSfObjSecondary->Stop(true);
    // The primary movie plays on when a handover is due, because the next StartFlash has to fade
    // it out.
    if (!useTransitionToNextLoadingScreen && mSfObj && mSfObj->IsPlaying()) mSfObj->Stop(false);
    mIsFlash = false;
  }
  Graphics::ClearMovieQueue(true);
  mAsset = nullptr;
  currentIndex = 0;
  immediatePrototypePointer = nullptr;
  if (immediateArticlePointer) immediateArticlePointer->BufferDestroy();
  immediateArticlePointer = nullptr;
  // Every element gets its closing events before the first destructor runs, so a signal from one
  // can still reach another. The hooks are removed between the two passes. After a Flash screen
  // the counts are 0 and these loops do nothing.
  for (u32 i = 0; i < uiElementCount; ++i) {
    zUI* e = uiElements[i];
    e->HandleEvent(nullptr, kUIFocusOff, nullptr);
    e->Signal(kUIFocusOff);
    e->HandleEvent(nullptr, eEvent_Invisible, nullptr);
    e->Signal(eEvent_Invisible);
    e->DoExit();
  }
  zUISetCustomSignalHandler(nullptr, nullptr);
  zUIGroup::lookupFunction = nullptr;
  zUIGroup::eventFunction = nullptr;
  // The buffer's objects are let go: what they hold outside it goes with them.
  for (u32 i = 0; i < uiElementCount; ++i) uiElements[i]->~zUI();
  for (u32 i = 0; i < uiGroupCount; ++i) uiGroups[i]->~zUIGroup();
  uiElements = nullptr;
  uiGroups = nullptr;
  uiElementCount = uiGroupCount = 0;
  sBufferUsed = 0;
  timer = 0.0f;
  showingFMV = false;
}

// Separate from Stop, so the loading colour stays until the caller asks for the old one. The flag
// makes repeated calls, and calls with no slide show before them, do nothing.
void zVQLoadingScreen::Cleanup() {
  if (cleaned) return;
  EngineJQ::TheScreenTarget.SetBackgroundColor(oldBackgroundColor);
  cleaned = true;
}

xBase* zVQLoadingScreen::GetUIElement(u64 uid) {
  for (u32 i = 0; i < uiElementCount; ++i)
    if (uiElements[i]->id == uid) return uiElements[i];
  for (u32 i = 0; i < uiGroupCount; ++i)
    if (uiGroups[i]->id == uid) return uiGroups[i];
  return nullptr;
}

// Finds the target among the elements, then the groups; an unknown uid is ignored. A group handles
// the event first and then fires its matching links by recursion, with itself as the sender. Every
// path past the depth check must lower signalDepth again, or later signals would be cut too early.
void zVQLoadingScreen::CustomSignal(xBase* from, u64 uid, u32 event, Vuva::EventAny* params) {
  if (signalDepth >= kMaxSignalDepth) {
    OSReport("zVQLoadingScreen: a chain of %d signals is cut at %016llx\n", kMaxSignalDepth,
             static_cast<unsigned long long>(uid));
    return;
  }
  ++signalDepth;
  for (u32 i = 0; i < uiElementCount; ++i)
    if (uiElements[i]->id == uid) {
      uiElements[i]->HandleEvent(from, event, params);
      --signalDepth;
      return;
    }
  for (u32 i = 0; i < uiGroupCount; ++i) {
    zUIGroup* g = uiGroups[i];
    if (g->id != uid) continue;
    zUIGroupEventCB(from, g, event, params);
    const Vuva::LinkAsset* links = g->linkArray;
    for (u32 k = 0; links && k < links->EventLinksArray.count; ++k) {
      const Vuva::LinkAssetBaseNew& link = links->EventLinksArray.data.Get()[k];
      if (link.disabled || static_cast<u32>(link.srcEvent.type.Get()) != event) continue;
      Vuva::EventAny p;
      // A link sends its own parameters, not those of the incoming event, and null when it has
      // none. They live on this stack frame, so they last only for the call.
      const bool has = xLinkRecord(link.dstEvent.v.Get(), g, &p);
      CustomSignal(g, link.dstAssetID, static_cast<u32>(link.dstEvent.type.Get()), has ? &p : nullptr);
    }
    break;
  }
  --signalDepth;
}

void zVQLoadingScreen::ResetForTests() {
  if (mSfObj) Memory::Delete(Memory::GlobalHeap, mSfObj);
  if (mSfObjSecondary) Memory::Delete(Memory::GlobalHeap, mSfObjSecondary);
  if (immediateArticlePointer) immediateArticlePointer->BufferDestroy();
  *this = zVQLoadingScreen{};
  // This counter and the hooks lie outside the object, so the assignment above does not reset
  // them.
  sBufferUsed = 0;
  zUISetCustomSignalHandler(nullptr, nullptr);
  zUIGroup::lookupFunction = nullptr;
  zUIGroup::eventFunction = nullptr;
}
