// Counted references: one owner keeps the strong reference to an object and
// everybody else keeps weak ones that answer null once the owner lets the
// object go. The counts live in small records (SmartPtrData) taken from pages
// of 128; a record lives while any reference to it exists.
//
//   Util::SmartSolePtrContainer<Database, 64> owned;
//   Util::SmartWeakPtr<Database> db = owned.Own(newDb);
//   if (Database* d = db.GetObject()) ...
//   Database* gone = owned.Remove(db);    // db reads null from now on
//   Memory::Delete(Memory::GlobalHeap, gone);
//
// Losing the last strong reference never deletes the object: its owner does.
#pragma once

#include "Engine/Memory/Memory.h"
#include "Engine/Util/BitSet.h"
#include "Engine/Util/Sort.h"
#include "Shared/Container/EmbeddedList.h"

namespace Util {

struct SmartPtrData {
  u32 objectRefCount;  // strong references
  u32 weakRefCount;    // all references, strong and weak

  // A free record (not cleared; callers clear it). Never null: when every
  // page is full a new page comes from the global heap.
  static SmartPtrData* Allocate();
  // Gives the record back; true when a page owned it. An extra page left
  // entirely free is freed.
  static bool Release(SmartPtrData* record);

  void IncStrong() {
    ++objectRefCount;
    ++weakRefCount;
  }
  void DecStrong() {
    --objectRefCount;
    --weakRefCount;
  }
  void IncWeak() { ++weakRefCount; }
  void DecWeak() { --weakRefCount; }
};

struct SmartPtrDataPage {
  enum { kRecords = 128 };

  constexpr SmartPtrDataPage() : listNode{nullptr, nullptr}, usageData(0xFFFFFFFFu), data{} {}  // all free
  SmartPtrData* Alloc();
  bool Release(SmartPtrData* record);
  bool Owns(const SmartPtrData* record) const;
  bool AllFree() const;

  EmbeddedListNode listNode;
  BitSet<kRecords> usageData;  // bit i set: record i is free
  SmartPtrData data[kRecords];
};

typedef EmbeddedList<SmartPtrDataPage, offsetof(SmartPtrDataPage, listNode)> SmartPtrDataPageList;
extern SmartPtrDataPage gMainPage;  // never freed
extern SmartPtrDataPageList gSmartPtrDataPageList;  // the extra pages

enum SmartPtrDeletionPolicy { DELETION_POLICY_NONE = 0 };

template <class T>
class SmartWeakPtr;

template <class T, SmartPtrDeletionPolicy Policy = DELETION_POLICY_NONE>
class SmartSharedPtr {
 public:
  SmartSharedPtr() = default;
  SmartSharedPtr(T* o) { Assign(o, nullptr); }  // NOLINT: takes an object like a plain pointer
  SmartSharedPtr(const SmartSharedPtr& other) { Assign(other.object, other.data); }
  ~SmartSharedPtr() { Drop(); }

  SmartSharedPtr& operator=(T* o) {
    Assign(o, nullptr);
    return *this;
  }
  SmartSharedPtr& operator=(const SmartSharedPtr& other) {
    Assign(other.object, other.data);
    return *this;
  }

  // Points at o through record d, or through a fresh record when d is null.
  void Assign(T* o, SmartPtrData* d) {
    if (o == object && d == data) return;
    if (!o) {
      Drop();
      return;
    }
    if (!d) {
      d = SmartPtrData::Allocate();
      d->objectRefCount = 0;
      d->weakRefCount = 0;
    }
    d->IncStrong();  // before dropping: d may be our own record
    Drop();
    object = o;
    data = d;
  }

  T* Get() const { return object; }
  T* operator->() const { return object; }

  T* object = nullptr;
  SmartPtrData* data = nullptr;

 private:
  void Drop() {
    if (data) {
      data->DecStrong();
      if (data->weakRefCount == 0) SmartPtrData::Release(data);
    }
    object = nullptr;
    data = nullptr;
  }
};

template <class T>
class SmartWeakPtr {
 public:
  SmartWeakPtr() = default;
  SmartWeakPtr(const SmartWeakPtr& other) { Take(other.object, other.data); }
  template <SmartPtrDeletionPolicy P>
  SmartWeakPtr(const SmartSharedPtr<T, P>& shared) {  // NOLINT
    Take(shared.object, shared.data);
  }
  ~SmartWeakPtr() { Drop(); }

  SmartWeakPtr& operator=(const SmartWeakPtr& other) {
    if (this != &other) Take(other.object, other.data);
    return *this;
  }
  template <SmartPtrDeletionPolicy P>
  SmartWeakPtr& operator=(const SmartSharedPtr<T, P>& shared) {
    Take(shared.object, shared.data);
    return *this;
  }

  // The object while a strong reference to it exists, else null.
  T* GetObject() const { return data && data->objectRefCount ? object : nullptr; }
  bool operator!() const { return GetObject() == nullptr; }
  bool IsValid() const { return GetObject() != nullptr; }

  T* object = nullptr;
  SmartPtrData* data = nullptr;

 private:
  void Take(T* o, SmartPtrData* d) {
    if (d) d->IncWeak();  // before dropping: d may be our own record
    Drop();
    object = d ? o : nullptr;
    data = d;
  }
  void Drop() {
    if (data) {
      data->DecWeak();
      if (data->weakRefCount == 0) SmartPtrData::Release(data);
    }
    object = nullptr;
    data = nullptr;
  }
};

// Keeps the one strong reference to each object it owns, N per page; pages
// beyond the one inside the container come from the global heap and are
// freed with the container.
template <class T, int N = 64>
class SmartSolePtrContainer {
 public:
  typedef SmartSharedPtr<T, DELETION_POLICY_NONE> SharedPtr;

  struct Page {
    // Takes object with a fresh record; answers a weak pointer to it.
    SmartWeakPtr<T> Add(T* o) {
      SharedPtr& entry = solePtrs[count];
      entry = o;
      SmartWeakPtr<T> weak(entry);
      ++count;
      // Kept sorted by object address. Entries are moved as plain words, so
      // no count changes while sorting.
      QuickSort(solePtrs, static_cast<int>(count), sizeof(SharedPtr), [](const void* a, const void* b) {
        return SortComparator(*static_cast<const SharedPtr*>(a), *static_cast<const SharedPtr*>(b));
      });
      return weak;
    }

    // Gives up the weak pointer's object; answers it, or null when this page
    // does not own it.
    T* Remove(const SmartWeakPtr<T>& weak) {
      if (!weak.GetObject()) return nullptr;
      u32 lo = 0, hi = count;
      while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        int c = FindComparator(weak, solePtrs[mid]);
        if (c == 0) {
          T* o = solePtrs[mid].object;
          for (u32 i = mid; i + 1 < count; ++i) solePtrs[i] = solePtrs[i + 1];
          solePtrs[count - 1] = static_cast<T*>(nullptr);
          --count;
          return o;
        }
        if (c < 0) hi = mid;
        else lo = mid + 1;
      }
      return nullptr;
    }

    bool IsFull() const { return count >= static_cast<u32>(N); }
    void Clear() {
      for (u32 i = 0; i < count; ++i) solePtrs[i] = static_cast<T*>(nullptr);
      count = 0;
    }

    // Positive when b's object lies below a's, else negative.
    static int SortComparator(const SharedPtr& a, const SharedPtr& b) {
      return reinterpret_cast<uintptr_t>(b.object) < reinterpret_cast<uintptr_t>(a.object) ? 1 : -1;
    }
    static int FindComparator(const SmartWeakPtr<T>& weak, const SharedPtr& shared) {
      uintptr_t w = reinterpret_cast<uintptr_t>(weak.GetObject());
      uintptr_t s = reinterpret_cast<uintptr_t>(shared.object);
      return w < s ? -1 : (w == s ? 0 : 1);
    }

    SharedPtr solePtrs[N];
    u32 count = 0;
    Page* next = nullptr;
  };

  SmartSolePtrContainer() = default;
  SmartSolePtrContainer(const SmartSolePtrContainer&) = delete;
  SmartSolePtrContainer& operator=(const SmartSolePtrContainer&) = delete;
  ~SmartSolePtrContainer() {
    mainPage.Clear();
    while (firstPage) {
      Page* p = firstPage;
      firstPage = p->next;
      p->Clear();
      Memory::Delete(Memory::GlobalHeap, p);
    }
  }

  // Takes ownership of object; answers a weak pointer to it (null for null).
  SmartWeakPtr<T> Own(T* object) {
    if (!object) return SmartWeakPtr<T>();
    Page* page = &mainPage;
    if (page->IsFull()) {
      page = firstPage;
      while (page && page->IsFull()) page = page->next;
    }
    if (!page) {
      page = new (Memory::GlobalHeap, eMemMgrTag_System) Page;
      if (!page) return SmartWeakPtr<T>();
      page->next = firstPage;
      firstPage = page;
    }
    return page->Add(object);
  }

  // Gives up the weak pointer's object; answers it (for the caller to delete),
  // or null when the container does not own it.
  T* Remove(const SmartWeakPtr<T>& weak) {
    if (T* o = mainPage.Remove(weak)) return o;
    for (Page* p = firstPage; p; p = p->next) {
      if (T* o = p->Remove(weak)) return o;
    }
    return nullptr;
  }

  Page* firstPage = nullptr;  // further pages, newest first
  Page mainPage;
};

}  // namespace Util
