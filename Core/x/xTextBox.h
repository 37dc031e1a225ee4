// Text boxes of the game core: the language-dependent layout switch.
//
//   xtextbox::japanese_word_breaking = true;   // lines may break between any two characters
#pragma once

class xtextbox {
 public:
  // Set by the game's start-up when the localisation language is Japanese.
  static bool japanese_word_breaking;
};
