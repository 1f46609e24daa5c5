// The drawing of a page source: boxes, comb cells, lines and captions described in the JSON source of a
// definition, turned into the enhanced metafile that the definition stores as the page's background
// (docs/formats/oxr-source.md, "drawing"). Plain C++ over bytes: the converter writes the records, the
// page painter plays them. Used by OxrSource (oxrtool build) and by its tests.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::OxrDrawing {

// The enhanced metafile of a drawing object: its frame is Width x Height hundredths of a millimetre,
// its logical units are hundredths of a millimetre from the top-left corner, so the shapes share the
// coordinates of the page's fields. Raises Exception naming the key for a missing or unknown key or a
// value of the wrong kind.
std::vector<uint8_t> DrawingToMetafile(const nlohmann::json& drawing);

}  // namespace kv::OxrDrawing
