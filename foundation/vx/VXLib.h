// VXLib: the maker's procedural utility unit that every subsystem calls (kv::VXLib). It is split along
// its seams: numbers, words and the tax scale; bytes, GUIDs and streams; the program and the system;
// printer settings; the settings database. Include this header for all of it.
#pragma once

#include "core/Formats.h"
#include "vx/VXLibBytes.h"
#include "vx/VXLibNumbers.h"
#include "vx/VXLibPrinter.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"

namespace kv::VXLib {
// The program-wide formats live in core/Formats.h; VXLib names them as the callers know them.
using kv::ApplyFormatSettings;
using kv::FillFormatSettings;
}  // namespace kv::VXLib
