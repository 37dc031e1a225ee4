// The sound objects' records as the tools write them: fixed up by the engine
// (a type-table row's fix routine, or a typed-slot case), then loaded into
// their objects and played through the audio stand-in.
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundMask.h"
#include "Game/Sound/zSoundWiimoteSpeakerList.h"
#include "Game/Sound/zSoundsNamed.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/BigEndian.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sound_records_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// A written blob copied to 16-byte aligned memory that outlives the objects
// built on it.
class Blob {
 public:
  // The 16 spare bytes leave room for rounding the start up to a multiple of 16, which skips at
  // most 15. A store at an address ending in 8 has its blob 8 bytes in. size_ stays the written
  // length, without the spare bytes.
  explicit Blob(const std::vector<u8>& written) : store_(written.size() + 16, 0), size_(written.size()) {
    at_ = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store_.data()) + 15) & ~uintptr_t{15});
    std::memcpy(at_, written.data(), written.size());
  }
  u8* at() { return at_; }
  u32 size() const { return static_cast<u32>(size_); }
  template <class T>
  T* As() {
    // Pointer fields hold offsets until the record is fixed up, so follow them only after one of
    // the Fix helpers has succeeded.
    return reinterpret_cast<T*>(at_);
  }

 private:
  std::vector<u8> store_;
  size_t size_;
  // Points into store_, so a Blob is handed on by reference: a copied one would still point into
  // the first one's store.
  u8* at_;
};

// The event names the stand-in started since the last call.
std::vector<std::string> Started() {
  std::vector<std::string> names;
  for (const Kit::Call& c : Kit::CallsOf(CallId::EventStart)) names.emplace_back(c.name);
  // Empties the whole log, not just the starts, so check other kinds of call before calling this.
  // The names are already copied into strings.
  Kit::ClearCalls();
  return names;
}

class SoundRecordsTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int g = r.AddGroup("objects");
    // Events are numbered as they are added: door is {0, 0}, bell {0, 1} and chime {0, 2} in the
    // paths the tests write.
    for (const char* name : {"door", "bell", "chime"})
      r.AddEvent({.name = name, .group = g, .oneShot = true, .maxPlaybacks = 4, .lengthMs = 2000});
    StartWithProject(r);
    // The pointer is static and outlives a test, so it is cleared both here and in TearDown.
    zSoundWiimoteSpeakerList::SoundList = nullptr;
    zOneLinerSystem::SceneInit();
    // Forgets the calls made while the project started, so that Started() reports the test's own
    // sounds.
    Kit::ClearCalls();
  }
  void TearDown() override {
    // The one-liners are let go first, while the sound system they play through is still up.
    zOneLinerSystem::Reset();
    zSoundWiimoteSpeakerList::SoundList = nullptr;
    SoundFixture::TearDown();
  }
  // Fixed up as a typed sub-object of its schema type (a case of the slots).
  static bool FixAsCase(const char* type, Blob& blob) {
    // The blob's address goes in as a 32-bit word, the base that turns stored offsets into
    // addresses. The case is picked by the hash of the type's name.
    return Vuva::FixWmlType(Platform::AddressToWord(blob.at()), static_cast<int>(xStrHash(type)), blob.at(),
                            blob.size());
  }
  // Fixed up as a loaded asset of its type-table row.
  static bool FixAsRow(const char* type, unsigned int expectedRow, Blob& blob) {
    const unsigned int tid = Util::RTTID_FindTypeByHash(Tools::TypeHash(type));
    // An EXPECT, because gtest's ASSERT macros return nothing and cannot be used in a function
    // that returns bool. A wrong row is reported and the fix is still tried.
    EXPECT_EQ(tid, expectedRow) << type;
    return Schema::FixBlob(tid, blob.at(), blob.size()) == Schema::FixResult::Fixed;
  }
};

// One record of each kind of line; each is fixed by its own member only.
TEST_F(SoundRecordsTest, OneLinersOfEveryKindAreFixedByTheirTypeAndPlayTheirSource) {
  struct Case {
    Vuva::eOneLinerType type;
    s32 event;  // of the source, in group 0
    const char* member;
  };
  // The event numbers vary from row to row, so a path left over or read from the wrong place tends
  // to show. The last kind has no member of its own here and uses the simple line's.
  const Case cases[] = {
      {Vuva::eOneLinerType_Specific, 0, "OneLinerType.CharacterSpecificOneLiner.SoundSource"},
      {Vuva::eOneLinerType_NonPlayer, 1, "OneLinerType.NonPlayerOneLiner.SoundSource"},
      {Vuva::eOneLinerType_Ambient, 2, "OneLinerType.AmbientOneLiner.SoundSource"},
      {Vuva::eOneLinerType_Simple, 1, "OneLinerType.SimpleOneLiner.SoundSource"},
      {Vuva::eOneLinerType_MilestoneBanterHack, 0, "OneLinerType.SimpleOneLiner.SoundSource"},
  };
  ASSERT_EQ(Schema::FindWmlCase(xStrHash("zOneLiner")), &Vuva::kOneLinerRecord);
  const char* names[] = {"door", "bell", "chime"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    Tools::SchemaWriter w(Vuva::kOneLinerRecord);
    auto root = w.Root();
    root.Embed("base").SetU64("id", 0x600 + c.type);
    root.Set("Priority", 1).Set("OneLinerType.type", c.type).Set("MinTimeBetweenPlays", 0);
    if (c.type == Vuva::eOneLinerType_Ambient) root.Set("OneLinerType.AmbientOneLiner.Position", 4.0, 1);
    TestSupport::WriteSoundSource(root.Embed(c.member), {0, c.event});
    Blob blob(w.Finish());
    ASSERT_TRUE(FixAsCase("zOneLiner", blob));
    const auto* asset = blob.As<Vuva::zOneLinerAsset>();
    // The source was written through the member of the line's own kind but is read through the
    // simple one. This holds only while SoundSource stays first in each kind's struct.
    const Vuva::SoundBankSource& src = asset->OneLinerType.SimpleOneLiner.SoundSource;  // every kind's first member
    ASSERT_STREQ(src.Source(), "SFXs.fdp");
    // Two path steps: the group, then the event within it.
    ASSERT_EQ(src.Count(), 2);
    EXPECT_EQ(static_cast<s32>(src.Path()[1]), c.event);

    // Lines that need no player or scene object speak at once.
    if (c.type == Vuva::eOneLinerType_Ambient || c.type == Vuva::eOneLinerType_Simple) {
      zOneLiner line(nullptr, asset);
      line.Play(nullptr, nullptr, nullptr);
      EXPECT_EQ(Started(), std::vector<std::string>{names[c.event]});
      // Clears the system while the line still exists, since the line is destroyed at the end of
      // this block and the next case starts with a new one.
      zOneLinerSystem::Reset();
    }
  }
}

TEST_F(SoundRecordsTest, ASwitchLinesEventNameIsFixedOnce) {
  Tools::SchemaWriter w(Vuva::kOneLinerRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", 0x610);
  root.Set("OneLinerType.type", Vuva::eOneLinerType_Switch);
  root.PointText("OneLinerType.CharacterSwitchOneLiner.EventName", "Cheer");
  Blob blob(w.Finish());
  // Taken before the fix, while the word is still an offset within the blob. It is stored
  // big-endian, hence the BE read.
  const u32 before = *reinterpret_cast<const BE<u32>*>(blob.at() + 24);
  ASSERT_TRUE(FixAsCase("zOneLiner", blob));
  EXPECT_STREQ(blob.As<Vuva::zOneLinerAsset>()->OneLinerType.CharacterSwitchOneLiner.EventName.Get(), "Cheer");
  // The fix adds the blob's base to the offset. With an offset of 0x40 and a base of 0x1000 the
  // word becomes 0x1040; a second pass over the same field would make it 0x2040.
  EXPECT_EQ(*reinterpret_cast<const BE<u32>*>(blob.at() + 24), before + Platform::AddressToWord(blob.at()))
      << "fixed once";
}

TEST_F(SoundRecordsTest, NamedSoundsAreFixedAsASlotCaseAndPlayByName) {
  ASSERT_EQ(Schema::FindWmlCase(xStrHash("SoundsNamed")), &Vuva::kSoundsNamedRecord);
  ASSERT_EQ(Schema::FindWmlCase(xStrHash("SoundNamed")), &Vuva::kSoundNamedRecord);
  Tools::SchemaWriter w(Vuva::kSoundsNamedRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", 0x700);
  auto sounds = root.Point("Sounds", 2);
  sounds[0].PointText("Name", "knock");
  TestSupport::WriteSoundSource(sounds[0].Embed("BankSource"), {0, 0});
  sounds[1].PointText("Name", "ring");
  TestSupport::WriteSoundSource(sounds[1].Embed("BankSource"), {0, 1});
  Blob blob(w.Finish());
  ASSERT_TRUE(FixAsCase("SoundsNamed", blob));

  // The object is built on the blob's memory, so the blob is declared first and is thus destroyed
  // last.
  zSoundsNamed named(nullptr, blob.As<Vuva::zSoundsNamedAsset>());
  zSoundsNamed::SceneSetup();
  ASSERT_EQ(named.m_soundsQuantity, 2u);
  // Played in the reverse of the record's order, so the sounds must be found by name: "ring" is
  // entry 1 and starts bell, "knock" is entry 0 and starts door.
  named.Play("ring");
  named.Play("knock");
  EXPECT_EQ(Started(), (std::vector<std::string>{"bell", "door"}));
  zSoundsNamed::SceneExit();
}

TEST_F(SoundRecordsTest, ASpeakerListLoadsThroughItsRowAndPlaysOnARemote) {
  Tools::SchemaWriter w(Vuva::kSoundWiimoteSpeakerListRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", 0x800);
  auto list = root.Point("SoundList", 2);
  // The list's order differs from the project's: entry 0 is chime and entry 1 is door. Playing
  // entry 0 must therefore start chime; an index taken for an event number would start door.
  TestSupport::WriteSoundSource(list[0], {0, 2});
  TestSupport::WriteSoundSource(list[1], {0, 0});
  Blob blob(w.Finish());
  ASSERT_TRUE(FixAsRow("SoundWiimoteSpeakerList", Util::RTTID_SoundWiimoteSpeakerList, blob));
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_SoundWiimoteSpeakerList].createCB, nullptr);

  zSoundWiimoteSpeakerList speakers(nullptr, blob.As<Vuva::zSoundWiimoteSpeakerListAsset>());
  speakers.Setup();
  zSoundAsset_Fix();
  ASSERT_EQ(speakers.soundCount, 2);
  EXPECT_TRUE(speakers._Play(0, 3));
  EXPECT_EQ(Started(), std::vector<std::string>{"chime"});
  // Leaves the scene while the list and the blob under it still exist.
  speakers.SceneExit();
}

TEST_F(SoundRecordsTest, MasksLoadThroughTheirRowIntoTheOcclusionGeometry) {
  Tools::SchemaWriter w(Vuva::kSoundMaskRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", 0x900);
  auto polygons = root.Point("polygons", 2);
  for (int p = 0; p < 2; ++p) {
    std::vector<float> xyz;
    // The bits of v give the corners of a unit square: x is the low bit, z the high one, and y is
    // the polygon's number. Polygon 1 has (0,1,0), (1,1,0), (0,1,1) and (1,1,1).
    for (int v = 0; v < 4; ++v) xyz.insert(xyz.end(), {float(v & 1), float(p), float(v >> 1)});
    polygons[p].PointData("vertices", Tools::BigEndianFloats(xyz), 4);
    polygons[p].Set("directOcclusion", 0.5).Set("reverbOcclusion", 0.25);
  }
  Blob blob(w.Finish());
  ASSERT_TRUE(FixAsRow("SoundMask", Util::RTTID_SoundMask, blob));
  const auto* asset = blob.As<Vuva::zSoundMaskAsset>();
  ASSERT_EQ(asset->polygons.Get()[1].vertexCount, 4u);
  // The vertices are read as a flat run of floats, so index 1 is the first vertex's y. It is 1 for
  // polygon 1 and would be 0 if polygon 0 were read instead.
  EXPECT_FLOAT_EQ(asset->polygons.Get()[1].vertices.Get()[1], 1.0f) << "the second polygon's first y";

  zSoundMask mask(nullptr, asset);
  const zSoundMask* masks[] = {&mask};
  zSoundMask_SceneSetup(masks, 1);
  ASSERT_NE(zSoundMask::FmodGeometry, nullptr);
  const Kit::GeometryState g = Kit::Geometry(zSoundMask::FmodGeometry);
  // One geometry takes in the mask's polygons: 2 of them with 4 corners make 8 vertices, as shared
  // corners are not merged.
  EXPECT_EQ(g.polygons, 2);
  EXPECT_EQ(g.vertices, 8);
  EXPECT_TRUE(g.active);
  zSoundMask_SceneExit();
}

// One-liners and named sounds are placed from packs: each has its row, under
// its record's name, with a create routine (a row without one makes nothing).
TEST(SoundRows, OneLinersAndNamedSoundsHaveRowsThatCreateThem) {
  // This test has no fixture, so it fills the type table itself before reading it.
  Util::RTTID_TableInit();
  struct Row {
    const char* name;
    u32 id;
  };
  for (Row r : {Row{"zOneLiner", Util::RTTID_OneLiner}, Row{"SoundsNamed", Util::RTTID_SoundsNamed}}) {
    EXPECT_EQ(Tools::TypeHash(r.name), Util::g_rttidDataTable[r.id].wmlType) << r.name;
    // Needed beside the check above: a hash of 0 would also match a row whose type was left at 0.
    EXPECT_NE(Tools::TypeHash(r.name), 0u) << r.name;
    EXPECT_NE(Util::g_rttidDataTable[r.id].createCB, nullptr) << r.name;
  }
}

}  // namespace
}  // namespace sound_records_test
