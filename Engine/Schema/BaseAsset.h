// The base header of game schema records and their event links.
//
// Most game records begin with Vuva::xBaseAsset and end with a
// Vuva::LinkAsset named EventLinksNew; a record declaration embeds both:
//
//   SCHEMA_EMBED(MyAsset, base, Vuva::kxBaseAssetRecord),
//   ...
//   SCHEMA_EMBED(MyAsset, EventLinksNew, Vuva::kLinkAssetRecord),
#pragma once

#include "Engine/Schema/Schema.h"

namespace Vuva {

// On disc baseType holds the name hash of the record's schema type; the fix
// replaces it by that type's index in the type table (0 when not there).
struct xBaseAsset {
  BE<u64> id;
  BE<u32> baseType;
  BE<u16> linkCount;
  BE<u16> baseFlags;
};
static_assert(sizeof(xBaseAsset) == 16);

// One event link: the source event (its parameter record's type and data),
// the destination event, the receiver, the required sender, and the
// parameter match.
struct LinkAssetBaseNew {
  Schema::TypedSlot srcEvent;  // sub-object of base type EventAny
  Schema::TypedSlot dstEvent;  // sub-object of base type EventActionNew
  BE<u64> dstAssetID;
  BE<u64> chkAssetID;
  u8 chkSourceParams;
  u8 disabled;
  u8 pad[2];
  BE<u32> chkSourceMask;
};
static_assert(sizeof(LinkAssetBaseNew) == 40 && offsetof(LinkAssetBaseNew, dstAssetID) == 16 &&
              offsetof(LinkAssetBaseNew, chkSourceMask) == 36);

struct LinkAsset {
  Schema::Array<LinkAssetBaseNew> EventLinksArray;
};
static_assert(sizeof(LinkAsset) == 8);

extern const Schema::Record kxBaseAssetRecord;
extern const Schema::Record kLinkAssetBaseNewRecord;
extern const Schema::Record kLinkAssetRecord;

}  // namespace Vuva
