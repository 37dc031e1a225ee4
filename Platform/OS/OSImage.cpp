// The program's own pages are mapped in as it starts, a segment at a time.
//
// The constructors that run before main write most of the program's data and
// zero-filled pages, and the start-up runs code from all over its text. Taken
// one fault at a time, each page (or each 64 KB of text) costs an exit to the
// host's kernel; asked for in one call per segment, the kernel maps them in a
// loop, at a small part of the cost. Nothing is read or written that the
// program would not read or write: a page is only mapped sooner.
#include <cstdint>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

int MapSegments(dl_phdr_info* info, size_t, void* data) {
  // The first object listed is the program itself.
  bool& seen = *static_cast<bool*>(data);
  if (seen) return 1;
  seen = true;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The part of the writable segment made read-only after relocation is
  // only read: it is left to fault like any read-only page.
  uintptr_t relroEnd = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_GNU_RELRO) relroEnd = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t lo = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
    const uintptr_t hi = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
    const bool writable = (ph.p_flags & PF_W) != 0;
    if (writable && lo < relroEnd) lo = relroEnd;
    if (lo >= hi) continue;
    // A kernel without these requests refuses them: the pages then fault in
    // as they always did.
    ::madvise(reinterpret_cast<void*>(lo), hi - lo, writable ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
  }
  return 1;
}

// Before any other constructor of the program.
__attribute__((constructor(101))) void MapProgramPages() {
  bool seen = false;
  ::dl_iterate_phdr(MapSegments, &seen);
}

}  // namespace
