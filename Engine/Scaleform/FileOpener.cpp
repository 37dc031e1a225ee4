/*
 * Serves named blocks of memory as read-only files with a clamped read position. The opener holds
 * one reference to each registered file, from AddMemFile until RemoveFile or its own destructor.
 * OpenFile hands out a separate object over the same bytes, so readers don't disturb each other's
 * position, but the bytes must outlive every file over them. Lookups compare the last path
 * component with the whole registered name, so a name registered with a slash never matches.
 */
#include "Engine/Scaleform/FileOpener.h"

#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace Scaleform {

namespace {

const char* LastComponent(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Takes 64 bits so that the sums in Seek can't overflow an int before they are limited.
int Clamp(s64 v, int hi) { return v < 0 ? 0 : v > hi ? hi : static_cast<int>(v); }

}  // namespace

GSFMemoryFile::GSFMemoryFile(const char* name, const u8* mem, int size, int header)
    : filemem(mem), fileSize(size < 0 ? 0 : size), headerSize(header), memSize(size < 0 ? 0 : size) {
  const size_t n = name ? std::strlen(name) : 0;
  filename = static_cast<char*>(Memory::AllocGlobalHeap(static_cast<u32>(n + 1), Memory::GlobalHeap, 4,
                                                        eMemMgrTag_Scaleform, false));
  if (n) std::memcpy(filename, name, n);
  filename[n] = 0;
}

GSFMemoryFile::~GSFMemoryFile() { Memory::FreeGlobalHeap(filename, Memory::GlobalHeap); }

int GSFMemoryFile::Read(u8* buffer, int numBytes) {
  if (numBytes <= 0) return 0;
  // With 10 bytes and the position at 7, a request for 5 copies 3; at the end the count is 0.
  const int count = numBytes < fileSize - fileIndex ? numBytes : fileSize - fileIndex;
  if (count <= 0) return 0;
  std::memcpy(buffer, filemem + fileIndex, static_cast<size_t>(count));
  fileIndex += count;
  return count;
}

int GSFMemoryFile::SkipBytes(int numBytes) {
  if (numBytes <= 0) return 0;
  const int count = numBytes < fileSize - fileIndex ? numBytes : fileSize - fileIndex;
  fileIndex += count;
  return count;
}

int GSFMemoryFile::Seek(int offset, int origin) {
  switch (origin) {
    case 0: fileIndex = Clamp(offset, fileSize); break;
    case 1: fileIndex = Clamp(static_cast<s64>(fileIndex) + offset, fileSize); break;
    // The offset is subtracted: in 100 bytes, 10 gives position 90, and a negative offset ends at
    // 100.
    case 2: fileIndex = offset < fileSize ? Clamp(static_cast<s64>(fileSize) - offset, fileSize) : 0; break;
    default: break;
  }
  return fileIndex;
}

s64 GSFMemoryFile::LSeek(s64 offset, int origin) {
  return static_cast<s64>(Seek(static_cast<int>(static_cast<s32>(offset)), origin));
}

bool GSFMemoryFile::ChangeSize(int newSize) {
  // The limit is memSize, not the current size, so a file cut from 100 to 40 can grow back to 100.
  if (newSize < 0 || newSize > memSize) return false;
  fileSize = newSize;
  // Keeps fileSize - fileIndex from going negative, which SkipBytes and BytesAvailable rely on.
  if (fileIndex > fileSize) fileIndex = fileSize;
  return true;
}

FileOpener::FileOpener() {
  pool = static_cast<Util::PoolList<GSFMemoryFile*>::NodeType*>(Memory::AllocGlobalHeap(
      sizeof(*pool) * kMaxFiles, Memory::GlobalHeap, 16, eMemMgrTag_Scaleform, false));
  fileList.SetPool(pool, kMaxFiles);
}

FileOpener::~FileOpener() {
  for (GSFMemoryFile* f : fileList) f->Release();
  // The list's nodes live in the pool, so it is emptied before the pool is freed.
  fileList.Clear();
  Memory::FreeGlobalHeap(pool, Memory::GlobalHeap);
}

bool FileOpener::AddMemFile(GSFMemoryFile* file) {
  if (!file) return false;
  GSFMemoryFile** slot = fileList.PushBack();
  if (!slot) {
    OSReport("Scaleform::FileOpener: %d movie files are registered already; \"%s\" is refused\n", kMaxFiles,
             file->filename);
    return false;
  }
  // Taken only once a slot is found, so a refused file keeps its count.
  file->AddRef();
  *slot = file;
  return true;
}

void FileOpener::RemoveFile(const char* name) {
  const char* want = LastComponent(name);
  for (auto it = fileList.Begin(); it != fileList.End(); ++it) {
    if (std::strcmp((*it)->filename, want) == 0) {
      // Copied out first, since the iterator's node is gone after Erase.
      GSFMemoryFile* f = *it;
      fileList.Erase(it);
      f->Release();
      return;
    }
  }
}

GFile* FileOpener::OpenFile(const char* path, int, int) {
  const char* want = LastComponent(path);
  for (GSFMemoryFile* f : fileList) {
    if (std::strcmp(f->filename, want) != 0) continue;
    auto* open = new GSFMemoryFile(f->filename, f->filemem, f->fileSize, f->headerSize);
    // The file is returned even if this leaves it invalid, as when the header fills the whole
    // size.
    open->setValid(true);
    if (mSpam) OSReport("Scaleform::FileOpener: \"%s\" opened (%d bytes)\n", path, f->fileSize);
    return open;
  }
  if (mSpam) OSReport("Scaleform::FileOpener: \"%s\" is not registered\n", path ? path : "");
  return nullptr;
}

}  // namespace Scaleform
