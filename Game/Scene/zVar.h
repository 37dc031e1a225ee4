// Text variables: named strings the game computes when a text is laid out
// (a player's health, today's date, the session's calories, the button
// picture for the controller in use). A "var" tag of the text layout names
// one; each yields the text of its own buffer, which its next call
// overwrites, so the caller copies what it needs at once.
//
//   const char* t = var_text(substr::create("date", 4));   // "3/5/2026"; null for an unknown name
//
// The text layout's tag interface is not built yet: the "var" tag's parsing
// and its registration come with it, and until then the variables are
// reached through var_text.
//
// Main thread only.
#pragma once

#include "Core/x/xString.h"

struct var_type {
  substr name;
  const char* (*get_text)();
};

// The 40 rows, ordered by name without regard to case.
constexpr int kVarCount = 40;
extern const var_type vars[kVarCount];

// The row of a name (case ignored), or null.
const var_type* find_var(const substr& name);
// The text of the named variable, or null when no variable has that name.
const char* var_text(const substr& name);
