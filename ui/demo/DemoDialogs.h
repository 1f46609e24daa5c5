// The demonstration of the program's small dialogs: a catalogue of a few form definitions with Polish
// descriptions for the "Nowy dokument" window, a dictionary of towns for the dictionaries editor, the about
// box and the storage-path dialog, rendered to pictures. The uidemo program saves them to PNG files; the
// ui tests use the catalogue and compare the pictures with the kept references.
#pragma once

#include <QImage>

#include <memory>

namespace kv {

class OXNFormReports;
class TBaseDBTree;

// The sections "PIT" ("Podatek dochodowy") and "VAT" ("Podatek od towarów i usług") below the root, and
// current and superseded definitions in both (all marked as found on disk).
std::unique_ptr<OXNFormReports> MakeDemoFormCatalogue();

QImage RenderNewFormDialog(TBaseDBTree* tree);
QImage RenderDictionariesEditor();
QImage RenderAboutBox();
QImage RenderLocalStoragePathDialog();

}  // namespace kv
