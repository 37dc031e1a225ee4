// The template instance record: a base header, the member slots and the
// template's own links.
#pragma once

#include "Engine/Schema/BaseAsset.h"

namespace World {

struct TemplateAsset {
  Vuva::xBaseAsset base;  // its linkCount is the legacy count
  BE<u32> widgetCount;    // member slots
  BE<u32> pad;
  BE<u64> childStartUID;  // uid of member 0; members follow in steps of 4096
  Vuva::LinkAsset links;  // count and links of the template itself
};
static_assert(sizeof(TemplateAsset) == 40 && offsetof(TemplateAsset, childStartUID) == 24 &&
              offsetof(TemplateAsset, links) == 32);

extern const Schema::Record kTemplateAssetRecord;

}  // namespace World
