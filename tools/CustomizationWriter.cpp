/*
 * Builds a small, linked set of player customization records from the uids in a
 * CustomizationCatalogue. CustomizationBlobs walks the ten kinds and wraps each record with its
 * uid and type hash, while CustomizationRecord picks the builder for one kind by name. The records
 * refer to each other by uid only, so they can be built singly and in any order, as long as the
 * same catalogue is used for all of them.
 */
#include "tools/CustomizationWriter.h"

#include "Game/Player/zPlayerCustom.h"
#include "Platform/BigEndian.h"
#include "tools/SchemaWriter.h"

namespace Tools {

namespace {

using Node = SchemaWriter::Node;

// Fills the base shared by all ten records. The type is the hash of the kind's name, the same hash
// CustomizationBlobs gives the blob, so both must come from the same kCustomizationKinds entry.
void Header(Node root, u64 uid, const char* kind) {
  root.Embed("base").SetU64("id", uid).Set("baseType", TypeHash(kind)).Set("baseFlags", 1u);
}

// Packs uids as 8 big-endian bytes each, ready for PointData; an empty list gives no bytes.
std::vector<u8> Uids(const std::vector<u64>& uids) {
  std::vector<u8> bytes(uids.size() * 8);
  for (std::size_t i = 0; i < uids.size(); ++i) Platform::StoreBE<u64>(bytes.data() + 8 * i, uids[i]);
  return bytes;
}

// The root of the set: it names the colour set, tattoo set, fighter, trainer and body by uid. The
// material set is reached through the body instead, and the texture set through the body's style.
std::vector<u8> Master(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationMasterRecord);
  Node root = w.Root();
  Header(root, c.master, kCustomizationKinds[0]);
  root.SetU64("TrainerSelectionCounter", c.trainerSelectionCounter).SetU64("ColorSet", c.colorSet);
  root.SetU64("TattooSet", c.tattooSet);
  Node gender = root.Point("Genders", 1)[0];
  gender.Set("GenderType", Vuva::eGender_Female).SetU64("SwatchTexture", c.swatch);
  // Lists of exactly one uid each, matching the single fighter, trainer and body record this
  // catalogue produces.
  root.PointData("Fighters", Uids({c.fighter}));
  root.PointData("Trainers", Uids({c.trainer}));
  gender.PointData("Bodies", Uids({c.body}));
  gender.PointText("Description", "Female");
  return w.Finish();
}

// One body with one section and one style. The style's TextureSet uid leads on to the record
// TextureSet builds, and the same swatch serves body, section and style.
std::vector<u8> Body(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationBodyRecord);
  Node root = w.Root();
  Header(root, c.body, kCustomizationKinds[1]);
  root.Set("BodyType", Vuva::eBody_Average).SetU64("WiiMaterials", c.materialSet).SetU64("SwatchTexture", c.swatch);
  root.Set("IsLockedDefault", 1);
  Node section = root.Point("Sections", 1)[0];
  section.Set("SectionType", Vuva::eSection_Top).SetU64("SwatchTexture", c.swatch);
  root.PointText("Description", "Average");
  Node style = section.Point("Styles", 1)[0];
  section.PointText("Description", "Top");
  style.Set("StyleType", Vuva::eStyle_Style1).SetU64("TextureSet", c.textureSet).SetU64("SwatchTexture", c.swatch);
  style.PointText("Description", "Style 1");
  return w.Finish();
}

std::vector<u8> TextureSet(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationTextureSetRecord);
  Node root = w.Root();
  Header(root, c.textureSet, kCustomizationKinds[2]);
  Node pattern = root.Point("Patterns", 1)[0];
  pattern.Set("PatternType", Vuva::ePattern_Pattern1).SetU64("SwatchTexture", c.swatch);
  Node colour = pattern.Point("Colors", 1)[0];
  // The colour's texture is the catalogue's swatch too, so no further texture uid is needed.
  colour.Set("ColorType", Vuva::eColor_Blue).SetU64("ColorTexture", c.swatch).Set("IsLockedDefault", 1);
  pattern.PointText("Description", "Pattern 1");
  return w.Finish();
}

std::vector<u8> ColorSet(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationColorSetRecord);
  Node root = w.Root();
  Header(root, c.colorSet, kCustomizationKinds[3]);
  Node colour = root.Point("Colors", 1)[0];
  // The same eColor_Blue that TextureSet gives its colour and Preset its first section; change
  // them together to keep the three records in agreement.
  colour.Set("index", Vuva::eColor_Blue).SetU64("swatch", c.swatch);
  colour.PointText("description", "Blue");
  return w.Finish();
}

std::vector<u8> TattooSet(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationTattooSetRecord);
  Node root = w.Root();
  Header(root, c.tattooSet, kCustomizationKinds[4]);
  Node ensemble = root.Point("Ensembles", 1)[0];
  ensemble.SetU64("swatch", c.swatch);
  ensemble.PointText("description", "Tribal");
  return w.Finish();
}

// For the kinds whose records carry only an identity here, the material set and the load set: no
// field beyond the base is set.
std::vector<u8> HeaderOnly(const Schema::Record& record, u64 uid, const char* kind) {
  SchemaWriter w(record);
  Header(w.Root(), uid, kind);
  return w.Finish();
}

std::vector<u8> Fighter(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationFighterRecord);
  Node root = w.Root();
  Header(root, c.fighter, kCustomizationKinds[6]);
  // The template comes from the catalogue, while the type and the scene path below are fixed.
  root.SetU64("PlayerTemplate", c.fighterTemplate).Set("FighterType", 4);
  root.PointText("Description", "The fighter");
  root.PointText("FighterScene", "/jorv/fighters/fgt04");
  return w.Finish();
}

std::vector<u8> Trainer(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationTrainerRecord);
  Node root = w.Root();
  Header(root, c.trainer, kCustomizationKinds[7]);
  // Unlike the fighter's, the trainer's type comes from the catalogue, along with its NPC and
  // model uids; the two scene paths are fixed whatever type is given.
  root.Set("TrainerType", c.trainerType).SetU64("NPCGeneric", c.trainerNPC);
  root.SetU64("ModelInstanceReferenceTRXX", c.trainerModel);
  root.PointText("Description", "The trainer");
  root.PointText("TrainerScene", "/jorv/trainers/trn29");
  root.PointText("UTMTrainerScene", "/jorv/trainers/utm29");
  return w.Finish();
}

std::vector<u8> Preset(const CustomizationCatalogue& c) {
  SchemaWriter w(Vuva::kPlayerCustomizationPresetRecord);
  Node root = w.Root();
  Header(root, c.preset, kCustomizationKinds[8]);
  root.Set("Gender", Vuva::eGender_Female).Set("Body", Vuva::eBody_Thin).Set("Tattoo", 1);
  std::vector<Node> sections = root.Point("Sections", 2);
  // The two sections set different fields on purpose of coverage: the first a style and a colour
  // but no pattern, the second a pattern alone.
  sections[0].Set("Section", Vuva::eSection_Top).Set("Style", Vuva::eStyle_Style1).Set("Color", Vuva::eColor_Blue);
  sections[1].Set("Section", Vuva::eSection_Feet).Set("Pattern", Vuva::ePattern_Pattern2);
  return w.Finish();
}

}  // namespace

// The position in this table is used as a key: the builders, CustomizationRecord and the uids in
// CustomizationBlobs all index it by number. Reordering entries would give records the wrong type,
// and changing a string changes its type hash.
const char* const kCustomizationKinds[10] = {
    "PlayerCustomizationMaster",      "PlayerCustomizationBodyType", "PlayerCustomizationTextureSet",
    "PlayerCustomizationColorSet",    "PlayerCustomizationTattooSet", "PlayerCustomizationMaterialSet",
    "PlayerCustomizationFighter",     "PlayerCustomizationTrainer",  "PlayerCustomizationPreset",
    "PlayerCustomizationLoadSet",
};

// Compares names by their text, so any equal string will do. An unknown kind gives an empty vector
// rather than an error, which callers can tell from a record by its size.
std::vector<u8> CustomizationRecord(const std::string& kind, const CustomizationCatalogue& c) {
  if (kind == kCustomizationKinds[0]) return Master(c);
  if (kind == kCustomizationKinds[1]) return Body(c);
  if (kind == kCustomizationKinds[2]) return TextureSet(c);
  if (kind == kCustomizationKinds[3]) return ColorSet(c);
  if (kind == kCustomizationKinds[4]) return TattooSet(c);
  if (kind == kCustomizationKinds[5])
    return HeaderOnly(Vuva::kPlayerCustomizationMaterialSetRecord, c.materialSet, kCustomizationKinds[5]);
  if (kind == kCustomizationKinds[6]) return Fighter(c);
  if (kind == kCustomizationKinds[7]) return Trainer(c);
  if (kind == kCustomizationKinds[8]) return Preset(c);
  if (kind == kCustomizationKinds[9])
    return HeaderOnly(Vuva::kPlayerCustomizationLoadSetRecord, c.loadSet, kCustomizationKinds[9]);
  return {};
}

std::vector<BlobRecipe> CustomizationBlobs(const CustomizationCatalogue& c) {
  // Parallel to kCustomizationKinds: index 5, for example, pairs materialSet with
  // "PlayerCustomizationMaterialSet". A uid out of place would make the blob's uid differ from the
  // id in its record's header.
  const u64 uids[10] = {c.master, c.body,    c.textureSet, c.colorSet, c.tattooSet,
                        c.materialSet, c.fighter, c.trainer,   c.preset,   c.loadSet};
  std::vector<BlobRecipe> blobs;
  for (int i = 0; i < 10; ++i)
    blobs.push_back(BlobRecipe{uids[i], TypeHash(kCustomizationKinds[i]), CustomizationRecord(kCustomizationKinds[i], c), 1, 0, 32});
  return blobs;
}

}  // namespace Tools
