/*
 * Maps memory tags to departments and display names, keeps a budget for the departments, and
 * builds the two heap trackers. A tracker is constructed on the first call of its accessor, and
 * GetGlobalHeapTracker picks between the two. Construction clears the tracker's own counters,
 * sorts both tables so that a row's index equals its ID, then writes the department budgets. The
 * tables are globals shared by both trackers, so whichever is built second finds them sorted and
 * stores the same budgets again. The name lookups search by ID and do not depend on that sort
 * having run.
 */
#include "Engine/Memory/MemTracker.h"

#include <cstring>

namespace Memory {

// Rows in department order; the first tracker puts them in tag order.
TagLookup TagLookupTable[eMemMgrTag_NumTags] = {
    {eMemMgrTag_Anim, DeptTag_Anim, "Animation", true},
    {eMemMgrTag_Cinematic, DeptTag_Anim, "Cinematic", true},
    {eMemMgrTag_EntBlobsAnim, DeptTag_Anim, "Entity Blobs Anim", true},
    {eMemMgrTag_Model, DeptTag_Art, "Model", true},
    {eMemMgrTag_Texture, DeptTag_Art, "Texture", true},
    {eMemMgrTag_Scaleform, DeptTag_Art, "Scaleform", true},
    {eMemMgrTag_ViewportWrapper, DeptTag_Art, "Viewport Wrappers", true},
    {eMemMgrTag_ScaleformAlloc, DeptTag_Art, "ScaleformAlloc", true},
    {eMemMgrTag_ScaleformEvent, DeptTag_Art, "ScaleformEvent", true},
    {eMemMgrTag_Attack, DeptTag_Design, "Attack", true},
    {eMemMgrTag_Camera, DeptTag_Design, "Camera", true},
    {eMemMgrTag_Curve, DeptTag_Design, "Curve", true},
    {eMemMgrTag_Destructible, DeptTag_Design, "Destructible Objects", true},
    {eMemMgrTag_Enemy, DeptTag_Design, "Enemy", true},
    {eMemMgrTag_Movable, DeptTag_Design, "Movable Geometry", true},
    {eMemMgrTag_MovePoint, DeptTag_Design, "Move Point", true},
    {eMemMgrTag_EntityTrigger, DeptTag_Design, "Entity Trigger", true},
    {eMemMgrTag_Projectile, DeptTag_Design, "Projectile", true},
    {eMemMgrTag_Spline, DeptTag_Design, "Spline", true},
    {eMemMgrTag_Trigger, DeptTag_Design, "Trigger", true},
    {eMemMgrTag_Shrapnel, DeptTag_Design, "Shrapnel", true},
    {eMemMgrTag_Checkpoint, DeptTag_Design, "Checkpoint", true},
    {eMemMgrTag_Volume, DeptTag_Design, "Volumes", true},
    {eMemMgrTag_UnknownEnt, DeptTag_Design, "Unknown Entity", true},
    {eMemMgrTag_BasicEnt, DeptTag_Design, "Basic Entity", true},
    {eMemMgrTag_TextureEnt, DeptTag_Design, "Texture Entity", true},
    {eMemMgrTag_StaticGeoEnt, DeptTag_Design, "Static Geometry Entity", true},
    {eMemMgrTag_VertexDeclEnt, DeptTag_Design, "VertexDecl Entity", true},
    {eMemMgrTag_Immediate, DeptTag_Design, "Immediate Entities", true},
    {eMemMgrTag_SkinGeoEnt, DeptTag_Design, "Skin Geometry Entity", true},
    {eMemMgrTag_RenderModeEnt, DeptTag_Design, "Render Mode Entity", true},
    {eMemMgrTag_MaterialEnt, DeptTag_Design, "Material Entity", true},
    {eMemMgrTag_EffectEnt, DeptTag_Design, "Effect Entity", true},
    {eMemMgrTag_GeometryEnt, DeptTag_Design, "Geometry Entity", true},
    {eMemMgrTag_RawBlobEnt, DeptTag_Design, "RawBlob Entity", true},
    {eMemMgrTag_xJQEntity, DeptTag_Design, "Generic JQ Entity", true},
    {eMemMgrTag_xJQEntModel, DeptTag_Design, "JQ Entity With Model", true},
    {eMemMgrTag_MoveToPlayer, DeptTag_Design, "Player Location Connector", true},
    {eMemMgrTag_Exercises, DeptTag_Design, "Exercises", true},
    {eMemMgrTag_PlayerCustomization, DeptTag_Design, "Player Customization", true},
    {eMemMgrTag_None, DeptTag_Prog, "bogus tag", true},
    {eMemMgrTag_System, DeptTag_Prog, "System", true},
    {eMemMgrTag_2D, DeptTag_Prog, "2D", true},
    {eMemMgrTag_Audio, DeptTag_Prog, "Audio", true},
    {eMemMgrTag_BlendFX, DeptTag_Prog, "BlendFX", true},
    {eMemMgrTag_ContextObjs, DeptTag_Prog, "Context Objects", true},
    {eMemMgrTag_Debug, DeptTag_Prog, "Debug", true},
    {eMemMgrTag_DebugTweak, DeptTag_Prog, "DebugTweak", true},
    {eMemMgrTag_Decal, DeptTag_Prog, "Decal (Internal)", true},
    {eMemMgrTag_Decal_Curve, DeptTag_Prog, "Decal (Curve)", true},
    {eMemMgrTag_Factory, DeptTag_Prog, "Factory", true},
    {eMemMgrTag_FMV, DeptTag_Prog, "FMV", true},
    {eMemMgrTag_FXRibbon, DeptTag_Prog, "FX Ribbon", true},
    {eMemMgrTag_EntityMisc, DeptTag_Prog, "Managed Entity Buffer", true},
    {eMemMgrTag_HierarchyBound, DeptTag_Prog, "Hierarchy Bounding Sphere", true},
    {eMemMgrTag_Havok, DeptTag_Prog, "Havok", true},
    {eMemMgrTag_HUD, DeptTag_Prog, "HUD", true},
    {eMemMgrTag_Light, DeptTag_Prog, "Light", true},
    {eMemMgrTag_OrdArrayMgr, DeptTag_Prog, "Ord Array Manager", true},
    {eMemMgrTag_Packer, DeptTag_Prog, "Packer Other", true},
    {eMemMgrTag_Particle, DeptTag_Prog, "Particle", true},
    {eMemMgrTag_Physics, DeptTag_Prog, "Physics", true},
    {eMemMgrTag_Player, DeptTag_Prog, "Player", true},
    {eMemMgrTag_RealTimeUpdate, DeptTag_Prog, "Real Time Update", true},
    {eMemMgrTag_SaveLoad, DeptTag_Prog, "Save/Load", true},
    {eMemMgrTag_Scene, DeptTag_Prog, "Scene", true},
    {eMemMgrTag_Serializer, DeptTag_Prog, "Serializer", true},
    {eMemMgrTag_Shadow, DeptTag_Prog, "Shadow", true},
    {eMemMgrTag_Subtitle, DeptTag_Prog, "Subtitle", true},
    {eMemMgrTag_UI, DeptTag_Prog, "UI", true},
    {eMemMgrTag_UpdateCullMgr, DeptTag_Prog, "Update Cull Manager", true},
    {eMemMgrTag_PlayerFX, DeptTag_Prog, "PlayerFX", true},
    {eMemMgrTag_IO, DeptTag_Prog, "IO", true},
    {eMemMgrTag_Graphics, DeptTag_Prog, "Graphics", true},
    {eMemMgrTag_Utils, DeptTag_Prog, "Utils", true},
    {eMemMgrTag_Builders, DeptTag_Prog, "Builders", true},
    {eMemMgrTag_World, DeptTag_Prog, "World", true},
    {eMemMgrTag_EntBlobs, DeptTag_Prog, "Entity Blobs", true},
    {eMemMgrTag_EntShaders, DeptTag_Prog, "Entity Shaders", true},
    {eMemMgrTag_GestureBlobEnt, DeptTag_Prog, "GestureBlob Entity", true},
    {eMemMgrTag_NuiSpeechGrammarBlobEnt, DeptTag_Prog, "NuiSpeechGrammarBlob Entity", true},
    {eMemMgrTag_zMainJQMod, DeptTag_Prog, "zMainJQModule", true},
    {eMemMgrTag_Qarvelin, DeptTag_Prog, "Qarvelin", true},
    {eMemMgrTag_FXScript, DeptTag_Prog, "FX Script and Spawn Points", true},
    {eMemMgrTag_POW, DeptTag_Prog, "Physics Object Widget", true},
    {eMemMgrTag_ExceptionHandler, DeptTag_Prog, "Exception Handler", true},
    {eMemMgrTag_FastMemAssets, DeptTag_Prog, "Assets transfered to MEM1", true},
    {eMemMgrTag_RomFont, DeptTag_Prog, "ROM Font", true},
    {eMemMgrTag_ShadowAndHDRShared, DeptTag_Prog, "Shadow and HDR Shared", true},
    {eMemMgrTag_AI, DeptTag_Prog, "AI systems", true},
    {eMemMgrTag_AI_BT, DeptTag_Prog, "AI Behavior Tree", true},
    {eMemMgrTag_AI_Player, DeptTag_Prog, "AI Player", true},
    {eMemMgrTag_AI_Search, DeptTag_Prog, "AI Search", true},
    {eMemMgrTag_AI_BlackBoard, DeptTag_Prog, "AI BlackBoard", true},
    {eMemMgrTag_AI_Depot, DeptTag_Prog, "AI Depot", true},
    {eMemMgrTag_AI_Scheduler, DeptTag_Prog, "AI Scheduler", true},
    {eMemMgrTag_AI_Biplanes, DeptTag_Prog, "AI Biplanes", true},
    {eMemMgrTag_LaserTurret, DeptTag_Prog, "Laser Turrets", true},
    {eMemMgrTag_CollectibleSpawner, DeptTag_Prog, "Collectible Spawner", true},
    {eMemMgrTag_ObjectGenerator, DeptTag_Prog, "Object System", true},
    {eMemMgrTag_VazUruvi, DeptTag_Prog, "VazUruvi System", true},
    {eMemMgrTag_JawFlapper, DeptTag_Prog, "Jaw Flapper", true},
    {eMemMgrTag_ElectricArc, DeptTag_Prog, "Electric Arc", true},
    {eMemMgrTag_Networking, DeptTag_Prog, "Networking", true},
    {eMemMgrTag_xMemStatic, DeptTag_Prog, "*xMemStatic", true},
    {eMemMgrTag_RVLFaceLib, DeptTag_Prog, "RVL Face Lib", true},
    {eMemMgrTag_KD73_Undo, DeptTag_Prog, "KD73 Undo", true},
    {eMemMgrTag_KD73_Brush, DeptTag_Prog, "KD73 Brush Heads", true},
    {eMemMgrTag_DynaMemPool, DeptTag_Prog, "DynaMemory Pool", true},
    {eMemMgrTag_UpdateFrame, DeptTag_Prog, "Update Frame Pool", true},
    {eMemMgrTag_RenderFrame, DeptTag_Prog, "Render Frame Pool", true},
    {eMemMgrTag_DebugUpdateFrame, DeptTag_Prog, "Debug Update Frame Pool", true},
    {eMemMgrTag_DebugRenderFrame, DeptTag_Prog, "Debug Render Frame Pool", true},
    {eMemMgrTag_PoolManager, DeptTag_Prog, "Pool Manager", true},
    {eMemMgrTag_RenderVertexPool, DeptTag_Prog, "Render Vertex Pool", true},
    {eMemMgrTag_RenderIndexPool, DeptTag_Prog, "Render Index Pool", true},
    {eMemMgrTag_Sound, DeptTag_Prog, "Sound", true},
    {eMemMgrTag_Clouds, DeptTag_Prog, "Clouds", true},
    {eMemMgrTag_FromPoolManager, DeptTag_Prog, "*From PoolManager", false},
    {eMemMgrTag_FromXMemMgr, DeptTag_Prog, "*From XMemStatic", false},
    {eMemMgrTag_Natal, DeptTag_Prog, "Natal", true},
    {eMemMgrTag_DigiMask, DeptTag_Prog, "DigiMask", true},
    {eMemMgrTag_Gesture, DeptTag_Prog, "Gesture", true},
    {eMemMgrTag_Cloth, DeptTag_Prog, "Cloth", true},
    {eMemMgrTag_XenonAvatar, DeptTag_Prog, "Xenon Avatar", true},
    {eMemMgrTag_CardEvaluator, DeptTag_Prog, "Card Evaluator", true},
    {eMemMgrTag_StatTracker, DeptTag_Prog, "Stat Tracker", true},
    {eMemMgrTag_Advertisement, DeptTag_Prog, "Advertisements", true},
    {eMemMgrTag_Database, DeptTag_Prog, "Database", true},
    {eMemMgrTag_ScaleformDirectAccess, DeptTag_Prog, "ScaleformDirectAccess", true},
    {eMemMgrTag_NetworkPlay, DeptTag_Prog, "Network Play", true},
    {eMemMgrTag_AnimBlendTree, DeptTag_Prog, "Anim Blend Tree", true},
    {eMemMgrTag_Hazard, DeptTag_Prog, "Hazards", true},
    {eMemMgrTag_CombatDOT, DeptTag_Prog, "Combat DOT", true},
    {eMemMgrTag_VertEnt, DeptTag_Prog, "Vert Entity", true},
    {eMemMgrTag_Alignment, DeptTag_Prog, "Video Mem Alignment (PS3)", true},
    {eMemMgrTag_BufferAllocation, DeptTag_Other, "Buffer Allocations", true},
    {eMemMgrTag_AssetManager, DeptTag_Other, "Asset Manager", true},
    {eMemMgrTag_EntityManager, DeptTag_Other, "Entity Manager", true},
    {eMemMgrTag_3rdPartyLibs, DeptTag_Other, "3rd Party Libraries", true},
    {eMemMgrTag_Piggybank, DeptTag_Other, "Piggybank", true},
    {eMemMgrTag_Strings, DeptTag_Other, "Strings", true},};

// Not const, because _Init may swap rows and _SetDeptMaxMem writes the budgets. It needs exactly
// one row per department: a row left out would be zero-filled, which reads as a second
// DeptTag_Anim, and the sort in _Init would never finish.
DeptLookup DeptLookupTable[DeptTag_NumDepts] = {
    {DeptTag_Anim, "Animation Dept", 0, 1},
    {DeptTag_Art, "Art Dept", 0, 1},
    {DeptTag_Design, "Design Dept", 0, 1},
    {DeptTag_Prog, "Programming Dept", 0, 1},
    {DeptTag_Other, "Other Allocations", 0, 1},
};

// The budgets can be set after the sort or before it, since _SetDeptMaxMem finds its row by ID and
// a budget moves with its row. The counters hold no defined values until _Init has run.
MemTracker::MemTracker(s32 size) : totalSize(size) {
  // Makes the name an empty string; the other 255 characters stay unset.
  logFileName[0] = 0;
  _Init();
  // Relies on the department values running from 0 to 3 without gaps. DeptTag_Other, 4, is left
  // out, so its budget stays at the 0 given in the table. The cast is needed because C++ does not
  // convert an int to an enum by itself.
  for (int d = DeptTag_Anim; d <= DeptTag_Prog; ++d) _SetDeptMaxMem(static_cast<DeptTag>(d), 1000000);
  // Neither _Init nor _SetDeptMaxMem takes this mutex, so it can be created last.
  trackerMutex.Create();
}

// The tables are not owned by a tracker: their order and budgets outlive it.
MemTracker::~MemTracker() {}

// Changes the shared table, so a budget set through one tracker holds for the other too. An ID
// with no row, such as DeptTag_NumDepts, changes nothing.
void MemTracker::_SetDeptMaxMem(DeptTag dept, s32 bytes) {
  // By reference, so that the write reaches the table and not a copy of the row.
  for (DeptLookup& row : DeptLookupTable) {
    if (row.deptID == dept) {
      row.maxMem = bytes;
      return;
    }
  }
}

// Sorts in place, without a second table, by sending the row found at slot i straight to the slot
// its ID names. Each swap puts one row in its final place, so the work grows with the number of
// rows and not with its square. This ends only if the IDs are distinct and within the table: with
// a duplicate, two equal rows would be swapped for ever, and an ID out of range would index past
// the end.
void MemTracker::_Init() {
  for (int i = 0; i < eMemMgrTag_NumTags; ++i) {
    allocationData.sizePerTag[i] = 0;
    // Repeats because the row swapped into slot i may not belong there either. With IDs 2, 0, 1
    // and i = 0, the first swap gives 1, 0, 2 and the second gives 0, 1, 2; slots 1 and 2 then
    // need no swap.
    while (TagLookupTable[i].tagID != i) {
      TagLookup tmp = TagLookupTable[i];
      // The target index comes from the copy, because this assignment replaces the ID held in slot
      // i and the next line still needs the old one.
      TagLookupTable[i] = TagLookupTable[tmp.tagID];
      TagLookupTable[tmp.tagID] = tmp;
    }
  }
  // Same method as for the tags. The department rows are already written in ID order, so no swap
  // happens unless someone reorders them.
  for (int i = 0; i < DeptTag_NumDepts; ++i) {
    allocationData.sizePerDept[i] = 0;
    while (DeptLookupTable[i].deptID != i) {
      DeptLookup tmp = DeptLookupTable[i];
      DeptLookupTable[i] = DeptLookupTable[tmp.deptID];
      DeptLookupTable[tmp.deptID] = tmp;
    }
  }
  // The total is kept apart from the per-tag and per-department sizes, so it has to be cleared as
  // well.
  allocationData.allocatedSpace = 0;
}

// The tracker is a local static, so it is built once, on the first call, and the reference stays
// good until the program's statics are destroyed. The tables are filled from constants, so they
// are ready even if that call comes during static initialisation.
MemTracker& GetGlobalHeapTrackerMainInstance() {
  // The number is only stored for GetTotalSize to return; it reserves no memory.
  static MemTracker tracker(12294144);
  return tracker;
}

// Has its own counters and total, separate from the main tracker's, but works on the same two
// tables.
MemTracker& GetGlobalHeapTrackerSecondaryInstance() {
  static MemTracker tracker(20283360);
  return tracker;
}

MemTracker& GetGlobalHeapTracker(GlobalHeapEnum heap) {
  // GlobalHeapDefault has the same value as GlobalHeapSecondary, 2, so it also gives the secondary
  // tracker. GlobalHeap, 0, leaves the choice to a tag, and there is no tag here, so it gives the
  // main tracker just as GlobalHeapMain does.
  return heap == GlobalHeapSecondary ? GetGlobalHeapTrackerSecondaryInstance() : GetGlobalHeapTrackerMainInstance();
}

// The result points to a string literal: the caller must not free it, and it stays valid when rows
// are swapped.
const char* GetTagName(eMemMgrTag tag) {
  // Compares IDs instead of indexing by tag, since the rows are in department order until a
  // tracker has been built. It also keeps an out-of-range tag from reading past the table.
  for (const TagLookup& row : TagLookupTable)
    if (row.tagID == tag) return row.tagNameString;
  // Reached for a value with no row, such as eMemMgrTag_NumTags. The caller gets an empty string
  // and never null, so the result can be printed without a check.
  return "";
}

// Follows the same rules as GetTagName: DeptTag_Other, 4, gives "Other Allocations", while
// DeptTag_NumDepts, 5, matches no row and gives an empty string.
const char* GetDeptName(DeptTag dept) {
  for (const DeptLookup& row : DeptLookupTable)
    if (row.deptID == dept) return row.deptNameString;
  return "";
}

}  // namespace Memory
