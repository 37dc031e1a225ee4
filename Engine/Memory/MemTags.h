// Memory tags: every allocation names one. Display names and departments are
// in the tag table of the memory tracker (Engine/Memory/MemTracker.h).
#pragma once

enum eMemMgrTag {
#define MEMTAG(e) e,
#include "Engine/Memory/MemTagList.h"
#undef MEMTAG
  eMemMgrTag_NumTags
};

static_assert(eMemMgrTag_NumTags == 142);
static_assert(eMemMgrTag_3rdPartyLibs == 79 && eMemMgrTag_Graphics == 52 && eMemMgrTag_Alignment == 141);

enum DeptTag {
  DeptTag_Anim = 0,
  DeptTag_Art = 1,
  DeptTag_Design = 2,
  DeptTag_Prog = 3,
  DeptTag_Other = 4,
  DeptTag_NumDepts = 5
};
