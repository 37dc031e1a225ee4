/*
 * Decides each frame which subtitle is due and sends it to the box movie or to the host's custom
 * text. The two xSubTitlesRender overloads store a request in sSub, either an asset or a single
 * string, and each drops the other's. xSubTitlesUpdate then picks the text by a clock that starts
 * at 0 with the request, and passes it on only when changed is set. xSubTitlesInit has to run
 * first, because the custom text takes its font size from there.
 */
#include "Core/x/xSubtitles.h"

#include "Core/x/xFont.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xTextHost.h"
#include "Core/x/xstransvc.h"
#include "Engine/Graphics/Display.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Platform/GFx/GFxValue.h"

#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kSubtitlesTypeFields[] = {
    SCHEMA_VALUE(SubtitlesType, StartTime),
    SCHEMA_VALUE(SubtitlesType, StopTime),
    SCHEMA_POINTER(SubtitlesType, StringRef, Schema::Text()),
};
// The item record is named here before its definition below; the header's extern declaration makes
// that possible and also gives the const records external linkage.
constinit const Schema::Field kSubtitlesFields[] = {
    SCHEMA_EMBED(xSubtitlesAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xSubtitlesAsset, DisplayAtTop),
    SCHEMA_ARRAY(xSubtitlesAsset, SubtitlesList, Schema::Items(kSubtitlesTypeRecord)),
};
}  // namespace

constinit const Schema::Record kSubtitlesTypeRecord =
    SCHEMA_RECORD(SubtitlesType, "SubtitlesType", kSubtitlesTypeFields, 4);
constinit const Schema::Record kSubtitlesRecord = SCHEMA_RECORD(xSubtitlesAsset, "Subtitles", kSubtitlesFields, 8);
SCHEMA_REGISTER(kSubtitlesRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xSubtitlesAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xSubtitles, xSubtitlesAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSubtitlesRegistrar(Util::RTTID_Subtitles, nullptr, &xSubtitlesAsset::Create);

}  // namespace Vuva

// Keeps the pointer, not a copy, so the asset must outlive the entity.
xSubtitles::xSubtitles(World::EntityHandleBase* handle, const Vuva::xSubtitlesAsset* a)
    : World::xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
}

namespace {

constexpr u32 kTextSize = 512;
constexpr float kBoxX1 = 1.0f / 13.0f, kBoxY1 = 0.73f, kBoxX2 = 12.0f / 13.0f, kBoxY2 = 0.93f;
constexpr float kShadowOffset = 2.0f;

struct SubtitleState {
  const Vuva::xSubtitlesAsset* asset = nullptr;
  u32 lastTimeKey = 0;
  float time = 0.0f;
  bool single = false;
  char singleText[kTextSize] = {};
  float displayTime = 0.0f;
  bool changed = false;
  bool firstSet = false;
  // Never null, since the update reads its first character. It is a borrowed pointer: to a
  // literal, to singleText, to a localised string or to a key inside the asset.
  const char* displayed = "";
  xBase* box = nullptr;
  char parse[kTextSize] = {};
  float fontSize = 0.0f;
};
SubtitleState sSub;

// Ends the request but leaves displayed, the box and the font size as they are; callers follow it
// with Hide to take the text off the screen.
void DropAll() {
  sSub.asset = nullptr;
  sSub.single = false;
  sSub.displayTime = 0.0f;
  sSub.changed = false;
  sSub.firstSet = false;
}

// The text drawn by the Flash host: a black shadow pass, then the plain one.
void DrawCustomText(const char* text, u8 alpha) {
  xTextHost& host = xTextHostGet();
  const char* fontName = nullptr;
  xSTGetFontMapping(0, &fontName, nullptr, nullptr);
  Scaleform::CustomTextRendererFontParams font;
  font.fontName = fontName;
  font.fontSize = sSub.fontSize;
  font.allowAutoScaleDown = false;
  font.fontColorAlpha = alpha;
  // Cleared once before both passes; a clear between them would take the shadow away again.
  host.ClearCustomText();
  font.fontColorRed = font.fontColorGreen = font.fontColorBlue = 0;
  host.SetCustomText(text, kBoxX1, kBoxY1, kBoxX2, kBoxY2, font, Scaleform::CustomText_HAlign_Center,
                     Scaleform::CustomText_VAlign_Center, kShadowOffset, kShadowOffset);
  font.fontColorRed = font.fontColorGreen = font.fontColorBlue = 255;
  host.SetCustomText(text, kBoxX1, kBoxY1, kBoxX2, kBoxY2, font, Scaleform::CustomText_HAlign_Center,
                     Scaleform::CustomText_VAlign_Center, 0.0f, 0.0f);
}

// Chooses the output by the same test as the update, so the text is removed from where it was
// drawn: custom text during a full-screen movie or without a box, else the box movie.
void Hide() {
  xTextHost& host = xTextHostGet();
  if (host.FullScreenMoviePlaying() || !sSub.box)
    host.ClearCustomText();
  else
    host.MovieInvoke(sSub.box, "HideMessageBox", nullptr, 0);
}

// Falls back step by step and never gives null: no key gives an empty text, a key without a
// localised string shows the key itself.
const char* RecordText(const Vuva::SubtitlesType& r) {
  const char* key = r.StringRef.IsNull() ? nullptr : r.StringRef.Get();
  if (!key) return "";
  const char* text = IO::FindLocalizedString(key);
  return text ? text : key;
}


}  // namespace

void xSubTitlesInit() {
  const float lines = static_cast<float>(Graphics::Display::GetScreenHeight());
  // The cast drops the fraction: 720 lines give 0.6 * (39.96 + 0.5) = 24.276, so 24; 1080 lines
  // give 36.
  sSub.fontSize = static_cast<float>(static_cast<int>(0.6f * (0.0555f * lines + 0.5f)));
  // The Flash host draws the custom text with the glyphs of the engine's
  // default font.
  xTextHostGet().SetCustomTextFont(xFontFindDefaultHandle());
}

void xSubTitlesReset() {
  // Only xSubTitlesInit computes the font size, so it is carried over the rebuilt state.
  const float size = sSub.fontSize;
  sSub.~SubtitleState();
  new (&sSub) SubtitleState();
  sSub.fontSize = size;
}

const char* xSubTitlesDisplayedText() { return sSub.displayed; }
float xSubTitlesFontSize() { return sSub.fontSize; }

void xSubTitlesRender(const Vuva::xSubtitlesAsset* asset) {
  if (!xTextHostGet().SubtitlesOn()) return;
  if (!asset || asset->SubtitlesList.count == 0) {
    DropAll();
    Hide();
    return;
  }
  // With firstSet cleared, record 0 counts as new although its index equals lastTimeKey. The old
  // displayed text stays until the update, which blanks it if the first line starts later.
  sSub.asset = asset;
  sSub.time = 0.0f;
  sSub.lastTimeKey = 0;
  sSub.changed = false;
  sSub.firstSet = false;
  sSub.single = false;
}

void xSubTitlesRender(const char* string, float time) {
  if (!xTextHostGet().SubtitlesOn()) return;
  if (!string || !string[0] || (time <= 0.0f && time != -1.0f)) {
    DropAll();
    Hide();
    return;
  }
  sSub.asset = nullptr;
  const char* text = nullptr;
  if (string[0] == '=') {
    text = IO::FindLocalizedString(string + 1);
    // Tags are resolved here, once, so the outputs receive plain text.
    if (text && xTagParserKludgeHasTags(text)) text = xTagParserKludgeParse(text, sSub.parse, kTextSize);
  }
  if (!text) text = string;
  // The copy lets the caller's string go away. strncpy writes no terminator when the text fills
  // the count, hence the next line.
  std::strncpy(sSub.singleText, text, kTextSize - 1);
  sSub.singleText[kTextSize - 1] = '\0';
  sSub.single = true;
  sSub.displayTime = time;
  sSub.changed = true;
  sSub.time = 0.0f;
}

void xSubTitlesUpdate(float dt) {
  xTextHost& host = xTextHostGet();
  if (!sSub.box) sSub.box = host.FindMovie("Subtitle_TextBox_reference");
  if (!host.SubtitlesOn()) {
    if (sSub.box && host.MovieIsPlaying(sSub.box)) host.MovieStop(sSub.box);
    return;
  }
  const bool fmv = host.FullScreenMoviePlaying();
  if (sSub.box) {
    const bool playing = host.MovieIsPlaying(sSub.box);
    // The box movie is started first and the text waits for a later frame. Returning here also
    // leaves the clock alone, so the line loses none of its time.
    if (!playing && !fmv) {
      host.MoviePlay(sSub.box);
      return;
    }
    if (playing && fmv) host.MovieStop(sSub.box);
  }

  if (sSub.asset) {
    const u32 n = sSub.asset->SubtitlesList.count;
    const Vuva::SubtitlesType* records = sSub.asset->SubtitlesList.data.Get();
    // The search resumes at the last shown record and never goes back, so the records must be in
    // time order. With lines at 1 to 3 and 5 to 6, time 4 passes record 0, stops at record 1 and
    // blanks the text.
    for (u32 k = sSub.lastTimeKey; k < n; ++k) {
      const Vuva::SubtitlesType& r = records[k];
      const float start = r.StartTime, stop = r.StopTime;
      if (start <= sSub.time && sSub.time < stop) {
        if (k != sSub.lastTimeKey || !sSub.firstSet) {
          sSub.displayed = RecordText(r);
          sSub.changed = true;
          sSub.firstSet = true;
        }
        sSub.lastTimeKey = k;
        break;
      }
      // Before this line starts: the gap after the previous one, or the
      // time before the first.
      if (sSub.time < start) {
        if (sSub.displayed[0]) sSub.changed = true;
        sSub.displayed = "";
        break;
      }
    }
    // Reading the last record is valid because an asset with an empty list is never stored.
    if (static_cast<float>(records[n - 1].StopTime) <= sSub.time) {
      sSub.asset = nullptr;
      Hide();
    }
  } else if (sSub.single) {
    sSub.displayed = sSub.singleText;
    // The test for exactly -1 keeps such a line up until it is replaced or cleared.
    if (sSub.displayTime != -1.0f && sSub.displayTime <= sSub.time) {
      sSub.single = false;
      Hide();
    }
  }

  if (sSub.changed) {
    if (fmv || !sSub.box) {
      DrawCustomText(sSub.displayed, host.SubtitlesHidden() ? 0 : 255);
    } else {
      // A single string has no asset and passes 0 for DisplayAtTop.
      const GFxValue args[2] = {GFxValue(sSub.displayed),
                                GFxValue(static_cast<double>(sSub.asset ? sSub.asset->DisplayAtTop : 0))};
      host.MovieInvoke(sSub.box, "AddText", args, 2);
    }
    sSub.changed = false;
  }
  // Advanced last, so the first update of a request sees time 0 and shows a line that starts at 0.
  sSub.time += dt;
}

void xSubTitlesHide() { DrawCustomText("", 0); }

void xSubTitlesClear() {
  xTextHost& host = xTextHostGet();
  sSub.asset = nullptr;
  sSub.single = false;
  sSub.changed = false;
  if (!host.FullScreenMoviePlaying() && sSub.box)
    host.MovieInvoke(sSub.box, "ClearMessageBox", nullptr, 0);
  else
    host.ClearCustomText();
}

void xSubTitlesSceneExit() {
  // Must come before the box is forgotten, because Hide needs it to reach the movie. The next
  // update looks the box up again.
  xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(nullptr));
  sSub.box = nullptr;
}
