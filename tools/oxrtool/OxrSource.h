// The readable source of a form definition and its conversion to and from OXNFormDefinition: a JSON
// description of header, body settings, pages and fields, with the form script, the page backgrounds and
// the attached PDF in files of their own beside it, or a page background drawn from shapes described in
// the JSON (OxrDrawing.h; docs/formats/oxr-source.md). Used by oxrtool, which builds the shipped ".oxr"
// definitions and test fixtures, and by its tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "definitions/FormDefinition.h"

namespace kv::OxrSource {

// Fills an empty definition from a source description; file names in it are relative to baseDir.
// Returns the format to write. Raises Exception naming the key for a member of the wrong kind or an
// unknown key, EFOpenError for a missing file.
int BuildDefinition(const nlohmann::json& source, const std::string& baseDir, OXNFormDefinition& def);

// The source description of a definition (all page images decoded); the script, images and PDF are
// written into outDir as <stem>.pas, <stem>-page<N>.<ext>, <stem>.pdf. Members that hold their
// defaults are left out, so a dump of a built source gives that source back.
nlohmann::json DumpDefinition(OXNFormDefinition& def, const std::string& outDir, const std::string& stem);

}  // namespace kv::OxrSource
