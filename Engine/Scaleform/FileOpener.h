// Movie files in memory. Every movie blob the coordinator registers becomes
// a memory file over the blob's movie data, under the movie's file name; the
// Flash kit opens movies through the file opener, which answers only these
// files, each open with a fresh read position over the same memory. Nothing
// here reads the disc.
//
//   GPtr<Scaleform::GSFMemoryFile> f = *new Scaleform::GSFMemoryFile("menu.gfx", data, size, 0);
//   f->setValid(true);
//   opener->AddMemFile(f);
//   GFile* open = opener->OpenFile("ui/menu.gfx", 0, 0);   // by the last path component
//   opener->RemoveFile("menu.gfx");
#pragma once

#include "Engine/Util/PoolList.h"
#include "Platform/GFx/GFxPlayer.h"

namespace Scaleform {

class GSFMemoryFile : public GFile {
 public:
  // Over size bytes at mem (not owned); the name is copied.
  GSFMemoryFile(const char* name, const u8* mem, int size, int headerSize);
  ~GSFMemoryFile() override;

  const char* GetFilePath() override { return filename; }
  bool IsValid() override { return valid; }
  bool IsWritable() override { return false; }
  int Tell() override { return fileIndex; }
  s64 LTell() override { return fileIndex; }
  int GetLength() override { return fileSize; }
  s64 LGetLength() override { return fileSize; }
  int GetErrorCode() override { return 0; }
  int Write(const u8*, int) override { return 0; }
  // min(n, bytes left) bytes; nothing for a negative n.
  int Read(u8* buffer, int numBytes) override;
  int SkipBytes(int numBytes) override;
  int BytesAvailable() override { return fileSize - fileIndex; }
  bool Flush() override { return true; }
  // Origin 0 from the start, 1 from the position, 2 back from the end. The
  // position stays between 0 and the size whatever the offset.
  int Seek(int offset, int origin) override;
  s64 LSeek(s64 offset, int origin) override;
  // Shortens the file (the position follows); a negative size, or one past
  // the memory the file was made over, is refused.
  bool ChangeSize(int newSize) override;
  int CopyFromStream(GFile*, int) override { return 0; }
  int Close() override {
    valid = false;
    return 0;
  }
  void setValid(bool v) { valid = v && filemem && headerSize < fileSize; }

  char* filename;
  const u8* filemem;
  int fileIndex = 0;
  int fileSize;
  int headerSize;
  bool valid = false;

 private:
  int memSize;  // the memory the file was made over
};

class FileOpener : public GFxFileOpener {
 public:
  static constexpr int kMaxFiles = 96;

  FileOpener();
  ~FileOpener() override;
  // Registers the file (one more reference). A full list refuses it with a
  // report: false.
  bool AddMemFile(GSFMemoryFile* file);
  // The first file registered under the last component of name goes.
  void RemoveFile(const char* name);
  // A new file over the registered one whose name is the path's last
  // component (exact, case-sensitive); null when none is.
  GFile* OpenFile(const char* path, int flags, int mode) override;
  s64 GetFileModifyTime(const char*) override { return 0; }
  void SetSpam(bool spam) { mSpam = spam; }
  int GetFileCount() const { return fileList.Size(); }

  Util::PoolList<GSFMemoryFile*> fileList;
  bool mSpam = false;

 private:
  Util::PoolList<GSFMemoryFile*>::NodeType* pool;
};

}  // namespace Scaleform
