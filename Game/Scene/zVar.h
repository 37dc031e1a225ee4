// Text variables: named strings the game computes when a text is laid out
// (a player's health, today's date, the session's calories, the button
// picture for the controller in use). The text layout's "var" tag names
// one, as in {var:Date}; each yields the text of its own buffer, which its
// next call overwrites, so the caller copies what it needs at once.
//
//   var_init();                                            // once, at the game's start
//   const char* t = var_text(substr::create("date", 4));   // "3/5/2026"; null for an unknown name
//
// Main thread only.
#pragma once

#include "Core/x/xString.h"
#include "Core/x/xTextBox.h"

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

// The "var" tag: a ':' and a name of more than one character insert the
// variable's text, laid out again whenever it changes; an unknown name
// inserts nothing; any other form is left alone.
void parse_tag_var(xtextbox::jot& j, const xtextbox& running, const xtextbox& given, const xtextbox::split_tag& tag);
// Registers the "var" tag with the text layout.
void var_init();
