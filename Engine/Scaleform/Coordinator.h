// The Flash host: the one coordinator of every Flash movie.
//
// The coordinator starts the Flash kit (its memory system over the engine's
// heaps, font maps, font and mesh caches; the renderer with the first
// movie), keeps the movie definitions registered by movie blobs, the
// textures movies show by name (shared by name and counted), and unloads in
// two phases: a movie's definition goes at once, its textures one switch
// later, once every view of it is gone.
//
//   Scaleform::Coordinator* c = Scaleform::Coordinator::GetCoord();
//   c->LoadMovie(blobEntity, blob, size);    // the blob's movie data becomes a memory file
//   c->LoadTextures();                       // textures resolved; new movies instantiated, fonts first
//   c->GetRefCount("menu.gfx");              // the kit's references to the definition
//   c->UnloadMovie("menu.gfx");              // the definition goes now...
//   c->SwitchMovies();                       // ...the end of the update...
//   c->CleanupMovies();                      // ...and its textures in the next one
//
// Movie data is never copied: the kit reads the blob through the file
// opener. Everything runs on the main thread.
#pragma once

#include "Engine/Scaleform/CustomTextRenderer.h"
#include "Engine/Scaleform/FileOpener.h"
#include "Engine/Scaleform/HeapAllocator.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Engine/Util/PoolList.h"

class GFxFontLib;
class GFxFontMap;
class GFxFontCacheManager;
class GFxMeshCacheManager;
class GFxRenderConfig;
class GRendererWii;

namespace Graphics {
class ScaleformInternalEntity;
class Texture;
struct Rect2D;
}  // namespace Graphics

namespace World {
class EntityHandleBase;
class ScaleformBlobEntity;
struct ScaleformBlobAsset;
class ScaleformJQAsset;
}  // namespace World

namespace Scaleform {

class CustomCommandHandler;
class CustomImageCreator;
class CustomImageLoader;
class CustomTranslator;
class ExternalInterfaceHandler;

enum eSFPlayerState { eState_Stopped = 0, eState_Started = 1, eState_Unloading = 2 };

// Which side walks the views: both share one cursor.
enum eSFBufferType { eSFBuffer_Update = 0, eSFBuffer_Render = 1 };

class ScaleformListener {
 public:
  virtual void SFPlayerStateChanged(eSFPlayerState state) = 0;

 protected:
  ~ScaleformListener() = default;
};

// The kit's messages about movies are not shown; the last error is kept, so
// that a movie the kit refuses is reported with the kit's reason.
class MovieLog : public GFxLog {
 public:
  void LogMessageVarg(LogMessageType type, const char* format, va_list args) override;
  // The last error since it was cleared, or null.
  const char* LastError() const { return lastError[0] ? lastError : nullptr; }
  void ClearLastError() { lastError[0] = 0; }

 private:
  char lastError[256] = {};
};

// One registered movie definition.
struct MovieNode {
  World::ScaleformBlobEntity* curVQEntity = nullptr;
  GFxMovieDef* data = nullptr;  // null until instantiated, or when the kit refused it
  const World::ScaleformBlobAsset* sfAsset = nullptr;
  int sizeAsset = 0;
  int width = 0, height = 0;
  bool markedForLoad = false;
  bool loaded = false;
  u8 assetFont = 0;
  MovieLog* log = nullptr;

  const char* GetName() const;
};

// One texture movies show by name.
struct TextureNode {
  Graphics::Texture* texPtr = nullptr;
  World::EntityHandleBase* texHandle = nullptr;  // activated while held
  u64 uid = 0;
  const char* pFilename = nullptr;  // the node's own copy (the blob that named it may go first)
  int width = 0, height = 0;
  int refCount = 0;
  bool loaded = false;
};

// The game core's localisation, which chooses the movies' font maps.
// Registered by the game core (Core/x/xstransvc.cpp) when the program
// starts; without it the code is empty and no font is mapped.
struct LocalizationHooks {
  const char* (*getLocalizationCode)() = nullptr;  // "EN_US"
  void (*getFontMapping)(u16 languageID, const char** body, const char** numbers, const char** display) = nullptr;
};
void SetLocalizationHooks(const LocalizationHooks& hooks);
const LocalizationHooks& GetLocalizationHooks();

class Coordinator {
 public:
  static constexpr int kMaxMovieDefs = 96;
  static constexpr int kMaxTextures = 512;
  static constexpr int kMaxMovieViews = 96;
  static constexpr int kMaxListeners = 32;
  static constexpr int kFontMaps = 6;

  // The coordinator, made (with the kit's memory system) on first use.
  static Coordinator* GetCoord();
  // Tests: ends the coordinator and the kit's memory system; the next
  // GetCoord starts afresh.
  static void Destroy();

  bool IsEnabled() const { return sfEnabled; }
  // Whether the screen's UI viewport is wider than its height in pixels;
  // answered once the viewport exists, then kept.
  bool IsWidescreen();
  Graphics::ScaleformInternalEntity* GetSFGraphics() const { return sfIntEnt; }
  // False (with a report) when the list is full.
  bool AddListener(ScaleformListener* listener);
  void ChangeSFPlayerState(eSFPlayerState state);

  // Registers a movie blob: its texture names, and its movie data as a
  // memory file under its name. A blob whose texture list does not fit it,
  // or that would overfill a list, is refused with a report (false).
  bool LoadMovie(World::ScaleformBlobEntity* ent, const void* pmem, int size);
  // Makes the kit's definition of a registered movie (the render side's
  // request).
  void InstantiateMovie(const char* filename);
  // The movie was instantiated and the kit refused it (its bytes are
  // damaged): it has no definition and never plays.
  bool IsRefused(const char* filename);
  MovieNode* GetMovieByFilename(const char* filename);
  int GetRefCount(const char* filename);
  void UnloadMovie(const char* filename);

  void LoadTextures();
  // One more reference to the texture of that name; a node is made for a new
  // name (null, with a report, when the list is full).
  TextureNode* AddTextureNode(const char* name, unsigned long long uid);
  void AddTextureToLoad(unsigned long long uid, const char* name) { AddTextureNode(name, uid); }
  bool ExistsCustomTexture(const char* name) { return GetTextureNode(name) != nullptr; }
  TextureNode* GetTextureNode(const char* name);
  Util::PoolList<TextureNode*>::Iterator FindTextureNode(const char* name);
  Util::PoolList<TextureNode*>::Iterator FindTextureNode(unsigned long long uid);
  void UnloadTexture(const char* name);
  // One reference fewer for each name of the list (names as a movie blob holds
  // them, each after the one before's zero). Nodes are counted by name, as
  // they are added: a blob that lists one name twice, under any uids, drops
  // both of its references.
  void UnloadTextures(const char* names, int numTextures);
  void RemoveTextureNode(Util::PoolList<TextureNode*>::Iterator it);
  void CleanupMovies();
  // Ends the update: the unloaded movies move on, and views without an
  // owner that are no longer loaded are destroyed.
  void SwitchMovies();

  // --- Views (Engine/Scaleform/CoordinatorViews.cpp) ---
  // The views in list order through the cursor both sides share; null at
  // the end.
  ViewNode* GetNextMovie(eSFBufferType type);
  void ResetViewIter(eSFBufferType type);
  ViewNode* GetMovie(const GFxMovieView* movieView);
  ViewNode* GetMovieByAsset(const World::ScaleformJQAsset* owner);

  // Starts the owner's view of a registered movie (nothing when the owner
  // has one); the list stays ordered by display layer, highest first.
  void PlayMovie(const char* filename, World::ScaleformJQAsset* owner, const char* unused, unsigned long long viewnum,
                 const Graphics::Rect2D& dispRect, bool persist);
  void GraphicsPlayMovie(ViewNode* view);
  void StopMovie(World::ScaleformJQAsset* owner);
  void GraphicsStopMovie(ViewNode* view);
  void StopAllMovies();
  void StopMoviesReleases();
  void PauseMovie(World::ScaleformJQAsset* owner);
  void UnpauseMovie(World::ScaleformJQAsset* owner);
  void SetPausedByTRC(World::ScaleformJQAsset* owner, bool trcPause);
  void ClearMovie(World::ScaleformJQAsset* owner);
  void UnclearMovie(World::ScaleformJQAsset* owner);
  void ForceGarbageCollect(World::ScaleformJQAsset* owner);
  bool IsDyingMovie(World::ScaleformJQAsset* owner);
  bool IsDeadMovie(World::ScaleformJQAsset* owner);
  void RefreshViewports();
  void SetButtonState(World::ScaleformJQAsset* owner, unsigned char portNum, int buttonState, bool initState);
  void SetMouseState(World::ScaleformJQAsset* owner, unsigned int portNum, float x, float y, int mouseButtonState);

  // Calls queued for the owner's next update.
  void InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, const float* args);
  void InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, const int* args);
  void InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, const char** args);
  void InvokeASFunc(World::ScaleformJQAsset* owner, const char* funcName, unsigned int numArgs, const GFxValue* args);
  void SetASVariable(World::ScaleformJQAsset* owner, const char* varName, float varValue);
  void SetASVariableString(World::ScaleformJQAsset* owner, const char* varName, const char* varValue);
  void SetASArray(World::ScaleformJQAsset* owner, const char* varName, unsigned int numArgs, const GFxValue* args);
  void BroadcastEvent(eSFEventType toEvent);

  // Engine-drawn text (CustomTextRenderer), once the font movie is
  // instantiated; nothing before.
  void DrawText(const char* text, float posX, float posY, float posX2, float posY2,
                CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY);
  void SetCustomText(const char* text, float posX, float posY, float posX2, float posY2,
                     CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                     CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY);
  void ClearCustomText();
  void DisplayCustomText();
  // The engine font the custom text is drawn with, held active from now
  // on (null: none; the Flash kit then only logs its texts); the renderer
  // made with the font movie gets it too.
  void SetCustomTextFont(World::EntityHandleBase* fontHandle);
  GFxGlyphSource* GetCustomTextGlyphs() const { return customTextGlyphs; }

  // The kit states every loader gets.
  void SetupLoader(GFxLoader* loader);
  GFxFontMap* GetFontMap(int index) const { return pFontMap[index]; }
  GFxFontMap* FontMapForLocale(const char* code) const;
  GRendererWii* GetRenderer() const { return pRenderer; }
  FileOpener* GetFileOpener() const { return pFileOpener; }

  Util::PoolList<MovieNode*> pMovieDefs;
  Util::PoolList<TextureNode*> pTextures;
  Util::PoolList<ViewNode*> pMovieViews;
  Util::PoolList<ScaleformListener*> listeners;
  SFEventStringBackupList backupStringEvents;
  CustomCommandHandler* fsHandler = nullptr;
  ExternalInterfaceHandler* eiHandler = nullptr;
  CustomTranslator* strTranslator = nullptr;
  CustomImageLoader* imageLoader = nullptr;    // made with the renderer
  CustomImageCreator* imageCreator = nullptr;  // made with the renderer
  Util::PoolList<ViewNode*>::Iterator viewIterRend;
  Util::PoolList<ViewNode*>::Iterator viewTail;
  HeapAllocatorGeneral mBlockAllocator;
  Graphics::ScaleformInternalEntity* sfIntEnt = nullptr;
  MovieLog* movieLog = nullptr;
  GFxLoader::LoaderConfig* loaderConfig = nullptr;
  GFxResourceLib* resLib = nullptr;
  FileOpener* pFileOpener = nullptr;
  GFxFontLib* fontLib = nullptr;
  GFxFontCacheManager* fontCacheManager = nullptr;
  GFxMeshCacheManager* meshCacheManager = nullptr;
  GFxFontMap* pFontMap[kFontMaps] = {};
  GRendererWii* pRenderer = nullptr;
  GFxRenderConfig* pRenderConfig = nullptr;
  CustomTextRenderer* customTextRenderer = nullptr;  // over the font movie
  GFxGlyphSource* customTextGlyphs = nullptr;        // the engine font it draws with
  const World::ScaleformBlobAsset** updULMovies = nullptr;
  const World::ScaleformBlobAsset** rendULMovies = nullptr;
  char prevLangCode[6] = {};
  unsigned numUpdULMovies = 0, numRendULMovies = 0;
  unsigned updArraySize = 0, rendArraySize = 0;
  int forceGarbageCollectFrames = 0;
  bool forceGarbageCollect = false;
  bool texturesLoaded = false;
  bool moviesStopped = true;
  bool firstMovie = true;
  bool isWidescreen = true;
  bool isWidescreenChecked = false;
  bool sfEnabled = true;

 private:
  Coordinator();
  ~Coordinator();
  void CreateRenderer();
  void MovieRefused(const MovieNode* node, const char* kitWhy);
  MovieNode* FindMovie(const char* filename, bool withDefinition);
  // Names of the blob's texture list that have no node yet.
  int NewTextureNames(const World::ScaleformBlobAsset* blob);
  // The owner's view that still takes calls, or null.
  ViewNode* LiveView(World::ScaleformJQAsset* owner);
  template <class T>
  void QueueCall(World::ScaleformJQAsset* owner, eSFEventType e, const char* path, unsigned numArgs, const T* args);
  void DestroyView(ViewNode* view);
  // The render side's and the movie blobs' ways to the views.
  void InstallViewHooks();
  void RemoveViewHooks();

  void* poolMemory = nullptr;
};

}  // namespace Scaleform
