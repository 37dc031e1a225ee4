// Writes the player customisation records: one of each kind, linked into a
// small catalogue (the master lists one gender whose one body has one
// section with one style naming the texture set; the texture set has one
// pattern of one colour; the body's Wii materials are the material set; the
// master names the colour set, the tattoo set, the fighter and the trainer;
// the trainer names its NPC and its model when the catalogue gives them),
// each record headed by its uid, its type's hash and the enabled flag.
//
//   Tools::CustomizationCatalogue c;          // uids from 0x6000 on
//   c.master = 0x7000;                        // any uid may be changed
//   for (Tools::BlobRecipe& b : Tools::CustomizationBlobs(c)) table.push_back(std::move(b));
//   std::vector<u8> fighter = Tools::CustomizationRecord("PlayerCustomizationFighter", c);
#pragma once

#include "tools/PackWriter.h"

#include <string>
#include <vector>

namespace Tools {

struct CustomizationCatalogue {
  u64 master = 0x6000;
  u64 body = 0x6001;
  u64 textureSet = 0x6002;
  u64 colorSet = 0x6003;
  u64 tattooSet = 0x6004;
  u64 materialSet = 0x6005;
  u64 fighter = 0x6006;
  u64 trainer = 0x6007;
  u64 preset = 0x6008;
  u64 loadSet = 0x6009;
  u64 fighterTemplate = 0x600A;     // the fighter's player template
  u64 trainerSelectionCounter = 0;  // the master's counter
  u64 trainerNPC = 0;               // the trainer's NPC
  u64 trainerModel = 0;             // the trainer's model (a model reference record)
  u64 swatch = 0x600B;              // every swatch texture
  u32 trainerType = 29;
};

// The type names of the ten record kinds, master first.
extern const char* const kCustomizationKinds[10];

// The record of one kind (a name of kCustomizationKinds) for the catalogue;
// empty for another name.
std::vector<u8> CustomizationRecord(const std::string& kind, const CustomizationCatalogue& c);
// All ten records as blobs, in the order of kCustomizationKinds.
std::vector<BlobRecipe> CustomizationBlobs(const CustomizationCatalogue& c);

}  // namespace Tools
