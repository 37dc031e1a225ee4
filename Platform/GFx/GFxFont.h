// Flash kit: fonts. Font maps (names a movie asks for, mapped to the fonts
// to use), the font library (fonts taken from loaded movies), and the font
// mesh caches (the font cache keeps its glyph textures in a heap of its own,
// "FontCache", heap id 5).
//
//   GPtr<GFxFontMap> map = *new GFxFontMap;
//   map->MapFont("$font_bodyText", "Body Sans", GFxFontMap::MFF_Original, 1.0f, 0.0f, 0.0f);
//   loader.SetFontMap(map);
//   GPtr<GFxFontLib> lib = *new GFxFontLib;
//   lib->AddFontsFrom(fontMovieDef, true);
#pragma once

#include "Platform/GFx/GFxPlayer.h"

class GFxGlyphSource;

class GFxFontMap : public GFxState {
 public:
  enum MapFontFlags : unsigned {
    MFF_Original = 0,
    MFF_Normal = 1,
    MFF_Bold = 2,
    MFF_Italic = 3,
    MFF_BoldItalic = 4,
  };
  struct MapEntry {
    char FontName[64] = {};
    MapFontFlags Flags = MFF_Original;
    float ScaleFactor = 1.0f;
    float OffsetX = 0.0f, OffsetY = 0.0f;
  };
  static constexpr int kMaxEntries = 32;

  GFxFontMap() : GFxState(State_FontMap) {}
  // False when the map is full, a name does not fit or the name is mapped
  // already (the first mapping stays).
  bool MapFont(const char* fontName, const char* newFontName, MapFontFlags flags = MFF_Original,
               float scaleFactor = 1.0f, float offsetX = 0.0f, float offsetY = 0.0f);
  bool GetFontMapping(const char* fontName, MapEntry* entry) const;
  int GetCount() const { return Count; }

 private:
  char Names[kMaxEntries][64] = {};
  MapEntry Entries[kMaxEntries];
  int Count = 0;
};

class GFxFontLib : public GFxState {
 public:
  GFxFontLib() : GFxState(State_FontLib) {}
  ~GFxFontLib() override;
  // Makes the movie's fonts available to every movie loaded with this
  // library (the definition is kept while pinned).
  void AddFontsFrom(GFxMovieDef* def, bool pin);
  bool FindFont(const char* name) const;
  int GetFontCount() const;

 private:
  static constexpr int kMaxMovies = 8;
  GFxMovieDef* Movies[kMaxMovies] = {};
  bool Pinned[kMaxMovies] = {};
  int MovieCount = 0;
};

class GFxFontCacheManager : public GFxState {
 public:
  struct TextureConfig {
    unsigned TextureWidth = 1024, TextureHeight = 1024;
    unsigned MaxNumTextures = 1;
    unsigned MaxSlotHeight = 48;
    unsigned SlotPadding = 2;
    unsigned TexUpdWidth = 256, TexUpdHeight = 512;
  };
  GFxFontCacheManager(bool enableDynamicCache = true, bool debugHeap = false);
  ~GFxFontCacheManager() override;
  void SetTextureConfig(const TextureConfig& config) { Config = config; }
  const TextureConfig& GetTextureConfig() const { return Config; }
  void EnableDynamicCache(bool enable) { DynamicCacheEnabled = enable; }
  bool IsDynamicCacheEnabled() const { return DynamicCacheEnabled; }
  void SetMaxRasterScale(float scale) { MaxRasterScale = scale; }
  float GetMaxRasterScale() const { return MaxRasterScale; }
  // The glyph textures and their update buffer, in the cache's heap.
  bool InitTextures(GRenderer* renderer);
  GMemoryHeap* GetHeap() const { return pHeap; }
  // The stand-in rasterises no font: movies' text fields are drawn with the
  // glyphs the host hands the cache (null: the fields are not drawn). One
  // more reference to them.
  void SetGlyphSource(GFxGlyphSource* glyphs);
  GFxGlyphSource* GetGlyphSource() const { return pGlyphs; }

 private:
  GFxGlyphSource* pGlyphs = nullptr;
  TextureConfig Config;
  bool DynamicCacheEnabled;
  float MaxRasterScale = 1.0f;
  GMemoryHeap* pHeap = nullptr;
  void* pTextures = nullptr;
  void* pUpdateBuffer = nullptr;
  GRenderer* pRenderer = nullptr;
};

class GFxMeshCacheManager : public GFxState {
 public:
  // The stand-in keeps no meshes: only the limits.
  explicit GFxMeshCacheManager(bool debugHeap = false) : GFxState(State_MeshCacheManager), DebugHeap(debugHeap) {}
  void SetMeshCacheMemLimit(UPInt bytes) { MeshCacheLimit = bytes; }
  UPInt GetMeshCacheMemLimit() const { return MeshCacheLimit; }
  void SetRenderGenMemLimit(UPInt bytes) { RenderGenLimit = bytes; }
  UPInt GetRenderGenMemLimit() const { return RenderGenLimit; }

 private:
  bool DebugHeap;
  UPInt MeshCacheLimit = 0x100000;
  UPInt RenderGenLimit = 0x80000;
};
