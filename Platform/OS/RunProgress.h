// What a run is waiting for, and a run that stops making progress. Each wait
// the program enters is said once, when it begins ("platform: waiting for
// ..."); a run in which nothing moves on (no movie-call script line, no
// exercise event, no scene change) for kStallSeconds of console time says
// so once, with the waits still open, and again after each new stall.
//
//   Platform::RunProgress::Waiting("the player's answer to the message box \"...\"");
//   Platform::RunProgress::Waited("the player's answer ...");   // the wait ended
//   Platform::RunProgress::Note();                              // something moved on
//   Platform::RunProgress::OnRetrace();                         // each video frame
//
// A run that ends while a wait is open says so in its last lines, with the
// frame the wait began in (RunOutcome's end of a run calls ReportOpenWaits).
#pragma once

#include <string>

namespace Platform::RunProgress {

constexpr int kStallSeconds = 60;

void Waiting(const std::string& what);
void Waited(const std::string& what);
void Note();
void OnRetrace();
// Says each wait still open: "platform: the run ended while waiting for
// ... (since frame N)".
void ReportOpenWaits();
// Forgets the waits and the time of the last progress (tests).
void Reset();

}  // namespace Platform::RunProgress
