// A paged block factory: one block of the caller's memory carved into equal
// pages, each formatted on demand for one block size (64 to 8192 bytes by
// default) with a free-block bitmap. Blocks are handed out zeroed; a page
// whose last block is freed goes back to the unformatted pages. Page records
// and bitmaps live at the front of the managed memory, so the factory itself
// allocates nothing.
//
//   Memory::Factory f;
//   f.Initialize(mem, 0xB2000, 8192, nullptr);
//   void* b = f.AllocMem(100, Memory::eFactoryMemType_BTFactory);   // 128 bytes, zeroed
//   Node* n = Memory::Creator<Memory::eFactoryMemType_NPCFXNode, Node, Node>::Create(&f);
//   f.DeallocMem(b);
//   f.Deinitialize();                        // the memory is the caller's again
#pragma once

#include "Platform/Types.h"

#include <new>

namespace Memory {

enum eFactoryMemType {
  eFactoryMemType_Unknown,
  eFactoryMemType_NPCLogic,
  eFactoryMemType_NPCEntity,
  eFactoryMemType_NPCFX,
  eFactoryMemType_NPCNetworking,
  eFactoryMemType_NPCFXNode,
  eFactoryMemType_NPCPerception,
  eFactoryMemType_NPCCombat,
  eFactoryMemType_NPCSteering,
  eFactoryMemType_NPCSteeringFlocking,
  eFactoryMemType_NPCSteeringGeneric,
  eFactoryMemType_NPCExtraModel,
  eFactoryMemType_NPCInfoNode,
  eFactoryMemType_NPCBTAction,
  eFactoryMemType_NPCBTCondition,
  eFactoryMemType_BTFactory,
  eFactoryMemType_NPCTemplate,
  eFactoryMemType_NPCBrain,
  eFactoryMemType_HitSpot,
  eFactoryMemType_DamageMultiplier,
  eFactoryMemType_Projectile,
  eFactoryMemType_ProjectileEntity,
  eFactoryMemType_ProjectileTrajectory,
  eFactoryMemType_ProjectileHavok,
  eFactoryMemType_ProjectileCollDetect,
  eFactoryMemType_PhysicsObject,
  eFactoryMemType_PhysicsObjectEntity,
  eFactoryMemType_RuntimeEntity,
  eFactoryMemType_RuntimeEntityModel,
  eFactoryMemType_RuntimeEntityFX,
  eFactoryMemType_VehicleConfig,
  eFactoryMemType_Hud,
  eFactoryMemType_TargetList,
  eFactoryMemType_Networking,
  eFactoryMemType_Gesture,
  eFactoryMemTypeCount
};
static_assert(eFactoryMemTypeCount == 35);

enum { kFactoryFormatCount = 8 };

// Block sizes of the default format: 64, 128, ..., 8192.
extern const u32 gDefaultFactoryFormat[kFactoryFormatCount];

struct zBitArray32 {
  u32 bits;
  bool IsBitSet(int bit) const { return (bits >> bit) & 1u; }
};

class Factory;

// One per page, followed directly by its bitmap (set bit: free block).
struct FactoryPageInfo {
  Factory* factory;
  FactoryPageInfo* next;       // next page in its list
  u8* firstBlockAddress;       // the page's start
  void* blockInfos;            // always null
  u16 numBlocks;               // 0 when unformatted
  u16 usedBlocks;
  u16 blockSize;               // 0 when unformatted
  u16 usageDataSize;           // bitmap length in 32-bit words

  zBitArray32* UsageData() { return reinterpret_cast<zBitArray32*>(this + 1); }
  // Every block free.
  void ResetUsageData();
  void* GetBlock(int index) { return firstBlockAddress + index * blockSize; }
};

class Factory {
 public:
  Factory();
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  // Carves memory into pages of pageSize bytes for the block sizes of format
  // (8 increasing sizes; null: the default). Answers the bytes left unused.
  u32 Initialize(void* memory, u32 memorySize, u32 pageSize, const u32* format);
  // Forgets every page; the memory is the caller's again.
  void Deinitialize();

  // A zeroed block of the smallest format that holds size, or null.
  void* AllocMem(u32 size, eFactoryMemType memType);
  // Frees a block of this factory; foreign, misaligned and already free
  // blocks are ignored.
  void DeallocMem(void* block);
  void Destroy(void* block) { DeallocMem(block); }

  void DPrintfStats();

  FactoryPageInfo* GetPageInfo(int index);
  u8* GetPageAddress(int index);
  int GetPageIndexFromAddress(const void* address) const;  // -1 outside the pages
  int GetFormatIndexFromSize(u32 size) const;              // -1 above the largest format
  void FormatPage(FactoryPageInfo* page, int formatIndex);
  void UnformatPage(FactoryPageInfo* page);
  void AddToFormattedPages(FactoryPageInfo* page, int formatIndex);
  void RemoveFromFormattedPages(FactoryPageInfo* page, int formatIndex);
  FactoryPageInfo* GetFormattedPageWithFreeBlock(int formatIndex);
  FactoryPageInfo* CheckOtherFormattedPagesWithFreeBlock(int formatIndex);
  void PushToFreePages(FactoryPageInfo* page);
  FactoryPageInfo* PopFromFreePages();
  static u8* AlignBack(u8* address, u32 alignment);

  FactoryPageInfo* formattedPages[kFactoryFormatCount];
  FactoryPageInfo* freePages;
  u8* pagesStart;
  u8* pageInfosStart;
  u32 pagesNum;
  u32 pageSize;
  const u32* format;
  u32 pageInfoSize;  // one record with its bitmap
};

// Callbacks per kind of block (block, size); nothing calls them yet.
typedef void (*FactoryLeakCB)(void* block, u32 size);

class FactoryMemTypeRegistry {
 public:
  static FactoryMemTypeRegistry& Inst();
  void SetLeakCB(eFactoryMemType kind, FactoryLeakCB cb);

  FactoryLeakCB leakCBTable[eFactoryMemTypeCount] = {};
};

// Registers a leak callback from a static initialiser.
struct FactoryMemTypeLeakCBRegisterer {
  FactoryMemTypeLeakCBRegisterer(eFactoryMemType kind, FactoryLeakCB cb) {
    FactoryMemTypeRegistry::Inst().SetLeakCB(kind, cb);
  }
};

// Builds a T in a factory block of sizeof(T) bytes taken with kind Type.
template <eFactoryMemType Type, class T, class Base>
struct Creator {
  static Base* Create(Factory* factory) {
    void* mem = factory ? factory->AllocMem(sizeof(T), Type) : nullptr;
    if (!mem) return nullptr;
    return ::new (mem) T;
  }
};

}  // namespace Memory
