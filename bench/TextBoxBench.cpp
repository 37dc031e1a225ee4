// Text boxes, each beside a plain copy of the same characters:
//   - drawing an unchanged box from the layout cache (one search of the
//     16 entries, the change test, the walk over its jots and the draw
//     calls) against copying its characters once;
//   - laying out a 500-character text with tags (reading every jot and tag,
//     wrapping, trimming, merging and measuring its lines) against copying
//     its visible characters once.
// What each pair makes is checked to agree before it is timed.
#include "Core/x/xFont.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xTextHost.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"
#include "bench/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
  OSReport("TextBoxBench: %s\n", what);
  std::abort();
}

// A font of 10-unit glyphs for every character, and draws that only add up
// what they are given.
class BenchHost : public xTextHost {
 public:
  u64 FindUID(u32) override { return 1; }
  void* FindHandle(u64) override { return &font; }
  void* Entity(void* h) override { return h; }
  float GlyphHeight(void*) override { return 10.0f; }
  bool GetGlyph(void*, u32 code, xTextGlyph* g) override {
    if (code == '\n') return false;
    *g = xTextGlyph{0, 10, 0, 10, 0};
    return true;
  }
  void RenderText(const xTextDraw&, const char* text) override { drawn += std::strlen(text); }

  int font = 0;
  size_t drawn = 0;
};

BenchHost& Host() {
  static BenchHost host;
  xTextSetHost(&host);
  return host;
}

xtextbox Box(const char* text) {
  const xfont font = xfont::create(0, 0.01f, 0.03f, 0, xColor{0xFFFFFFFF}, basic_rect{0, 0, 1, 1});
  xtextbox tb = xtextbox::create(font, basic_rect{0.05f, 0.05f, 0.9f, 0.9f}, 0, 0, 0, 0, 0, 0);
  tb.set_text(text);
  return tb;
}

// Words of 3 to 9 letters, every third one coloured, to 500 characters; and
// its visible characters.
struct Tagged {
  std::string text, plain;
  Tagged() {
    for (int i = 0; text.size() < 480; ++i) {
      const std::string word(3 + i % 7, static_cast<char>('a' + i % 26));
      if (i % 3 == 0) text += "{c=FF0000FF}" + word + "{~=c} ";
      else text += word + " ";
      plain += word + " ";
    }
    while (text.size() < 500) text += 'z', plain += 'z';
  }
};

void BM_DrawingAnUnchangedCachedBoxBesideAPlainCopy(benchmark::State& state) {
  BenchHost& host = Host();
  static const std::string text =
      "Press the button to continue. Your session lasts twenty minutes and burns about two hundred calories.";
  xtextbox tb = Box(text.c_str());
  tb.render(true);
  const u32 laid = xTextBoxLayoutCount();
  host.drawn = 0;
  tb.render(true);
  if (xTextBoxLayoutCount() != laid) Fail("an unchanged box was laid out again");
  char copy[256];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  // Every character but the spaces trimmed at line ends is drawn.
  if (host.drawn + 4 < text.size() || host.drawn > text.size()) Fail("the draw did not cover the text");
  Bench::RunPaired(
      state, 1,
      [&] {
        tb.render(true);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy, text.c_str(), text.size() + 1);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
      });
  if (xTextBoxLayoutCount() != laid) Fail("the cached box was laid out again while timed");
}
BENCHMARK(BM_DrawingAnUnchangedCachedBoxBesideAPlainCopy)->UseManualTime();

void BM_LayingOutA500CharacterTaggedTextBesideAPlainCopy(benchmark::State& state) {
  Host();
  static const Tagged t;
  xtextbox tb = Box(t.text.c_str());
  xtextbox::layout& l = tb.temp_layout(false);
  static char out[1024];
  l.RenderToString(tb, 0, -1, out, sizeof out);
  // The same characters, but for the spaces trimmed at the lines' ends.
  auto letters = [](const std::string& s) {
    std::string r;
    for (char c : s)
      if (c != ' ') r += c;
    return r;
  };
  if (l.lines_size() < 2 || letters(out) != letters(t.plain)) Fail("the layout's text is not the plain text");
  static char copy[1024];
  Bench::RunPaired(
      state, static_cast<int64_t>(t.text.size()),
      [&] {
        l.refresh(tb, true);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy, t.plain.c_str(), t.plain.size() + 1);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_LayingOutA500CharacterTaggedTextBesideAPlainCopy)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Memory::InitializeMemory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
