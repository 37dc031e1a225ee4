/*
 * Answers the text core's questions about movies and subtitles by passing them on to the scene,
 * the UI's movie calls and the globals, with no state of its own.
 */
#include "Game/Effects/zTextHost.h"

#include "Core/x/xTextBox.h"
#include "Engine/Scaleform/CustomTranslator.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zUIServices.h"

xBase* zTextHost::FindMovie(const char* name) { return zSceneFindObject(name); }
bool zTextHost::MovieIsPlaying(xBase* movie) { return zUIMovieIsPlaying(movie); }
void zTextHost::MoviePlay(xBase* movie) { zUIMoviePlay(movie); }
void zTextHost::MovieStop(xBase* movie) { zUIMovieStop(movie); }
void zTextHost::MovieInvoke(xBase* movie, const char* function, const GFxValue* args, u32 count) {
  zUIMovieInvoke(movie, function, args, count);
}
bool zTextHost::SubtitlesOn() { return globals.option_subtitles != 0; }
bool zTextHost::SubtitlesHidden() { return globals.hide_subtitles == 1; }
bool zTextHost::FullScreenMoviePlaying() { return globals.fmvPlaying; }

namespace {
// Adapts the signed size to the parser's unsigned one; a negative size becomes 0 instead of
// wrapping to a huge count.
void ParseTags(const char* text, char* out, int outSize) {
  xTagParserKludgeParse(text, out, outSize > 0 ? static_cast<u32>(outSize) : 0u);
}
}  // namespace

void zTextHostRegister() {
  // Static because its address is handed out and has to outlive this call.
  static zTextHost host;
  xTextSetHost(&host);
  Scaleform::SetTranslatorTagParser({&xTagParserKludgeHasTags, &ParseTags});
}
