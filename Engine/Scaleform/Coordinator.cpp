/*
 * Owns the Flash kit's shared objects and the lists of movies, textures and views built on them.
 * LoadMovie checks a blob and records its movie, texture names and file; LoadTextures resolves the
 * textures and issues a load command for each waiting movie; InstantiateMovie creates the
 * definition. To unload, UnloadMovie removes the movie and remembers its blob, SwitchMovies hands
 * the remembered list over and destroys idle views, and CleanupMovies then drops the texture
 * references. Nodes point into their blobs, so a blob must stay in memory until CleanupMovies has
 * read its texture names.
 */
#include "Engine/Scaleform/Coordinator.h"

#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/View.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/CommandHandlers.h"
#include "Engine/Scaleform/CustomImage.h"
#include "Engine/Scaleform/CustomTranslator.h"
#include "Engine/Scaleform/FontGlyphSource.h"
#include "Engine/World/Entity.h"
#include "Platform/BigEndian.h"
#include "Platform/GFx/GFxFont.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace Scaleform {

namespace {

constexpr eMemMgrTag kTag = eMemMgrTag_Scaleform;

Coordinator* gCoord = nullptr;
std::atomic<bool> gCreating{false};
constinit LocalizationHooks gLocalization;

// The font maps by language: the default map, then Korean, Arabic, Russian,
// Japanese and Greek, with the locale prefixes that choose them.
struct FontMapRow {
  u16 language;
  const char* prefix;
  bool boldDefault;  // the default map draws numbers and display text bold
};
// Rows share their index with pFontMap. Row 0 has no prefix and is the fallback, so
// FontMapForLocale starts comparing at row 1.
constexpr FontMapRow kFontMapRows[Coordinator::kFontMaps] = {
    {0, nullptr, true}, {1042, "KO", false}, {1025, "AR", false}, {1049, "RU", false}, {1041, "JA", false},
    {1032, "GR", false},
};

template <class T>
T* New(auto&&... args) {
  return new (Memory::GlobalHeap, kTag) T(static_cast<decltype(args)&&>(args)...);
}

template <class T>
void Delete(T* p) {
  if (p) Memory::Delete(Memory::GlobalHeap, p);
}

// A texture node with its own copy of its name.
TextureNode* NewTextureNode(const char* name) {
  // The copy includes the terminator and belongs to the node, so the caller's string may go away
  // after the call.
  const std::size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(
      Memory::AllocGlobalHeap(Memory::CheckedSize(length + 1), Memory::GlobalHeap, 4, kTag, false));
  std::memcpy(copy, name, length + 1);
  auto* t = New<TextureNode>();
  t->pFilename = copy;
  return t;
}

void DeleteTextureNode(TextureNode* t) {
  // The name is a separate block, freed first because it is reached through the node.
  Memory::FreeGlobalHeap(const_cast<char*>(t->pFilename), Memory::GlobalHeap);
  Delete(t);
}

template <class T>
void ReleaseRef(T*& p) {
  // Gives up one reference and clears the pointer, so a second call does nothing; other holders
  // keep the object alive.
  if (p) p->Release();
  p = nullptr;
}

const World::ScaleformBlobAsset* BlobOf(const void* pmem) { return static_cast<const World::ScaleformBlobAsset*>(pmem); }

}  // namespace

// The coordinator's constructor calls getFontMapping to fill the font maps, so hooks set after the
// first GetCoord come too late for them. getLocalizationCode is asked again at each
// InstantiateMovie of a movie without assetFont.
void SetLocalizationHooks(const LocalizationHooks& hooks) { gLocalization = hooks; }
const LocalizationHooks& GetLocalizationHooks() { return gLocalization; }

const char* MovieNode::GetName() const { return sfAsset ? sfAsset->GetMovieName() : ""; }

// --- The singleton ------------------------------------------------------------------------

Coordinator* Coordinator::GetCoord() {
  // The common case takes no lock; gCreating is a spin lock around the creation alone.
  if (gCoord) return gCoord;
  bool expected = false;
  while (!gCreating.compare_exchange_weak(expected, true)) expected = false;  // another thread is making it
  // Tested again under the lock, since a thread that waited may find the object already made.
  if (!gCoord) {
    void* mem = Memory::AllocGlobalHeap(sizeof(Coordinator), Memory::GlobalHeap, 16, kTag, false);
    gCoord = new (mem) Coordinator;
  }
  gCreating.store(false);
  return gCoord;
}

// The object was built in place on the global heap, so its destructor and its memory are dealt
// with separately. gCoord is cleared last: a GetCoord call made during teardown still returns this
// object instead of making another.
void Coordinator::Destroy() {
  if (!gCoord) return;
  Coordinator* c = gCoord;
  c->~Coordinator();
  Memory::FreeGlobalHeap(c, Memory::GlobalHeap);
  gCoord = nullptr;
}

Coordinator::Coordinator() {
  // The four pools in one block.
  const size_t movieBytes = sizeof(Util::PoolList<MovieNode*>::NodeType) * kMaxMovieDefs;
  const size_t textureBytes = sizeof(Util::PoolList<TextureNode*>::NodeType) * kMaxTextures;
  const size_t viewBytes = sizeof(Util::PoolList<ViewNode*>::NodeType) * kMaxMovieViews;
  const size_t listenerBytes = sizeof(Util::PoolList<ScaleformListener*>::NodeType) * kMaxListeners;
  // Movies start at offset 0; textures, views and listeners follow, each at the sum of the sizes
  // before it, and the SetPool calls below must keep to that order. The destructor frees the block
  // at its very end, after the lists are cleared.
  u8* pools = static_cast<u8*>(Memory::AllocGlobalHeap(
      Memory::CheckedSize(movieBytes + textureBytes + viewBytes + listenerBytes), Memory::GlobalHeap, 16, kTag, false));
  poolMemory = pools;
  pMovieDefs.SetPool(reinterpret_cast<Util::PoolList<MovieNode*>::NodeType*>(pools), kMaxMovieDefs);
  pTextures.SetPool(reinterpret_cast<Util::PoolList<TextureNode*>::NodeType*>(pools + movieBytes), kMaxTextures);
  pMovieViews.SetPool(reinterpret_cast<Util::PoolList<ViewNode*>::NodeType*>(pools + movieBytes + textureBytes),
                      kMaxMovieViews);
  listeners.SetPool(reinterpret_cast<Util::PoolList<ScaleformListener*>::NodeType*>(pools + movieBytes + textureBytes +
                                                                                     viewBytes),
                    kMaxListeners);
  viewIterRend = pMovieViews.Begin();
  viewTail = pMovieViews.End();

  // The kit's memory system over the global heap.
  mBlockAllocator.Create(Memory::GlobalHeap);
  // Kit objects allocate through this memory system, so it must be up before the first of them is
  // created below.
  GSystem::Init(GMemoryHeap::HeapDesc(0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0), &mBlockAllocator);

  sfIntEnt = New<Graphics::ScaleformInternalEntity>();
  fsHandler = new CustomCommandHandler(this);
  eiHandler = new ExternalInterfaceHandler(this);
  strTranslator = new CustomTranslator;
  InstallViewHooks();
  GDebug::SetMessageHandler([](int, const char*) {});  // the kit's debug messages are not wanted

  pFileOpener = new FileOpener;
  pFileOpener->SetSpam(false);
  loaderConfig = New<GFxLoader::LoaderConfig>(0u, pFileOpener);
  resLib = new GFxResourceLib;
  movieLog = new MovieLog;

  for (int i = 0; i < kFontMaps; ++i) {
    pFontMap[i] = new GFxFontMap;
    // Reset for each language, so that a name the hook leaves unset is not mapped to the previous
    // language's font.
    const char* body = nullptr;
    const char* numbers = nullptr;
    const char* display = nullptr;
    if (gLocalization.getFontMapping) gLocalization.getFontMapping(kFontMapRows[i].language, &body, &numbers, &display);
    // Body text keeps its original weight in every map; the emphasis applies to numbers and
    // display text.
    const GFxFontMap::MapFontFlags emphasis = kFontMapRows[i].boldDefault ? GFxFontMap::MFF_Bold : GFxFontMap::MFF_Original;
    if (body) pFontMap[i]->MapFont("$font_bodyText", body, GFxFontMap::MFF_Original, 1.0f, 0.0f, 0.0f);
    if (numbers) pFontMap[i]->MapFont("$font_displayNumbers", numbers, emphasis, 1.0f, 0.0f, 0.0f);
    if (display) pFontMap[i]->MapFont("$font_displayText", display, emphasis, 1.0f, 0.0f, 0.0f);
  }

  fontLib = new GFxFontLib;
  fontCacheManager = new GFxFontCacheManager(true, false);
  meshCacheManager = new GFxMeshCacheManager(false);
  // The configuration must be in place before CreateRenderer calls InitTextures. It allows at most
  // three cache textures of 512 by 512.
  GFxFontCacheManager::TextureConfig tc;
  tc.TextureWidth = 512;
  tc.TextureHeight = 512;
  tc.MaxNumTextures = 3;
  tc.MaxSlotHeight = 48;
  tc.SlotPadding = 2;
  tc.TexUpdWidth = 256;
  tc.TexUpdHeight = 512;
  fontCacheManager->SetTextureConfig(tc);
  fontCacheManager->EnableDynamicCache(true);
  fontCacheManager->SetMaxRasterScale(1.0f);
  // Both limits are in bytes: 256 KB for the mesh cache and 128 KB for render-time mesh
  // generation.
  meshCacheManager->SetMeshCacheMemLimit(0x40000);
  meshCacheManager->SetRenderGenMemLimit(0x20000);
}

// Tears down users before what they use: GSystem::Destroy runs after the kit references held here
// are released, and the pool block goes last because the lists' nodes live in it.
Coordinator::~Coordinator() {
  RemoveViewHooks();
  // The views' kit views hold the definitions: they go first, then the
  // renderer's draw-text manager, which holds the font movie.
  for (ViewNode* v : pMovieViews) DestroyView(v);
  pMovieViews.Clear();
  for (SFEventStringBackupNode& n : backupStringEvents.nodes) backupStringEvents.Remove(&n);
  ReleaseRef(fsHandler);
  ReleaseRef(eiHandler);
  ReleaseRef(strTranslator);
  Delete(customTextRenderer);
  ReleaseRef(customTextGlyphs);
  for (MovieNode* m : pMovieDefs) {
    ReleaseRef(m->data);
    ReleaseRef(m->log);
    Delete(m);
  }
  for (TextureNode* t : pTextures) {
    // Gives back the activation made in LoadTextures, under the same referrer.
    if (t->texHandle && t->texHandle->Active()) t->texHandle->Deactivate(Util::Referrer(this));
    DeleteTextureNode(t);
  }
  pMovieDefs.Clear();
  pTextures.Clear();
  pMovieViews.Clear();
  listeners.Clear();
  Memory::FreeGlobalHeap(updULMovies, Memory::GlobalHeap);
  Memory::FreeGlobalHeap(rendULMovies, Memory::GlobalHeap);
  if (sfIntEnt->Attached()) sfIntEnt->Detach();
  Delete(sfIntEnt);
  for (GFxFontMap*& m : pFontMap) ReleaseRef(m);
  ReleaseRef(pRenderConfig);
  ReleaseRef(imageLoader);
  ReleaseRef(imageCreator);
  ReleaseRef(pRenderer);
  ReleaseRef(fontCacheManager);
  ReleaseRef(meshCacheManager);
  ReleaseRef(fontLib);
  ReleaseRef(movieLog);
  ReleaseRef(resLib);
  Delete(loaderConfig);
  ReleaseRef(pFileOpener);
  GDebug::SetMessageHandler(nullptr);
  GSystem::Destroy();
  Memory::FreeGlobalHeap(poolMemory, Memory::GlobalHeap);
}

// --- State ---------------------------------------------------------------------------------

bool Coordinator::AddListener(ScaleformListener* listener) {
  // PushBack yields null when the pool is used up. The list is not searched for duplicates, so a
  // listener added twice is told of each change twice.
  if (ScaleformListener** slot = listeners.PushBack()) {
    *slot = listener;
    return true;
  }
  OSReport("Scaleform::Coordinator: %d player-state listeners already; one more is refused\n", kMaxListeners);
  return false;
}

void Coordinator::ChangeSFPlayerState(eSFPlayerState state) {
  for (ScaleformListener* l : listeners) l->SFPlayerStateChanged(state);
}

// The answer is cached once the UI viewport exists and stays fixed after that, even if the
// viewport's pixel aspect changes later.
bool Coordinator::IsWidescreen() {
  if (isWidescreenChecked) return isWidescreen;
  Graphics::View* screen = Graphics::HackGetScreenView();
  Graphics::Viewport* ui = screen ? screen->GetViewport(Graphics::Viewport::VIEWPORT_UI, 0) : nullptr;
  if (!ui) return false;  // asked again once the viewport exists
  isWidescreen = ui->pixel_aspect > 1.0f;
  isWidescreenChecked = true;
  return isWidescreen;
}

// --- Movies -----------------------------------------------------------------------------------

void Coordinator::CreateRenderer() {
  // Runs at the first movie that LoadMovie accepts, which clears firstMovie right after. If no
  // renderer can be made, the render configuration is not created and the font cache textures are
  // not set up.
  sfIntEnt->flags |= Graphics::Node::kAttached | Graphics::Node::kUpdateThread;
  sfIntEnt->ApplyAttach();
  pRenderer = GRendererWii::CreateRenderer();
  imageLoader = new CustomImageLoader;
  imageCreator = new CustomImageCreator;
  if (pRenderer) {
    pRenderer->SetDependentVideoMode(Graphics::Display::GetRenderModeObj(), nullptr, 0, 0);
    pRenderConfig = new GFxRenderConfig(pRenderer, 0x131);
    fontCacheManager->InitTextures(pRenderer);
  }
}

// Counts the blob's names that need a new node: those neither in pTextures nor earlier in the same
// blob. With "a" already listed, a blob naming a, b, b counts 1. The names lie end to end, each
// closed by a zero byte, hence the steps of strlen + 1.
int Coordinator::NewTextureNames(const World::ScaleformBlobAsset* blob) {
  int fresh = 0;
  const char* name = blob->GetTextureNames();
  for (u32 i = 0; i < blob->numTextures; ++i, name += std::strlen(name) + 1) {
    bool seen = GetTextureNode(name) != nullptr;
    for (const char* earlier = blob->GetTextureNames(); !seen && earlier < name; earlier += std::strlen(earlier) + 1)
      seen = std::strcmp(earlier, name) == 0;
    fresh += !seen;
  }
  return fresh;
}

// Returns false with the lists untouched when the blob is damaged or something would not fit; the
// node, textures and file are added after all checks have passed. pmem must outlive the node,
// which reads its name from there.
bool Coordinator::LoadMovie(World::ScaleformBlobEntity* ent, const void* pmem, int size) {
  const World::ScaleformBlobAsset* blob = BlobOf(pmem);
  const char* why = nullptr;
  // A negative size is turned away before the cast, which would make it a huge unsigned one.
  if (!blob || size < 0 || !blob->CheckLayout(static_cast<u32>(size), &why)) {
    OSReport("Scaleform::Coordinator: movie blob refused: %s\n", why ? why : "no blob");
    char reason[256];
    std::snprintf(reason, sizeof reason, "the movie blob %016llx did not load: %s",
                  static_cast<unsigned long long>(ent && ent->handle ? ent->handle->blobUID : 0), why ? why : "no blob");
    Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, reason);
    return false;
  }
  const char* name = blob->GetMovieName();
  // Room is checked for everything at once, so that the PushBack below does not return null and
  // AddTextureNode does not refuse some of the names halfway.
  if (pMovieDefs.Full() || pFileOpener->GetFileCount() >= FileOpener::kMaxFiles ||
      pTextures.Size() + NewTextureNames(blob) > kMaxTextures) {
    OSReport("Scaleform::Coordinator: movie \"%s\" refused: the lists of movies, movie files or textures are full\n",
             name);
    return false;
  }
  if (firstMovie) {
    CreateRenderer();
    firstMovie = false;
  }
  auto* node = New<MovieNode>();
  node->curVQEntity = ent;
  node->sfAsset = blob;
  node->sizeAsset = size;
  const char* texName = blob->GetTextureNames();
  // One reference is taken per listed name, repeats included; UnloadTextures walks the same list
  // and gives back as many.
  for (u32 i = 0; i < blob->numTextures; ++i, texName += std::strlen(texName) + 1)
    AddTextureNode(texName, blob->GetTextureUID(i));
  node->assetFont = blob->isFont ? 1 : 0;
  *pMovieDefs.PushBack() = node;

  const u8* data = static_cast<const u8*>(pmem) + blob->dataOffset;
  // The movie file is the part from dataOffset on: with a size of 1000 and an offset of 200 it has
  // 800 bytes.
  auto* file = new GSFMemoryFile(name, data, size - static_cast<int>(blob->dataOffset), 0);
  file->setValid(true);
  pFileOpener->AddMemFile(file);
  file->Release();
  return true;
}

// Every loader set up here shares the same libraries and caches. The render configuration, image
// loader and image creator come from CreateRenderer, so a movie must have been accepted by
// LoadMovie first.
void Coordinator::SetupLoader(GFxLoader* loader) {
  loader->SetResourceLib(resLib);
  loader->SetMeshCacheManager(meshCacheManager);
  loader->SetFontCacheManager(fontCacheManager);
  loader->SetImportVisitor(nullptr);
  loader->SetLog(movieLog);
  loader->SetFileOpener(pFileOpener);
  loader->SetFontLib(fontLib);
  loader->SetRenderConfig(pRenderConfig);
  loader->SetTranslator(strTranslator);
  loader->SetImageLoader(imageLoader);
  loader->SetImageCreator(imageCreator);
}

// Only the first two characters count, and case matters: "KO_KR" gives map 1, while "ko", "EN" or
// null gives the default map 0.
GFxFontMap* Coordinator::FontMapForLocale(const char* code) const {
  for (int i = 1; i < kFontMaps; ++i)
    if (code && std::strncmp(code, kFontMapRows[i].prefix, 2) == 0) return pFontMap[i];
  return pFontMap[0];
}

void Coordinator::InstantiateMovie(const char* filename) {
  MovieNode* node = GetMovieByFilename(filename);
  if (!node) return;
  GFxLoader loader(*loaderConfig);
  SetupLoader(&loader);
  GFxMovieInfo info;
  // When the info cannot be read, width and height keep their earlier values and the load still
  // goes ahead.
  if (loader.GetMovieInfo(filename, &info, false, 0x80000)) {
    node->width = info.Width;
    node->height = info.Height;
  }
  if (!node->assetFont) {
    const char* code = gLocalization.getLocalizationCode ? gLocalization.getLocalizationCode() : "";
    std::strncpy(prevLangCode, code ? code : "", sizeof prevLangCode - 1);
    // strncpy writes no terminator when the code fills the whole count, so the last byte is set by
    // hand.
    prevLangCode[sizeof prevLangCode - 1] = 0;
    loader.SetFontMap(FontMapForLocale(prevLangCode));
  }
  // Cleared first so that LastError, if the load fails, speaks of this movie and not of an earlier
  // one.
  movieLog->ClearLastError();
  node->data = loader.CreateMovie(filename, 0x80001, 0);
  if (!node->data) MovieRefused(node, movieLog->LastError());
  if (node->data) {
    node->log = new MovieLog;
    node->data->SetLog(node->log);
    if (node->assetFont) {
      fontLib->AddFontsFrom(node->data, true);
      // The text renderer is rebuilt over this definition, replacing the one from an earlier font
      // movie. The new one must be given the current glyph source here, because SetCustomTextFont
      // reaches only the renderer that exists when it is called.
      Delete(customTextRenderer);
      customTextRenderer = New<CustomTextRenderer>(node->data, GPtr<GFxRenderConfig>(pRenderConfig));
      customTextRenderer->drawTextMgr->SetGlyphSource(customTextGlyphs);
    }
  }
  // Both flags are set on failure too: loaded without data is how IsRefused recognises a refused
  // movie, and it keeps LoadTextures from trying that movie again.
  node->markedForLoad = false;
  node->loaded = true;
}

// A movie whose bytes the kit refused never plays: said at once, naming the
// movie, its asset and its pack, and the run ends with the status of content
// that did not load. A font movie's fonts serve every text the game draws,
// so the run cannot go on without it: the power button is pressed at once.
// Another movie ends the run when the game asks for it (the movie entity's
// play), which first keeps what the player did.
void Coordinator::MovieRefused(const MovieNode* node, const char* kitWhy) {
  // The entity or its handle may be missing, and the asset number is then printed as 0.
  const World::EntityHandleBase* h = node->curVQEntity ? node->curVQEntity->handle : nullptr;
  char reason[512];
  std::snprintf(reason, sizeof reason, "the movie \"%s\" (asset %016llx of the pack of \"%s\") did not load: %s",
                node->GetName(), static_cast<unsigned long long>(h ? h->blobUID : 0), Domains::PackDomainName(h),
                kitWhy ? kitWhy : "the Flash kit refused it");
  OSReport("Scaleform::Coordinator: %s\n", reason);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, reason);
  if (node->assetFont) {
    OSReport("Scaleform::Coordinator: the game cannot go on without its font movie, pressing the power button\n");
    Platform::PressPowerButton();
  }
}

// Also false for an unknown name and for a movie whose load has not been tried yet.
bool Coordinator::IsRefused(const char* filename) {
  const MovieNode* m = FindMovie(filename, false);
  return m && m->loaded && !m->data;
}

void MovieLog::LogMessageVarg(LogMessageType type, const char* format, va_list args) {
  // Only the latest error is kept, cut to the buffer's size; MovieRefused quotes it as the reason.
  if (type != Log_Error) return;
  std::vsnprintf(lastError, sizeof lastError, format, args);
}

// --- Engine-drawn text ------------------------------------------------------------------

void Coordinator::DrawText(const char* text, float posX, float posY, float posX2, float posY2,
                           CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                           CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY) {
  // There is no text renderer until a font movie has loaded; until then this and the three calls
  // like it do nothing.
  if (customTextRenderer)
    customTextRenderer->DrawText(text, posX, posY, posX2, posY2, fontParams, hAlignment, vAlignment, pixelOffsetX,
                                 pixelOffsetY);
}

void Coordinator::SetCustomText(const char* text, float posX, float posY, float posX2, float posY2,
                                CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                                CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY) {
  if (customTextRenderer)
    customTextRenderer->SetText(text, posX, posY, posX2, posY2, fontParams, hAlignment, vAlignment, pixelOffsetX,
                                pixelOffsetY);
}

void Coordinator::ClearCustomText() {
  if (customTextRenderer) customTextRenderer->ClearText();
}

// A null handle takes the glyph source away from the text renderer and the font cache alike. The
// source is remembered in customTextGlyphs, so a renderer made later by InstantiateMovie still
// receives it.
void Coordinator::SetCustomTextFont(World::EntityHandleBase* fontHandle) {
  ReleaseRef(customTextGlyphs);
  if (fontHandle) customTextGlyphs = new FontGlyphSource(fontHandle);
  if (customTextRenderer) customTextRenderer->drawTextMgr->SetGlyphSource(customTextGlyphs);
  // Movies' text fields are drawn with the same glyphs.
  if (fontCacheManager) fontCacheManager->SetGlyphSource(customTextGlyphs);
}

void Coordinator::DisplayCustomText() {
  if (customTextRenderer) customTextRenderer->RenderText();
}

// With withDefinition set, nodes that are not loaded yet or were refused are passed over, so a
// later node of the same name can be the one found.
MovieNode* Coordinator::FindMovie(const char* filename, bool withDefinition) {
  if (!filename) return nullptr;
  for (MovieNode* m : pMovieDefs)
    if (std::strcmp(m->GetName(), filename) == 0 && (!withDefinition || m->data)) return m;
  return nullptr;
}

MovieNode* Coordinator::GetMovieByFilename(const char* filename) { return FindMovie(filename, false); }

int Coordinator::GetRefCount(const char* filename) {
  // Asking for a definition means m->data can be read without another test.
  MovieNode* m = FindMovie(filename, true);
  return m ? m->data->GetRefCount() : 0;
}

void Coordinator::UnloadMovie(const char* filename) {
  // First step of an unload: the first movie of this name loses its definition, file and node, and
  // its blob is remembered because CleanupMovies still needs the texture names. The textures keep
  // their references for now.
  if (!rendULMovies) {
    // The array starts with room for every movie now listed, and at least one. It doubles when
    // later loads and unloads outrun it, so 3 entries become 6.
    rendArraySize = pMovieDefs.Size() > 0 ? static_cast<unsigned>(pMovieDefs.Size()) : 1;
    rendULMovies = static_cast<const World::ScaleformBlobAsset**>(
        Memory::AllocGlobalHeap(rendArraySize * sizeof(*rendULMovies), Memory::GlobalHeap, 16, kTag, false));
    numRendULMovies = 0;
  }
  for (auto it = pMovieDefs.Begin(); it != pMovieDefs.End(); ++it) {
    MovieNode* m = *it;
    if (std::strcmp(m->GetName(), filename ? filename : "") != 0) continue;
    ReleaseRef(m->data);
    if (numRendULMovies == rendArraySize) {
      rendArraySize *= 2;
      rendULMovies = static_cast<const World::ScaleformBlobAsset**>(
          Memory::ReallocGlobalHeap(rendULMovies, rendArraySize * sizeof(*rendULMovies), Memory::GlobalHeap, kTag, false));
    }
    rendULMovies[numRendULMovies++] = m->sfAsset;
    ReleaseRef(m->log);
    // GetName reads the blob through the node, so the file is removed before the node is deleted.
    // The return ends the loop at once, because the erased iterator must not be advanced.
    pMovieDefs.Erase(it);
    pFileOpener->RemoveFile(m->GetName());
    Delete(m);
    return;
  }
}

// --- Textures --------------------------------------------------------------------------------

void Coordinator::LoadTextures() {
  // Can be called again after more movies are added: textures already resolved are skipped, and so
  // are movies already loaded or waiting for their command.
  World::EntityManager* entities = World::GetEntityManager();
  for (TextureNode* t : pTextures) {
    if (t->loaded) continue;
    World::EntityHandleBase* h = entities ? entities->FindHandle(t->uid) : nullptr;
    if (h && h->typeID == Util::RTTID_Texture) {
      h->Activate(Util::Referrer(this));
      t->texHandle = h;
      auto* tex = static_cast<World::TextureResourceEntity*>(h->GetEntity());
      t->texPtr = tex ? tex->GetTexture() : nullptr;
      t->width = t->texPtr ? t->texPtr->width : 0;
      t->height = t->texPtr ? t->texPtr->height : 0;
    } else {
      // An asset that is missing or of another type is marked loaded as well, with no texture, and
      // is not looked up again.
      t->texHandle = nullptr;
      t->texPtr = nullptr;
    }
    t->loaded = true;
  }
  // Font movies first: their fonts are in the library when the others load.
  for (int fonts = 1; fonts >= 0; --fonts) {
    for (MovieNode* m : pMovieDefs) {
      if (m->markedForLoad || m->loaded || (m->assetFont != 0) != (fonts == 1)) continue;
      // Stops another LoadTextures from issuing the command a second time before InstantiateMovie
      // has run.
      m->markedForLoad = true;
      Graphics::Channel::AutoMemberCommand<Graphics::ScaleformInternalEntity, const char*>(
          sfIntEnt, m->GetName(), &Graphics::ScaleformInternalEntity::LoadMovie);
    }
  }
  ChangeSFPlayerState(eState_Started);
  texturesLoaded = true;
}

// Nodes are shared by name: a repeat raises refCount and keeps the first uid, whatever uid is
// passed. Each successful call needs one UnloadTexture to match.
TextureNode* Coordinator::AddTextureNode(const char* name, unsigned long long uid) {
  if (TextureNode* t = GetTextureNode(name)) {
    ++t->refCount;
    return t;
  }
  if (!name) return nullptr;
  TextureNode** slot = pTextures.PushBack();
  if (!slot) {
    OSReport("Scaleform::Coordinator: %d textures already; \"%s\" is refused\n", kMaxTextures, name);
    return nullptr;
  }
  TextureNode* t = NewTextureNode(name);
  t->uid = uid;
  t->refCount = 1;
  *slot = t;
  // The new node has no texture until LoadTextures runs again.
  texturesLoaded = false;
  return t;
}

// A null name matches nothing and gives End, as an unknown name does.
Util::PoolList<TextureNode*>::Iterator Coordinator::FindTextureNode(const char* name) {
  auto it = pTextures.Begin();
  while (it != pTextures.End() && !(name && std::strcmp((*it)->pFilename, name) == 0)) ++it;
  return it;
}

Util::PoolList<TextureNode*>::Iterator Coordinator::FindTextureNode(unsigned long long uid) {
  auto it = pTextures.Begin();
  while (it != pTextures.End() && (*it)->uid != uid) ++it;
  return it;
}

TextureNode* Coordinator::GetTextureNode(const char* name) {
  auto it = FindTextureNode(name);
  return it != pTextures.End() ? *it : nullptr;
}

void Coordinator::UnloadTexture(const char* name) {
  auto it = FindTextureNode(name);
  if (it != pTextures.End()) RemoveTextureNode(it);
}

void Coordinator::UnloadTextures(const char* names, int numTextures) {
  for (int i = 0; i < numTextures; ++i, names += std::strlen(names) + 1) UnloadTexture(names);
}

// With refCount at 2, the first call just lowers it to 1; the second erases the list entry, ends
// the activation and frees the node with its name.
void Coordinator::RemoveTextureNode(Util::PoolList<TextureNode*>::Iterator it) {
  TextureNode* t = *it;
  if (--t->refCount > 0) return;
  pTextures.Erase(it);
  if (t->texHandle && t->texHandle->Active()) t->texHandle->Deactivate(Util::Referrer(this));
  DeleteTextureNode(t);
}

// --- The two-phase unload ---------------------------------------------------------------------------

void Coordinator::CleanupMovies() {
  // The list is read but not emptied, so this must run once after each SwitchMovies. A second run
  // would give up references that other movies may hold, and a skipped one would lose the list at
  // the next switch.
  for (unsigned i = 0; i < numUpdULMovies; ++i) {
    const World::ScaleformBlobAsset* blob = updULMovies[i];
    UnloadTextures(blob->GetTextureNames(), static_cast<int>(blob->numTextures));
  }
  forceGarbageCollect = true;
}

void Coordinator::SwitchMovies() {
  if (firstMovie) return;
  // The previous list is finished with once CleanupMovies has read it. Setting rendULMovies to
  // null below makes the next UnloadMovie allocate a fresh array instead of writing into the one
  // handed over.
  Memory::FreeGlobalHeap(updULMovies, Memory::GlobalHeap);
  updULMovies = rendULMovies;
  numUpdULMovies = numRendULMovies;
  updArraySize = rendArraySize;
  rendULMovies = nullptr;
  numRendULMovies = 0;
  rendArraySize = 0;
  for (auto it = pMovieViews.Begin(); it != pMovieViews.End();) {
    ViewNode* v = *it;
    // A view stays while it has an owner or is still marked loaded, and is destroyed once neither
    // holds.
    if (v->curJQAsset || v->loaded) {
      ++it;
      continue;
    }
    // Erase gives the next position, so the loop does not advance on this path.
    it = pMovieViews.Erase(it);
    DestroyView(v);
  }
  moviesStopped = pMovieViews.Empty();
  // The loop may have erased the entries these two iterators stood on, so both are taken anew.
  viewIterRend = pMovieViews.Begin();
  viewTail = pMovieViews.End();
}

}  // namespace Scaleform
