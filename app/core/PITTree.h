// The tree of the program's main window: the annual PIT declarations with the taxpayers ("Podatnicy"),
// each taxpayer's stored declarations, and the other PIT declarations ("Pozostałe zeznania PIT"). The main
// window (app/KVXPViewFrm.h) builds it in its CreateTree through the explorer's view builder; tests read
// the templates it makes. Qt-free.
#pragma once

#include <string>

namespace kv {

namespace explorer {
class TOXNViewBuilder;
}  // namespace explorer

// The product name and edition year: the application name of the windows, the title of the program.
std::string KalvorAppName();

// Adds the levels to the builder's templates (top level "Zeznania").
void CreatePITTree(explorer::TOXNViewBuilder& builder);

}  // namespace kv
