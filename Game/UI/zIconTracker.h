// World-position markers on the HUD: 32 icon slots of clips in one HUD
// movie. A slot's icon follows a point of the world (projected through
// player 0's camera and mapped onto the 960 x 720 stage), shows its distance
// in metres and, when the point leaves the screen, sticks to the screen edge
// with an arrow pointing towards it.
//
//   zIconTracker::IconSlot slot;
//   zIconTracker* t = zIconTracker::Get();
//   t->AcquireFreeSlot(slot, zIconTracker::GetIconFrame(3, symbol), -1, nullptr);
//   t->UpdateIcon(slot, where, -1, zIconTracker::kKeepOnScreen, 1.0f, 1.0f);   // each frame
//   t->ReturnSlot(slot, -1);                                                   // slot back to 255
//
// Viewport -1 means player 0's viewport; without a player 0 (or one without
// a viewport) such icons are neither acquired nor placed. Main thread only.
#pragma once

#include "Core/x/xMath2.h"
#include "Core/x/xVec3.h"
#include "Engine/Scaleform/DirectAccess.h"
#include "Platform/Types.h"

class zScaleform;

class zIconTracker {
 public:
  static constexpr int kNumSlots = 32;
  static constexpr int kNumViewports = 1;
  static constexpr u8 kNoSlot = 255;
  static constexpr float kStageWidth = 960.0f;
  static constexpr float kStageHeight = 720.0f;

  // UpdateIcon's flags.
  enum : u32 {
    kHideOffScreen = 0x1,
    kHideBehind = 0x2,
    kMoviePosition = 0x4,  // the position's x, y are already stage coordinates
    kKeepOnScreen = 0x10,  // off-screen points go to the edge with an arrow
    kShowDistance = 0x20,
  };
  // Category bits of CategoryEnabledFlags.
  enum : u32 { kCategoryNameTags = 0x2 };
  // GetScreenPos's state bits.
  enum : u32 { kStateOffScreen = 0x1, kStateBehind = 0x2 };

  struct IconSlot {
    u8 Data = kNoSlot;
    bool Held() const { return Data < kNumSlots; }
  };
  // Left, top, right and bottom edges in stage coordinates.
  struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
  };

  // Rebuilds a slot's inner animation over two frame steps: the old inner
  // clip goes, then a new one plays from frame 10.
  struct IconFrameUpdateCallback : Scaleform::DirectAccess::MovieClip::FrameCallback {
    void Call(Scaleform::DirectAccess::MovieClip* clip) override;
    u8 Slot = 0;
    int PlayerIndex = 0;
  };

  struct MovieClipData {
    Scaleform::DirectAccess::MovieClip Icon;
    Scaleform::DirectAccess::MovieClip IconInner;
    Scaleform::DirectAccess::MovieClip Arrow;
    Scaleform::DirectAccess::TextField Distance;
    Scaleform::DirectAccess::TextField Textbox;
    u8 CurrentArrowFrame = 0;
    bool PauseAlphaTween = false;
    IconFrameUpdateCallback CB_Icon_Update;
    char DistanceText[8] = {};
    float distance = 0.0f;
  };

  // How a viewport lies on the display, as GetFlashPos reads it.
  struct StageLayout {
    float W = 0, H = 0;      // the full-screen UI viewport
    s32 x = 0, y = 0, w = 0, h = 0;  // the viewport's own rectangle
    bool wideScreen = true;
    int activeViewports = 1;
    int orientation = 0;  // 0 horizontal split, 1 vertical
    int viewport = 0;
  };

  static constexpr const char* kMovieName = "IconTracker_reference";

  static zIconTracker* Get();

  void Reset();
  // The scene's icon movie: the movie entity named "IconTracker_reference"
  // (none when the scene names none); let go at the scene's exit.
  void SceneSetup();
  void SceneExit();
  void AcquireFreeSlot(IconSlot& slot, u8 frame, int viewport, const char* label);
  void ReturnSlot(IconSlot& slot, int viewport);
  void UpdateIcon(IconSlot slot, const xVec3& pos, int viewport, u32 flags, float alpha, float scale);
  void HideIcon(IconSlot slot, int viewport);
  void SetSlotColor(IconSlot slot, u8 r, u8 g, u8 b, u8 a, int viewport);
  void RelinkAnims(int viewport, u8 slot);
  // The movie binds a slot's clips itself: the icon clip is relinked to the
  // path and shown, its children "Arrow", "Distance" and "TextBox" relinked
  // and shown, and its inner animation rebuilt. Other slots change nothing.
  void StoreMovieClip(int slot, int viewport, const char* path);
  void UpdateNumViewports(int count);
  void Hide();
  void Show();

  static u8 GetIconFrame(int type, u8 symbol) { return static_cast<u8>(type + symbol + 1); }

  // Projection steps.
  static bool GetScreenPos(const xVec3& pos, int viewport, xVec2& out, u32& state);
  static void GetFlashPos(xVec2& pos, int viewport, Rect* rect);
  static void MapToStage(xVec2& pos, const StageLayout& layout, Rect* rect);
  bool _GetIconPos(const xVec3& pos, u8 slot, int viewport, u32 flags, xVec2& out);
  void _ClampIconToScreen(xVec2& pos, const Rect& rect, u8 slot, int viewport);

  // Clip accessors: null outside viewport 0 and slots 0 to 31.
  MovieClipData* GetMovieClipData(int viewport, int slot);
  Scaleform::DirectAccess::MovieClip* GetIconMC(int viewport, int slot);
  Scaleform::DirectAccess::MovieClip* GetInnerIconMC(int viewport, int slot);
  Scaleform::DirectAccess::MovieClip* GetArrowMC(int viewport, int slot);
  Scaleform::DirectAccess::TextField* GetDistanceMC(int viewport, int slot);
  Scaleform::DirectAccess::TextField* GetTextBoxMC(int viewport, int slot);

  zScaleform* ScaleformPlayer = nullptr;
  u32 CategoryEnabledFlags = 0;
  u32 FreeSlots[kNumViewports] = {};
  MovieClipData MovieClips[kNumViewports][kNumSlots];

 private:
  zIconTracker();
  void _AcquireFreeSlot(u8 n, u8 frame, int viewport, const char* label);
  void _UpdateIcon(u8 slot, const xVec3& pos, int viewport, u32 flags, float alpha, float scale);
};
