/*
 * Checks the reference counting behind shared, weak and sole-owner pointers by watching the counts
 * in a record and the number of free records in the global main page. Owners raise both the object
 * and the weak count, while weak pointers raise only the weak one; a record returns to its page
 * once both kinds are gone. Since the pages are global, tests compare against a starting count or
 * give back what they took, so that one test does not disturb the next.
 */
#include "Engine/Util/SmartPtr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Util;

struct Database {
  int id;
};

int FreeMainRecords() {
  int n = 0;
  // A set usage entry marks a free record, so the sum falls by one for each record taken.
  for (int i = 0; i < SmartPtrDataPage::kRecords; ++i) n += gMainPage.usageData.Get(i);
  return n;
}

TEST(SmartPtr, WeakPointerReadsNullOnceTheOwnerLetsGo) {
  const int freeBefore = FreeMainRecords();
  Database db{1};
  {
    SmartSolePtrContainer<Database, 64> owned;
    SmartWeakPtr<Database> weak = owned.Own(&db);
    EXPECT_EQ(weak.GetObject(), &db);
    EXPECT_TRUE(weak.IsValid());
    EXPECT_FALSE(!weak);
    EXPECT_EQ(weak.data->objectRefCount, 1u);
    // One count comes from the container's entry and one from the weak pointer.
    EXPECT_EQ(weak.data->weakRefCount, 2u);
    EXPECT_EQ(FreeMainRecords(), freeBefore - 1);

    EXPECT_EQ(owned.Remove(weak), &db);
    EXPECT_EQ(weak.GetObject(), nullptr);
    EXPECT_TRUE(!weak);
    EXPECT_EQ(owned.mainPage.count, 0u);
    EXPECT_EQ(FreeMainRecords(), freeBefore - 1);  // the weak pointer keeps the record
    // The weak pointer still has its record, but its object is already null, so a second removal
    // finds nothing.
    EXPECT_EQ(owned.Remove(weak), nullptr);
  }
  EXPECT_EQ(FreeMainRecords(), freeBefore);
}

TEST(SmartPtr, SharedCopiesCountOnTheSameRecord) {
  Database db{2};
  SmartSharedPtr<Database> a;
  a = &db;
  SmartPtrData* rec = a.data;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->objectRefCount, 1u);
  EXPECT_EQ(rec->weakRefCount, 1u);
  {
    SmartSharedPtr<Database> b(a);
    EXPECT_EQ(b.data, rec);
    EXPECT_EQ(rec->objectRefCount, 2u);
    EXPECT_EQ(rec->weakRefCount, 2u);
    SmartWeakPtr<Database> w(b);
    EXPECT_EQ(rec->weakRefCount, 3u);
    SmartWeakPtr<Database> w2;
    w2 = w;
    // Self-assignment must leave the count at 4: a, b, w and w2 hold one each.
    w2 = w2;
    EXPECT_EQ(rec->weakRefCount, 4u);
  }
  EXPECT_EQ(rec->objectRefCount, 1u);
  EXPECT_EQ(rec->weakRefCount, 1u);
  a = a;  // same object and record: nothing happens
  EXPECT_EQ(rec->objectRefCount, 1u);
  a = static_cast<Database*>(nullptr);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.object, nullptr);
}

TEST(SmartPtr, AssigningAnotherObjectThroughItsOwnRecordKeepsTheRecord) {
  // The only reference to a record moves to another object on the same
  // record: the record must stay taken throughout.
  const int freeBefore = FreeMainRecords();
  Database first{3}, second{4};
  SmartSharedPtr<Database> a;
  a = &first;
  SmartPtrData* rec = a.data;
  a.Assign(&second, rec);
  EXPECT_EQ(a.Get(), &second);
  EXPECT_EQ(a.data, rec);
  EXPECT_EQ(rec->objectRefCount, 1u);
  EXPECT_EQ(rec->weakRefCount, 1u);
  EXPECT_EQ(FreeMainRecords(), freeBefore - 1) << "the record was given back while still in use";
  // Had the assignment freed the record, this allocation could hand it out a second time.
  SmartPtrData* other = SmartPtrData::Allocate();
  EXPECT_NE(other, rec);
  SmartPtrData::Release(other);
  a = static_cast<Database*>(nullptr);
  EXPECT_EQ(FreeMainRecords(), freeBefore);
}

TEST(SmartPtr, ExtraRecordPageComesAndGoes) {
  // Take every free record of the main page, then one more.
  std::vector<SmartPtrData*> taken;
  while (FreeMainRecords() > 0) taken.push_back(SmartPtrData::Allocate());
  // Needs a start without extra pages, so a record leaked there by an earlier test would fail
  // here.
  ASSERT_EQ(gSmartPtrDataPageList.Size(), 0u);
  SmartPtrData* extra = SmartPtrData::Allocate();
  EXPECT_EQ(gSmartPtrDataPageList.Size(), 1u);
  EXPECT_FALSE(gMainPage.Owns(extra));
  SmartPtrData* extra2 = SmartPtrData::Allocate();
  EXPECT_EQ(gSmartPtrDataPageList.Size(), 1u);
  EXPECT_TRUE(SmartPtrData::Release(extra));
  // The page has to stay while extra2 still lies in it.
  EXPECT_EQ(gSmartPtrDataPageList.Size(), 1u);
  EXPECT_TRUE(SmartPtrData::Release(extra2));
  EXPECT_EQ(gSmartPtrDataPageList.Size(), 0u);  // entirely free: freed

  // A record on the stack belongs to no page, so releasing it is refused.
  SmartPtrData stray{};
  EXPECT_FALSE(SmartPtrData::Release(&stray));
  for (SmartPtrData* d : taken) EXPECT_TRUE(SmartPtrData::Release(d));
}

TEST(SmartPtr, ContainerAddsPagesWhenFullAndFreesThemWithItself) {
  std::vector<Database> dbs(140);
  for (int i = 0; i < 140; ++i) dbs[i].id = i;
  // Declared outside the block so that the weak pointers outlive the container and can be read
  // afterwards.
  std::vector<SmartWeakPtr<Database>> weak;
  {
    SmartSolePtrContainer<Database, 64> owned;
    for (int i = 0; i < 64; ++i) weak.push_back(owned.Own(&dbs[i]));
    EXPECT_EQ(owned.firstPage, nullptr);
    weak.push_back(owned.Own(&dbs[64]));
    ASSERT_NE(owned.firstPage, nullptr);
    EXPECT_EQ(owned.firstPage->count, 1u);

    // A free slot in the main page is used before the extra page.
    EXPECT_EQ(owned.Remove(weak[10]), &dbs[10]);
    // Lands at weak[65], so from here on an index in weak no longer matches the one in dbs.
    weak.push_back(owned.Own(&dbs[100]));
    EXPECT_EQ(owned.mainPage.count, 64u);
    EXPECT_EQ(owned.firstPage->count, 1u);

    // Entries stay sorted by address.
    for (u32 i = 1; i < owned.mainPage.count; ++i) {
      EXPECT_LT(owned.mainPage.solePtrs[i - 1].object, owned.mainPage.solePtrs[i].object);
    }
    EXPECT_EQ(owned.Remove(weak[64]), &dbs[64]);  // found in the extra page
    Database stranger{999};
    SmartSharedPtr<Database> other(&stranger);
    SmartWeakPtr<Database> strangerWeak(other);
    // The stranger is alive and has a record, but this container doesn't own it, so nothing is
    // removed.
    EXPECT_EQ(owned.Remove(strangerWeak), nullptr);
    EXPECT_EQ(owned.mainPage.count, 64u);

    for (int i = 0; i < 64; ++i) {
      // Entry 10 was removed above and already reads null.
      if (i != 10) {
        EXPECT_EQ(weak[i].GetObject(), &dbs[i]) << i;
      }
    }
  }
  // The container let every object go.
  for (const auto& w : weak) EXPECT_EQ(w.GetObject(), nullptr);
}

TEST(SmartPtr, OwningNullGivesANullWeakPointer) {
  SmartSolePtrContainer<Database, 64> owned;
  SmartWeakPtr<Database> w = owned.Own(nullptr);
  EXPECT_EQ(w.data, nullptr);
  EXPECT_EQ(owned.mainPage.count, 0u);
}

}  // namespace
