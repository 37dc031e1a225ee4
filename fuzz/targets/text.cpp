// String tables, glyph blobs and text with format tags: the input's first
// part is a string table and its second a glyph blob, entered in the entity
// world and activated as a language pack's would be; the font joining the
// glyph blob with a fixed atlas is activated too. The third part is a text
// as a screen or a peer hands it over: its characters are looked up in the
// font, it is laid out in a text box (format tags, inserted strings {i:KEY}
// from the table, wrapping) and drawn to a string, run through the tag
// parser into a small buffer, and escaped. The table's own texts go through
// the same layout, since inserted strings may hold tags.
#include "Core/x/xFont.h"
#include "Core/x/xText.h"
#include "Core/x/xTextBox.h"
#include "Engine/AssetManager/Blob.h"
#include "Engine/System/Time.h"
#include "Engine/UI/Font.h"
#include "Engine/UI/Strings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/TextFixtures.h"
#include "tests/Support/TextTestHost.h"

#include <cstring>
#include <string>

namespace Fuzz {

namespace {

using TestSupport::TextAssets;
TestSupport::EntityWorld* gWorld = nullptr;
TestSupport::RenderAssets* gAssets = nullptr;
TestSupport::TextTestHost* gHost = nullptr;
int gHandlesAtStart = 0;
constexpr u64 kTable = 0xA00;
constexpr u32 kMaxText = 2048;

// Lays the text out in a wrapping box and a non-wrapping one and reads it
// back; a string that is not terminated inside its buffer is a finding.
void LayOut(const char* text, u32 length) {
  const xfont font =
      xfont::create(1, 0.02f, 0.05f, 0.0f, xColor{0xFFFFFFFF}, basic_rect{0, 0, 1, 1}, xColor{0x000000FF}, 1, 1);
  for (u32 flags : {u32{xtextbox::kWrapWord}, u32{xtextbox::kWrapChar}, u32{xtextbox::kWrapNone}}) {
    xtextbox tb = xtextbox::create(font, basic_rect{0.1f, 0.1f, 0.3f, 0.8f}, flags, 0.01f, 0.1f, 0, 0, 0.5f);
    tb.set_text(text, length);
    char out[96];
    std::memset(out, '#', sizeof out);
    tb.temp_layout(true).RenderToString(tb, 0, -1, out, sizeof out);
    if (!std::memchr(out, 0, sizeof out)) Finding("a laid-out text is not terminated in its buffer");
    tb.render(true);
  }
}

}  // namespace

void Setup() {
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 1000);
  System::TimePrivate::Setup(OS_TIMER_CLOCK * 4);
  gWorld = new TestSupport::EntityWorld;
  gAssets = new TestSupport::RenderAssets(*gWorld);
  std::vector<u8> rgba(8 * 4 * 4, 0xFF);
  gAssets->AddImage(TextAssets::kAtlasImage, 8, 4, rgba);
  gAssets->AddTexture(TextAssets::kAtlas, TextAssets::kAtlasImage);
  gHost = new TestSupport::TextTestHost;
  gHost->AddFont(1, "DebugFont");
  VQStrings::RegisterLookups();
  gHandlesAtStart = World::GetEntityManager()->HandleCount();
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x10000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 3);
  xtextbox::clear_layout_cache();
  xGameFontCache::ResetCache();
  gHost->draws.clear();

  World::EntityHandleBase* table = gWorld->Add(kTable, Util::RTTID_StringsAsset, parts[0]);
  if (table) table->Activate(Util::Referrer(gWorld));
  World::EntityHandleBase* glyphs = gWorld->Add(TextAssets::kGlyphs, Util::RTTID_FontAssetBlob, parts[1]);
  World::EntityHandleBase* fontHandle =
      glyphs ? gWorld->Add(TextAssets::kFont, Util::RTTID_Font, Tools::WriteFont(TextAssets::kGlyphs, TextAssets::kAtlas))
             : nullptr;

  const std::string text(parts[2].begin(), parts[2].end());
  const u32 length = static_cast<u32>(std::min<std::size_t>(std::strlen(text.c_str()), kMaxText));
  if (fontHandle) {
    fontHandle->Activate(Util::Referrer(gWorld));
    if (auto* font = static_cast<UI::TextureFont*>(fontHandle->GetEntity())) {
      font->GetGlyphHeight();
      const char* at = text.c_str();
      const char* end = at + length;
      unsigned code = 0;
      while (at < end && UI::Font::GetCharAndAdvance(at, end, &code)) {
        const unsigned index = font->GetGlyphIndex(code);
        if (index != 0xFFFFu) font->GetGlyph(index);
      }
      if (UI::FontAssetBlobEntity* blob = font->GetBlob()) blob->CountVisible(text.c_str(), end);
    }
    fontHandle->Deactivate(Util::Referrer(gWorld));
  }

  // The table's texts, each found by its key and laid out.
  if (table && table->GetEntity()) {
    const auto* asset = static_cast<const World::StringsBlobAsset*>(table->BlobData());
    const u32 n = asset->textsCount;
    for (u32 i = 0; i < n && i < 64; ++i) {
      unsigned len = 0;
      if (const char* t = VQStrings::FindString(static_cast<unsigned>(asset->KeyHashes()[i]), &len))
        LayOut(t, std::min<u32>(len, kMaxText));
    }
  }
  LayOut(text.c_str(), length);
  char small[40];
  std::memset(small, '#', sizeof small);
  xTagParserKludgeParse(text.c_str(), small, sizeof small);
  if (!std::memchr(small, 0, sizeof small)) Finding("the tag parser's output is not terminated in its buffer");
  xTagParserKludgeHasTags(text.c_str());
  char escaped[64];
  const u32 written = xtextbox::escape(text.c_str(), escaped, sizeof escaped);
  if (written >= sizeof escaped || escaped[written] != 0) Finding("an escaped text overruns its buffer");

  xtextbox::clear_layout_cache();
  if (fontHandle) Domains::BlobGlob::RemoveBlobloid(fontHandle, 0x4);
  if (glyphs) Domains::BlobGlob::RemoveBlobloid(glyphs, 0x4);
  if (table) {
    table->Deactivate(Util::Referrer(gWorld));
    Domains::BlobGlob::RemoveBlobloid(table, 0x4);
  }
  if (World::GetEntityManager()->HandleCount() != gHandlesAtStart) Finding("a handle is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  const std::vector<u8> table = Tools::WriteStringTable({{"MNU_OK", "OK"},
                                                         {"MNU_NAME", "{c=FF0000FF}Player{~=c} one"},
                                                         {"MNU_NEST", "{i:MNU_OK} and {i:MNU_NAME}"},
                                                         {"MNU_EMPTY", ""},
                                                         {"MNU_LONG", "J\xc3\xa9r\xc3\xb4me runs far {n} and {w=0.5}wide"}});
  const std::vector<u8> glyphs = Tools::WriteGlyphBlob(TextAssets::Glyphs());
  std::vector<std::vector<u8>> seeds;
  for (const char* text : {"{i:MNU_OK}!", "{c=FF00FF00}ab{w=0.125} cd {xj=center}{wrap=char}abcdef",
                           "{i:MNU_NEST}{d:3}{timer:clock}{tex:logo;scale=0.5}{}", "AB\xc3\xa9 Z{n}X",
                           "{i:MNU_LONG}{i:MNU_EMPTY}{~=c}{font=1}{}{"}) {
    seeds.push_back(Join({table, glyphs, std::vector<u8>(text, text + std::strlen(text))}));
  }
  return seeds;
}

}  // namespace Fuzz
