// The memory tag table (display names and departments) and one memory
// tracker per global heap. The trackers exist and are handed to the pools,
// but nothing records into them: they hold zeros for the whole run.
#pragma once

#include "Engine/Memory/Memory.h"
#include "Engine/System/Multithread.h"

namespace Memory {

struct TagLookup {
  eMemMgrTag tagID;
  DeptTag deptID;
  const char* tagNameString;
  bool report;  // listed in reports (false for the two bookkeeping tags)
};

struct DeptLookup {
  DeptTag deptID;
  const char* deptNameString;
  s32 maxMem;  // budget in bytes, 0 until set
  u32 throwAssert;
};

extern TagLookup TagLookupTable[eMemMgrTag_NumTags];
extern DeptLookup DeptLookupTable[DeptTag_NumDepts];

struct MemTrackerPrivateData {
  s32 sizePerTag[eMemMgrTag_NumTags];
  s32 sizePerDept[DeptTag_NumDepts];
  s32 allocatedSpace;
};

class MemTracker {
 public:
  explicit MemTracker(s32 totalSize);
  ~MemTracker();
  MemTracker(const MemTracker&) = delete;
  MemTracker& operator=(const MemTracker&) = delete;

  void _Init();
  void _SetDeptMaxMem(DeptTag dept, s32 bytes);

  s32 GetTotalSize() const { return totalSize; }
  const MemTrackerPrivateData& GetData() const { return allocationData; }

 private:
  s32 totalSize;
  MemTrackerPrivateData allocationData;
  // A recording tracker would log to a file; this system never opens one.
  char logFileName[256];
  System::CriticalSection trackerMutex;
};

MemTracker& GetGlobalHeapTracker(GlobalHeapEnum heap);
MemTracker& GetGlobalHeapTrackerMainInstance();
MemTracker& GetGlobalHeapTrackerSecondaryInstance();

// Display name and department of a tag, from the table.
const char* GetTagName(eMemMgrTag tag);
const char* GetDeptName(DeptTag dept);

}  // namespace Memory
