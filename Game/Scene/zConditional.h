// Conditionals: scene objects that compare game variables with constants.
// Sent "Evaluate", a conditional answers itself "True" or "False", so that its
// links on those events carry the level logic on. The game variables are a
// fixed table of numbered queries (zVarEntryTable): options, the scene,
// counters, timers, players, the language, the time of day and the exercise
// programme.
//
//   zEntEvent(cond, zConditionalEvents::Evaluate);   // its links on True or False fire
//   bool b = zConditional_Evaluate(cond);
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

// One comparison: variable expr1 (read from value_asset where it needs an
// object) against constNum, or against the same variable of the counter
// widgetValue.
struct ConditionDef {
  BE<u64> value_asset;
  BE<s32> constNum;
  u8 pad0[4];
  BE<u64> widgetValue;
  BE<u32> expr1;
  BE<u32> op;  // 0 =, 1 >, 2 <, 3 >=, 4 <=, 5 !=
};
static_assert(sizeof(ConditionDef) == 32 && offsetof(ConditionDef, constNum) == 8 &&
              offsetof(ConditionDef, widgetValue) == 16 && offsetof(ConditionDef, expr1) == 24 &&
              offsetof(ConditionDef, op) == 28);

struct zCondAsset {
  xBaseAsset base;
  ConditionDef Condition;
  BE<u32> LogicalOperator;  // 0 all, 1 any, other never
  Schema::Array<ConditionDef> MoreConditions;
  LinkAsset EventLinksNew;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zCondAsset) == 72 && offsetof(zCondAsset, Condition) == 16 &&
              offsetof(zCondAsset, LogicalOperator) == 48 && offsetof(zCondAsset, MoreConditions) == 52 &&
              offsetof(zCondAsset, EventLinksNew) == 60);

extern const Schema::Record kConditionDefRecord;
extern const Schema::Record kCondAssetRecord;

}  // namespace Vuva

namespace zConditionalEvents {
constexpr u32 Evaluate = 0x008B5B1D;
constexpr u32 True = 0x0B571B82;
constexpr u32 False = 0xD5899FEB;
constexpr u32 CountRequest = 0xD12E4082;
constexpr u32 CountIs = 0xC7296509;
}  // namespace zConditionalEvents

// One game variable: its id and its query of a context object (which may be
// null).
struct zVarEntry {
  u32 entry;
  int (*varCB)(void* context);
};
// 81 rows, then a row with id 0.
extern const zVarEntry zVarEntryTable[82];

struct zConditionalUnit {
  const Vuva::ConditionDef* conditionDef;
  const zVarEntry* varEntry;  // null when the id has no row
};

class zConditional : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 100;

  zConditional(World::EntityHandleBase* handle, const Vuva::zCondAsset* asset);

  const Vuva::zCondAsset* asset = nullptr;
  zConditionalUnit* units = nullptr;  // from the watermark stack
  int unitTotal = 0;
};

void zConditionalInit(xBase* b, const Vuva::zCondAsset* asset);
bool zConditional_Evaluate(zConditional* c);
bool zConditional_EvaluateUnit(zConditionalUnit* unit);
// The first condition's variable, read as the count request reads it.
int zConditional_GetCount(zConditional* c);
void zConditionalEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
