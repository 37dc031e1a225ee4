// String tables written by the tools' writer and loaded through the entity
// world: the key hashes, the look-up through the chain of tables in creation
// order, the fixed text while none is loaded, the halving search, the chain's
// upkeep as tables go, and tables refused when they load.
#include "Engine/UI/Strings.h"

#include "Engine/IO/LocalizedText.h"
#include "Engine/World/Entity.h"
#include "Platform/BigEndian.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/TextWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using World::StringsAssetBlobEntity;

TEST(StringKeyHash, EightAndSixteenBitKeys) {
  struct Case {
    const char* key;
    unsigned hash;
  };
  const Case narrow[] = {
      {"", 0u},
      {"A", 65u},
      {"AB", 8581u},
      {"abc", 1677554u},
      {"{AB}", 2119384u},  // the opening brace counts, nothing after the closing one
      {"{AB", 2119384u},
      {"AB}CD", 8581u},
      {"\xC3\xA9", 0xFFFFE072u},  // UTF-8 bytes count as signed numbers
  };
  for (const Case& c : narrow) EXPECT_EQ(VQStrings::HashKey(c.key), c.hash) << c.key;
  const struct {
    const wchar_t* key;
    unsigned hash;
  } wide[] = {{L"", 0u}, {L"AB", 8581u}, {L"abc", 1677554u}, {L"{AB}", 2119384u}, {L"AB}CD", 8581u}, {L"\u00E9", 233u}};
  for (const auto& c : wide) EXPECT_EQ(VQStrings::HashKey(c.key), c.hash);
  EXPECT_EQ(VQStrings::HashKey("UI_TXT_WIICONNECT_ERROR_5"), VQStrings::HashKey(L"UI_TXT_WIICONNECT_ERROR_5"));
  EXPECT_NE(VQStrings::HashKey("MNU_OK"), VQStrings::HashKey("MNU_Ok")) << "no case folding";
}

// Halving over the first n hashes: several equal hashes give the one the
// halving meets first; an unsorted table misses keys it holds.
TEST(StringTableSearch, HalvingFindsTheFirstEntryItMeets) {
  struct Case {
    const char* name;
    std::vector<u32> hashes;
    unsigned key;
    int found;
  };
  const Case cases[] = {
      {"empty", {}, 5, -1},
      {"one, found", {5}, 5, 0},
      {"one, below", {5}, 4, -1},
      {"one, above", {5}, 6, -1},
      {"last of seven", {1, 3, 5, 7, 9, 11, 13}, 13, 6},
      {"first of seven", {1, 3, 5, 7, 9, 11, 13}, 1, 0},
      {"between two", {1, 3, 5, 7, 9, 11, 13}, 8, -1},
      {"equal hashes: the middle one", {1, 2, 2, 2, 3}, 2, 2},
      {"above 2^31 compares unsigned", {3, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu}, 0xFFFFFFFFu, 3},
      {"unsorted: a held key is missed", {5, 1, 3}, 5, -1},
      {"unsorted: another is found", {5, 1, 3}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BE<u32>> table(c.hashes.begin(), c.hashes.end());
    EXPECT_EQ(xTextAssetBinaryLookup(table.data(), c.key, &xTextAssetCompFn, static_cast<unsigned>(table.size())),
              c.found);
  }
  EXPECT_EQ(xTextAssetCompFn(1, 0xFFFFFFFFu), -1);
  EXPECT_EQ(xTextAssetCompFn(0xFFFFFFFFu, 1), 1);
  EXPECT_EQ(xTextAssetCompFn(7, 7), 0);
}

class StringTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (World::EntityHandleBase* h : active)
      if (h->Active()) h->Deactivate(Util::Referrer(this));
    EXPECT_EQ(StringsAssetBlobEntity::strings, nullptr) << "every table left the chain";
    EXPECT_FALSE(StringsAssetBlobEntity::initialized);
  }
  // A table loaded and created (it joins the chain).
  World::EntityHandleBase* Load(u64 uid, const std::vector<u8>& bytes) {
    World::EntityHandleBase* h = world.Add(uid, Util::RTTID_StringsAsset, bytes);
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h;
  }
  static void Unload(World::EntityHandleBase* h) { h->Deactivate(Util::Referrer(nullptr)); }
  static std::vector<StringsAssetBlobEntity*> Chain() {
    std::vector<StringsAssetBlobEntity*> out;
    StringsAssetBlobEntity::Iterator it;
    for (it.Begin(); it.curr; it.Next()) out.push_back(it.curr);
    return out;
  }
  static std::string Find(const char* key) {
    const char* t = VQStrings::FindString(key, nullptr);
    return t ? t : "(none)";
  }

  TestSupport::EntityWorld world;
  std::vector<World::EntityHandleBase*> active;
};

TEST_F(StringTableTest, WithoutATableEveryKeyReadsWrongLanguage) {
  unsigned len = 0;
  EXPECT_STREQ(VQStrings::FindString("MNU_OK", &len), "WRONG LANGUAGE PACKED!");
  EXPECT_EQ(len, 22u);
  len = 0;
  EXPECT_STREQ(VQStrings::FindString(L"MNU_OK", &len), "WRONG LANGUAGE PACKED!");
  EXPECT_EQ(len, 22u);
  EXPECT_STREQ(VQStrings::FindString(12345u, nullptr), "WRONG LANGUAGE PACKED!");
  // The engine's own look-ups reach the tables.
  EXPECT_STREQ(IO::FindLocalizedString("MNU_OK"), "WRONG LANGUAGE PACKED!");
  EXPECT_STREQ(IO::FindLocalizedString(12345u), "WRONG LANGUAGE PACKED!");
}

TEST_F(StringTableTest, KeysAreFoundByTextWideTextAndHashWithTheirLength) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"MNU_BINK_SKIP", "Press A to skip"}, {"MNU_GENERIC_NAME", "Player"}, {"MNU_EMPTY", ""}, {"MNU_EURO", "5 \xE2\x82\xAC"}};
  for (int i = 0; i < 60; ++i) entries.push_back({"KEY_" + std::to_string(i), "text " + std::to_string(i)});
  Load(0x51, Tools::WriteStringTable(entries));

  for (const auto& [key, text] : entries) {
    SCOPED_TRACE(key);
    unsigned len = 99;
    const char* t = VQStrings::FindString(key.c_str(), &len);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t), text);
    EXPECT_EQ(len, text.size());
  }
  unsigned len = 99;
  EXPECT_STREQ(VQStrings::FindString(L"MNU_GENERIC_NAME", &len), "Player");
  EXPECT_EQ(len, 6u);
  EXPECT_STREQ(VQStrings::FindString(VQStrings::HashKey("MNU_BINK_SKIP"), nullptr), "Press A to skip");
  EXPECT_STREQ(VQStrings::FindString("{MNU_GENERIC_NAME", nullptr), nullptr) << "the brace counts";
  EXPECT_STREQ(VQStrings::FindString("MNU_GENERIC_NAME}trailing", nullptr), "Player");
  EXPECT_STREQ(IO::FindLocalizedString("MNU_GENERIC_NAME"), "Player");
  EXPECT_STREQ(IO::FindLocalizedString(VQStrings::HashKey("KEY_7")), "text 7");
  EXPECT_EQ(VQStrings::FindString("MNU_EMPTY", &len)[0], 0) << "an empty text is found";
  EXPECT_EQ(len, 0u);

  // A missing key: null, and the caller's length is left alone.
  len = 77;
  EXPECT_EQ(VQStrings::FindString("MNU_MISSING", &len), nullptr);
  EXPECT_EQ(len, 77u);
  EXPECT_EQ(VQStrings::FindString(L"KEY_60", &len), nullptr);
  EXPECT_EQ(len, 77u);
}

TEST_F(StringTableTest, TheFirstTableCreatedWinsUntilItGoes) {
  World::EntityHandleBase* empty = Load(0x50, Tools::WriteStringTable(std::vector<Tools::StringEntry>{}));
  World::EntityHandleBase* first = Load(0x52, Tools::WriteStringTable({{"MNU_OK", "OK (first)"}, {"ONLY_A", "a"}}));
  World::EntityHandleBase* second = Load(0x51, Tools::WriteStringTable({{"MNU_OK", "OK (second)"}, {"ONLY_B", "b"}}));
  ASSERT_EQ(Chain().size(), 3u);

  unsigned len = 5;
  EXPECT_EQ(VQStrings::FindString("MNU_NO", &len), nullptr) << "a table of no texts matches nothing";
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(Find("MNU_OK"), "OK (first)");
  EXPECT_EQ(Find("ONLY_B"), "b");

  Unload(first);
  EXPECT_EQ(Find("MNU_OK"), "OK (second)");
  EXPECT_EQ(Find("ONLY_A"), "(none)");
  Unload(second);
  EXPECT_EQ(Find("MNU_OK"), "(none)") << "the empty table is still loaded";
  Unload(empty);
  EXPECT_EQ(Find("MNU_OK"), "WRONG LANGUAGE PACKED!");
  EXPECT_EQ(Chain().size(), 0u);
}

// The chain keeps creation order as tables leave from its front, middle and
// end, and empties when the last goes.
TEST_F(StringTableTest, TheChainKeepsCreationOrderAsTablesLeave) {
  std::vector<World::EntityHandleBase*> h;
  for (u64 i = 0; i < 4; ++i) h.push_back(Load(0x60 + i, Tools::WriteStringTable({{"K", std::to_string(i)}})));
  auto entity = [&](int i) { return static_cast<StringsAssetBlobEntity*>(h[i]->GetEntity()); };
  const std::vector<StringsAssetBlobEntity*> all = {entity(0), entity(1), entity(2), entity(3)};
  EXPECT_EQ(Chain(), all);
  EXPECT_EQ(StringsAssetBlobEntity::tail, all[3]);
  EXPECT_EQ(all[0]->typeID, Util::RTTID_StringsAsset);

  Unload(h[1]);  // the middle
  EXPECT_EQ(Chain(), (std::vector<StringsAssetBlobEntity*>{all[0], all[2], all[3]}));
  Unload(h[3]);  // the end: its predecessor becomes the tail
  EXPECT_EQ(StringsAssetBlobEntity::tail, all[2]);
  World::EntityHandleBase* later = Load(0x70, Tools::WriteStringTable({{"K", "later"}}));
  EXPECT_EQ(Chain().back(), later->GetEntity()) << "appended after the new tail";
  Unload(h[0]);  // the front
  EXPECT_EQ(StringsAssetBlobEntity::strings, all[2]);
  EXPECT_EQ(Find("K"), "2");
  Unload(h[2]);
  Unload(later);
  EXPECT_EQ(StringsAssetBlobEntity::tail, nullptr);
  EXPECT_TRUE(Chain().empty());

  // A new chain starts from the front again.
  World::EntityHandleBase* again = Load(0x71, Tools::WriteStringTable({{"K", "again"}}));
  EXPECT_EQ(StringsAssetBlobEntity::strings, again->GetEntity());
  EXPECT_EQ(Find("K"), "again");
}

// An entity that is not in the chain (cut out of it here by hand) is freed
// without touching the chain.
TEST_F(StringTableTest, DestroyingAnEntityOutsideTheChainLeavesTheChainAsItIs) {
  World::EntityHandleBase* a = Load(0x54, Tools::WriteStringTable({{"K", "a"}}));
  const std::vector<u8> blob = Tools::WriteStringTable({{"K", "b"}, {"L", "b"}});
  StringsAssetBlobEntity* b =
      World::StringsBlobAsset::Create(nullptr, reinterpret_cast<World::StringsBlobAsset*>(const_cast<u8*>(blob.data())));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Chain().size(), 2u);
  EXPECT_EQ(Find("L"), "b");
  auto* first = static_cast<StringsAssetBlobEntity*>(a->GetEntity());
  first->next = nullptr;  // b leaves the chain by hand
  StringsAssetBlobEntity::tail = first;
  b->Destroy();
  EXPECT_EQ(Chain(), std::vector<StringsAssetBlobEntity*>{first});
  EXPECT_EQ(StringsAssetBlobEntity::tail, first);
  EXPECT_EQ(Find("K"), "a");
  EXPECT_EQ(Find("L"), "(none)");
}

TEST_F(StringTableTest, ReplacingTheBlobKeepsTheTablesOwn) {
  World::EntityHandleBase* h = Load(0x53, Tools::WriteStringTable({{"K", "old"}}));
  auto* e = static_cast<StringsAssetBlobEntity*>(h->GetEntity());
  const World::StringsBlobAsset* before = e->asset;
  std::vector<u8> other = Tools::WriteStringTable({{"K", "new"}});
  EXPECT_TRUE(e->ReplaceAsset(before, other.data()));
  EXPECT_EQ(e->asset, before);
  EXPECT_EQ(Find("K"), "old");
  EXPECT_TRUE(e->Hook());
}

// A table whose arrays or texts do not fit its blob is refused when it loads
// (with a report): it never gets an entity and never joins the chain.
TEST_F(StringTableTest, TablesThatDoNotFitTheirBlobAreRefused) {
  const std::vector<u8> good = Tools::WriteStringTable({{"A", "first"}, {"B", "second"}});
  // Entries: A then B (65 < 66); texts "first\0second\0" after 8 + 16 bytes.
  constexpr u32 kOffsets = 16, kTexts = 24;
  struct Case {
    const char* name;
    void (*spoil)(std::vector<u8>&);
    const char* report;
  };
  const Case cases[] = {
      {"the count runs past the blob",
       [](std::vector<u8>& b) { Platform::StoreBE<u32>(&b[0], 1000); }, "StringsAsset"},
      {"a text offset past the end",
       [](std::vector<u8>& b) { Platform::StoreBE<u32>(&b[kOffsets + 4], static_cast<u32>(b.size())); },
       "a text does not end inside the blob"},
      {"a text offset far past the end",
       [](std::vector<u8>& b) { Platform::StoreBE<u32>(&b[kOffsets], 0xFFFFFFF0u); },
       "a text does not end inside the blob"},
      {"the last text's zero cut off",
       [](std::vector<u8>& b) { b.resize(kTexts + 12); }, "a text does not end inside the blob"},
      {"shorter than its header", [](std::vector<u8>& b) { b.resize(4); }, "StringsAsset"},
  };
  u64 uid = 0x80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bad = good;
    c.spoil(bad);
    TestSupport::ReportCapture reports;
    World::EntityHandleBase* h = Load(++uid, bad);
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    EXPECT_EQ(h->typeID, 0u);
    EXPECT_EQ(h->GetEntity(), nullptr);
    EXPECT_EQ(StringsAssetBlobEntity::strings, nullptr);
    EXPECT_EQ(Find("A"), "WRONG LANGUAGE PACKED!");
  }
  // The table as written loads.
  Load(++uid, good);
  EXPECT_EQ(Find("B"), "second");
}

}  // namespace
