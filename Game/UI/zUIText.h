// Text elements: a localised string drawn in the element's rectangle through
// the game core's text box, following the element's place, size, colour
// and brightness; the user string, a text the player types one character at
// a time; and the string reference, a scene object that only names a string
// so that events can point a text at it. Japanese and Greek texts draw with
// smaller fonts; one authored colour becomes light grey in Korean.
//
//   zUITextInitSystem();                     // the language's scales (each scene's UI set-up)
//   zUIText* t = ...;                        // made by the scene from its asset (type 252)
//   t->SetText("Ready");                     // laid out again in the next update
//   zEntEvent(t, zUITextEvents::SetTextID, &p);   // a string id from the tables
//
// Main thread only.
#pragma once

#include "Core/x/xTextBox.h"
#include "Game/UI/zUI.h"

namespace Vuva {

enum JustifyX : u8 { JustifyX_Left = 0, JustifyX_Center = 1, JustifyX_Right = 2 };
enum JustifyY : u8 { JustifyY_Top = 0, JustifyY_Center = 1, JustifyY_Bottom = 2 };

// The fields both text kinds share after the element head (48 bytes).
struct UIText {
  BE<u32> text;  // string id
  u8 pad0[4];
  BE<u64> font;
  u8 fontSizeW;     // 1/1280 of the screen width
  u8 fontSizeH;     // 1/720 of the screen height
  u8 fontSpacingX;  // advance per character in 1/1280
  u8 fontSpacingY;  // not read
  u8 textBoxInsetTop;
  u8 textBoxInsetLeft;
  u8 textBoxInsetRight;
  u8 textBoxInsetBottom;
  u8 justifyX;
  u8 justifyY;
  u8 textFlags;  // 0x2: shrink to fit
  u8 pad1;
  BE<u32> shadowColor;
  BE<float> shadowOffsetX;
  BE<float> shadowOffsetY;
  BE<float> textScaleX;  // not read
  BE<float> textScaleY;  // not read
};
static_assert(sizeof(UIText) == 48 && offsetof(UIText, font) == 8 && offsetof(UIText, justifyX) == 24 &&
              offsetof(UIText, shadowColor) == 28);

// The text element's asset (224 bytes).
struct UI_Text {
  zUI ui;
  UIText t;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(UI_Text) == 224 && offsetof(UI_Text, t) == 168 && offsetof(UI_Text, EventLinksNew) == 216);

// The user string's asset.
struct UI_User_String {
  zUI ui;
  UIText t;
  u8 hardMaxChars;
  u8 softMaxChars;
  u8 pad[2];
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(UI_User_String, hardMaxChars) == 216 && offsetof(UI_User_String, softMaxChars) == 217 &&
              offsetof(UI_User_String, EventLinksNew) == 220);

// The string reference's asset.
struct StringReference {
  xBaseAsset base;
  BE<u32> text;  // string id
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(StringReference, text) == 16 && offsetof(StringReference, EventLinksNew) == 20);

extern const Schema::Record kUITextFieldsRecord;
extern const Schema::Record kUITextRecord;
extern const Schema::Record kUIUserStringRecord;
extern const Schema::Record kStringReferenceRecord;

}  // namespace Vuva

namespace zUITextEvents {
constexpr u32 SetText = 0x2E646593;
constexpr u32 SetTextID = 0xE81D30CA;
constexpr u32 UIAddChar = 0xC1EF376F;
constexpr u32 UIDelChar = 0x67F908F5;
constexpr u32 UISetMaxChars = 0x497D4EB3;
constexpr u32 UIStringEmpty = 0x406AFEB0;
constexpr u32 UIStringFull = 0x43139E6C;
}  // namespace zUITextEvents

class zStringReference : public World::xJQEntity {
 public:
  zStringReference(World::EntityHandleBase* handle, const Vuva::StringReference* asset);
  u32 text;
};

class zUIText : public zUI {
 public:
  explicit zUIText(World::EntityHandleBase* handle) : zUI(handle) {}

  u64 GetSortKey() override { return asset ? static_cast<u64>(static_cast<u32>(Fields().text)) : 0; }
  bool IsText() override { return true; }
  void DoInit() override;
  void DoReset() override;
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void DoRender() override;
  void DoUpdate(float dt) override;

  // The string drawn (null: the empty string); laid out again in the next update.
  void SetText(const char* s);
  // The text box from the element's state and the asset.
  void setup_textbox(xtextbox& box, const Vuva::UIText& a);

  const Vuva::UIText& Fields() const { return *reinterpret_cast<const Vuva::UIText*>(asset + 1); }

  xColor shadowColor{0};
  const char* text = nullptr;
  bool cached = true;
  bool clearLayoutCache = false;
  u32 textID = 0;
  xtextbox tb;
  bool dirty = true;

  // The language's font scales (zUITextInitSystem).
  static bool isCJK;
  static float HSCALE;
  static float VSCALE;

 private:
  void LayOut();
};

class zUIUserString : public zUIText {
 public:
  explicit zUIUserString(World::EntityHandleBase* handle) : zUIText(handle) {}
  ~zUIUserString() override;

  u64 GetSortKey() override { return asset ? static_cast<u64>(asset->base.id) : 0; }
  void DoInit() override;
  void DoReset() override;
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void DoExit() override;

  const Vuva::UI_User_String* Asset() const { return reinterpret_cast<const Vuva::UI_User_String*>(asset); }
  const char* Buffer() const { return textBuffer; }

  char* textBuffer = nullptr;
  int length = 0;
  int maxLength = 0;

 private:
  int HardMax() const { return Asset()->hardMaxChars; }
};

// The Korean colour patch, then the element's initialisation.
void zUIText_Init(zUIText* text, const Vuva::zUI* asset);
// The loading screen's texts: the same as zUIText_Init.
void zUIText_NGLoadScreenInit(zUIText* text, const Vuva::zUI* asset);
// The language's font scales; called at every scene's UI set-up.
void zUITextInitSystem();
