// The disc description's character forms: included description files, and
// skeletons, clips and skinned models written from their readable lines. A
// character described that way is drawn by the software pipe with its clip
// playing: the picture shows its body and its arms where the clip's pose
// puts them.
#include "tools/DiscDescription.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tests/Support/TempFolder.h"
#include "tools/BitmapFontWriter.h"
#include "tools/ComboAnimWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

namespace disc_model_forms_test {

using TestSupport::SkinnedCharacter;

// A folder of description files, removed at the end.
class DescriptionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = TestSupport::MakeTempFolder("discforms");
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(folder); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
  }
  bool Parse(const std::string& name, Tools::DiscRecipe& disc, std::string* error) const {
    return Tools::ReadDiscDescription(folder + "/" + name, disc, error);
  }
  // The blobs of one table described by `lines` after a pack, domain,
  // parcel and table of their own and a skeleton 0xC000 of one joint; empty
  // (with a failure) when the description is refused.
  const std::vector<Tools::BlobRecipe>& TableBlobs(const std::string& lines) {
    Write("disc.txt", "pack p.pak\ndomain D\nparcel P\ntable\nblob 0xC000 SkeletonBlob skeleton joint 0 0 0\n" + lines);
    std::string error;
    parsed = Tools::DiscRecipe{};
    static const std::vector<Tools::BlobRecipe> none;
    if (!Parse("disc.txt", parsed, &error)) {
      ADD_FAILURE() << error;
      return none;
    }
    return parsed.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
  }
  static std::vector<u64> Uids(const Tools::DiscRecipe& disc) {
    std::vector<u64> uids;
    for (const Tools::BlobRecipe& b : disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs)
      uids.push_back(b.uid);
    return uids;
  }

  std::string folder;
  Tools::DiscRecipe parsed;
};

TEST_F(DescriptionFiles, AnIncludedFilesLinesAreReadInPlaceWithNamesRelativeToIt) {
  ::mkdir((folder + "/parts").c_str(), 0755);
  ::mkdir((folder + "/parts/data").c_str(), 0755);
  Write("parts/data/blob.bin", "xyz");
  Write("parts/more.txt", "blob 0x11 RawBlob file data/blob.bin\ninclude last.txt\n");
  Write("parts/last.txt", "blob 0x12 RawBlob text last\n");
  Write("disc.txt",
        "pack p.pak\ndomain D\nparcel P\ntable\nblob 0x10 RawBlob text first\ninclude parts/more.txt\n"
        "blob 0x13 RawBlob \\\n  text after\n");
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Parse("disc.txt", disc, &error)) << error;
  EXPECT_EQ(Uids(disc), (std::vector<u64>{0x10, 0x11, 0x12, 0x13})) << "in the order of the lines";
  const auto& blobs = disc.packs[0].domains[0].sections[0].parcel.pieces[0].blobs;
  EXPECT_EQ(std::string(blobs[1].bytes.begin(), blobs[1].bytes.end()), "xyz") << "named relative to more.txt";
  EXPECT_EQ(std::string(blobs[3].bytes.begin(), blobs[3].bytes.end()), "after");
}

TEST_F(DescriptionFiles, AnIncludedFilesMistakesNameItsOwnLineAndIncludesCannotLoop) {
  struct Case {
    const char* more;      // parts/more.txt
    const char* expected;  // the start of the error
  };
  const Case cases[] = {
      {"\n\nblob 0x11 RawBlob bogus 1\n", "/more.txt:3: "},
      {"include missing.txt\n", "/more.txt:1: cannot read"},
      {"include more.txt\n", "/more.txt:1: includes nest more than 8 deep"},
      {"include\n", "/more.txt:1: include takes one file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    Write("more.txt", c.more);
    Write("disc.txt", "pack p.pak\ndomain D\nparcel P\ntable\ninclude more.txt\nblob 0x12 RawBlob text x\n");
    Tools::DiscRecipe disc;
    std::string error;
    ASSERT_FALSE(Parse("disc.txt", disc, &error));
    EXPECT_EQ(error.rfind(folder + c.expected, 0), 0u) << error;
  }
}

// The skinned character of the rendering tests as description lines.
const char* const kCharacterLines = R"(
blob 0xB000 SkeletonBlob flags 1 skeleton joint 0 0 0 joint 0.25 0.3 0 parent 0 mirror 2 \
    joint -0.25 0.3 0 parent 0 mirror 1
blob 0xB500 Model flags 1 skinnedmodel skeleton 0xB000 joints 3 part 0 -0.2 -0.6 0.2 0.4 00FF00 \
    part 1 0.25 0.25 0.75 0.35 FF0000 part 2 -0.75 0.25 -0.25 0.35 0000FF
blob 0xB700 ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 4 turn 2 z 0:-45 4:45 8:-45 \
    turn 3 z 0:45 4:-45 8:45 place 2 0.25 0.3 0 place 3 -0.25 0.3 0
)";

TEST_F(DescriptionFiles, SkeletonsClipsAndSkinnedModelsAreWrittenByTheirWriters) {
  Write("character.txt", kCharacterLines);
  Write("disc.txt", "pack p.pak\ndomain D\nparcel P\ntable\ninclude character.txt\n");
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Parse("disc.txt", disc, &error)) << error;
  const auto& blobs = disc.packs[0].domains[0].sections[0].parcel.pieces[0].blobs;
  ASSERT_EQ(blobs.size(), 2u + Tools::kSkinnedModelBlobs);
  // The skeleton's joints, parents and partners.
  EXPECT_EQ(blobs[0].wmlTypeID, Util::g_rttidDataTable[Util::RTTID_SkeletonBlob].wmlType);
  EXPECT_EQ(blobs[0].bytes, Tools::WriteSkeleton(SkinnedCharacter::Skeleton()))
      << "one section of every joint evaluates them as two sections do";
  // The model's ten blobs, each with its type and the line's flags.
  std::vector<Tools::TypedBlob> model;
  ASSERT_TRUE(Tools::WriteSkinnedModel(0xB500, SkinnedCharacter::Model(), model, &error)) << error;
  for (int i = 0; i < Tools::kSkinnedModelBlobs; ++i) {
    SCOPED_TRACE(i);
    const Tools::BlobRecipe& b = blobs[1 + i];
    EXPECT_EQ(b.uid, 0xB500u + i);
    EXPECT_EQ(b.wmlTypeID, Util::g_rttidDataTable[model[i].tid].wmlType);
    EXPECT_EQ(b.flags, 1);
    EXPECT_EQ(b.bytes, model[i].bytes);
  }
  // The clip: the arms swung through their keys, the others unturned.
  const Tools::BlobRecipe& clipBlob = blobs.back();
  EXPECT_EQ(clipBlob.wmlTypeID, Util::g_rttidDataTable[Util::RTTID_ComboAnimBlob].wmlType);
  EXPECT_EQ(clipBlob.bytes, Tools::WriteComboAnim(SkinnedCharacter::SwingClip()));
}

// A part stands upright at a depth or lies flat at a height: its corners
// reach the skinned positions there (16-bit, 12 fraction bits).
TEST_F(DescriptionFiles, APartStandsAtItsDepthOrLiesFlatAtItsHeight) {
  const auto& blobs = TableBlobs(
      "blob 0xC100 Model skinnedmodel skeleton 0xC000 part 0 -1 -2 3 4 808080 flat 0.5 "
      "part 0 -1 0 1 2 404040 z -2.5 part 0 0 0 1 1 202020\n");
  ASSERT_EQ(blobs.size(), 1u + Tools::kSkinnedModelBlobs);
  const std::vector<u8>& positions = blobs[1 + 2].bytes;
  ASSERT_EQ(positions.size(), 6 * sizeof(Graphics::SkinRecP));  // 12 corners, two a record
  std::vector<std::array<float, 3>> corners;
  for (size_t r = 0; r < 6; ++r) {
    Graphics::SkinRecP rec;
    std::memcpy(&rec, positions.data() + r * sizeof rec, sizeof rec);
    for (int k = 0; k < 2; ++k)
      corners.push_back({static_cast<s16>(rec.pos[0][k]) / 4096.0f, static_cast<s16>(rec.pos[1][k]) / 4096.0f,
                         static_cast<s16>(rec.pos[2][k]) / 4096.0f});
  }
  const std::vector<std::array<float, 3>> expected = {
      {-1, 0.5f, -2}, {3, 0.5f, -2}, {3, 0.5f, 4}, {-1, 0.5f, 4},  // flat at height 0.5, y0 and y1 along z
      {-1, 0, -2.5f}, {1, 0, -2.5f}, {1, 2, -2.5f}, {-1, 2, -2.5f},  // upright at depth -2.5
      {0, 0, 0},      {1, 0, 0},     {1, 1, 0},     {0, 1, 0},       // upright at depth 0
  };
  EXPECT_EQ(corners, expected);
}

// A lit model's box part: six faces of four corners, each corner carrying
// its face's outward normal, the face wound so the pipe sees it from
// outside (its first triangle's turn points along the normal); a lit flat
// part is two faces back to back. The ramp's gradient lies on the lines
// between its keys.
TEST_F(DescriptionFiles, ALitPartIsABoxWhoseFacesPointOutwardAndARampIsItsKeysJoined) {
  const auto& blobs = TableBlobs(
      "blob 0xC100 Model skinnedmodel skeleton 0xC000 lit 0xC200 part 0 -1 2 1 3 808080 z 0.5 deep 0.5 "
      "part 0 0 0 1 1 404040 flat 1\n"
      "blob 0xC200 LightGradient ramp 0:0 33:0 61:1 63:1\n");
  ASSERT_EQ(blobs.size(), 2u + Tools::kSkinnedModelBlobs);
  const std::vector<u8>& positions = blobs[1 + 2].bytes;
  ASSERT_EQ(positions.size(), 16 * sizeof(Graphics::SkinRecPN));  // 24 + 8 corners, two a record
  struct Corner {
    std::array<float, 3> p;
    std::array<int, 3> n;
  };
  std::vector<Corner> corners;
  for (size_t r = 0; r < 16; ++r) {
    Graphics::SkinRecPN rec;
    std::memcpy(&rec, positions.data() + r * sizeof rec, sizeof rec);
    for (int k = 0; k < 2; ++k)
      corners.push_back({{static_cast<s16>(rec.pos[0][k]) / 4096.0f, static_cast<s16>(rec.pos[1][k]) / 4096.0f,
                          static_cast<s16>(rec.pos[2][k]) / 4096.0f},
                         {rec.norm[0][k], rec.norm[1][k], rec.norm[2][k]}});
  }
  // Each face: one normal, a unit axis times 127, pointing from the part's
  // middle to the face's; its corners on the face; the turn along it.
  const std::array<float, 3> middles[2] = {{0, 2.5f, 0.5f}, {0.5f, 1, 0.5f}};
  std::vector<std::array<int, 3>> normals;
  for (size_t f = 0; f < corners.size() / 4; ++f) {
    SCOPED_TRACE(f);
    const Corner* c = &corners[4 * f];
    const std::array<float, 3>& middle = middles[f < 6 ? 0 : 1];
    for (int k = 1; k < 4; ++k) EXPECT_EQ(c[k].n, c[0].n);
    const std::array<int, 3>& n = c[0].n;
    normals.push_back(n);
    EXPECT_EQ(std::abs(n[0]) + std::abs(n[1]) + std::abs(n[2]), 127);
    float face[3] = {0, 0, 0}, turn = 0;
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < 4; ++k) face[a] += c[k].p[a] / 4;
    for (int a = 0; a < 3; ++a) EXPECT_GT((face[a] - middle[a]) * n[a], -1e-6f) << a;
    const float e1[3] = {c[1].p[0] - c[0].p[0], c[1].p[1] - c[0].p[1], c[1].p[2] - c[0].p[2]};
    const float e2[3] = {c[2].p[0] - c[0].p[0], c[2].p[1] - c[0].p[1], c[2].p[2] - c[0].p[2]};
    turn = (e1[1] * e2[2] - e1[2] * e2[1]) * n[0] + (e1[2] * e2[0] - e1[0] * e2[2]) * n[1] +
           (e1[0] * e2[1] - e1[1] * e2[0]) * n[2];
    EXPECT_GT(turn, 0.0f) << "the face is wound toward its normal";
  }
  const std::vector<std::array<int, 3>> expected = {{-127, 0, 0}, {127, 0, 0}, {0, -127, 0}, {0, 127, 0},
                                                    {0, 0, -127}, {0, 0, 127}, {0, -127, 0}, {0, 127, 0}};
  EXPECT_EQ(normals, expected) << "the box's six sides, then the flat part's underside and top";
  // The box's depth runs around its z: 0.25 either side.
  EXPECT_FLOAT_EQ(corners[0].p[0], -1.0f);
  EXPECT_FLOAT_EQ(corners[4 * 4].p[2], 0.25f);
  EXPECT_FLOAT_EQ(corners[5 * 4].p[2], 0.75f);

  const std::vector<u8>& gradient = blobs.back().bytes;
  ASSERT_EQ(gradient.size(), 64u * 16u);
  auto entry = [&](int i) { return Platform::LoadBE<float>(&gradient[16 * i]); };
  for (auto [i, v] : std::vector<std::pair<int, float>>{{0, 0}, {33, 0}, {47, 0.5f}, {61, 1}, {63, 1}})
    EXPECT_FLOAT_EQ(entry(i), v) << i;
  EXPECT_FLOAT_EQ(Platform::LoadBE<float>(&gradient[16 * 47 + 8]), 0.5f) << "grey: blue as red";
  EXPECT_FLOAT_EQ(Platform::LoadBE<float>(&gradient[16 * 47 + 12]), 0.0f) << "no alpha";
}

// A model that casts a shadow gets a shadow-casting shader after its nine
// blobs and a "shadow_cast" technique in its effect; one that receives
// shadows gets the vertices of its collision tree at the uid the
// prototype's loader looks for them, a flat part's four corners.
TEST_F(DescriptionFiles, ACasterGetsItsShadowShaderAndAReceiverItsCollisionVertices) {
  const auto& blobs = TableBlobs(
      "blob 0xC100 Model skinnedmodel skeleton 0xC000 casts part 0 -1 0 1 2 808080\n"
      "blob 0xC200 Model skinnedmodel skeleton 0xC000 receives part 0 -3 -2 3 4 404040 flat 0\n");
  ASSERT_EQ(blobs.size(), 1u + 2u * Tools::kSkinnedModelBlobs + 2u);
  auto holds = [](const std::vector<u8>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  const auto& caster = blobs[1 + Tools::kSkinnedModelBlobs];
  EXPECT_EQ(caster.uid, 0xC10Au);
  EXPECT_EQ(caster.wmlTypeID, Util::g_rttidDataTable[Util::RTTID_GenericShader].wmlType);
  EXPECT_TRUE(holds(blobs[1 + 8].bytes, "shadow_cast")) << "the caster's effect";
  EXPECT_FALSE(holds(blobs[2 + Tools::kSkinnedModelBlobs + 8].bytes, "shadow_cast")) << "the receiver's effect";
  const auto& vertices = blobs.back();
  EXPECT_EQ(vertices.uid, World::ModelCollisionVerticesUID(0xC200));
  EXPECT_EQ(vertices.wmlTypeID, Util::g_rttidDataTable[Util::RTTID_RawBlob].wmlType);
  ASSERT_EQ(vertices.bytes.size(), 4u * 12u);
  EXPECT_FLOAT_EQ(Platform::LoadBE<float>(&vertices.bytes[0]), -3.0f);
  EXPECT_FLOAT_EQ(Platform::LoadBE<float>(&vertices.bytes[4]), 0.0f);
  EXPECT_FLOAT_EQ(Platform::LoadBE<float>(&vertices.bytes[8]), -2.0f);
}

// A fogged model's shader differs from the same model's unfogged one only
// in its material record's fog flag.
TEST_F(DescriptionFiles, AFoggedModelsMaterialRecordTakesTheFogFlag) {
  const auto& blobs = TableBlobs(
      "blob 0xC100 Model skinnedmodel skeleton 0xC000 part 0 -1 0 1 2 808080\n"
      "blob 0xC200 Model skinnedmodel skeleton 0xC000 fog part 0 -1 0 1 2 808080\n");
  ASSERT_EQ(blobs.size(), 1u + 2u * Tools::kSkinnedModelBlobs);
  const auto& plain = blobs[1 + 7];
  const auto& fogged = blobs[1 + Tools::kSkinnedModelBlobs + 7];
  ASSERT_EQ(fogged.wmlTypeID, Util::g_rttidDataTable[Util::RTTID_GenericShader].wmlType);
  ASSERT_EQ(plain.bytes.size(), fogged.bytes.size());
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < plain.bytes.size(); ++i)
    if (plain.bytes[i] != fogged.bytes[i]) differing.push_back(i);
  ASSERT_EQ(differing.size(), 1u);
  EXPECT_EQ(plain.bytes[differing[0]], 0);
  EXPECT_EQ(fogged.bytes[differing[0]], Graphics::kMaterialFog);
}

TEST_F(DescriptionFiles, MalformedCharacterLinesAreRefusedWithTheirLine) {
  const char* const lines[] = {
      "blob 1 SkeletonBlob skeleton",
      "blob 1 SkeletonBlob skeleton parent 0 joint 0 0 0",
      "blob 1 SkeletonBlob skeleton joint 0 0 0 joint 1 0 0 parent 1",
      "blob 1 SkeletonBlob skeleton joint 0 0 0 mirror 3",
      "blob 1 SkeletonBlob skeleton joint 0 zero 0",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8",
      "blob 1 ComboAnimBlob clip seconds 0 frames 8 transforms 2",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8 transforms 2 turn 2 z 0:0 8:0",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8 transforms 2 turn 1 w 0:0 8:0",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8 transforms 2 turn 1 z 0:0 4:10",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8 transforms 2 turn 1 z 0:0 4:10 4:20 8:0",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8 transforms 2 turn 1 z 0:0 8:0 turn 1 z 0:0 8:0",
      "blob 1 ComboAnimBlob clip seconds 1 frames 8 transforms 2 place 1 0 0",
      "blob 1 Model skinnedmodel part 0 0 0 1 1 FFFFFF",
      "blob 1 RawBlob skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFFF",
      "blob 1 Model skinnedmodel skeleton 2",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFF",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFFF flat high",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFFF z 9",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 9 1 FFFFFF",
      "blob 1 Model skinnedmodel skeleton 2 joints 1 part 1 0 0 1 1 FFFFFF",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FF0000 part 0 0 0 1 1 00FF00 "
      "part 0 0 0 1 1 0000FF part 0 0 0 1 1 FFFFFF part 0 0 0 1 1 000000 part 0 0 0 1 1 111111 "
      "part 0 0 0 1 1 222222 part 0 0 0 1 1 333333 part 0 0 0 1 1 444444",
      "blob 1 Model skinnedmodel skeleton 2 lit part 0 0 0 1 1 FFFFFF",
      "blob 1 Model skinnedmodel skeleton 2 lit 0 part 0 0 0 1 1 FFFFFF",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFFF deep 0",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFFF deep -1",
      "blob 1 Model skinnedmodel skeleton 2 part 0 0 0 1 1 FFFFFF z 7.9 deep 0.5",
      "blob 1 LightGradient ramp 0:0",
      "blob 1 LightGradient ramp 1:0 63:1",
      "blob 1 LightGradient ramp 0:0 62:1",
      "blob 1 LightGradient ramp 0:0 40:1 30:0 63:1",
      "blob 1 LightGradient ramp 0:0 64:1",
      "blob 1 LightGradient ramp 0:0 63:bright",
      "blob 1 Font font",
      "blob 1 GenericShader textprototype",
      "blob 1 GenericShader textprototype 0",
      "blob 1 RawBlob textprototype 2",
      "blob 1 GenericShader effectprototype",
      "blob 1 GenericShader effectprototype 0",
      "blob 1 GenericShader effectprototype 2 3",
      "blob 1 RawBlob effectprototype 2",
      "blob 1 GenericShader textprototype 2 bright",
      "blob 1 RawBlob texture 4 4 FFFFFFFF",
      "blob 1 Texture texture 4 4 FFFFFF",
      "blob 1 Texture texture 0 4 FFFFFFFF",
      "blob 1 Texture texture 4 2000 FFFFFFFF",
      "blob 1 Texture texture 4 4 FFFFFFFF 1",
      "blob 1 Texture texture 4 4 white",
      "blob 1 GenericShader textprototype screen",
      "blob 1 GenericShader textprototype 2 screen 3",
      "blob 1 Font font missing.txt",
      "blob 1 RawBlob font missing.txt",
      "blob 1 ScaleformBlob movie f.gfx font",
      "blob 1 BehaviorTree record actionNodes[0].action:Action_SendEvent.DestEvent=5 "
      "actionNodes[0].action:Action_SendEvent.DestEvent.params=u16:3",
      "blob 1 BehaviorTree record actionNodes[0].action:Action_SendEvent.DestEvent=5 "
      "actionNodes[0].action:Action_SendEvent.DestEvent.params=u8:256",
      "blob 1 BehaviorTree record actionNodes[0].action:Action_SendEvent.DestEvent=5 "
      "actionNodes[0].action:Action_SendEvent.DestEvent.params=f32:fast",
      "blob 1 BehaviorTree record actionNodes[0].action:Action_SendEvent.DestEvent.params=u32:1",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Tools::DiscRecipe disc;
    std::string error;
    EXPECT_FALSE(Tools::ParseDiscDescription(std::string("pack p.pak\ndomain D\nparcel P\ntable\n") + line + "\n",
                                             "d.txt", disc, &error));
    EXPECT_EQ(error.rfind("d.txt:5: ", 0), 0u) << error;
  }
}

// A font line writes the font, its glyph blob, atlas texture and atlas image
// at its uid and the next three from its glyph rows: the glyph blob holds
// each glyph's box and the atlas's alpha is the rows' ink where the box's
// edges say. A movie with fonts is a font movie.
TEST_F(DescriptionFiles, AFontIsWrittenFromItsGlyphRowsAndAMovieWithFontsIsAFontMovie) {
  Write("glyphs.txt", "# two glyphs\nheight 3 descent 1\nspace 2\nglyph L\n#..\n#..\n###\nglyph 0x23\n#.#\n.#.\n#.#\n");
  const auto& blobs =
      TableBlobs("blob 0xF0 Font flags 1 font glyphs.txt\nblob 0xF8 ScaleformBlob flags 1 movie f.gfx font \"Body Sans\"\n");
  ASSERT_EQ(blobs.size(), 6u);
  const unsigned types[] = {Util::RTTID_Font, Util::RTTID_FontAssetBlob, Util::RTTID_Texture, Util::RTTID_RawBlob};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(blobs[1 + i].uid, 0xF0u + i);
    EXPECT_EQ(blobs[1 + i].wmlTypeID, Util::g_rttidDataTable[types[i]].wmlType) << i;
    EXPECT_EQ(blobs[1 + i].flags, 1) << i;
  }
  // The glyph blob: 'L', '#' and the space, lines of 5 units.
  const u8* g = blobs[2].bytes.data();
  EXPECT_EQ(Platform::LoadBE<u16>(g + 2), 3u) << "glyphs";
  EXPECT_EQ(Platform::LoadBE<u16>(g + 8), 5u) << "line height";
  EXPECT_EQ(Platform::LoadBE<u16>(g + 10), 2u) << "ascent";
  const u16 mapCount = Platform::LoadBE<u16>(g);
  ASSERT_GT(mapCount, u16{'L'});
  const u32 glyphsAt = Platform::LoadBE<u32>(g + 4);
  const u16 l = Platform::LoadBE<u16>(g + 16 + 2 * 'L'), hash = Platform::LoadBE<u16>(g + 16 + 2 * '#');
  ASSERT_LT(l, 3u);
  ASSERT_LT(hash, 3u);
  EXPECT_EQ(Platform::LoadBE<u16>(g + 16 + 2 * 'A'), 0xFFFFu);
  const u8* lRecord = g + glyphsAt + 12 * l;
  EXPECT_EQ(Platform::LoadBE<s16>(lRecord + 2), 3) << "width";
  EXPECT_EQ(Platform::LoadBE<s16>(lRecord + 4), 1) << "advance";
  EXPECT_EQ(Platform::LoadBE<s16>(lRecord + 6), 3) << "height";
  EXPECT_EQ(Platform::LoadBE<s16>(lRecord + 8), 1) << "base";
  // The atlas as the tools lay it out, read where the glyph's edges say.
  Tools::BitmapFont font;
  std::string why;
  std::ifstream in(folder + "/glyphs.txt");
  ASSERT_TRUE(Tools::ReadBitmapFont(std::string(std::istreambuf_iterator<char>(in), {}), font, &why)) << why;
  const Tools::BitmapFontAtlas atlas = Tools::LayOutBitmapFont(font);
  const u8* uv = g + glyphsAt + 12 * 3 + 16 * hash;
  const float u0 = Platform::LoadBE<float>(uv), top = Platform::LoadBE<float>(uv + 12);
  const u32 x0 = static_cast<u32>(u0 * static_cast<float>(atlas.width) + 0.5f);
  const u32 y0 = static_cast<u32>(top * static_cast<float>(atlas.height) + 0.5f);
  const char* rows[] = {"#.#", ".#.", "#.#"};
  for (u32 y = 0; y < 3; ++y)
    for (u32 x = 0; x < 3; ++x)
      EXPECT_EQ(atlas.rgba[4 * ((y0 + y) * atlas.width + x0 + x) + 3], rows[y][x] == '#' ? 0xFF : 0x00) << x << "," << y;
  // The font movie's blob is marked as one.
  EXPECT_EQ(Platform::LoadBE<u32>(blobs[5].bytes.data() + 8), 1u) << "isFont";
}

// A text prototype line writes the shader at its uid, then the effect,
// material, immediate geometry and prototype the engine draws text through,
// and the material's render mode.
TEST_F(DescriptionFiles, ATextPrototypeIsWrittenFromItsShaderToItsPrototype) {
  const auto& blobs = TableBlobs("blob 0xE0 GenericShader flags 1 textprototype 0xF2\n");
  ASSERT_EQ(blobs.size(), 7u);
  const unsigned types[] = {Util::RTTID_GenericShader,     Util::RTTID_Effect,         Util::RTTID_Material,
                            Util::RTTID_ImmediateGeometry, Util::RTTID_ImmediateModel, Util::RTTID_RenderMode};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(blobs[1 + i].uid, 0xE0u + i);
    EXPECT_EQ(blobs[1 + i].wmlTypeID, Util::g_rttidDataTable[types[i]].wmlType) << i;
  }
  // The prototype names its geometry, and the material the texture.
  const std::vector<u8>& proto = blobs[5].bytes;
  const u8 geometry[8] = {0, 0, 0, 0, 0, 0, 0, 0xE3}, texture[8] = {0, 0, 0, 0, 0, 0, 0, 0xF2};
  EXPECT_NE(std::search(proto.begin(), proto.end(), geometry, geometry + 8), proto.end());
  EXPECT_NE(std::search(blobs[3].bytes.begin(), blobs[3].bytes.end(), texture, texture + 8), blobs[3].bytes.end());
}

// An effect prototype line writes the prototype the game's effects draw
// through, blob for blob as its writer makes it at those uids, and not the
// text prototype (whose effect carries a per-renderable diffuse map).
TEST_F(DescriptionFiles, AnEffectPrototypeIsWrittenAsTheEffectsPrototypeNotTheTextOne) {
  const auto& blobs = TableBlobs("blob 0xE0 GenericShader flags 1 effectprototype 0xF2\n");
  std::vector<Tools::TypedBlob> effect, text;
  Tools::WriteEffectPrototype(0xE0, 0xF2, effect);
  Tools::WriteTextPrototype(0xE0, 0xF2, text);
  ASSERT_EQ(blobs.size(), effect.size() + 1);
  bool differs = false;
  for (size_t i = 0; i < effect.size(); ++i) {
    EXPECT_EQ(blobs[1 + i].uid, effect[i].uid) << i;
    EXPECT_EQ(blobs[1 + i].wmlTypeID, Util::g_rttidDataTable[effect[i].tid].wmlType) << i;
    EXPECT_TRUE(blobs[1 + i].bytes == effect[i].bytes) << i;
    differs = differs || blobs[1 + i].bytes != text[i].bytes;
  }
  EXPECT_TRUE(differs) << "written as the text prototype";
}

// A text prototype drawn through the camera, or with "screen" one whose
// positions lie on the screen: its shader's record says which (its
// matrix source 0 or 1, the byte 16 into the record of type 36, 24 bytes).
TEST_F(DescriptionFiles, AScreenTextPrototypesShaderPlacesItsPositionsOnTheScreen) {
  const struct {
    const char* line;
    u8 matSource;
  } cases[] = {{"blob 0xE0 GenericShader textprototype 0xF2\n", 0},
               {"blob 0xE0 GenericShader textprototype 0xF2 screen\n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto& blobs = TableBlobs(c.line);
    ASSERT_EQ(blobs.size(), 7u);
    EXPECT_EQ(blobs[1].wmlTypeID, Util::g_rttidDataTable[Util::RTTID_GenericShader].wmlType);
    const std::vector<u8>& shader = blobs[1].bytes;
    const u8 header[4] = {36, 0, 0, 24};
    const auto at = std::search(shader.begin(), shader.end(), header, header + 4);
    ASSERT_LE(at + 24, shader.end()) << "the shader record";
    EXPECT_EQ(at[16], c.matSource);
    EXPECT_EQ(std::search(at + 1, shader.end(), header, header + 4), shader.end()) << "one shader record";
  }
}

// A texture line writes the texture resource at its uid naming its image
// at the next: a texture file of one image of the size asked for.
TEST_F(DescriptionFiles, ATextureOfOneColourIsWrittenWithItsImage) {
  const auto& blobs = TableBlobs("blob 0xE0 Texture flags 1 texture 8 4 B0C0E0FF\n");
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[1].uid, 0xE0u);
  EXPECT_EQ(blobs[1].wmlTypeID, Util::g_rttidDataTable[Util::RTTID_Texture].wmlType);
  EXPECT_EQ(blobs[2].uid, 0xE1u);
  EXPECT_EQ(blobs[2].wmlTypeID, Util::g_rttidDataTable[Util::RTTID_RawBlob].wmlType);
  ASSERT_GE(blobs[1].bytes.size(), 8u);
  EXPECT_EQ(Platform::LoadBE<u64>(blobs[1].bytes.data()), 0xE1u) << "the image it names";
  const std::vector<u8>& file = blobs[2].bytes;
  ASSERT_EQ(Graphics::CheckTextureFile(file.data(), static_cast<u32>(file.size())), nullptr);
  Graphics::Texture texture;
  ASSERT_TRUE(texture.SetImageFromFileInMemory(file.data(), static_cast<int>(file.size()), false));
  ASSERT_EQ(texture.numTextures, 1);
  EXPECT_EQ(texture.tex[0].width, 8);
  EXPECT_EQ(texture.tex[0].height, 4);
  EXPECT_EQ(texture.tex[0].format, GX_TF_RGBA8);
  // Every texel the colour: RGBA8 keeps alpha and red, then green and blue,
  // in 4 x 4 tiles of 64 bytes.
  const u8 ar[2] = {0xFF, 0xB0}, gb[2] = {0xC0, 0xE0};
  auto tiles = std::search(file.begin(), file.end(), ar, ar + 2);
  ASSERT_NE(tiles, file.end());
  for (int tile = 0; tile < 2; ++tile)
    for (int t = 0; t < 16; ++t) {
      const auto at = tiles + 64 * tile;
      EXPECT_EQ(at[2 * t], 0xFF);
      EXPECT_EQ(at[2 * t + 1], 0xB0);
      EXPECT_EQ(at[32 + 2 * t], gb[0]);
      EXPECT_EQ(at[32 + 2 * t + 1], gb[1]);
    }
  texture.Destroy();
}

// A typed slot given by its type word carries the parameters listed after
// it: each value big-endian in its size, one after another.
TEST_F(DescriptionFiles, ATypedSlotCarriesItsParametersAfterItsTypeWord) {
  const auto& blobs = TableBlobs(
      "blob 0xA0 BehaviorTree record id=0xA0 ValidTree=1 actionNodes[0].base.id=1 edges[0].b=1 \\\n"
      "    actionNodes[0].action:Action_SendEvent.DestEvent=0x12345678 \\\n"
      "    \"actionNodes[0].action:Action_SendEvent.DestEvent.params=u32:7 f32:2.5 u64:0x0000000700000050 u8:9\"\n");
  ASSERT_EQ(blobs.size(), 2u);
  const std::vector<u8>& b = blobs[1].bytes;
  const std::vector<u8> params = {0, 0, 0, 7, 0x40, 0x20, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0x50, 9};
  const auto at = std::search(b.begin(), b.end(), params.begin(), params.end());
  ASSERT_NE(at, b.end()) << "the parameters are in the blob";
  EXPECT_EQ((at - b.begin()) % 4, 0) << "on a word boundary";
  // The slot: its type word, then where its parameters start.
  bool slot = false;
  for (size_t i = 0; i + 8 <= b.size(); i += 4)
    slot |= Platform::LoadBE<u32>(&b[i]) == 0x12345678u && Platform::LoadBE<u32>(&b[i + 4]) != 0;
  EXPECT_TRUE(slot) << "the slot names its type and points at its parameters";
}

// Glyph sources that cannot be a font are refused with their line.
TEST(BitmapFontSource, AMalformedGlyphSourceIsRefusedWithItsLine) {
  struct Case {
    const char* source;
    const char* line;
  };
  const Case cases[] = {
      {"glyph A\n#\n", "line 1:"},
      {"height 2 descent 0\nglyph A\n#\n", "line 2:"},
      {"height 2 descent 0\nglyph A\n#.\n#\n", "line 4:"},
      {"height 2 descent 0\nglyph A\n#\n#\n#\n", "line 5:"},
      {"height 2 descent 2\n", "line 1:"},
      {"height 2 descent 0\nglyph AB\n#\n#\n", "line 2:"},
      {"height 2 descent 0\nglyph A\n#\n#\nglyph A\n#\n#\n", "line 5:"},
      {"height 2 descent 0\nspace 0\nglyph A\n#\n#\n", "line 2:"},
      {"height 2 descent 0\n#.\n", "line 2:"},
      {"height 2 descent 0\nwidth 4\n", "line 2:"},
      {"height 2 descent 0\n", "line 1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tools::BitmapFont font;
    std::string why;
    EXPECT_FALSE(Tools::ReadBitmapFont(c.source, font, &why));
    EXPECT_EQ(why.rfind(c.line, 0), 0u) << why;
  }
}

// The described character in an entity world, posed by the described clip
// and drawn.
class DescribedCharacterPicture : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override { StartPictures(); }
  void TearDown() override {
    if (ent) {
      ent->jqModel.Destroy();
      xEnt* self = ent;
      Memory::Delete(Memory::GlobalHeap, self);
    }
    clip.reset();
    StopPictures();
  }

  TestSupport::EntityWorld world;
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  std::vector<u8> record;
  std::unique_ptr<TestSupport::AlignedBlob> clip;
  TestSupport::TestEnt* ent = nullptr;
};

TEST_F(DescribedCharacterPicture, ADescribedCharacterIsDrawnPosedByItsDescribedClip) {
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(std::string("pack p.pak\ndomain D\nparcel P\ntable\n") + kCharacterLines,
                                          "d.txt", disc, &error))
      << error;
  const Tools::BlobRecipe* clipBlob = nullptr;
  for (const Tools::BlobRecipe& b : disc.packs[0].domains[0].sections[0].parcel.pieces[0].blobs) {
    if (b.uid == 0xB700) clipBlob = &b;
    else world.AddHashed(b.uid, b.wmlTypeID, b.bytes);
  }
  ASSERT_NE(clipBlob, nullptr);
  const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(0xB500, record);
  ASSERT_NE(instance, nullptr);
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_TriggerEnt].wmlType;
  TestSupport::EntRecipe placed;
  World::EntityHandleBase* h = world.AddHashed(0xB600, hash, TestSupport::EntBlob(0xB600, hash, placed));
  const auto* entAsset = static_cast<const Vuva::xEntAsset*>(World::GetEntityManager()->FindAsset(0xB600));
  ASSERT_NE(entAsset, nullptr);
  ent = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestSupport::TestEnt(h, entAsset, 4);
  World::xJQModel* model = ent->jqModel.Create(*instance, World::eDontCastShadow);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->mModelArt.Valid()) << "the prototype found its mesh, shading and skeleton";
  ASSERT_EQ(xModelGetBoneCount(model), 4);

  clip = std::make_unique<TestSupport::AlignedBlob>(clipBlob->bytes);
  xAnimTable* table = xAnimTableNew("Described", 0, nullptr, nullptr);
  xAnimState* swing = xAnimTableNewState(table, "Swing", kAnimStateEndLoop, 0, 1.0f, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  swing->Data = xAnimFileNew(clip->Clip(), "Swing", 0, nullptr, nullptr);
  ASSERT_NE(xAnimPoolAlloc(&players, ent, table, model), nullptr);
  xEntReset(ent);

  // At 0.25 s the arms are level; at 0.5 s the left one is up at 45 degrees
  // and the right one mirrors it.
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    ++Globals::updateFrameNumber;
    xEntUpdate(ent, nullptr, 0.125f);
    World::g_modelUpdateDefault.DoUpdate();
    Graphics::SceneGraph::RenderFrame();
    Graphics::g_renderBuildBuffer.Swap();
    if (frame % 2) continue;
    const std::vector<u8> rgb = TestSupport::ShownPicture();
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    const float angle = SkinnedCharacter::LeftArmAngle(0.125f * static_cast<float>(frame));
    const float reach = 0.5f * SkinnedCharacter::kArmLength, c = reach * std::cos(angle),
                s = reach * std::sin(angle);
    const TestSupport::ColourBlob body = TestSupport::FindColour(rgb, SkinnedCharacter::kBody);
    const TestSupport::ColourBlob left = TestSupport::FindColour(rgb, SkinnedCharacter::kLeftArm);
    const TestSupport::ColourBlob right = TestSupport::FindColour(rgb, SkinnedCharacter::kRightArm);
    const TestSupport::PicturePoint b = TestSupport::ToScreen(0, -0.1f);
    const TestSupport::PicturePoint l =
        TestSupport::ToScreen(SkinnedCharacter::kShoulderX + c, SkinnedCharacter::kShoulderY + s);
    const TestSupport::PicturePoint r =
        TestSupport::ToScreen(-SkinnedCharacter::kShoulderX - c, SkinnedCharacter::kShoulderY + s);
    EXPECT_GE(body.count, 28000);
    EXPECT_NEAR(body.x, b.x, 2.0f);
    EXPECT_NEAR(body.y, b.y, 2.0f);
    EXPECT_GE(left.count, 3000);
    EXPECT_NEAR(left.x, l.x, 2.0f);
    EXPECT_NEAR(left.y, l.y, 2.0f);
    EXPECT_GE(right.count, 3000);
    EXPECT_NEAR(right.x, r.x, 2.0f);
    EXPECT_NEAR(right.y, r.y, 2.0f);
  }
}

}  // namespace disc_model_forms_test
