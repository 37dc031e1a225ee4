// Records of the weather effects written by the tools and fixed as their
// typed cases, kept on a 16-byte boundary for the test's length.
//
//   WeatherTest::FixedBlob blob(bytes, "zFogAsset");
//   ASSERT_TRUE(blob.fixed);
//   World::Entity* e = Vuva::zFogAsset::Create(nullptr, blob.data);
//   WeatherTest::FixedBlob rain(WeatherTest::RainBytes(0xA00, {}), "RainControl");
#pragma once

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Game/Effects/zFog.h"
#include "Game/Effects/zRain.h"
#include "Platform/BigEndian.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace WeatherTest {

// The object owns the bytes and keeps its result in fixed instead of asserting, because a fatal
// googletest assertion cannot be used in a constructor. Callers check fixed before they use data.
// Since data points into store, store must not be resized, and the blob must outlive whatever was
// created from it.
class FixedBlob {
 public:
  // Rounding the address up skips at most 15 bytes, so 16 spare ones leave room for the whole
  // record behind the boundary.
  FixedBlob(const std::vector<u8>& bytes, const char* typeName) : store(bytes.size() + 16) {
    // Adding 15 and clearing the low four bits rounds up: an address ending in 0x28 becomes 0x37,
    // then 0x30, and one ending in 0x30 stays as it is.
    data = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 15) & ~uintptr_t{15});
    std::memcpy(data, bytes.data(), bytes.size());
    fixed = Vuva::FixWmlType(Platform::AddressToWord(data), static_cast<int>(xStrHash(typeName)), data,
                             static_cast<u32>(bytes.size()));
  }
  std::vector<u8> store;
  u8* data = nullptr;
  bool fixed = false;
};

// A fog's record.
struct FogRecipe {
  u64 uid;
  u8 r, g, b;
  float start, end;
  s32 mode;
  float heightStart, heightEnd;
  s32 heightMode;
};

inline std::vector<u8> FogBytes(const FogRecipe& f) {
  Tools::SchemaWriter w(Vuva::kzFogAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), f.uid, Tools::TypeHash("zFogAsset"), 1);
  // Red takes the top byte and the lowest byte stays zero: 0x11, 0x22, 0x33 give 0x11223300. The
  // widening to u32 comes before the shift so that a red of 0x80 or more does not shift into a
  // sign bit, and a double holds every u32 exactly.
  root.Set("color", static_cast<double>(u32{f.r} << 24 | u32{f.g} << 16 | u32{f.b} << 8));
  root.Set("start", f.start).Set("end", f.end).Set("mode", f.mode);
  root.Set("heightStart", f.heightStart).Set("heightEnd", f.heightEnd).Set("heightMode", f.heightMode);
  return w.Finish();
}

// Fogs built from their records through the factory, let go with the set.
class Fogs {
 public:
  Fogs() = default;
  Fogs(const Fogs&) = delete;
  Fogs& operator=(const Fogs&) = delete;
  ~Fogs() {
    // This runs before the members are destroyed, so each fog is deactivated while the record it
    // was created from still exists.
    for (zFog* f : fogs) f->Deactivate();
  }
  zFog* Make(const FogRecipe& r) {
    // The blob is held by pointer, so its address stays the same when the vector grows.
    blobs.push_back(std::make_unique<FixedBlob>(FogBytes(r), "zFogAsset"));
    EXPECT_TRUE(blobs.back()->fixed);
    auto* f = dynamic_cast<zFog*>(Vuva::zFogAsset::Create(nullptr, blobs.back()->data));
    EXPECT_NE(f, nullptr);
    // A failed creation has already been reported by the expectation above; the caller then gets
    // null, and the destructor has nothing to deactivate for it.
    if (f) fogs.push_back(f);
    return f;
  }
  // The fog's activation, blending over seconds.
  static void Activate(zFog* f, float seconds) {
    Vuva::EventAny p;
    p.SetF32(0, seconds);
    zEntEvent(nullptr, f, zFogEvents::ActivateFog, &p);
  }

 private:
  std::vector<std::unique_ptr<FixedBlob>> blobs;
  std::vector<zFog*> fogs;
};

// A rain control's record.
struct RainRecipe {
  float intensity = 1.0f, fadeIn = 0.0f, fadeOut = 0.0f;
  float dir[3] = {0.0f, -1.0f, 0.0f};
  float speed = 1.0f, life = 2.0f, length = 10.0f, width = 4.0f;
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  u64 texture = 0;
  float minDist = 1.0f, maxDist = 11.0f, nearFade = 1.0f, farFade = 1.0f, bottomStart = 0.2f, bottomEnd = 0.1f;
};

// The look of the rain lies in an embedded record, with the colour embedded once more inside it,
// so those fields are set through fx and not through the root.
inline std::vector<u8> RainBytes(u64 uid, const RainRecipe& r) {
  Tools::SchemaWriter w(Vuva::kRainControlRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("RainControl"), 1);
  root.Set("intensity", r.intensity).Set("fadeIn", r.fadeIn).Set("fadeOut", r.fadeOut);
  for (u32 i = 0; i < 3; ++i) root.Set("direction", r.dir[i], i);
  auto fx = root.Embed("ScreenEffect");
  fx.Set("speed", r.speed).Set("life", r.life).Set("length", r.length).Set("width", r.width);
  fx.Embed("color").Set("r", r.color[0]).Set("g", r.color[1]).Set("b", r.color[2]).Set("a", r.color[3]);
  fx.SetU64("texture", r.texture);
  fx.Set("minDist", r.minDist).Set("maxDist", r.maxDist).Set("nearFadeRange", r.nearFade);
  fx.Set("farFadeRange", r.farFade).Set("bottomFadeStart", r.bottomStart).Set("bottomFadeEnd", r.bottomEnd);
  return w.Finish();
}

}  // namespace WeatherTest
