// Flash kit: the player. Loaders with their states, files and the file
// opener, movie definitions read from a movie file, movie views that hold a
// variable tree and are advanced and displayed, input events, and the
// handlers through which movies call the host.
//
//   GFxLoader loader(config);                           // the file opener from the config
//   loader.SetFontMap(fontMap);
//   GFxMovieInfo info;
//   loader.GetMovieInfo("menu.gfx", &info);            // stage size, frame rate and count
//   GFxMovieDef* def = loader.CreateMovie("menu.gfx");
//   GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), false);
//   view->SetFSCommandHandler(handler);
//   view->Invoke("_root.driver.initialize", nullptr, nullptr, 0);
//   view->Advance(1.0f / 60, 2);
//   view->Display();
//   view->Release();
//   def->Release();
//
// Movies are not interpreted. A movie file is read for its header (stage
// size, frame rate, frame count) and for the tags the host needs
// (Platform/GFx/GFxFormat.h): fonts and images shown by file name, the
// filled rectangles and text fields Display draws, and functions that keep
// their arguments in variables (which switch rectangles on and give
// fields their text). A view
// starts with an empty tree under "_root" that the host's calls fill; the
// calls a movie makes to the host (commands, external-interface calls) come
// from tests or from the movie-call script (Platform/GFx/GFxHost.h), during
// Advance. A view's movie plays frame by frame at the movie's rate and
// finishes after its last frame, or when the script says so.
#pragma once

#include "Platform/GFx/GFxValue.h"
#include "Platform/GFx/GMemory.h"
#include "Platform/GFx/GRenderer.h"

#include <cstdarg>

class GFxFontMap;
class GFxFontLib;
class GFxFontCacheManager;
class GFxMeshCacheManager;
class GFxMovieView;
class GFxMovieDef;

namespace Platform::GFx::Detail {
struct Tree;
struct DefData;
}

// --- States -------------------------------------------------------------------

class GFxState : public GRefCountBase {
 public:
  enum StateType : int {
    State_None = 0,
    State_RenderConfig = 1,
    State_RenderStats = 2,
    State_Translator = 3,
    State_Log = 4,
    State_ImageLoader = 5,
    State_ActionControl = 6,
    State_UserEventHandler = 7,
    State_FSCommandHandler = 8,
    State_ExternalInterface = 9,
    State_FileOpener = 10,
    State_URLBuilder = 11,
    State_ImageCreator = 12,
    State_ParseControl = 13,
    State_ProgressHandler = 14,
    State_ImportVisitor = 15,
    State_FontLib = 16,
    State_FontMap = 17,
    State_FontCacheManager = 18,
    State_MeshCacheManager = 19,
    State_Count = 20,
  };
  explicit GFxState(StateType type) : SType(type) {}
  StateType GetStateType() const { return SType; }

 private:
  StateType SType;
};

class GFxLog : public GFxState {
 public:
  enum LogMessageType { Log_Message = 0, Log_Error = 1, Log_Warning = 2 };
  GFxLog() : GFxState(State_Log) {}
  virtual void LogMessageVarg(LogMessageType type, const char* fmt, va_list args);
  void LogMessage(LogMessageType type, const char* fmt, ...) PLATFORM_PRINTF(3, 4);
};

// Commands a movie sends (an ActionScript fscommand).
class GFxFSCommandHandler : public GFxState {
 public:
  GFxFSCommandHandler() : GFxState(State_FSCommandHandler) {}
  virtual void Callback(GFxMovieView* movie, const char* command, const char* args) = 0;
};

// External-interface calls a movie makes; the answer goes back with the
// view's SetExternalInterfaceRetVal during the call.
class GFxExternalInterface : public GFxState {
 public:
  GFxExternalInterface() : GFxState(State_ExternalInterface) {}
  virtual void Callback(GFxMovieView* movie, const char* methodName, const GFxValue* args, unsigned argCount) = 0;
};

// Text-field texts of a movie pass through here when the field is made.
class GFxTranslator : public GFxState {
 public:
  enum CapsFlags : unsigned { Cap_ReceiveHtml = 1 };
  class TranslateInfo {
   public:
    const GFxWChar* GetKey() const { return pKey; }
    const char* GetInstanceName() const { return pInstanceName; }
    void SetResult(const GFxWChar* text, UPInt length = ~UPInt(0));
    void SetResultHtml(const GFxWChar* html, UPInt length = ~UPInt(0));
    bool IsTranslated() const { return Translated; }
    bool IsResultHtml() const { return ResultHtml; }

    const GFxWChar* pKey = nullptr;
    const char* pInstanceName = "";
    GFxWChar* pResult = nullptr;  // filled by SetResult / SetResultHtml
    UPInt ResultCapacity = 0;     // units, terminator included
    UPInt ResultLength = 0;
    bool Translated = false;
    bool ResultHtml = false;
  };
  explicit GFxTranslator(unsigned wordWrappingMode = 0) : GFxState(State_Translator), WWMode(wordWrappingMode) {}
  virtual unsigned GetCaps() const { return 0; }
  virtual void Translate(TranslateInfo* info) = 0;

  unsigned WWMode;
};

class GFxImageLoader : public GFxState {
 public:
  GFxImageLoader() : GFxState(State_ImageLoader) {}
  virtual GImageInfoBase* LoadImage(const char* url) = 0;
};

struct GFxImageFileInfo {
  const char* FileName = "";
  int TargetWidth = 0, TargetHeight = 0;
};

struct GFxImageCreateInfo {
  enum InputType { Input_None = 0, Input_Image = 1, Input_File = 2 };
  InputType Type = Input_None;
  GImage* pImage = nullptr;
  GFxImageFileInfo* pFileInfo = nullptr;
};

class GFxImageCreator : public GFxState {
 public:
  explicit GFxImageCreator(bool keepImageBindData = false)
      : GFxState(State_ImageCreator), KeepImageBindData(keepImageBindData) {}
  virtual GImageInfoBase* CreateImage(const GFxImageCreateInfo& info) = 0;
  bool KeepImageBindData;
};

class GFxRenderConfig : public GFxState {
 public:
  GFxRenderConfig(GRenderer* renderer, unsigned renderFlags);
  ~GFxRenderConfig() override;
  GRenderer* GetRenderer() const { return pRenderer; }
  unsigned GetRenderFlags() const { return RenderFlags; }

 private:
  GRenderer* pRenderer;
  unsigned RenderFlags;
};

class GFxImportVisitor : public GFxState {
 public:
  GFxImportVisitor() : GFxState(State_ImportVisitor) {}
};

// --- Files ----------------------------------------------------------------------

class GFile : public GRefCountBase {
 public:
  virtual const char* GetFilePath() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsWritable() = 0;
  virtual int Tell() = 0;
  virtual s64 LTell() = 0;
  virtual int GetLength() = 0;
  virtual s64 LGetLength() = 0;
  virtual int GetErrorCode() = 0;
  virtual int Write(const u8* buffer, int numBytes) = 0;
  virtual int Read(u8* buffer, int numBytes) = 0;
  virtual int SkipBytes(int numBytes) = 0;
  virtual int BytesAvailable() = 0;
  virtual bool Flush() = 0;
  virtual int Seek(int offset, int origin) = 0;
  virtual s64 LSeek(s64 offset, int origin) = 0;
  virtual bool ChangeSize(int newSize) = 0;
  virtual int CopyFromStream(GFile* stream, int byteSize) = 0;
  virtual int Close() = 0;
};

class GFxFileOpener : public GFxState {
 public:
  GFxFileOpener() : GFxState(State_FileOpener) {}
  // A new file the caller owns, or null.
  virtual GFile* OpenFile(const char* path, int flags, int mode) = 0;
  virtual s64 GetFileModifyTime(const char* path) = 0;
};

// --- The state bag --------------------------------------------------------------

// States by type; a view looks in its own bag, then its definition's, which
// holds the loader's states at the definition's creation.
class GFxStateBag {
 public:
  GFxStateBag() = default;
  GFxStateBag(const GFxStateBag&) = delete;
  GFxStateBag& operator=(const GFxStateBag&) = delete;
  virtual ~GFxStateBag();

  void SetState(GFxState::StateType type, GFxState* state);
  // This bag's state of that type, or the fallback bag's.
  GFxState* GetState(GFxState::StateType type) const;

  void SetLog(GFxLog* s) { SetState(GFxState::State_Log, s); }
  void SetFileOpener(GFxFileOpener* s) { SetState(GFxState::State_FileOpener, s); }
  void SetTranslator(GFxTranslator* s) { SetState(GFxState::State_Translator, s); }
  void SetImageLoader(GFxImageLoader* s) { SetState(GFxState::State_ImageLoader, s); }
  void SetImageCreator(GFxImageCreator* s) { SetState(GFxState::State_ImageCreator, s); }
  void SetRenderConfig(GFxRenderConfig* s) { SetState(GFxState::State_RenderConfig, s); }
  void SetImportVisitor(GFxImportVisitor* s) { SetState(GFxState::State_ImportVisitor, s); }
  void SetFSCommandHandler(GFxFSCommandHandler* s) { SetState(GFxState::State_FSCommandHandler, s); }
  void SetExternalInterface(GFxExternalInterface* s) { SetState(GFxState::State_ExternalInterface, s); }
  void SetFontMap(GFxFontMap* s);
  void SetFontLib(GFxFontLib* s);
  void SetFontCacheManager(GFxFontCacheManager* s);
  void SetMeshCacheManager(GFxMeshCacheManager* s);

  GFxLog* GetLog() const { return static_cast<GFxLog*>(GetState(GFxState::State_Log)); }
  GFxFileOpener* GetFileOpener() const { return static_cast<GFxFileOpener*>(GetState(GFxState::State_FileOpener)); }
  GFxTranslator* GetTranslator() const { return static_cast<GFxTranslator*>(GetState(GFxState::State_Translator)); }
  GFxImageLoader* GetImageLoader() const { return static_cast<GFxImageLoader*>(GetState(GFxState::State_ImageLoader)); }
  GFxImageCreator* GetImageCreator() const {
    return static_cast<GFxImageCreator*>(GetState(GFxState::State_ImageCreator));
  }
  GFxRenderConfig* GetRenderConfig() const {
    return static_cast<GFxRenderConfig*>(GetState(GFxState::State_RenderConfig));
  }
  GFxFSCommandHandler* GetFSCommandHandler() const {
    return static_cast<GFxFSCommandHandler*>(GetState(GFxState::State_FSCommandHandler));
  }
  GFxExternalInterface* GetExternalInterface() const {
    return static_cast<GFxExternalInterface*>(GetState(GFxState::State_ExternalInterface));
  }
  GFxFontMap* GetFontMap() const;
  GFxFontLib* GetFontLib() const;
  GFxFontCacheManager* GetFontCacheManager() const;
  GFxMeshCacheManager* GetMeshCacheManager() const;

 protected:
  void SetFallback(const GFxStateBag* bag) { pFallback = bag; }
  // Takes a reference to every state of the other bag (and its fallbacks).
  void CopyStatesFrom(const GFxStateBag& other);

 private:
  GFxState* States[GFxState::State_Count] = {};
  const GFxStateBag* pFallback = nullptr;
};

// --- Resources and the loader -----------------------------------------------------

class GFxResource : public GRefCountBase {};

class GFxResourceLib : public GRefCountBase {};

struct GFxMovieInfo {
  unsigned Version = 0;
  int Width = 0, Height = 0;  // stage size in pixels
  float FPS = 0.0f;
  unsigned FrameCount = 0;
  unsigned FileLength = 0;
};

class GFxLoader : public GFxStateBag {
 public:
  class ZlibSupportBase;
  class JpegSupportBase;
  struct LoaderConfig {
    LoaderConfig(unsigned defLoadFlags = 0, GFxFileOpener* fileOpener = nullptr, ZlibSupportBase* zlib = nullptr,
                 JpegSupportBase* jpeg = nullptr)
        : DefLoadFlags(defLoadFlags), pFileOpener(fileOpener), pZlib(zlib), pJpeg(jpeg) {}
    unsigned DefLoadFlags;
    GFxFileOpener* pFileOpener;
    ZlibSupportBase* pZlib;  // compressed movies need one: the stand-in has none
    JpegSupportBase* pJpeg;
  };

  explicit GFxLoader(const LoaderConfig& config);
  ~GFxLoader() override;
  void SetResourceLib(GFxResourceLib* lib);

  // Reads the movie file's header; false when the file cannot be opened or
  // is no uncompressed movie. Load flags are logged; the stand-in's loads do
  // not depend on them.
  bool GetMovieInfo(const char* filename, GFxMovieInfo* info, bool getTagCount = false, unsigned loadConstants = 0);
  // A definition with one reference for the caller, or null when the file
  // cannot be opened or read (reported through the log state).
  GFxMovieDef* CreateMovie(const char* filename, unsigned loadConstants = 0, UPInt memoryArena = 0);

 private:
  LoaderConfig Config;
  GFxResourceLib* pResourceLib = nullptr;
};

// --- Movie definitions and views -----------------------------------------------------

class GFxMovieDef : public GFxResource, public GFxStateBag {
 public:
  struct MemoryParams {
    GMemoryHeap::HeapDesc Desc;
    float HeapLimitMultiplier = 0.25f;
    unsigned MaxCollectionRoots = ~0u;
    unsigned FramesBetweenCollections = ~0u;
  };

  unsigned GetVersion() const;
  int GetWidth() const;
  int GetHeight() const;
  float GetFrameRate() const;
  unsigned GetFrameCount() const;
  const char* GetFileURL() const;
  // The fonts the movie defines.
  int GetFontCount() const;
  const char* GetFontName(int index) const;
  bool HasFont(const char* name) const;
  // The images the movie shows by file name, made when it loaded (null
  // entries where no image was made).
  int GetImageCount() const;
  const char* GetImageFileName(int index) const;
  GImageInfoBase* GetImage(int index) const;

  // A view with one reference for the caller; its variable tree lives in a
  // child heap of its own (the heap description of params), which ends once
  // the view and every value referring into the tree are gone. The view
  // holds a reference to the definition.
  GFxMovieView* CreateInstance(const MemoryParams& params, bool initFirstFrame = true);

 private:
  friend class GFxLoader;
  friend class GFxMovieView;
  explicit GFxMovieDef(Platform::GFx::Detail::DefData* data);
  ~GFxMovieDef() override;
  Platform::GFx::Detail::DefData* pData;
};

// Input events.
class GFxEvent {
 public:
  enum EventType {
    None = 0,
    MouseMove = 1,
    MouseDown = 2,
    MouseUp = 3,
    MouseWheel = 4,
    KeyDown = 5,
    KeyUp = 6,
    SceneResize = 7,
    SetFocus = 8,
    KillFocus = 9,
  };
  explicit GFxEvent(EventType type = None) : Type(type) {}
  EventType Type;
};

class GFxKey {
 public:
  enum Code : unsigned {
    VoidSymbol = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Shift = 16,
    Control = 17,
    Alt = 18,
    Pause = 19,
    Escape = 27,
    Space = 32,
    PageUp = 33,
    PageDown = 34,
    End = 35,
    Home = 36,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Insert = 45,
    Delete = 46,
    Num0 = 48,
    A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1 = 112,
  };
};

class GFxKeyEvent : public GFxEvent {
 public:
  GFxKeyEvent(EventType type = KeyDown, GFxKey::Code code = GFxKey::VoidSymbol, u8 asciiCode = 0, u32 wcharCode = 0,
              u8 keyboardIndex = 0)
      : GFxEvent(type), KeyCode(code), AsciiCode(asciiCode), WcharCode(wcharCode), KeyboardIndex(keyboardIndex) {}
  GFxKey::Code KeyCode;
  u8 AsciiCode;
  u32 WcharCode;
  u8 KeyboardIndex;
};

class GFxMouseEvent : public GFxEvent {
 public:
  GFxMouseEvent(EventType type = MouseMove, unsigned button = 0, float x = 0, float y = 0, float scrollDelta = 0,
                unsigned mouseIndex = 0)
      : GFxEvent(type), Button(button), x(x), y(y), ScrollDelta(scrollDelta), MouseIndex(mouseIndex) {}
  unsigned Button;
  float x, y;
  float ScrollDelta;
  unsigned MouseIndex;
};

class GFxMovie : public GRefCountBase, public GFxStateBag {
 public:
  enum PlayState { State_Playing = 0, State_Stopped = 1 };
  enum SetVarType { SV_Normal = 0, SV_Sticky = 1, SV_Permanent = 2 };
  enum SetArrayType { SA_Int = 0, SA_Double = 1, SA_Float = 2, SA_String = 3, SA_StringW = 4, SA_Value = 5 };
  enum ScaleModeType { SM_NoScale = 0, SM_ShowAll = 1, SM_ExactFit = 2, SM_NoBorder = 3 };
  enum AlignType {
    Align_Center = 0,
    Align_TopCenter,
    Align_BottomCenter,
    Align_CenterLeft,
    Align_CenterRight,
    Align_TopLeft,
    Align_TopRight,
    Align_BottomLeft,
    Align_BottomRight,
  };
  enum HandleEventReturnValue { HE_NotHandled = 0, HE_Handled = 1, HE_NoDefaultAction = 2, HE_Completed = 3 };
};

class GFxMovieView : public GFxMovie {
 public:
  GFxMovieDef* GetMovieDef() const { return pDef; }
  GMemoryHeap* GetHeap() const { return pHeap; }

  void SetViewport(const GViewport& viewport);
  void GetViewport(GViewport* viewport) const;
  void SetVisible(bool visible);
  bool GetVisible() const;
  void SetBackgroundAlpha(float alpha);
  void SetViewScaleMode(ScaleModeType mode);
  void SetViewAlignment(AlignType align);
  void SetMouseCursorCount(unsigned count);
  void SetControllerCount(unsigned count);

  HandleEventReturnValue HandleEvent(const GFxEvent& event);
  // Plays the movie's frames for deltaT seconds at its rate, at most
  // frameCatchUpCount frames in one call (one when 0); runs the movie-call
  // script's lines of this advance.
  void Advance(float deltaT, unsigned frameCatchUpCount = 2);
  // Draws the movie through the render configuration's renderer (a view
  // without one draws nothing): its rectangles and text fields in order, the
  // stage placed in the viewport by the scale mode and alignment; text
  // fields are drawn with the font cache's glyphs.
  void Display();
  unsigned GetCurrentFrame() const;
  PlayState GetPlayState() const;
  // Ends the movie's playing at its current frame.
  void Finish();

  // Paths are dot-separated from "_root" ("_root.driver.initialize"; a
  // path without "_root" starts there too).
  bool IsAvailable(const char* path) const;
  bool GetVariable(GFxValue* value, const char* path) const;
  // A sticky (or permanent) variable is set even where the objects of its
  // path do not exist yet: they are made. A normal one needs its parent.
  bool SetVariable(const char* path, const GFxValue& value, SetVarType setType = SV_Sticky);
  bool SetVariableArray(SetArrayType type, const char* path, unsigned index, const void* data, unsigned count,
                        SetVarType setType = SV_Sticky);
  // Calls a movie function; false when the path holds none.
  bool Invoke(const char* path, GFxValue* result, const GFxValue* args, unsigned numArgs);
  // Movie-owned values (the text is copied at once).
  void CreateString(GFxValue* value, const char* text);
  void CreateObject(GFxValue* value);
  void CreateArray(GFxValue* value);
  // The answer of the external-interface call in progress.
  void SetExternalInterfaceRetVal(const GFxValue& value);
  // Frees the movie's unreachable objects.
  void ForceCollectGarbage();

  Platform::GFx::Detail::Tree* GetTree() const { return pTree; }

 private:
  friend class GFxMovieDef;
  GFxMovieView(GFxMovieDef* def, GMemoryHeap* heap, int play);
  ~GFxMovieView() override;
  // What the movie holds (rectangles, text fields), at its place in the view.
  void DrawShapes(GRenderer* renderer);

  GFxMovieDef* pDef;
  GMemoryHeap* pHeap;
  Platform::GFx::Detail::Tree* pTree;
};
