// The demonstration of the node editor windows (windows/NodeEditForms.h): one editor of each kind over the
// domain fixture's books, filled with plausible Polish data and grabbed offscreen, and the tax-office look-up
// window over the same books. The uidemo program writes them as PNG files; the editors' and look-up
// windows' tests compare them with the kept references.
#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/Guid.h"

namespace kv {

class TBaseDBTree;

// The records the demonstration adds to the books (the firm and the owner are the fixture's).
struct TEditorsDemoIDs {
  TGUID Employee, Task, Car, Log;
};

// Writes the domain fixture's books with the demonstration's records into a new page file at Path.
// REQUIRES: the engine is started and the domain registered (RegisterDBTypes).
TEditorsDemoIDs WriteEditorsDemoDatabase(const std::string& path);
// The pictures, named "editor_<kind>.png", of the editors over that database.
std::vector<std::pair<std::string, QImage>> RenderNodeEditors(TBaseDBTree* tree, const TEditorsDemoIDs& ids);
// The tax-office look-up window (windows/LookUpFrm.h) over that database, the firm's office selected.
QImage RenderLookUpWindow(TBaseDBTree* tree);
// Starts an engine of its own, writes the database into a temporary folder and saves the pictures into
// Out; false when a picture could not be saved.
bool SaveNodeEditorPictures(const std::filesystem::path& out);

}  // namespace kv
