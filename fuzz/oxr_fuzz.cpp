// libFuzzer target for the ".oxr" form definition reader (forms/definitions). The first input byte picks how
// the rest is used: as a whole definition file (header, LZMA body, page images), or as changes to the plain
// body of a valid two-page definition that this harness packs into a fresh LZMA block, so that the fuzzer
// gets past the block's CRCs into the page and field records. Every page image is then decoded. Any input
// must load or end in a kv::Exception subclass (OXNException, ECompressError, EReadError ...), never crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "fuzz/FuzzForms.h"

namespace {

void Load(kv::TStream* stream) {
  kv::OXNFormDefinition d;
  d.LoadDefinition(std::unique_ptr<kv::TStream>(stream));
  d.DecompressAllPageImages();
  for (int i = 0; i < d.PageCount(); ++i) {
    kv::OXNFormDef& page = d.GetPage(i);
    for (int j = 0; j < page.FieldCount(); ++j) (void)kv::FieldValueAsString(page.GetField(j), false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kv::TFuzzDefinitionParts base;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  try {
    if (!(mode & 1)) {
      Load(new kv::TMemoryStream(data, size));
      return 0;
    }
    // Changes: 3-byte entries (offset in the plain bytes, little-endian 16 bits; new byte); with mode bit 1
    // the plain bytes are cut at the offset of the last entry.
    std::vector<uint8_t> plain = base.Plain;
    size_t cut = plain.size();
    for (size_t i = 0; i + 3 <= size; i += 3) {
      cut = (data[i] | data[i + 1] << 8) % plain.size();
      plain[cut] = data[i + 2];
    }
    if (mode & 2) plain.resize(cut);
    std::vector<uint8_t> head = base.Head;
    if (mode & 4) head[4] = mode >> 3;  // another definition format
    Load(new kv::TMemoryStream(kv::FuzzPackDefinition(head, plain)));
  } catch (const kv::Exception&) {
  }
  return 0;
}
