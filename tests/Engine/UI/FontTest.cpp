// Bitmap fonts: UTF-8 decoding, the quads a line of text makes (pen movement,
// slant, glyphs without ink or without a glyph, the visibility test), colour
// packing, glyph blobs refused when they do not fit, the font's life with
// its glyph blob and atlas, and UI::RenderText handing one frame geometry
// per call to the scene.
#include "Engine/UI/Font.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Globals.h"
#include "Platform/BigEndian.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ShadingFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/TextFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using TestSupport::TextAssets;
using UI::Font;

// The lead byte alone decides the length, and continuation bytes are not validated; each gives its
// low six bits. So C3 A9 is 3 x 64 + 0x29 = 0xE9. A stray 0x80 is taken as a two-byte lead with
// value 0, and the 0x41 after it adds 0x41 & 0x3F = 1. The bounded overload must refuse a sequence
// that does not end within the given range.
TEST(FontUtf8, DecodesOneCharacterAndStopsAtTheEndItIsGiven) {
  struct Case {
    const char* name;
    const char* bytes;
    int length;
    unsigned code;
  };
  const Case cases[] = {
      {"ASCII", "A", 1, 0x41},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE2\x82\xAC", 3, 0x20AC},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"a stray continuation byte starts two", "\x80\x41", 2, 0x01},
      {"0xF8 starts four", "\xF8\x80\x80\x81", 4, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* p = c.bytes;
    EXPECT_EQ(Font::GetCharAndAdvance(p), c.code);
    EXPECT_EQ(p - c.bytes, c.length);
    // Bounded: the whole sequence decodes, one byte short of it nothing does.
    p = c.bytes;
    unsigned code = 0;
    EXPECT_TRUE(Font::GetCharAndAdvance(p, c.bytes + c.length, &code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(p, c.bytes + c.length);
    p = c.bytes;
    // A value that no case decodes to, so a write to code on the failing path would show.
    code = 12345;
    EXPECT_FALSE(Font::GetCharAndAdvance(p, c.bytes + c.length - 1, &code));
    EXPECT_EQ(p, c.bytes) << "nothing consumed";
    EXPECT_EQ(code, 12345u);
  }
}

TEST(FontColour, ComponentsPackTruncatedFromRedDown) {
  EXPECT_EQ(UI::PackColor({1.0f, 0.5f, 0.0f, 1.0f}), 0xFF7F00FFu);
  EXPECT_EQ(UI::PackColor({0.0f, 0.0f, 0.0f, 0.0f}), 0u);
  EXPECT_EQ(UI::PackColor({0.2f, 1.0f, 0.999f, 0.5f}), 0x33FFFE7Fu);
}

// The glyph blob of the text fixtures, loaded in place.
class GlyphLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h = world.Add(TextAssets::kGlyphs, Util::RTTID_FontAssetBlob, Tools::WriteGlyphBlob(TextAssets::Glyphs()));
    // The entity is there to be fetched only once the handle is active. TearDown gives the
    // activation back with the same referrer.
    h->Activate(Util::Referrer(this));
    blob = static_cast<UI::FontAssetBlobEntity*>(h->GetEntity());
    ASSERT_NE(blob, nullptr);
  }
  void TearDown() override { h->Deactivate(Util::Referrer(this)); }

  struct Built {
    std::vector<Math::Vector4> verts;  // four per quad
    unsigned visible = 0;
    int Quads() const { return static_cast<int>(verts.size() / 4); }
  };
  // The quads of one line from (x, y), the text up to cut bytes (all when
  // negative).
  Built Build(const std::string& text, float x, float y, float xScale = 0.01f, float yScale = 0.02f,
              float slant = 0.0f, int cut = -1) {
    const char* first = text.data();
    const char* last = first + (cut < 0 ? text.size() : static_cast<size_t>(cut));
    Font::Line line{first, last, x, y, xScale, yScale, 0.0f, slant};
    Font::Batch batch{};
    batch.lines = &line;
    batch.linesSize = 1;
    batch.charTotal = blob->CountVisible(first, last);
    Built b;
    // One quad more than the batch announces, filled with -99. The last vertex is looked at before
    // the spare quad is trimmed off, so a builder that writes a whole quad too many is noticed
    // even when the text has no visible character.
    b.verts.resize(static_cast<size_t>(batch.charTotal) * 4 + 4, Math::Vector4(-99, -99, -99, -99));
    b.visible = Font::BuildTextureFontVertices(b.verts.data(), &batch, blob->fontHeight, blob->glyph, blob->glyphUV,
                                               blob->glyphMap, blob->glyphSize, blob->glyphMapSize);
    EXPECT_EQ(b.verts.back().x, -99.0f) << "no quad past the batch's count";
    b.verts.resize(static_cast<size_t>(batch.charTotal) * 4);
    return b;
  }

  TestSupport::EntityWorld world;
  World::EntityHandleBase* h = nullptr;
  UI::FontAssetBlobEntity* blob = nullptr;
};

TEST_F(GlyphLayoutTest, TheBlobsMembersPointIntoIt) {
  EXPECT_EQ(blob->glyphSize, 4u);
  // The map is indexed by character code, so its size is the highest code in it plus one. 0xE9 is
  // the last entry, and 0xEA, tested below, is the first code outside.
  EXPECT_EQ(blob->glyphMapSize, 0xE9 + 1);
  EXPECT_EQ(blob->fontHeight, 20.0f);
  EXPECT_EQ(blob->maxAscent, 16.0f);
  EXPECT_EQ(blob->glyph[1].width, 10);
  EXPECT_EQ(blob->glyphUV[2].u0, 0.5f);
  EXPECT_EQ(blob->glyphMap['B'], 2);
  struct Case {
    unsigned code;
    bool visible;
  };
  // The invisible ones fail for different reasons: the space has a glyph without ink, 'X' is
  // mapped to no glyph, 'Z' is mapped past the glyph array, and the last two codes lie beyond the
  // map.
  for (const Case& c : {Case{'A', true}, Case{0xE9, true}, Case{' ', false}, Case{'X', false}, Case{'Z', false},
                        Case{0xEA, false}, Case{0x20AC, false}})
    EXPECT_EQ(blob->IsVisible(c.code), c.visible) << c.code;
  const std::string text = "A B\xC3\xA9XZ";
  EXPECT_EQ(blob->CountVisible(text.data(), text.data() + text.size()), 3);
  // Four bytes take in A, the space, B and the lead byte C3. The incomplete character ends the
  // count, which leaves 2.
  EXPECT_EQ(blob->CountVisible(text.data(), text.data() + 4), 2) << "the 2-byte character cut off";
}

TEST_F(GlyphLayoutTest, NothingToDrawWithoutInk) {
  // The last string decodes to 0x1F600, far past the map, so the lookup has to check the code
  // before using it as an index.
  for (const char* text : {"", " ", "    ", "XZ", "\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(text);
    const Built b = Build(text, 0.0f, 0.0f);
    EXPECT_EQ(b.Quads(), 0);
    EXPECT_EQ(b.visible, 0u);
  }
}

// Where 'A' (or the last 'A') starts: the pen moves by offset + width +
// advance for a glyph with ink, offset + advance for one without, and not at
// all for a character without a glyph.
TEST_F(GlyphLayoutTest, ThePenMovesByEachGlyphsSpacing) {
  struct Case {
    const char* text;
    float lastQuadLeft;  // from a pen start of 0.1, xScale 0.01
  };
  // 'A' has offset 1, width 10 and advance 2, so it starts 0.01 right of the pen and moves the pen
  // by 0.13. In "A A" the pen goes 0.1 + 0.13 + 0.04 = 0.27, and the second box starts at 0.28.
  // The literals are split because a hex escape takes every hex digit after it, and 'A' is one.
  const Case cases[] = {
      {"A", 0.11f},
      {" A", 0.15f},                         // the space: 4 x 0.01
      {"XA", 0.11f},                         // mapped to no glyph
      {"ZA", 0.11f},                         // mapped past the glyphs
      {"\x7F" "A", 0.11f},                   // inside the map, no glyph
      {"\xE2\x82\xAC" "A", 0.11f},           // past the map
      {"AA", 0.24f},                         // 0.13 further
      {"A A", 0.28f},
      {"BA", 0.19f},                         // no offset, width 8, no advance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Built b = Build(c.text, 0.1f, 0.5f);
    ASSERT_GE(b.Quads(), 1);
    // A quad's vertices run top left, bottom left, bottom right, top right. The last quad starts
    // at size - 4, so size - 3 is its bottom left corner, which the slant does not move.
    EXPECT_NEAR(b.verts[b.verts.size() - 3].x, c.lastQuadLeft, 1e-6f) << "bottom left";
  }
}

TEST_F(GlyphLayoutTest, AQuadSpansItsGlyphBoxWithItsAtlasCoordinatesAndSlant) {
  // 'A' at (0.1, 0.5): the line's bottom is 0.5 - 0.02 x 20 = 0.1; the box
  // from 0.1 + 0.02 x 2 up 0.02 x 12, from 0.11 across 0.1; the top leans
  // 0.2 x 0.01 to the right.
  const Built b = Build("AB", 0.1f, 0.5f, 0.01f, 0.02f, 0.2f);
  ASSERT_EQ(b.Quads(), 2);
  // The rows follow the vertex order, as x, y, u, v. The texture's v is 1 along the top edge and 0
  // along the bottom, so swapping the two would turn the glyphs upside down.
  const float want[4][4] = {
      {0.112f, 0.38f, 0.0f, 1.0f}, {0.11f, 0.14f, 0.0f, 0.0f}, {0.21f, 0.14f, 0.5f, 0.0f}, {0.212f, 0.38f, 0.5f, 1.0f}};
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(b.verts[v].x, want[v][0], 1e-6f);
    EXPECT_NEAR(b.verts[v].y, want[v][1], 1e-6f);
    EXPECT_EQ(b.verts[v].z, want[v][2]);
    EXPECT_EQ(b.verts[v].w, want[v][3]);
  }
  // The lean must be the same 0.002 for both glyphs, and the top and bottom edges must stay level:
  // the slant moves x alone.
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q);
    const Math::Vector4* v = &b.verts[4 * q];
    EXPECT_NEAR(v[0].x - v[1].x, 0.002f, 1e-6f) << "top left right of bottom left";
    EXPECT_NEAR(v[3].x - v[2].x, 0.002f, 1e-6f) << "top right right of bottom right";
    EXPECT_EQ(v[0].y, v[3].y);
    EXPECT_EQ(v[1].y, v[2].y);
  }
  EXPECT_EQ(b.verts[4].z, 0.5f) << "'B' from the atlas's right half";
  EXPECT_NEAR(b.verts[5].y, 0.1f, 1e-6f) << "'B' sits on the line's bottom";
  // The pen has moved 0.13 past 'A', and 'B' has no offset, so its box starts at 0.1 + 0.13 =
  // 0.23.
  EXPECT_NEAR(b.verts[5].x, 0.23f, 1e-6f);
}

TEST_F(GlyphLayoutTest, ACharacterCutByTheEndEndsTheLine) {
  // Four bytes: A, the two bytes of 0xE9, and A. A cut at 2 leaves the lead byte C3 alone, and a
  // cut at 3 completes the character. The literal is split so that the last A is not read as part
  // of the hex escape.
  const std::string text = "A\xC3\xA9" "A";
  EXPECT_EQ(Build(text, 0, 0).Quads(), 3);
  EXPECT_EQ(Build(text, 0, 0, 0.01f, 0.02f, 0.0f, 2).Quads(), 1) << "the second byte lies beyond the end";
  EXPECT_EQ(Build(text, 0, 0, 0.01f, 0.02f, 0.0f, 3).Quads(), 2);
}

// Only the count of quads inside the normalised range says whether anything
// is drawn; every quad is written either way.
TEST_F(GlyphLayoutTest, TheVisibilityTestCountsQuadsPartlyInsideTheRange) {
  struct Case {
    const char* name;
    float x, y;
    int quads;
    unsigned visible;
  };
  // With the default scales the three boxes start 0.01, 0.14 and 0.27 right of x and are 0.1 wide.
  // From -1.38 the last one ends at -1.01, outside; from -1.30 it covers -1.03 to -0.93 and
  // counts. From 0.95 the first covers 0.96 to 1.06, while the second starts at 1.09.
  const Case cases[] = {
      {"inside", 0.0f, 0.5f, 3, 3},
      {"all left of -1", -3.0f, 0.5f, 3, 0},
      {"the last box ending just short of -1", -1.38f, 0.5f, 3, 0},
      {"all above 1", 0.0f, 1.5f, 3, 0},
      {"all below -1", 0.0f, -0.9f, 3, 0},
      {"the first straddling 1", 0.95f, 0.5f, 3, 1},
      {"the last straddling -1", -1.30f, 0.5f, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = Build("AAA", c.x, c.y);
    EXPECT_EQ(b.Quads(), c.quads);
    EXPECT_EQ(b.visible, c.visible);
  }
  // Touching the range is not inside it: at 1/8 a unit, 'A' from -2.25 to
  // exactly -1 (and, on the right, from exactly 1).
  EXPECT_EQ(Build("A", -2.375f, 0.5f, 0.125f).visible, 0u);
  EXPECT_EQ(Build("A", 0.875f, 0.5f, 0.125f).visible, 0u);
  // One step of 1/8 further left, the box starts at 0.875 and counts. The scale and the positions
  // are exact in binary, so the edges of the two cases above fall precisely on the limits, with no
  // rounding to blur them.
  EXPECT_EQ(Build("A", 0.75f, 0.5f, 0.125f).visible, 1u);
}

// Whatever the bytes (cut sequences, stray continuation bytes, codes past
// the map), the quads written are exactly the characters CountVisible
// counts: a batch sized by it is never overrun.
TEST_F(GlyphLayoutTest, QuadsMatchTheVisibleCountForAnyBytes) {
  // The fixed seed gives the same 300 strings on every run, so a failing round number can be
  // reproduced.
  std::mt19937 gen(7);
  // Letters with ink, characters without any, and lead and continuation bytes, drawn at random so
  // that sequences are often cut short or started by the wrong byte.
  const u8 alphabet[] = {'A', 'B', ' ', 'X', 'Z', 0x7F, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x80, 0xFF, 0x41};
  int drawn = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(gen() % 12);
    for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(alphabet[gen() % sizeof alphabet]));
    const Built b = Build(text, -0.5f, 0.5f);  // checks nothing is written past the count
    // Recounts with the bounded decoder and IsVisible, apart from CountVisible, so that an error
    // in the count which the builder shares would still show up.
    int byHand = 0;
    const char* p = text.data();
    unsigned code = 0;
    while (Font::GetCharAndAdvance(p, text.data() + text.size(), &code)) byHand += blob->IsVisible(code);
    EXPECT_EQ(b.Quads(), byHand) << "round " << round;
    drawn += byHand;
  }
  // Guards against a pass that means nothing, such as strings that hardly ever contain a visible
  // character.
  EXPECT_GT(drawn, 100);
}

TEST_F(GlyphLayoutTest, ReplacingTheBlobRereadsEveryMember) {
  // The replacement differs in each size that is checked: another height, one glyph fewer, and a
  // map that now ends at 'B'. A member left over from the old blob would therefore disagree.
  Tools::GlyphBlobRecipe r = TextAssets::Glyphs();
  r.fontHeight = 40;
  r.glyphs.pop_back();
  TestSupport::Aligned32 other(Tools::WriteGlyphBlob(r));
  EXPECT_TRUE(blob->ReplaceAsset(nullptr, other.data));
  EXPECT_EQ(blob->fontHeight, 40.0f);
  EXPECT_EQ(blob->glyphSize, 3u);
  EXPECT_EQ(blob->glyphMapSize, 'B' + 1);
  // The pointers lead into the new buffer itself: the map 16 bytes from its start, and the atlas
  // coordinates directly behind the three glyphs. The buffer has to stay in place while these
  // members are used.
  EXPECT_EQ(reinterpret_cast<const u8*>(blob->glyphMap), other.data + 16);
  EXPECT_EQ(reinterpret_cast<const u8*>(blob->glyphUV), reinterpret_cast<const u8*>(blob->glyph + 3));
  EXPECT_TRUE(blob->Hook());
}

// Breaks one header field at a time in a blob that is otherwise good. Refusal happens when the
// blob is added: a report is made, the handle's typeID stays 0, and activating the handle then
// yields no entity.
TEST(GlyphBlobLoad, BlobsWhoseGlyphsDoNotFitAreRefused) {
  const std::vector<u8> good = Tools::WriteGlyphBlob(TextAssets::Glyphs());
  const u32 arrayAt = Platform::LoadBE<u32>(&good[4]);
  struct Case {
    const char* name;
    u32 at;  // a field to overwrite
    u32 width;
    u32 value;
    const char* report;
  };
  // Offset 0 holds the map length and offset 2 the glyph count, both 16 bits wide; offset 4 holds
  // the 32-bit position of the glyph array. 0xFFFFFFF0 is there for the arithmetic: adding just 16
  // to it in 32 bits wraps to 0, which would look like a position inside the blob.
  const Case cases[] = {
      {"glyph array past the end", 4, 4, static_cast<u32>(good.size()), "past the end"},
      {"glyph array far past the end", 4, 4, 0xFFFFFFF0u, "past the end"},
      {"glyph array off a word boundary", 4, 4, arrayAt + 2, "word boundary"},
      {"more glyphs than the blob holds", 2, 2, 0xFFFF, "past the end"},
      {"a map longer than the blob", 0, 2, 0xFFFF, "FontAsset"},
  };
  TestSupport::EntityWorld world;
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bad = good;
    if (c.width == 4) Platform::StoreBE<u32>(&bad[c.at], c.value);
    else Platform::StoreBE<u16>(&bad[c.at], static_cast<u16>(c.value));
    TestSupport::ReportCapture reports;
    World::EntityHandleBase* h = world.Add(++uid, Util::RTTID_FontAssetBlob, bad);
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    EXPECT_EQ(h->typeID, 0u);
    // Activated without an expectation of success, to show that a refused blob does not come to
    // life later either.
    h->Activate(Util::Referrer());
    EXPECT_EQ(h->GetEntity(), nullptr);
    h->Deactivate(Util::Referrer());
  }
  // The unchanged blob is accepted in the same world, so the refusals above come from the
  // overwritten fields and not from the setup.
  EXPECT_EQ(world.Add(++uid, Util::RTTID_FontAssetBlob, good)->typeID, Util::RTTID_FontAssetBlob);
}

// --- Fonts drawn into a scene ------------------------------------------------------------

class TextDrawTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    frameMemory.Start(0x8000);
    StartRender();
    text.AddAll();
    font = text.ActivateFont();
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    // The frame's nodes leave the scene first, because their geometry lies in the frame memory
    // that is stopped last. The font is null when a test has already given it back.
    EndFrame();
    if (font) text.DeactivateFont();
    UI::fontModule->Shutdown(0);
    UI::FontModule::prototypeID = 0;
    StopRender();
    frameMemory.Stop();
  }
  static void EndFrame() { Graphics::SceneGraph::DetachFrameNodes(); }
  std::vector<Graphics::Renderable*> InScene() {
    return TestSupport::RenderablesIn(rig->scene);
  }
  UI::RenderTextArgs Args(float x, float y) const {
    UI::RenderTextArgs a{};
    a.font = font;
    a.boundRect = {x, y, 0, 0};
    a.xScale = 0.01f;
    a.yScale = 0.02f;
    a.color = {1.0f, 0.5f, 0.0f, 1.0f};
    a.z = 0.25f;
    return a;
  }
  // The handle's reference count, used to see who holds an asset: each activation adds one and
  // each deactivation takes one away.
  int Activations(u64 uid) const { return text.Handle(uid)->rc.count; }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  TextAssets text{assets};
  UI::TextureFont* font = nullptr;
  TestSupport::FrameMemory frameMemory;
};

TEST_F(TextDrawTest, TheFontHoldsItsGlyphBlobAndAtlasWhileItLives) {
  EXPECT_EQ(font->typeID, Util::RTTID_Font);
  EXPECT_EQ(font->assetHandle, text.Handle(TextAssets::kGlyphs));
  EXPECT_EQ(font->textureHandle, text.Handle(TextAssets::kAtlas));
  EXPECT_EQ(Activations(TextAssets::kGlyphs), 1);
  EXPECT_EQ(Activations(TextAssets::kAtlas), 1);
  EXPECT_EQ(font->GetGlyphHeight(), 20.0f);
  EXPECT_EQ(font->GetGlyphIndex('B'), 2u);
  // 0xFFFF is the answer for "no glyph", whether the map says so, the code lies past the map, or,
  // as for 'Z', the entry points past the glyph array.
  EXPECT_EQ(font->GetGlyphIndex('X'), 0xFFFFu);
  EXPECT_EQ(font->GetGlyphIndex(0x20AC), 0xFFFFu);
  EXPECT_EQ(font->GetGlyphIndex('Z'), 0xFFFFu) << "its map entry lies past the glyphs";
  EXPECT_EQ(font->GetGlyph(1).height, 12);
  EXPECT_EQ(font->padTop, 0.0f);
  EXPECT_EQ(font->yAdvance, 0.0f);
  text.DeactivateFont();
  font = nullptr;
  EXPECT_EQ(Activations(TextAssets::kGlyphs), 0);
  EXPECT_EQ(Activations(TextAssets::kAtlas), 0);
  EXPECT_EQ(text.Handle(TextAssets::kGlyphs)->GetEntity(), nullptr) << "the glyph blob's entity is gone";
}

TEST_F(TextDrawTest, OneCallIsOneQuadListOfItsVisibleCharacters) {
  const s32 before = Memory::updateFrameAllocator.pos;
  UI::RenderText(&rig->scene, Args(-0.5f, 0.5f), "AB A", Graphics::Viewport::VISIBILITY_MASK_UI);
  const std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 1u);
  const Graphics::Renderable* r = rends[0];
  // Three visible characters at four vertices each. The space moves the pen but makes no quad.
  EXPECT_EQ(r->geom->vertexCount, 12);
  EXPECT_EQ(r->viewportVisibleMask, u32{Graphics::Viewport::VISIBILITY_MASK_UI});
  EXPECT_GT(Memory::updateFrameAllocator.pos, before) << "the geometry lives in the frame's memory";
  // The vertices follow the display list's header: x, y, z = 0, the packed
  // colour, u, v.
  const u8* list = r->geom->indexInfo.indexBuffer.handle.displayList;
  EXPECT_EQ(Platform::LoadBE<u32>(list) >> 16, u32{Graphics::PRIM_QUADLIST});
  // Skips 4 bytes of header and one vertex. A vertex takes 24 bytes: three floats for the
  // position, 4 bytes of colour and two floats for u and v. All of it is big-endian, hence LoadBE.
  const u8* v1 = list + 4 + 24;  // the first quad's bottom left
  EXPECT_NEAR(Platform::LoadBE<float>(v1), -0.49f, 1e-6f);
  EXPECT_NEAR(Platform::LoadBE<float>(v1 + 4), 0.5f - 0.4f + 0.04f, 1e-6f);
  EXPECT_EQ(Platform::LoadBE<float>(v1 + 8), 0.0f);
  // The colour from Args, {1, 0.5, 0, 1}, packed as in the colour test above: 0.5 becomes 0x7F.
  EXPECT_EQ(Platform::LoadBE<u32>(v1 + 12), 0xFF7F00FFu);
  EXPECT_EQ(Platform::LoadBE<float>(v1 + 16), 0.0f);
  EXPECT_EQ(Platform::LoadBE<float>(v1 + 20), 0.0f);
  // Normalised x and y become UI units, the text lies at the call's depth.
  ASSERT_NE(r->xform, nullptr);
  // The matrix does the scaling, so the vertices stay normalised: the x of -0.49 read above ends
  // up at -0.49 x 640 = -313.6. The depth of 0.25 comes from the call's z and sits in the
  // translation, which is why the vertices' own z is 0.
  const Math::Matrix43& m = r->xform->worldMat;
  EXPECT_EQ(m.v[0].x, 640.0f);
  EXPECT_EQ(m.v[1].y, 360.0f);
  EXPECT_EQ(m.v[2].z, 1.0f);
  EXPECT_EQ(m.v[2].w, 0.25f);
  EXPECT_EQ(m.v[0].w, 0.0f);
  // The atlas is the diffuse map, with its address modes.
  const Graphics::Effect* fx = r->geom->GetEffect();
  const u16 diffuse = fx->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap");
  ASSERT_NE(diffuse, Graphics::kNoParam);
  const Graphics::Sampler s = r->paramData->Get<Graphics::Sampler>(diffuse);
  auto* atlas = static_cast<World::TextureResourceEntity*>(text.Handle(TextAssets::kAtlas)->GetEntity());
  EXPECT_EQ(s.texture, atlas->GetTexture());
  EXPECT_EQ(s.context.GetAddressU(), static_cast<u32>(atlas->GetTexture()->tileX));
  EXPECT_EQ(Activations(TextAssets::kPrototype), 1) << "the module holds the prototype";

  EndFrame();
  EXPECT_TRUE(InScene().empty()) << "text lives for one frame";
  UI::fontModule->Shutdown(0);
  EXPECT_EQ(Activations(TextAssets::kPrototype), 0);
  EXPECT_EQ(UI::fontModule->immediatePrototypeHandle, nullptr);
}

TEST_F(TextDrawTest, TextWithoutVisibleCharactersDrawsNothing) {
  struct Case {
    const char* name;
    const char* text;
    float x, y;
  };
  // The last two texts do have glyphs and are dropped by position. At y = 1.6 the line's bottom is
  // 1.6 - 0.4 = 1.2, already above the limit of 1.
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"spaces", "   ", 0, 0},
      {"no glyphs", "XZ", 0, 0},
      {"left of the screen", "AAA", -3, 0.5f},
      {"above the screen", "AAA", 0, 1.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const s32 before = Memory::updateFrameAllocator.pos;
    UI::RenderText(&rig->scene, Args(c.x, c.y), c.text, Graphics::Viewport::VISIBILITY_MASK_UI);
    EXPECT_TRUE(InScene().empty());
    // The limit is what shows that the decision comes early. The geometry for "AAA" would need 12
    // vertices of 24 bytes, 288 in all, so building it and then leaving it out of the scene would
    // fail here.
    EXPECT_LE(Memory::updateFrameAllocator.pos - before, 64) << "at most the text's copy and its line: no geometry";
  }
  // A line with one glyph straddling the right edge draws all of them.
  UI::RenderText(&rig->scene, Args(0.95f, 0.5f), "AAA", Graphics::Viewport::VISIBILITY_MASK_UI);
  const std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 1u);
  // One visible quad is enough to keep the whole line: 3 quads of 4 vertices, with no clipping of
  // the two outside.
  EXPECT_EQ(rends[0]->geom->vertexCount, 12);
}

TEST_F(TextDrawTest, OutOfFrameMemoryNothingIsDrawn) {
  // Leaves two bytes, too few for even the line's record. The call has to give up without moving
  // the position, and after a Reset the same call draws again, so the failure leaves nothing
  // behind.
  Memory::updateFrameAllocator.pos = Memory::updateFrameAllocator.bufferSize - 2;
  UI::RenderText(&rig->scene, Args(0, 0), "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  EXPECT_TRUE(InScene().empty());
  EXPECT_EQ(Memory::updateFrameAllocator.pos, Memory::updateFrameAllocator.bufferSize - 2) << "nothing taken";
  Memory::updateFrameAllocator.Reset();
  UI::RenderText(&rig->scene, Args(0, 0), "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  EXPECT_EQ(InScene().size(), 1u);
}

// A font whose atlas is not loaded draws with no texture and the
// prototype's address modes; one whose glyph blob is not loaded draws nothing.
TEST_F(TextDrawTest, AFontMissingItsAtlasOrGlyphsDrawsWithoutThem) {
  // 0xBAD names no loaded asset. The font still activates with a null handle in that place, so the
  // code that uses a font has to allow for either handle being null.
  assets.Add(0xF31, Util::RTTID_Font, Tools::WriteFont(TextAssets::kGlyphs, 0xBAD));
  assets.Add(0xF32, Util::RTTID_Font, Tools::WriteFont(0xBAD, TextAssets::kAtlas));
  auto* noAtlas = assets.Activate<UI::TextureFont>(text.Handle(0xF31));
  auto* noGlyphs = assets.Activate<UI::TextureFont>(text.Handle(0xF32));
  ASSERT_NE(noAtlas, nullptr);
  ASSERT_NE(noGlyphs, nullptr);
  EXPECT_EQ(noAtlas->textureHandle, nullptr);
  EXPECT_EQ(noGlyphs->assetHandle, nullptr);
  EXPECT_EQ(noGlyphs->GetGlyphHeight(), 0.0f);
  EXPECT_EQ(noGlyphs->GetGlyphIndex('A'), 0xFFFFu);

  UI::RenderTextArgs a = Args(0, 0);
  a.font = noGlyphs;
  UI::RenderText(&rig->scene, a, "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  EXPECT_TRUE(InScene().empty());
  a.font = noAtlas;
  UI::RenderText(&rig->scene, a, "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  const std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 1u);
  const u16 diffuse = rends[0]->geom->GetEffect()->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap");
  const Graphics::Sampler s = rends[0]->paramData->Get<Graphics::Sampler>(diffuse);
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(s.context.wad, 0u) << "the prototype's modes";
  // Until here the first of these fonts also held the glyph blob and the second the atlas. The
  // counts fall back to 1 once both have let go.
  assets.Deactivate(text.Handle(0xF31));
  assets.Deactivate(text.Handle(0xF32));
  EXPECT_EQ(Activations(TextAssets::kGlyphs), 1) << "only the fixture's font holds it now";
  EXPECT_EQ(Activations(TextAssets::kAtlas), 1);
}

// The prototype is looked up when it is first needed, by CanDraw or by a draw, and is then kept by
// the module. A failed lookup is kept as well, so a corrected prototypeID takes effect only after
// Shutdown.
TEST_F(TextDrawTest, WithoutThePrototypeNothingIsDrawn) {
  UI::FontModule::prototypeID = 0xDEAD;  // not loaded
  EXPECT_FALSE(font->CanDraw());
  UI::RenderText(&rig->scene, Args(0, 0), "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  EXPECT_TRUE(InScene().empty());
  UI::FontModule::prototypeID = TextAssets::kPrototype;
  UI::fontModule->Shutdown(0);  // the missing prototype is forgotten
  EXPECT_TRUE(font->CanDraw());
  EXPECT_EQ(Activations(TextAssets::kPrototype), 1) << "found and held active";
  UI::RenderText(&rig->scene, Args(0, 0), "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  EXPECT_EQ(InScene().size(), 1u) << "a draw after the question draws";
  UI::fontModule->Shutdown(0);
  EXPECT_EQ(UI::fontModule->immediatePrototypeHandle, nullptr);
  // A single Shutdown brings the count to 0 although both CanDraw and the draw used the prototype,
  // so the module holds it once and not once per use.
  EXPECT_EQ(Activations(TextAssets::kPrototype), 0) << "given back";
}

// Calls Draw directly because charTotal has to be set by hand. Draw sizes its geometry by that
// number, so it must agree with the quads the text really makes.
TEST_F(TextDrawTest, ABatchThatMiscountsItsQuadsIsNotDrawn) {
  const std::string s = "AB";
  Font::Line line{s.data(), s.data() + s.size(), 0, 0, 0.01f, 0.02f, 0, 0};
  Font::Batch batch{};
  batch.color = {1, 1, 1, 1};
  batch.lines = &line;
  batch.linesSize = 1;
  // "AB" makes two quads. A total of 1 leaves no room for the second, and 3 would leave a quad
  // that nobody wrote. Both are reported and nothing reaches the scene, while the right total of 2
  // then draws from the same batch.
  for (int count : {1, 3}) {
    SCOPED_TRACE(count);
    batch.charTotal = count;
    TestSupport::ReportCapture reports;
    font->Draw(&rig->scene, batch, Graphics::Viewport::VISIBILITY_MASK_UI);
    EXPECT_TRUE(InScene().empty());
    EXPECT_TRUE(reports.Has("not drawn")) << reports.text();
  }
  batch.charTotal = 2;
  font->Draw(&rig->scene, batch, Graphics::Viewport::VISIBILITY_MASK_UI);
  EXPECT_EQ(InScene().size(), 1u);
}

}  // namespace
