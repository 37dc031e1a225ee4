/*
 * Changes textures on models while they are shown: by moving UVs, stepping through a sheet of
 * frames or playing a Bink movie. The UV and frame entities hold shared settings and keep the
 * running state in data made by CreateInstanceData; Apply advances that data by the frame's time
 * and writes a matrix into the renderable's effect parameters. The movie entity owns one movie,
 * and SetMovieCommand stores a request that ProcessMovieCommand later carries out. Front buffer
 * and viewport entities do no more here than join a fixed-size list when created and leave it
 * before they are freed.
 */
#include "Engine/Entities/RenderCustomizer.h"

#include "Core/x/xRand.h"
#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Globals.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/Bink/Bink.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Vuva {

using namespace Schema;

namespace {

constinit const Field kUVMovementFields[] = {
    SCHEMA_VALUE(UVMovementSettings, InitialDegree),    SCHEMA_VALUE(UVMovementSettings, DegreePerSec),
    SCHEMA_VALUE(UVMovementSettings, InitialScale),     SCHEMA_VALUE(UVMovementSettings, ScalePerSec),
    SCHEMA_VALUE(UVMovementSettings, InitialTranslate), SCHEMA_VALUE(UVMovementSettings, TranslatePerSec),
    SCHEMA_VALUE(UVMovementSettings, TranslationCurveU), SCHEMA_VALUE(UVMovementSettings, TranslationCurveV),
};
constinit const Field kFrontBufferFields[] = {SCHEMA_VALUE(DTRFrontBufferSettings, TargetTexture)};
constinit const Field kViewportFields[] = {SCHEMA_VALUE(DTRViewportSettings, TargetTexture)};

}  // namespace

constinit const Record kUVMovementSettingsRecord =
    SCHEMA_RECORD(UVMovementSettings, "UVMovementSettings", kUVMovementFields, 8);
constinit const Record kDTRFrontBufferSettingsRecord =
    SCHEMA_RECORD(DTRFrontBufferSettings, "DTRFrontBufferSettings", kFrontBufferFields, 8);
constinit const Record kDTRViewportSettingsRecord =
    SCHEMA_RECORD(DTRViewportSettings, "DTRViewportSettings", kViewportFields, 8);

SCHEMA_REGISTER(kUVMovementSettingsRecord, kTypeTable | kWmlCase);
SCHEMA_REGISTER(kDTRFrontBufferSettingsRecord, kTypeTable | kWmlCase);
SCHEMA_REGISTER(kDTRViewportSettingsRecord, kTypeTable | kWmlCase);

}  // namespace Vuva

namespace World {

namespace {

const Util::RTTID_Registrar gUV(Util::RTTID_UVMovementSettings, nullptr, &UVMovementSettingsEntity::Create);
const Util::RTTID_Registrar gTexAnim(Util::RTTID_TextureAnimationSettings, nullptr,
                                     &TextureAnimationSettingsEntity::Create);
const Util::RTTID_Registrar gMovie(Util::RTTID_DTRMovieSettings, nullptr, &DTRMovieEntity::Create);
const Util::RTTID_Registrar gFront(Util::RTTID_DTRFrontBufferSettings, nullptr, &DTRFrontBufferEntity::Create);
const Util::RTTID_Registrar gViewport(Util::RTTID_DTRViewportSettings, nullptr, &DTRViewportEntity::Create);

// Where UV movement gets its translation curves. find may be null, and curves then resolve to
// none; with find set, evaluate must be set too, because Apply calls it without a test.
GradientCurveHooks gCurves;

float Frac(float x) {
  const float f = x - std::floor(x);
  // A tiny negative x such as -1e-9 gives -1e-9 + 1, which rounds to 1.0f; returning 0 keeps the
  // result in [0, 1).
  return f >= 1.0f ? 0.0f : f;
}

// The renderable of a match and the offset of its per-renderable parameter;
// kNoParam when the parameter is not in the effect or cannot hold the matrix.
Graphics::Renderable* MatrixTarget(ModelInstanceArticle* article, const ModelInstanceParamData& p, u16& handle) {
  handle = Graphics::kNoParam;
  // Null means there is no such renderable. A renderable can also come back with kNoParam, so
  // handle is what tells whether a matrix can be written.
  if (!article || p.rendIndex >= article->model.GetRenderableCount()) return nullptr;
  Graphics::Renderable* r = article->model.GetRenderable(p.rendIndex);
  const Graphics::Effect* fx = r->geom ? r->geom->effect : nullptr;
  if (!fx) return r;
  const Graphics::ParamFormatTable& t = fx->params[Graphics::EXPOSURE_RENDERABLE];
  // The whole matrix has to fit: the parameter's offset plus the matrix size may reach, but not
  // pass, the end of the renderable's parameter data.
  if (p.paramIndex < t.count &&
      t.formats[p.paramIndex].offset + sizeof(UVMatrix42) <= static_cast<u32>(fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE)))
    handle = t.formats[p.paramIndex].offset;
  return r;
}

void StoreMatrix(Graphics::Renderable* r, u16 handle, const UVMatrix42& m) {
  if (!r || handle == Graphics::kNoParam || !r->paramData) return;
  // Written float by float at 4 bytes each, row after row: row 1, column 2 goes to handle + 4 * (4
  // * 1 + 2) = handle + 24.
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 4; ++c) r->AmendEffectParam<float>(static_cast<u16>(handle + 4 * (4 * row + c)), m.m[row][c]);
}

template <class E>
Entity* CreateCustomizer(EntityHandleBase* handle, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_Graphics) E(handle, asset);
}

template <class E>
void FreeCustomizer(E* e) {
  Memory::Delete(Memory::GlobalHeap, e);
}

// A registry of at most Capacity entries; the last moves into a removed place.
template <class E, int Capacity>
bool Register(E* (&list)[Capacity], int& count, E* e, const char* kind) {
  if (count >= Capacity) {
    OSReport("%s: %d are live already; this one is not registered\n", kind, Capacity);
    return false;
  }
  list[count++] = e;
  return true;
}
template <class E, int Capacity>
void Unregister(E* (&list)[Capacity], int& count, E* e) {
  for (int i = 0; i < count; ++i)
    if (list[i] == e) {
      // Order is not kept: removing A from A, B, C leaves C, B. When e is the last entry it is
      // copied onto itself and then cleared.
      list[i] = list[--count];
      list[count] = nullptr;
      return;
    }
}

}  // namespace

void SetGradientCurveHooks(const GradientCurveHooks& hooks) { gCurves = hooks; }
const GradientCurveHooks& GetGradientCurveHooks() { return gCurves; }

RenderCustomizerBaseEntity::RenderCustomizerBaseEntity(EntityHandleBase* handle, unsigned tid, const void* asset)
    : Entity(handle), mAsset(asset) {
  typeID = tid;
}

// --- UV movement ---------------------------------------------------------------------------

Entity* UVMovementSettingsEntity::Create(EntityHandleBase* handle, void* asset) {
  return CreateCustomizer<UVMovementSettingsEntity>(handle, asset);
}

void UVMovementSettingsEntity::Deactivate() { FreeCustomizer(this); }

RenderCustomizerData* UVMovementSettingsEntity::CreateInstanceData(Memory::StackAllocator& allocator,
                                                                   ModelInstanceArticle* article,
                                                                   const PackCustomizerInfo&,
                                                                   const ModelInstanceParamData& param) {
  void* mem = allocator.Push(sizeof(UVMovementInstanceData));
  // The instance data lives in the caller's stack allocator and is not freed here; null means it
  // had no room.
  if (!mem) return nullptr;
  auto* d = new (mem) UVMovementInstanceData();
  RefreshInstanceData(d);
  d->uvRend = MatrixTarget(article, param, d->uvMtxHandle);
  return d;
}

// Puts the movement back to the starting values in the settings and looks the curves up again. The
// target renderable, its handle and the elapsed time stay as they are.
void UVMovementSettingsEntity::RefreshInstanceData(RenderCustomizerData* data) {
  auto& d = *static_cast<UVMovementInstanceData*>(data);
  const Vuva::UVMovementSettings& s = Settings();
  for (int k = 0; k < 2; ++k) {
    d.scale[k] = s.InitialScale[k];
    d.scalePerSec[k] = s.ScalePerSec[k];
    d.translation[k] = s.InitialTranslate[k];
    d.translationPerSec[k] = s.TranslatePerSec[k];
  }
  d.rotation = s.InitialDegree * 0.017453292f;
  d.rotationPerSec = s.DegreePerSec * 0.017453292f;
  d.translationCurveU = gCurves.find ? gCurves.find(s.TranslationCurveU) : nullptr;
  d.translationCurveV = gCurves.find ? gCurves.find(s.TranslationCurveV) : nullptr;
  // The fast path covers a steady slide with constant scale and no rotation, where the matrix
  // needs no trigonometry or curves. A new kind of motion has to be added to this test, or Apply
  // would skip it on the fast path.
  d.fastPath = d.rotation == 0.0f && d.rotationPerSec == 0.0f && d.scalePerSec[0] == 0.0f &&
               d.scalePerSec[1] == 0.0f && !d.translationCurveU && !d.translationCurveV;
}

void UVMovementSettingsEntity::Apply(RenderCustomizerData* data) {
  auto& d = *static_cast<UVMovementInstanceData*>(data);
  const float dt = Globals::ReadDT();
  d.timeElapsed += dt;
  if (d.uvMtxHandle == Graphics::kNoParam) return;
  UVMatrix42& m = d.uvMtx;
  if (d.fastPath) {
    // Wrapped into [0, 1) at each step: 0.9 + 0.5 * 0.4 = 1.1 becomes 0.1. A small value keeps the
    // tiny per-frame steps from being lost to float rounding.
    const float u = Frac(d.translation[0] + dt * d.translationPerSec[0]);
    const float v = Frac(d.translation[1] + dt * d.translationPerSec[1]);
    m = UVMatrix42{{{d.scale[0], 0, u, 0}, {0, d.scale[1], v, 0}}};
    d.translation[0] = u, d.translation[1] = v;
  } else {
    for (int k = 0; k < 2; ++k) d.scale[k] += d.scalePerSec[k] * dt;
    d.rotation += d.rotationPerSec * dt;
    // A curve replaces the translation instead of adding to it. As soon as one axis has a curve
    // the per-second speeds are not used, so an axis without one holds its value.
    if (d.translationCurveU || d.translationCurveV) {
      if (d.translationCurveU == d.translationCurveV) {
        d.translation[0] = d.translation[1] = gCurves.evaluate(d.translationCurveU, d.timeElapsed);
      } else {
        if (d.translationCurveU) d.translation[0] = gCurves.evaluate(d.translationCurveU, d.timeElapsed);
        if (d.translationCurveV) d.translation[1] = gCurves.evaluate(d.translationCurveV, d.timeElapsed);
      }
    } else {
      for (int k = 0; k < 2; ++k) d.translation[k] += d.translationPerSec[k] * dt;
    }
    // fmod keeps the sign, so the angle stays within one turn either way: 7.0 becomes about 0.717
    // and -7.0 about -0.717.
    d.rotation = std::fmod(d.rotation, 6.2831855f);
    for (int k = 0; k < 2; ++k) d.translation[k] = Frac(d.translation[k]);
    float a = d.scale[0], b = 0.0f, c = 0.0f, e = d.scale[1];
    // Near 0 the matrix is plain scale. Otherwise the rotation comes after the scale: 90 degrees
    // with scales 2 and 1 gives a = 0, b = -1, c = 2, e = 0.
    if (!(d.rotation > -1e-5f && d.rotation < 1e-5f)) {
      const float co = std::cos(d.rotation), si = std::sin(d.rotation);
      a = co * d.scale[0], b = -si * d.scale[1];
      c = si * d.scale[0], e = co * d.scale[1];
    }
    m = UVMatrix42{{{a, b, d.translation[0], 0}, {c, e, d.translation[1], 0}}};
  }
  StoreMatrix(d.uvRend, d.uvMtxHandle, m);
}

// --- Texture animation ---------------------------------------------------------------------

Entity* TextureAnimationSettingsEntity::Create(EntityHandleBase* handle, void* asset) {
  return CreateCustomizer<TextureAnimationSettingsEntity>(handle, asset);
}

void TextureAnimationSettingsEntity::Deactivate() { FreeCustomizer(this); }

RenderCustomizerData* TextureAnimationSettingsEntity::CreateInstanceData(Memory::StackAllocator& allocator,
                                                                         ModelInstanceArticle* article,
                                                                         const PackCustomizerInfo&,
                                                                         const ModelInstanceParamData& param) {
  void* mem = allocator.Push(sizeof(TextureAnimationInstanceData));
  if (!mem) return nullptr;
  auto* d = new (mem) TextureAnimationInstanceData();
  d->uvRend = MatrixTarget(article, param, d->uvMtxHandle);
  // The flips belong to the entity, so instances made from the same settings share them; 1 means
  // unflipped.
  uFlip = vFlip = 1.0f;
  return d;
}

// Picks the next row of the frame table, works out how long to show it and stores its matrix. Flag
// bit 0x1 picks a row at random instead of the following one, 0x4 takes BaseFrames in place of the
// row's own frame count, and 0x2 adds a random number of frames governed by RandomFrames. An empty
// table changes nothing.
void TextureAnimationSettingsEntity::NextFrame(TextureAnimationInstanceData& d) {
  const Vuva::TextureAnimationSettings& s = Settings();
  const u32 count = s.TextureFrameTable.count;
  if (count == 0) return;
  const u32 flags = s.TextureAnimationFlags;
  u32 next = (flags & 0x1) ? static_cast<u32>(xrand_RandomRange(0, static_cast<int>(count) - 1))
                           : d.currentTextureFrameTableIndex + 1;
  if (next >= count) next = 0;
  d.currentTextureFrameTableIndex = next;
  const Vuva::TextureFrame& row = s.TextureFrameTable.data.Get()[next];
  u32 frames = (flags & 0x4) ? u32(s.BaseFrames) : u32(row.FramesToDisplay);
  if (flags & 0x2) frames += static_cast<u32>(xrand_RandomRange(0, static_cast<int>(s.RandomFrames)));
  // Frame counts are in sixtieths of a second: 30 frames show for 0.5 seconds.
  d.timeToDisplay = static_cast<float>(frames) / 60.0f;
  SetTextureIndex(d, row.TexureIndex);
}

void TextureAnimationSettingsEntity::RefreshInstanceData(RenderCustomizerData* data) {
  auto& d = *static_cast<TextureAnimationInstanceData*>(data);
  const Vuva::TextureAnimationSettings& s = Settings();
  d.currentTextureFrameTableIndex = 0;
  d.currentTime = 0.0f;
  if (s.TextureFrameTable.count == 0) return;
  const Vuva::TextureFrame& row = s.TextureFrameTable.data.Get()[0];
  d.currentTextureIndex = row.TexureIndex;
  d.timeToDisplay = static_cast<float>(u32(row.FramesToDisplay)) / 60.0f;
  NextFrame(d);
}

void TextureAnimationSettingsEntity::Apply(RenderCustomizerData* data) {
  auto& d = *static_cast<TextureAnimationInstanceData*>(data);
  if (d.uvMtxHandle == Graphics::kNoParam) return;
  d.currentTime += Settings().TextureAnimationRateMultiplier * Globals::ReadDT();
  // Time past the limit is dropped, as SetTextureIndex starts the clock again from 0, so a long
  // frame moves on by one row and does not skip any.
  if (d.currentTime >= d.timeToDisplay) NextFrame(d);
}

void TextureAnimationSettingsEntity::SetTextureIndex(TextureAnimationInstanceData& d, u32 c) {
  const Vuva::TextureAnimationSettings& s = Settings();
  const u32 rows = s.TextureRows, columns = s.TextureColumns;
  d.currentTime = 0.0f;
  d.currentTextureIndex = c;
  // Cells are numbered from 1; 0 keeps the matrix that was there, though the clock has been reset.
  if (rows == 0 || columns == 0 || c == 0) return;
  // With 2 rows and 4 columns, cell 6 gives i = 5, so row 1 and column 1.
  const u32 i = c - 1, row = i / columns, column = i % columns;
  // A flipped axis has a negative scale, so its offset starts at the far edge of the cell: column
  // 1 of 4 begins at 2 / 4 and runs back to 1 / 4.
  const float a = uFlip <= 0.0f ? 1.0f : 0.0f, b = vFlip <= 0.0f ? 1.0f : 0.0f;
  const float u = Frac((static_cast<float>(column) + a) / static_cast<float>(columns));
  // Rows count from the highest v downwards: of 2 rows, row 0 gets v = 0.5 and row 1 gets 0. Frac
  // wraps a cell past the sheet, so cell 9 of 2 rows by 4 columns lands on row 0 again.
  const float v = Frac((static_cast<float>(rows) - static_cast<float>(row) - 1.0f + b) / static_cast<float>(rows));
  d.uvMtx = UVMatrix42{{{uFlip / static_cast<float>(columns), 0, u, 0}, {0, vFlip / static_cast<float>(rows), v, 0}}};
  StoreMatrix(d.uvRend, d.uvMtxHandle, d.uvMtx);
}

// --- Movie textures ------------------------------------------------------------------------

bool MovieTexturePath(const char* name, char* out, int size) {
  // Emptied first, so that a refused name leaves no path behind in out.
  if (size > 0) out[0] = 0;
  const char* why = nullptr;
  if (!name || !name[0])
    why = "empty";
  else if (name[0] == '/')
    why = "not relative";
  else if (std::strchr(name, '\\'))
    why = "written with a backslash";
  // Looks at whole path parts between slashes, so "a/../b" is refused while "a..b" is let through.
  for (const char* p = name; !why && *p;) {
    const char* end = p;
    while (*end && *end != '/') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') why = "leaving its folder";
    p = *end ? end + 1 : end;
  }
  if (why) {
    OSReport("DTRMovie: movie \"%s\" refused: the name is %s\n", name ? name : "", why);
    return false;
  }
  const char* root = System::config ? System::config->io.mediaIO.contentRoot : "";
  char path[256];
  const int n = std::snprintf(path, sizeof path, "%s/FMV/%s", root ? root : "", name);
  // snprintf returns the length the full path needs, so n reaching a buffer's size means it does
  // not fit. The local buffer and the caller's are both checked.
  if (n < 0 || n >= static_cast<int>(sizeof path) || n >= size) {
    OSReport("DTRMovie: movie \"%s\" refused: its path is longer than 255 characters\n", name);
    return false;
  }
  std::memcpy(out, path, static_cast<size_t>(n) + 1);
  return true;
}

Entity* DTRMovieEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* e = static_cast<DTRMovieEntity*>(CreateCustomizer<DTRMovieEntity>(handle, asset));
  e->BinkOpenMovie(nullptr, false);
  return e;
}

void DTRMovieEntity::BinkOpenMovie(const char* name, bool fromMemory) {
  const Vuva::DTRMovieSettings& s = Settings();
  if (Graphics::globalsNoMovies || !s.Wii) return;
  u32 flags = 0x4400;
  if (s.Alpha) flags |= 0x100000;
  if (s.Preload) flags |= 0x2000;
  if (fromMemory) {
    flags |= 0x4000000;
    // From memory, name is not a path but the movie data itself, so it goes past the path check.
    hBink = BinkOpen(static_cast<const char*>(static_cast<const void*>(name)), flags);
  } else {
    char path[256];
    if (!MovieTexturePath(name ? name : s.MovieName.Get(), path, sizeof path)) return;
    hBink = BinkOpen(path, flags);
  }
  if (!hBink) return;
  if (s.Pause) BinkPause(hBink, 1);
  EntityHandleBase* target = nullptr;
  auto* texture = static_cast<TextureResourceEntity*>(
      TakeEntity(s.TargetTexture, Util::RTTID_Texture, "DTRMovie", GetAssetID(), &target));
  if (!texture || !texture->GetTexture()) {
    if (target) target->Deactivate(Util::Referrer(&target));
    return;
  }
  targetHandle = target;
  targetTexture = texture->GetTexture();
  targetWidth = targetTexture->width;
  targetHeight = targetTexture->height;
  binkTexture_set = new (Memory::GlobalHeap, eMemMgrTag_FMV) BINKTEXTURESET();
  // The order matters: Bink first describes the frame buffers it needs, the textures are made for
  // them, and then the buffers are registered with Bink to decode into.
  BinkGetFrameBuffersInfo(hBink, &binkTexture_set->bink_buffers);
  Create_Bink_textures(binkTexture_set);
  BinkRegisterFrameBuffers(hBink, &binkTexture_set->bink_buffers);
  if (Graphics::nDTR_MOVIES >= Graphics::kDTRMovieCapacity) {
    OSReport("DTRMovie %016llx: %d movies play on textures already; this one is not registered\n",
             static_cast<unsigned long long>(GetAssetID()), Graphics::kDTRMovieCapacity);
    return;
  }
  Graphics::DTR_MOVIES[Graphics::nDTR_MOVIES++] = this;
  registered = true;
}

// Only stores the request; ProcessMovieCommand carries it out, and a second request before then
// replaces the first. A skip of 0 or less keeps the earlier step.
void DTRMovieEntity::SetMovieCommand(int command, int skip, const char* name, bool fromMemory) {
  movieCommand = static_cast<Graphics::eMovieCommand>(command);
  if (skip > 0) skipStep = static_cast<u32>(skip);
  newMovieFileToLoadFromMemory = nullptr;
  newMovieFileToLoad[0] = 0;
  if (name && fromMemory) {
    // Just the pointer is kept, so the data must stay valid at least until the command is
    // processed.
    newMovieFileToLoadFromMemory = name;
  } else if (name) {
    std::strncpy(newMovieFileToLoad, name, sizeof newMovieFileToLoad - 1);
    newMovieFileToLoad[sizeof newMovieFileToLoad - 1] = 0;
  }
  loadNewMovieFromMemory = fromMemory;
}

// Runs the stored command once and then clears it. Returns false only for an ended, non-looping
// movie with no command waiting, and true otherwise, even with no movie open.
bool DTRMovieEntity::ProcessMovieCommand() {
  if (hBink && !Settings().Loop && hBink->FrameNum >= hBink->Frames) {
    // An ended movie holds its last frame: nothing new to show unless a
    // command came.
    BinkGoto(hBink, hBink->Frames, 0);
    BinkPause(hBink, 1);
    if (movieCommand == Graphics::eMovieNoOp) return false;
  }
  if (hBink) {
    const u32 current = hBink->FrameNum;
    switch (movieCommand) {
      case Graphics::eMoviePlay: BinkPause(hBink, 0); break;
      case Graphics::eMoviePause: BinkPause(hBink, 1); break;
      case Graphics::eMovieStop:
        BinkGoto(hBink, 0, 0);
        BinkPause(hBink, 1);
        break;
      case Graphics::eMovieRewind: {
        // With skipStep = 30, frame 100 goes to the key frame found back from 70, while frame 31
        // or lower goes to frame 1. The test also keeps the unsigned subtraction from wrapping
        // below 0.
        const u32 to = current > skipStep + 1 ? BinkGetKeyFrame(hBink, current - skipStep, BINKGETKEYPREVIOUS) : 1;
        BinkGoto(hBink, to, 0);
        break;
      }
      case Graphics::eMovieForward:
        if (hBink->Frames - current < 2)
          BinkGoto(hBink, hBink->Frames, 0);
        else
          BinkGoto(hBink, BinkGetKeyFrame(hBink, current + skipStep, BINKGETKEYNEXT), 0);
        break;
      default: break;
    }
  }
  // Stands outside the block above, so that a new movie can be loaded when none is open.
  if (movieCommand == Graphics::eMovieLoadAndPlay) {
    if (hBink) BinkClose(hBink);
    hBink = nullptr;
    if (loadNewMovieFromMemory)
      BinkOpenMovie(static_cast<const char*>(newMovieFileToLoadFromMemory), true);
    else
      BinkOpenMovie(newMovieFileToLoad, false);
  }
  movieCommand = Graphics::eMovieNoOp;
  newMovieFileToLoad[0] = 0;
  loadNewMovieFromMemory = false;
  return true;
}

void DTRMovieEntity::DeferDestroy() {
  // The same two conditions as in BinkOpenMovie: when they kept a movie from opening, there is
  // nothing to give back.
  if (!Graphics::globalsNoMovies && Settings().Wii) {
    if (registered)
      for (int i = 0; i < Graphics::nDTR_MOVIES; ++i)
        if (Graphics::DTR_MOVIES[i] == this) {
          Graphics::DTR_MOVIES[i] = Graphics::DTR_MOVIES[--Graphics::nDTR_MOVIES];
          Graphics::DTR_MOVIES[Graphics::nDTR_MOVIES] = nullptr;
          break;
        }
    if (binkTexture_set) {
      Free_Bink_textures(binkTexture_set);
      Memory::Delete(Memory::GlobalHeap, binkTexture_set);
    }
    if (hBink && targetHandle) targetHandle->Deactivate(Util::Referrer(&targetHandle));
    if (hBink) BinkClose(hBink);
  }
  hBink = nullptr;
  FreeCustomizer(this);
}

// --- Front buffer and viewport ---------------------------------------------------------------

DTRFrontBufferEntity* DTRFrontBufferEntity::s_list[kCapacity] = {};
int DTRFrontBufferEntity::s_count = 0;
DTRViewportEntity* DTRViewportEntity::s_list[kCapacity] = {};
int DTRViewportEntity::s_count = 0;

Entity* DTRFrontBufferEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* e = static_cast<DTRFrontBufferEntity*>(CreateCustomizer<DTRFrontBufferEntity>(handle, asset));
  Register(s_list, s_count, e, "DTRFrontBuffer");
  return e;
}

void DTRFrontBufferEntity::Deactivate() {
  // Taken off the list before the memory is freed, or s_list would go on pointing at a dead
  // entity.
  Unregister(s_list, s_count, this);
  FreeCustomizer(this);
}

Entity* DTRViewportEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* e = static_cast<DTRViewportEntity*>(CreateCustomizer<DTRViewportEntity>(handle, asset));
  Register(s_list, s_count, e, "DTRViewport");
  return e;
}

void DTRViewportEntity::Deactivate() {
  // The same order as for the front buffer: leave the list first, then free.
  Unregister(s_list, s_count, this);
  FreeCustomizer(this);
}

}  // namespace World
