// Writes project files of the audio-kit stand-in (Platform/FMOD/FMODFormat.h):
// categories, nested groups, events and reverb presets.
//
//   Tools::SoundProjectRecipe p{"MUSCs"};
//   int music = p.AddCategory("music");
//   int top = p.AddGroup("music");
//   int menu = p.AddGroup("menu", top);                       // a sub-group of "music"
//   p.AddEvent({.name = "theme", .group = menu, .category = music, .oneShot = false, .lengthMs = 4000});
//   std::vector<u8> file;
//   std::string error;
//   if (!Tools::WriteSoundProject(p, file, &error)) ...       // nothing the kit would refuse is written
#pragma once

#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

#include <string>
#include <vector>

namespace Tools {

struct SoundProjectRecipe {
  struct Category {
    std::string name;
    int parent = -1;  // an earlier category, or -1 for "master"
  };
  struct Group {
    std::string name;
    int parent = -1;  // an earlier group, or -1 for a top-level group
  };
  struct Event {
    std::string name;
    int group = 0;
    int category = -1;  // -1: "master"
    bool threeD = false;
    bool oneShot = true;
    u32 maxPlaybacks = 1;
    u32 lengthMs = 0;
    float maxDistance = 0.0f;
    u32 variants = 1;
  };
  struct Preset {
    std::string name;
    FMOD_REVERB_PROPERTIES properties;
  };

  std::string name;
  std::vector<Category> categories;
  std::vector<Group> groups;
  std::vector<Event> events;
  std::vector<Preset> presets;

  // Each answers the index of what it added.
  int AddCategory(const std::string& category, int parent = -1);
  int AddGroup(const std::string& group, int parent = -1);
  int AddEvent(const Event& event);
  int AddPreset(const std::string& preset, const FMOD_REVERB_PROPERTIES& properties);
};

// Fails (out left empty, error saying why) on a recipe the kit would not
// load: names that are empty or too long, parents that are not earlier
// records, unknown groups or categories, out-of-range counts.
bool WriteSoundProject(const SoundProjectRecipe& recipe, std::vector<u8>& out, std::string* error = nullptr);

}  // namespace Tools
