// ArchiveUnpacker: the update engine's 7-Zip unpacker, built on libarchive. A downloaded archive must
// hold exactly one regular file of the expected name; anything else (another name, a folder, a link, a
// second entry, a damaged archive, a file larger than the caller allows) is refused and leaves the
// folder as it was. The application object hands Unpack7z to TAutoupdate as its unpacker.
#pragma once

#include <cstdint>
#include <string>

#include "core/Exceptions.h"

namespace kv {

class EUnpackError : public Exception {
 public:
  using Exception::Exception;
};

// Unpacks the 7-Zip archive into folder as folder/expectedName, replacing a file of that name by
// writing beside it and renaming; the folder is opened without following a link. A file of more than
// maxSize bytes is refused as soon as that shows. Raises EUnpackError.
void Unpack7z(const std::string& archive, const std::string& folder, const std::string& expectedName,
              int64_t maxSize);

}  // namespace kv
