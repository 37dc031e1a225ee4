/*
 * Describes the common asset header and the event links as constant field tables, wraps each table
 * in a record and registers the records by type name. The records build on each other: a LinkAsset
 * is an array whose items follow the LinkAssetBaseNew record. One header record serves many type
 * names.
 */
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

namespace {

constinit const Schema::Field kxBaseAssetFields[] = {
    SCHEMA_VALUE(xBaseAsset, id),
    SCHEMA_BASETYPE(xBaseAsset, baseType),
    SCHEMA_VALUE(xBaseAsset, linkCount),
    SCHEMA_VALUE(xBaseAsset, baseFlags),
};

// The two events are entered as slots, the other members as plain values.
constinit const Schema::Field kLinkAssetBaseNewFields[] = {
    SCHEMA_SLOT(LinkAssetBaseNew, srcEvent),         SCHEMA_SLOT(LinkAssetBaseNew, dstEvent),
    SCHEMA_VALUE(LinkAssetBaseNew, dstAssetID),      SCHEMA_VALUE(LinkAssetBaseNew, chkAssetID),
    SCHEMA_VALUE(LinkAssetBaseNew, chkSourceParams), SCHEMA_VALUE(LinkAssetBaseNew, disabled),
    SCHEMA_VALUE(LinkAssetBaseNew, chkSourceMask),
};

}  // namespace

constinit const Schema::Record kxBaseAssetRecord = SCHEMA_RECORD(xBaseAsset, "xBaseAsset", kxBaseAssetFields, 8);
constinit const Schema::Record kLinkAssetBaseNewRecord =
    SCHEMA_RECORD(LinkAssetBaseNew, "LinkAssetBaseNew", kLinkAssetBaseNewFields, 8);

namespace {
// Takes its item layout from the record above, so a field added there also applies to the items of
// this array.
constinit const Schema::Field kLinkAssetFields[] = {
    SCHEMA_ARRAY(LinkAsset, EventLinksArray, Schema::Items(kLinkAssetBaseNewRecord)),
};
}  // namespace

constinit const Schema::Record kLinkAssetRecord = SCHEMA_RECORD(LinkAsset, "LinkAsset", kLinkAssetFields, 4);

SCHEMA_REGISTER(kxBaseAssetRecord, Schema::kWmlCase);
// The scene objects' header is the base header itself.
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "xBaseScene", Schema::kWmlCase);
// Records the fix-up meets in typed slots that hold the header alone.
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "CylinderAsset", Schema::kWmlCase);
// These names share the header record's four fields and nothing more. A change to that record
// reaches all of them, and a type that needs further fields described needs a record of its own.
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "NPC_FB_Brain_Move_Base", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "NPC_FB_Brain_Move_Single", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "ProjectileSpawner", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "SoundEntity", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "Surface", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "xBaseEnt", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "zUIMessageTarget", Schema::kWmlCase);
SCHEMA_REGISTER_AS(kxBaseAssetRecord, "ZZTestMaterial", Schema::kWmlCase);
SCHEMA_REGISTER(kLinkAssetBaseNewRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kLinkAssetRecord, Schema::kWmlCase);

}  // namespace Vuva
