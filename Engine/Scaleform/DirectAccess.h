// Direct access to display objects inside a playing movie: game code holds
// proxies (DisplayObject, MovieClip, TextField) and records changes and read
// requests on them; once per update, just before the movie advances, the
// Flash module resolves pending bindings, pushes each proxy's changes in one
// pass, reads back what was asked for, runs frame callbacks and drops
// destroyed proxies.
//
//   Scaleform::DirectAccess::MovieClip bar;
//   Scaleform::DirectAccess::CreateDisplayObject(&owner, "_root.hud.bar", &bar, DisplayObject::eInFlags_Width);
//   bar.SetPosition(10, 20);   // pushed at the next update
//   bar.SetAlpha(50);          // in the same display-info push
//   bar.Destroy();             // unbound at the next update
#pragma once

#include "Platform/GFx/GFxValue.h"
#include "Platform/Types.h"

namespace World {
class ScaleformJQAsset;
}

namespace Scaleform {

class ViewNode;

namespace DirectAccess {
class DisplayObject;
}

// A reference into the movie's display list held for one proxy.
struct DisplayObjectNode {
  GFxValue MC;
  DirectAccess::DisplayObject* UserHandle = nullptr;

  bool IsValid() const { return MC.IsDisplayObject(); }
  void FreeRef() { MC.SetUndefined(); }
  void SetRef(GFxValue& value) {
    MC = value;
    value.SetUndefined();
  }
  bool GetProperty(const char* name, float* out) const;
  bool GetProperty(const char* name, int* out) const;
};

// Whether the game's HUD is shown; registered by the game's HUD. Without it
// the HUD counts as shown.
void SetHudShownHook(bool (*hudShown)());

namespace DirectAccess {

enum eDisplayObjectType : u32 {
  eDisplayObjectType_DisplayObject = 0,
  eDisplayObjectType_MovieClip = 1,
  eDisplayObjectType_TextField = 2,
};

class DisplayObject {
 public:
  enum eInFlags : unsigned {
    eInFlags_None = 0,
    eInFlags_Width = 1,
    eInFlags_Height = 2,
    eInFlags_Visible = 4,
    eInFlags_X = 8,
    eInFlags_Y = 16,
    eInFlags_Rotation = 32,
    eInFlags_Display = 64,
    eInFlags_CurrentFrame = 128,
    eInFlags_TotalFrames = 256,
    eInFlags_Color = 512,
    eInFlags_TextWidth = 1024,
    eInFlags_TextHeight = 2048,
  };
  enum eOutFlags : unsigned {
    eOut_DisplayInfo = 0x001,
    eOut_X = 0x002,
    eOut_Y = 0x004,
    eOut_Rotation = 0x008,
    eOut_Scale = 0x010,
    eOut_Alpha = 0x020,
    eOut_Visible = 0x040,
    eOut_Property = 0x080,
    eOut_Goto = 0x100,
    eOut_Play = 0x200,
    eOut_StopPlay = 0x400,
    eOut_Color = 0x800,
    eOut_Text = 0x1000,
  };
  struct OutStream {
    float x = 0, y = 0, rotation = 0, scale = 0, alpha = 0;
    bool visible = false;
    u8 r = 0, g = 0, b = 0, a = 0;
    const char* propertyName = nullptr;
    GFxValue propertyValue;
  };
  struct InStream {
    float width = 0, height = 0, x = 0, y = 0, rotation = 0;
    bool visible = false;
  };

  explicit DisplayObject(eDisplayObjectType type = eDisplayObjectType_DisplayObject) : displyObjType(type) {}
  // A proxy deleted while bound leaves its view: its node goes at the next
  // update and nothing queued refers to it any more.
  virtual ~DisplayObject();
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  void SetPosition(float x, float y);
  void SetScale(float scale);
  void SetAlpha(float alpha);
  void SetVisible(bool visible);
  void SetColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
  // The name is kept, not copied; the value is copied.
  void SetProperty(const char* name, const GFxValue& value);
  float GetWidth() const { return displayObjInStream.width; }
  bool GetVisible() const { return displayObjInStream.visible; }

  void Read(unsigned flags);
  void EnableStream(unsigned flags);
  void DisableStream(unsigned flags);
  void Relink(const char* newName);
  void RelinkChild(DisplayObject* parent, const char* newName);
  void SwapChild(const char* childName);
  void Destroy();
  bool IsBound() const { return owner && node; }
  bool IsChild() const { return child; }
  void Bind(DisplayObjectNode* n, ViewNode* view);
  void UnBind();

  // The module's side: push the recorded changes, read what is asked for.
  virtual void Push(GFxMovieView* movie);
  virtual void ReadBack(unsigned flags);

  unsigned outFlags = 0;
  unsigned inFlags = 0;
  unsigned readStream = 0;
  eDisplayObjectType displyObjType;
  OutStream displayObjOutStream;
  InStream displayObjInStream;
  u8 clipDepth = 0;
  bool valid = false;
  bool destroy = false;
  bool child = false;
  ViewNode* owner = nullptr;
  DisplayObjectNode* node = nullptr;

 protected:
  void PushCommon();
};

class MovieClip : public DisplayObject {
 public:
  class FrameCallback {
   public:
    virtual ~FrameCallback() = default;
    virtual void Call(MovieClip* clip) = 0;
    int NumSteps = 1;
    bool FrameReady = false;
    int CurStep = 0;
  };
  struct OutStream {
    FrameCallback* cb = nullptr;
    int frame = 0;
    const char* label = nullptr;
  };
  struct InStream {
    int currentFrame = 0, totalFrames = 0;
  };

  MovieClip() : DisplayObject(eDisplayObjectType_MovieClip) {}
  void GotoAndStop(int frame);
  void GotoAndPlay(int frame);
  void GotoAndStop(const char* label);
  void GotoAndPlay(const char* label);
  void Stop();
  void Play();
  int GetTotalFrames() const { return movieClipInStream.totalFrames; }
  void SetFrameCallback(FrameCallback* cb);
  // Calls the frame callback once; drops it after its last step.
  void StepFrameCallback();

  void Push(GFxMovieView* movie) override;
  void ReadBack(unsigned flags) override;

  OutStream movieClipOutStream;
  InStream movieClipInStream;
};

class TextField : public DisplayObject {
 public:
  static constexpr int kTextSize = 64;
  struct OutStream {
    const char* text = nullptr;
  };
  struct InStream {
    float textWidth = 0, textHeight = 0;
  };

  TextField() : DisplayObject(eDisplayObjectType_TextField) {}
  void SetText(const char* text);
  void SetText(int value);

  void Push(GFxMovieView* movie) override;
  void ReadBack(unsigned flags) override;

  char m_text[kTextSize] = {};
  TextField* m_shadow = nullptr;
  OutStream textFieldOutStream;
  InStream textFieldInStream;

 private:
  void UpdateText();
};

// A growable array of structural commands, emptied after each use.
template <class T>
struct FrameList {
  T* buffer = nullptr;
  int size = 0, capacity = 0;
  ~FrameList();
  T* Add();
  void Clear() { size = 0; }
  void Free();
};

enum eSwapType : u32 { eSwapType_Parent = 0, eSwapType_Child = 1 };
struct RelinkDisplayObjectNode {
  DisplayObject* source;
  char name[64];
};
struct CreateChildNode {
  DisplayObjectNode* source;
  DisplayObjectNode* target;
  char childName[32];
};
struct SwapDisplayObjectNode {
  eSwapType swapType;
  DisplayObject* source;
  char childName[32];
};
struct DestroyClipNode {
  DisplayObject* target;
};

struct FrameListContainer {
  FrameList<RelinkDisplayObjectNode> RelinkDisplayObjectList;
  FrameList<CreateChildNode> CreateChildList;
  FrameList<SwapDisplayObjectNode> SwapDisplayObjectList;
  FrameList<DestroyClipNode> DestroyClipList;
  void Clear();
  void Free();
};

void CreateDisplayObject(World::ScaleformJQAsset* owner, const char* movieClipName, DisplayObject* outMovieClip,
                         unsigned initReadStream);
void CreateChildDisplayObject(DisplayObject* parentClip, const char* childName, DisplayObject* outMovieClip,
                              unsigned initReadStream);
void UpdateDisplayObjects(ViewNode* view);

}  // namespace DirectAccess
}  // namespace Scaleform
