/*
 * Describes the 40-byte template instance record to the schema code, leaving its base header and
 * links to the records of those embedded types, and registers it as a type.
 */
#include "Engine/World/Assets/TemplateAsset.h"

namespace World {

using namespace Schema;

namespace {

constinit const Field kTemplateFields[] = {
    SCHEMA_EMBED(TemplateAsset, base, Vuva::kxBaseAssetRecord),
    SCHEMA_VALUE(TemplateAsset, widgetCount),
    SCHEMA_VALUE(TemplateAsset, childStartUID),
    SCHEMA_EMBED(TemplateAsset, links, Vuva::kLinkAssetRecord),
};

}  // namespace

constinit const Record kTemplateAssetRecord = SCHEMA_RECORD(TemplateAsset, "TemplateInst", kTemplateFields, 8);

SCHEMA_REGISTER(kTemplateAssetRecord, kTypeTable | kWmlCase);

}  // namespace World
