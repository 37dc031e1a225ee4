// Localised text look-ups and text quads, each beside a plain baseline:
//   - VQStrings::FindString over four loaded tables of 1,000 keys each
//     (hash, then a halving search per table in creation order) against a
//     std::unordered_map holding the same keys;
//   - the quads of a 64-character line (UI::Font::BuildTextureFontVertices)
//     against a plain loop writing as many vertices.
// Both pairs are checked to agree before they are timed.
#include "Engine/Memory/Memory.h"
#include "Engine/UI/Font.h"
#include "Engine/UI/Strings.h"
#include "Platform/OS/OS.h"
#include "bench/PairedTiming.h"
#include "tools/TextWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
  OSReport("TextBench: %s\n", what);
  std::abort();
}

struct Tables {
  static constexpr int kTables = 4, kKeysPerTable = 1000;
  std::vector<std::vector<u8>> blobs;
  std::vector<std::string> keys;  // every key, in the order asked
  std::unordered_map<std::string_view, const char*> map;
  std::vector<std::string> texts;

  Tables() {
    for (int t = 0; t < kTables; ++t) {
      std::vector<std::pair<std::string, std::string>> entries;
      for (int i = 0; i < kKeysPerTable; ++i)
        entries.push_back({"UI_TXT_" + std::to_string(t) + "_KEY_" + std::to_string(i), "text " + std::to_string(i)});
      blobs.push_back(Tools::WriteStringTable(entries));
      for (auto& [key, text] : entries) {
        keys.push_back(key);
        texts.push_back(text);
      }
    }
    for (std::vector<u8>& b : blobs)
      if (!World::StringsBlobAsset::Create(nullptr, reinterpret_cast<World::StringsBlobAsset*>(b.data())))
        Fail("no memory for a table");
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    // The map's texts are the tables' own, so both answer the same pointers.
    for (const std::string& k : keys) map.emplace(k, VQStrings::FindString(k.c_str(), nullptr));
    for (const std::string& k : keys) {
      const char* t = VQStrings::FindString(k.c_str(), nullptr);
      if (!t || map.at(k) != t || std::strncmp(t, "text ", 5) != 0) Fail("the tables and the map disagree");
    }
  }
};

void BM_FindStringBesideUnorderedMap(benchmark::State& state) {
  static Tables tables;
  const std::vector<std::string>& keys = tables.keys;
  Bench::RunPaired(
      state, static_cast<int64_t>(keys.size()),
      [&] {
        for (const std::string& k : keys) {
          unsigned len = 0;
          benchmark::DoNotOptimize(VQStrings::FindString(k.c_str(), &len));
        }
      },
      [&] {
        for (const std::string& k : keys) {
          auto it = tables.map.find(std::string_view(k.c_str(), std::strlen(k.c_str())));
          benchmark::DoNotOptimize(it->second);
        }
      });
}
BENCHMARK(BM_FindStringBesideUnorderedMap)->UseManualTime();

struct Line {
  static constexpr int kChars = 64;
  std::vector<u8> blob;
  const UI::FontAssetAssetHeader* header = nullptr;
  std::string text;
  std::vector<Math::Vector4> verts, plain;

  Line() {
    Tools::GlyphBlobRecipe r;
    r.fontHeight = 24;
    for (u32 c = 33; c < 127; ++c) {
      const float u = static_cast<float>(c - 33) / 94.0f;
      r.glyphs.push_back({c, 1, static_cast<s16>(8 + c % 5), 1, 16, 0, {u, 0.0f, u + 0.01f, 1.0f}});
    }
    blob = Tools::WriteGlyphBlob(r);
    header = reinterpret_cast<const UI::FontAssetAssetHeader*>(blob.data());
    for (int i = 0; i < kChars; ++i) text.push_back(static_cast<char>(33 + (i * 7) % 94));
    verts.resize(kChars * 4);
    plain.resize(kChars * 4);
    if (Build() != kChars) Fail("the line's quads are not all visible");
    Plain();
  }
  unsigned Build() {
    UI::Font::Line line{text.data(), text.data() + text.size(), -0.9f, 0.5f, 0.002f, 0.003f, 0.0f, 0.1f};
    UI::Font::Batch batch{};
    batch.lines = &line;
    batch.linesSize = 1;
    batch.charTotal = kChars;
    return UI::Font::BuildTextureFontVertices(verts.data(), &batch, header->fontHeight, header->Glyphs(),
                                              header->GlyphUVs(), header->GlyphMap(), header->glyphCount,
                                              header->glyphMapCount);
  }
  // As many vertices, a fixed-width box per character.
  void Plain() {
    float x = -0.9f;
    for (int i = 0; i < kChars; ++i, x += 0.02f) {
      Math::Vector4* v = &plain[4 * i];
      v[0] = Math::Vector4(x, 0.5f, 0.0f, 1.0f);
      v[1] = Math::Vector4(x, 0.45f, 0.0f, 0.0f);
      v[2] = Math::Vector4(x + 0.02f, 0.45f, 1.0f, 0.0f);
      v[3] = Math::Vector4(x + 0.02f, 0.5f, 1.0f, 1.0f);
    }
  }
};

void BM_QuadsOfA64CharacterLineBesidePlainVertexWrites(benchmark::State& state) {
  static Line line;
  constexpr int kLines = 100;  // per timed part, so each lasts long enough to time
  Bench::RunPaired(
      state, int64_t{Line::kChars} * kLines,
      [&] {
        for (int i = 0; i < kLines; ++i) {
          benchmark::DoNotOptimize(line.Build());
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (int i = 0; i < kLines; ++i) {
          line.Plain();
          benchmark::ClobberMemory();
        }
      });
}
BENCHMARK(BM_QuadsOfA64CharacterLineBesidePlainVertexWrites)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Memory::InitializeMemory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
