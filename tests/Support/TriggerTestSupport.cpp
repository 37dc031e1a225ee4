/*
 * Writes trigger and script records as byte blobs, and puts a scene of its own in globals.sceneCur
 * until Stop. Both trigger blobs share one head writer and add their own fields after it. Objects
 * given to Add join the list for their baseType, and Stop takes them off again. Overlapping scenes
 * must stop in reverse order, since each restores the scene it found.
 */
#include "tests/Support/TriggerTestSupport.h"

#include "Core/x/xString.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/zTriggerBSPVisibility.h"

namespace TriggerTest {

void WriteTriggerHead(Tools::SchemaWriter& w, Tools::SchemaWriter::Node head, const TriggerRecipe& r) {
  TestSupport::WriteBase(head.Embed("base"), r.uid, r.typeHash, r.baseFlags);
  head.Set("subtype", r.shape).Set("OneShot", r.oneShot ? 1 : 0);
  TestSupport::WriteLinks(w, head.Embed("EventLinksNew"), r.links);
  if (r.shape == eTriggerShape_Box) {
    const xVec3* columns[4] = {&r.right, &r.up, &r.at, &r.pos};
    // Each vector fills one column of a matrix stored by rows of four: pos is column 3, so its x,
    // y and z go to indexes 3, 7 and 11.
    for (u32 c = 0; c < 4; ++c) {
      head.Set("Transform", columns[c]->x, 0 * 4 + c);
      head.Set("Transform", columns[c]->y, 1 * 4 + c);
      head.Set("Transform", columns[c]->z, 2 * 4 + c);
    }
  } else if (r.shape == eTriggerShape_Polygon) {
    head.SetU64("BoundsID", r.bounds);
  } else {
    head.Set("Center", r.pos.x, 0).Set("Center", r.pos.y, 1).Set("Center", r.pos.z, 2);
    head.Set("Radius", r.radius).Set("Height", r.height);
  }
  if (r.hasDir) {
    head.Set("Dir", r.dir.x, 0).Set("Dir", r.dir.y, 1).Set("Dir", r.dir.z, 2);
    head.Set("DirFlag", 1);
  }
}

std::vector<u8> TriggerBlob(const TriggerRecipe& r) {
  Tools::SchemaWriter w(Vuva::kTriggerRecord);
  auto root = w.Root();
  WriteTriggerHead(w, root.Embed("head"), r);
  root.Set("Team", r.team).Set("KillTrigger", r.kill ? Vuva::eYesNo_Yes : Vuva::eYesNo_No);
  root.Set("KillType", r.killType);
  return w.Finish();
}

std::vector<u8> BSPVisibilityBlob(TriggerRecipe r, u64 bsp) {
  // r is a copy, so the caller's recipe keeps its own type.
  r.typeHash = kTriggerBSPHash;
  Tools::SchemaWriter w(Vuva::kTriggerBSPVisibilityRecord);
  auto root = w.Root();
  WriteTriggerHead(w, root.Embed("head"), r);
  root.SetU64("BSP", bsp);
  return w.Finish();
}

std::vector<u8> ThisPlayerScriptBlob(u64 uid, u32 event) {
  Tools::SchemaWriter w(Vuva::kScriptRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("Script"), eBaseFlag_Enabled);
  root.Set("ScaleFactor", 1.0);
  auto entries = root.Point("ScriptList", 1);
  entries[0].Set("time", 0.0).SetU64("dstAssetID", kScriptThisPlayerUID).Set("Enabled", 1);
  entries[0].SlotAt("destEvent", event, w.Append({}, 4));
  root.Set("eventCount", 1);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

TriggerScene::TriggerScene() : scene_(std::make_unique<zScene>()) {
  saved_ = globals.sceneCur;
  globals.sceneCur = scene_.get();
}

void TriggerScene::Stop() {
  // The destructor calls Stop too; without this check, a second run would put the old scene back
  // over one set since.
  if (stopped_) return;
  stopped_ = true;
  zTriggerSceneExit();
  // The object's baseType picks the list, so the objects must still be alive here.
  for (xBase* o : added_) scene_->baseInfo[o->baseType].entz.Remove(o);
  added_.clear();
  globals.sceneCur = saved_;
}

void TriggerScene::Add(xBase* object) {
  scene_->baseInfo[object->baseType].entz.Append(object);
  added_.push_back(object);
}

}  // namespace TriggerTest
