// An entry of the main menu's media list, the group "MATSList_MainMenu_Wii_ref":
// its record gives the entry's kind, two texts (a title and the name of the
// movie it plays), whether the menu hides it, and the uid the menu uses for
// an entry whose movie is "V999" (one played from the disc by name) in place
// of the entry's own. The menu command "KWOB:GetMATS" lists the entries of
// one kind.
//
//   auto* item = dynamic_cast<zMATSItem*>(group->GetItem(i));
//   if (item && item->asset->Kind == kind) ... item->asset->SecondText.Get() ...
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct MATSItemAsset {
  xBaseAsset base;
  BE<u32> Kind;
  Pointer32<const char> FirstText;
  Pointer32<const char> SecondText;
  u8 Hidden;
  u8 pad[3];
  BE<u64> AlternativeUID;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(MATSItemAsset) == 40 && offsetof(MATSItemAsset, Kind) == 16 &&
              offsetof(MATSItemAsset, FirstText) == 20 && offsetof(MATSItemAsset, SecondText) == 24 &&
              offsetof(MATSItemAsset, Hidden) == 28 && offsetof(MATSItemAsset, AlternativeUID) == 32);

extern const Schema::Record kMATSItemRecord;

}  // namespace Vuva

class zMATSItem : public World::xJQEntity {
 public:
  zMATSItem(World::EntityHandleBase* handle, const Vuva::MATSItemAsset* asset);

  const Vuva::MATSItemAsset* asset = nullptr;
};
