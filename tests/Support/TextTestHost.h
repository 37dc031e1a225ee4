// A text host for tests: a small font of its own (glyph height, character
// map, glyph records) so that layout has bounds to wrap by, a few named
// entities, and a recorder of what is drawn and what the Flash host is
// asked (custom texts, movie calls).
//
//   TextTestHost host;                    // registered while it lives
//   host.AddFont(1, "DebugFont");         // every printable character 10 units wide
//   box.render(true);
//   EXPECT_EQ(host.draws[0].text, "Hello");
#pragma once

#include "Core/x/xString.h"
#include "Core/x/xTextHost.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/UI/Strings.h"
#include "Platform/GFx/GFxValue.h"

#include <cstdio>

#include <map>
#include <string>
#include <vector>

namespace TestSupport {

// Localised strings for tests: key to text, looked up by the strings
// service's key hash.
inline std::map<std::string, std::string>& Strings() {
  static std::map<std::string, std::string> s;
  return s;
}
inline u32 TestKeyHash(const char* key) {
  u32 h = 0;
  for (; *key && *key != '}'; ++key) h = h * 131 + static_cast<u32>(static_cast<s32>(*key));
  return h;
}
inline const char* TestStringByHash(unsigned hash, unsigned* length) {
  for (const auto& [k, v] : Strings())
    if (TestKeyHash(k.c_str()) == hash) {
      if (length) *length = static_cast<unsigned>(v.size());
      return v.c_str();
    }
  return nullptr;
}
inline const char* TestStringByKey(const char* key, unsigned* length) { return TestStringByHash(TestKeyHash(key), length); }
// The table, emptied, becomes the engine's look-up of localised text while
// the object lives; the strings service's look-ups come back after it.
struct ScopedTestStrings {
  ScopedTestStrings() {
    Strings().clear();
    IO::SetFindStringFunction(TestStringByKey);
    IO::SetFindStringByHashFunction(TestStringByHash);
  }
  ~ScopedTestStrings() { VQStrings::RegisterLookups(); }
};

class TextTestHost : public xTextHost {
 public:
  static constexpr float kGlyphHeight = 10.0f;

  struct Handle {
    u64 uid = 0;
    int activations = 0;
    bool isFont = false;
    int width = 0, height = 0;  // textures
  };
  struct Draw {
    xTextDraw d;
    std::string text;
  };
  struct CustomText {
    std::string text;
    float x1, y1, x2, y2;
    Scaleform::CustomTextRendererFontParams font;
    Scaleform::CustomTextHAlignment h;
    Scaleform::CustomTextVAlignment v;
    float sx, sy;
  };
  struct MovieCall {
    std::string function;
    std::vector<std::string> args;  // strings as they are, numbers printed with %g
  };

  TextTestHost() { xTextSetHost(this); }
  ~TextTestHost() override { xTextSetHost(nullptr); }

  // A font under uid, found by that name too: every character 10 units
  // wide but the line feed, which has no glyph.
  Handle& AddFont(u64 uid, const char* name) {
    Handle& h = handles[uid];
    h.uid = uid;
    h.isFont = true;
    if (name) uids[xStrHash(name)] = uid;
    return h;
  }
  Handle& AddTexture(u64 uid, const char* name, int w, int hgt) {
    Handle& h = handles[uid];
    h.uid = uid;
    h.width = w;
    h.height = hgt;
    if (name) uids[xStrHash(name)] = uid;
    return h;
  }
  int Activations() const {
    int n = 0;
    for (const auto& [uid, h] : handles) n += h.activations;
    return n;
  }
  std::string DrawnText() const {
    std::string s;
    for (const Draw& d : draws) s += d.text;
    return s;
  }

  u64 FindUID(u32 nameHash) override {
    auto it = uids.find(nameHash);
    return it == uids.end() ? 0 : it->second;
  }
  void* FindHandle(u64 uid) override {
    auto it = handles.find(uid);
    return uid && it != handles.end() ? &it->second : nullptr;
  }
  bool IsActive(void* h) override { return static_cast<Handle*>(h)->activations > 0; }
  void Activate(void* h) override {
    ++static_cast<Handle*>(h)->activations;
    ++activateCalls;
  }
  void Deactivate(void* h) override { --static_cast<Handle*>(h)->activations; }
  void* Entity(void* h) override { return static_cast<Handle*>(h)->activations > 0 ? h : nullptr; }
  float GlyphHeight(void* font) override { return static_cast<Handle*>(font)->isFont ? kGlyphHeight : 0.0f; }
  bool GetGlyph(void* font, u32 code, xTextGlyph* g) override {
    if (!static_cast<Handle*>(font)->isFont || code == '\n') return false;
    *g = xTextGlyph{0, 10, 0, 10, 0};
    return true;
  }
  bool CanDraw(void* font) override { return static_cast<Handle*>(font)->isFont; }
  bool TextureSize(void* t, int* w, int* h) override {
    *w = static_cast<Handle*>(t)->width;
    *h = static_cast<Handle*>(t)->height;
    return *w > 0;
  }
  void RenderText(const xTextDraw& d, const char* text) override { draws.push_back(Draw{d, text}); }
  void RenderImage(const xTextImage& image) override { images.push_back(image); }
  xBase* FindObject(u64 id) override {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
  }

  void SetCustomText(const char* text, float x1, float y1, float x2, float y2,
                     Scaleform::CustomTextRendererFontParams& font, Scaleform::CustomTextHAlignment h,
                     Scaleform::CustomTextVAlignment v, float sx, float sy) override {
    customTexts.push_back(CustomText{text, x1, y1, x2, y2, font, h, v, sx, sy});
  }
  void ClearCustomText() override {
    ++customClears;
    customTexts.clear();
  }
  xBase* FindMovie(const char* name) override { return std::string(name) == movieName ? box : nullptr; }
  bool MovieIsPlaying(xBase* m) override { return m == box && boxPlaying; }
  void MoviePlay(xBase* m) override {
    if (m == box) boxPlaying = true, ++plays;
  }
  void MovieStop(xBase* m) override {
    if (m == box) boxPlaying = false, ++stops;
  }
  void MovieInvoke(xBase*, const char* function, const GFxValue* args, u32 count) override {
    MovieCall c{function, {}};
    for (u32 i = 0; i < count; ++i) {
      if (args[i].GetType() == GFxValue::VT_String) {
        c.args.push_back(args[i].GetString());
      } else {
        char b[32];
        std::snprintf(b, sizeof b, "%g", args[i].GetNumber());
        c.args.push_back(b);
      }
    }
    movieCalls.push_back(c);
  }
  bool SubtitlesOn() override { return subtitlesOn; }
  bool SubtitlesHidden() override { return subtitlesHidden; }
  bool FullScreenMoviePlaying() override { return fmv; }

  std::map<u64, Handle> handles;
  std::map<u32, u64> uids;
  std::map<u64, xBase*> objects;
  int activateCalls = 0;
  std::vector<Draw> draws;
  std::vector<xTextImage> images;
  std::vector<CustomText> customTexts;
  int customClears = 0;
  std::vector<MovieCall> movieCalls;
  std::string movieName = "Subtitle_TextBox_reference";
  xBase* box = nullptr;
  bool boxPlaying = false;
  int plays = 0, stops = 0;
  bool subtitlesOn = true, subtitlesHidden = false, fmv = false;
};

}  // namespace TestSupport
