// The languages the disc offers, as the game's settings name them: the
// default locale and every offered one are registered at start-up.
//
//   xRegionSetDiscLanguage("EN_US");
//   xRegionIsDiscLanguage("EN_US");      // true
//
// Each locale is kept once, at most kMaxDiscLanguages of them; an empty code
// registers nothing. Main thread only.
#pragma once

constexpr int kMaxDiscLanguages = 17;  // the default and sixteen offered

void xRegionSetDiscLanguage(const char* code);
int xRegionDiscLanguageCount();
// The i-th language registered, null outside.
const char* xRegionGetDiscLanguage(int i);
bool xRegionIsDiscLanguage(const char* code);
// None registered (start-up and tests).
void xRegionReset();
