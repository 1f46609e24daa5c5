// The program's help: HTML pages in the folder "help" of the program folder, one for each help context
// the windows name (the main window 1, its assistant's topics 3 to 5, the node editors, the look-ups, the
// print preview, the configuration), with an index for every other context. F1 and "Pomoc" reach them
// through UIBridge::ShowHelp (bridge/QtBridge.h); the pages themselves are app/help/*.html.
#pragma once

#include <string>
#include <vector>

namespace kv {

// The help contexts the program's windows and the main window's assistant name.
inline constexpr int kHelpIndex = 0;         // the index of the help pages
inline constexpr int kHelpMainWindow = 1;    // the main window, choosing a declaration ("#WybierzZeznanie")
inline constexpr int kHelpFormWindow = 3;    // the form window, filling a declaration ("#EdycjaZeznania")
inline constexpr int kHelpPrinting = 4;      // printing a declaration ("#DrukowanieZeznania")
inline constexpr int kHelpSending = 5;       // sending a declaration ("#eDeklaracje")

struct THelpTopic {
  int Context;
  const char* Page;   // the file in the folder "help"
  const char* Title;  // the page's title
};

// Every help context with a page of its own, the index first.
const std::vector<THelpTopic>& HelpTopics();
// The page of a help context, relative to the program folder ("help/okno_glowne.html"); a context without
// a page of its own gives the index.
std::string HelpPageFile(int helpContext);

}  // namespace kv
