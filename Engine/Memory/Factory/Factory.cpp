/*
 * Hands out fixed-size blocks from one memory range supplied by the caller. Page records fill the
 * start of the range and equal pages its end. A page waits on the free list until a request
 * formats it for one block size, then stays on that size's list until its last block comes back.
 * AllocMem tries a page of the wanted size, then a free page, then larger block sizes; DeallocMem
 * finds the page from the address alone. Initialize must run first, and running it again forgets
 * all earlier blocks.
 */
#include "Engine/Memory/Factory/Factory.h"

#include "Engine/Debug/Debug.h"

#include <cstdint>
#include <cstring>

namespace Memory {

// Sizes must ascend: the size lookup stops at the first fit, and entry 0 decides how long the
// bitmaps are.
const u32 gDefaultFactoryFormat[kFactoryFormatCount] = {64, 128, 256, 512, 1024, 2048, 4096, 8192};

// A set bit means a free block, so this marks everything free, including bits beyond the page's
// block count.
void FactoryPageInfo::ResetUsageData() {
  zBitArray32* words = UsageData();
  for (int i = 0; i < usageDataSize; ++i) words[i].bits = 0xFFFFFFFFu;
}

Factory::Factory()
    : formattedPages{}, freePages(nullptr), pagesStart(nullptr), pageInfosStart(nullptr), pagesNum(0), pageSize(0),
      format(nullptr), pageInfoSize(0) {}

// Only drops the references; the memory stays with the caller, and blocks still in use are
// forgotten.
void Factory::Deinitialize() {
  for (FactoryPageInfo*& p : formattedPages) p = nullptr;
  freePages = nullptr;
  pagesStart = nullptr;
  pagesNum = 0;
  format = nullptr;
}

// The alignment must be a power of two for the mask to work: 0x1234 with 64 gives 0x1200.
u8* Factory::AlignBack(u8* address, u32 alignment) {
  return reinterpret_cast<u8*>(reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(alignment - 1));
}

u32 Factory::Initialize(void* memory, u32 memorySize, u32 pgSize, const u32* fmt) {
  Deinitialize();
  format = fmt ? fmt : gDefaultFactoryFormat;
  pageSize = pgSize;
  u8* mem = static_cast<u8*>(memory);
  pageInfosStart = mem;

  // Enough bitmap bits for the smallest block size; records keep their
  // pointers aligned.
  u32 words = format[0] ? (pageSize / format[0] + 31) / 32 : 0;
  // With 8192-byte pages and a smallest block of 64, 128 bits take 4 words, adding 16 bytes to
  // each record.
  pageInfoSize = static_cast<u32>(sizeof(FactoryPageInfo)) + 4 * words;
  pageInfoSize = (pageInfoSize + alignof(FactoryPageInfo) - 1) & ~static_cast<u32>(alignof(FactoryPageInfo) - 1);
  // The word and block counts are kept in 16 bits. After this return there are no pages, so
  // AllocMem gives null and DeallocMem ignores its argument.
  if (!mem || pageSize == 0 || words == 0 || words > 0xFFFF || pageSize / format[0] > 0xFFFF) return 0;

  // Pages at the end of the memory, their start rounded down to 64; the
  // records from the start of the memory.
  u8* end = mem + memorySize;
  u32 n = memorySize / (pageSize + pageInfoSize);
  u8* firstGuess = end - static_cast<uintptr_t>(n) * pageSize;
  // Bytes given up by rounding down, at most 63: if the range ends 20 bytes past a multiple of 64
  // and the page size is such a multiple, 20 are lost.
  u32 lost = static_cast<u32>(firstGuess - AlignBack(firstGuess, 64));
  pagesNum = memorySize > lost ? (memorySize - lost) / (pageSize + pageInfoSize) : 0;
  pagesStart = AlignBack(end - static_cast<uintptr_t>(pagesNum) * pageSize, 64);
  // Page sizes that are not multiples of 64 can lose a few more bytes.
  while (pagesNum > 0 && mem + static_cast<uintptr_t>(pagesNum) * pageInfoSize > pagesStart) {
    // Each dropped page moves pagesStart up and shortens the record array, until the two no longer
    // overlap.
    --pagesNum;
    pagesStart = AlignBack(end - static_cast<uintptr_t>(pagesNum) * pageSize, 64);
  }

  for (u32 i = 0; i < pagesNum; ++i) {
    FactoryPageInfo* page = GetPageInfo(static_cast<int>(i));
    page->factory = this;
    page->next = nullptr;
    page->firstBlockAddress = pagesStart + static_cast<uintptr_t>(i) * pageSize;
    page->blockInfos = nullptr;
    page->numBlocks = 0;
    page->usedBlocks = 0;
    page->blockSize = 0;
    page->usageDataSize = static_cast<u16>(words);
    page->ResetUsageData();
    // Pushing at the head means the page with the highest index is handed out first.
    PushToFreePages(page);
  }

  // Summed in 64 bits so that adding 124 cannot wrap for a range near 4 GB; the leftover returned
  // is never below 0.
  u64 used = static_cast<u64>(pagesNum) * (pageSize + pageInfoSize) + 124;
  return memorySize > used ? static_cast<u32>(memorySize - used) : 0;
}

FactoryPageInfo* Factory::GetPageInfo(int index) {
  return reinterpret_cast<FactoryPageInfo*>(pageInfosStart + static_cast<uintptr_t>(index) * pageInfoSize);
}

u8* Factory::GetPageAddress(int index) { return pagesStart + static_cast<uintptr_t>(index) * pageSize; }

int Factory::GetPageIndexFromAddress(const void* address) const {
  if (!pagesStart || pageSize == 0) return -1;
  // An address below pagesStart wraps to a huge unsigned offset, so the one comparison with
  // pagesNum rejects both sides.
  uintptr_t off = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(pagesStart);
  uintptr_t index = off / pageSize;
  return index < pagesNum ? static_cast<int>(index) : -1;
}

int Factory::GetFormatIndexFromSize(u32 size) const {
  if (!format) return -1;
  for (int i = 0; i < kFactoryFormatCount; ++i) {
    // Size 100 gives index 1 (128) in the default table. If the first fit exceeds the page size,
    // later entries would too, so the search ends.
    if (format[i] >= size) return format[i] <= pageSize ? i : -1;
  }
  return -1;
}

void Factory::FormatPage(FactoryPageInfo* page, int formatIndex) {
  page->blockSize = static_cast<u16>(format[formatIndex]);
  page->numBlocks = static_cast<u16>(pageSize / page->blockSize);
  page->usedBlocks = 0;
  page->ResetUsageData();
}

void Factory::UnformatPage(FactoryPageInfo* page) {
  page->numBlocks = 0;
  page->usedBlocks = 0;
  page->blockSize = 0;
  page->ResetUsageData();
}

void Factory::AddToFormattedPages(FactoryPageInfo* page, int formatIndex) {
  page->next = formattedPages[formatIndex];
  formattedPages[formatIndex] = page;
}

// Walks the links rather than the pages, so removing the head needs no special case; a page not on
// the list changes nothing.
void Factory::RemoveFromFormattedPages(FactoryPageInfo* page, int formatIndex) {
  for (FactoryPageInfo** link = &formattedPages[formatIndex]; *link; link = &(*link)->next) {
    if (*link == page) {
      *link = page->next;
      page->next = nullptr;
      return;
    }
  }
}

FactoryPageInfo* Factory::GetFormattedPageWithFreeBlock(int formatIndex) {
  for (FactoryPageInfo* p = formattedPages[formatIndex]; p; p = p->next) {
    if (p->usedBlocks < p->numBlocks) return p;
  }
  return nullptr;
}

FactoryPageInfo* Factory::CheckOtherFormattedPagesWithFreeBlock(int formatIndex) {
  for (int i = formatIndex; i < kFactoryFormatCount; ++i) {
    if (FactoryPageInfo* p = GetFormattedPageWithFreeBlock(i)) return p;
  }
  return nullptr;
}

// The free and formatted lists share the next field, so a page must be off one before it joins the
// other.
void Factory::PushToFreePages(FactoryPageInfo* page) {
  page->next = freePages;
  freePages = page;
}

FactoryPageInfo* Factory::PopFromFreePages() {
  FactoryPageInfo* page = freePages;
  if (page) {
    freePages = page->next;
    page->next = nullptr;
  }
  return page;
}

void* Factory::AllocMem(u32 size, eFactoryMemType) {
  int formatIndex = GetFormatIndexFromSize(size);
  if (formatIndex < 0) return nullptr;

  FactoryPageInfo* page = GetFormattedPageWithFreeBlock(formatIndex);
  if (!page) {
    page = PopFromFreePages();
    if (page) {
      FormatPage(page, formatIndex);
      AddToFormattedPages(page, formatIndex);
    }
  }
  if (!page) {
    // Reached only when no page of this size has room and no free page is left; the statistics are
    // printed even if a larger block then serves the request.
    DPrintfStats();
    page = CheckOtherFormattedPagesWithFreeBlock(formatIndex);
  }
  if (!page) return nullptr;

  zBitArray32* words = page->UsageData();
  for (int w = 0; w < page->usageDataSize; ++w) {
    if (!words[w].bits) continue;
    // The lowest set bit is the first free block: word 1 holding 0xFFFFFFF8 gives 32 + 3 = 35. The
    // zero test above is needed because __builtin_ctz is undefined for 0.
    int b = w * 32 + __builtin_ctz(words[w].bits);
    // Bitmaps are sized for the smallest block, so larger formats leave set bits with no block
    // behind them: 1024-byte blocks in an 8192-byte page use only 8 bits.
    if (b >= page->numBlocks) return nullptr;
    words[w].bits &= ~(1u << (b & 31));
    ++page->usedBlocks;
    void* block = page->GetBlock(b);
    // Clears the whole block, not just the requested size: a request for 100 bytes clears 128.
    std::memset(block, 0, page->blockSize);
    return block;
  }
  return nullptr;
}

void Factory::DeallocMem(void* block) {
  if (!block) return;
  int pageIndex = GetPageIndexFromAddress(block);
  if (pageIndex < 0) return;
  FactoryPageInfo* page = GetPageInfo(pageIndex);
  // An unformatted page has no blocks, and its zero size would divide by zero below.
  if (page->blockSize == 0) return;

  uintptr_t off = static_cast<u8*>(block) - page->firstBlockAddress;
  // Only the start of a block is accepted: offset 192 in a page of 128-byte blocks leaves 64 and
  // is ignored.
  if (off % page->blockSize) return;
  uintptr_t b = off / page->blockSize;
  if (b >= page->numBlocks) return;

  zBitArray32& word = page->UsageData()[b / 32];
  if (word.IsBitSet(static_cast<int>(b & 31))) return;  // already free
  word.bits |= 1u << (b & 31);
  --page->usedBlocks;

  if (page->usedBlocks == 0) {
    // The list is found from blockSize, so the page must be unlinked before UnformatPage clears
    // that size. Once pushed to the free list, it can be formatted for any size.
    RemoveFromFormattedPages(page, GetFormatIndexFromSize(page->blockSize));
    UnformatPage(page);
    PushToFreePages(page);
  }
}

void Factory::DPrintfStats() {
  u32 freeCount = 0;
  for (FactoryPageInfo* p = freePages; p; p = p->next) ++freeCount;
  u32 pagesPerFormat[kFactoryFormatCount] = {};
  u32 blocksPerFormat[kFactoryFormatCount] = {};
  // Counts whole blocks, so a 100-byte request held in a 128-byte block adds 128.
  u32 usedMem = 0;
  for (int i = 0; i < kFactoryFormatCount; ++i) {
    for (FactoryPageInfo* p = formattedPages[i]; p; p = p->next) {
      ++pagesPerFormat[i];
      blocksPerFormat[i] += p->usedBlocks;
    }
    if (format) usedMem += blocksPerFormat[i] * format[i];
  }
  u32 totalMem = pagesNum * pageSize;
  const char* separator = "------------------------------------------------------------\n";
  Debug::Print("%s", separator);
  Debug::Print("FACTORY STATS:\n");
  Debug::Print("Total Mem..: %d (%dKB)\n", totalMem, totalMem / 1024);
  Debug::Print("Used Mem...: %d (%dKB)\n", usedMem, usedMem / 1024);
  Debug::Print("Free Mem...: %d (%dKB)\n\n", totalMem - usedMem, (totalMem - usedMem) / 1024);
  Debug::Print("Total Pages Num..: %d\n", pagesNum);
  Debug::Print("Used Pages Num...: %d\n", pagesNum - freeCount);
  Debug::Print("Free Pages Num...: %d\n\n", freeCount);
  for (int i = 0; i < kFactoryFormatCount; ++i) {
    Debug::Print("Page Format%d: blockSize: %5d,\t blocksUsed: %5d,\t TotalUsedMem: %8d\n", i,
                 format ? format[i] : 0, blocksPerFormat[i], blocksPerFormat[i] * (format ? format[i] : 0));
  }
  Debug::Print("\n");
  Debug::Print("%s", separator);
}

FactoryMemTypeRegistry& FactoryMemTypeRegistry::Inst() {
  // Built on the first call, so static initialisers elsewhere can register callbacks whatever
  // their order.
  static FactoryMemTypeRegistry registry;
  return registry;
}

// A kind outside the table is ignored; a second call for the same kind replaces the callback.
void FactoryMemTypeRegistry::SetLeakCB(eFactoryMemType kind, FactoryLeakCB cb) {
  if (kind >= 0 && kind < eFactoryMemTypeCount) leakCBTable[kind] = cb;
}

}  // namespace Memory
