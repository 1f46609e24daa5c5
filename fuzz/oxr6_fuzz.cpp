// libFuzzer target for the filled-form stream loader ("OXR6" and the older versions, forms/filled). A fixed
// two-page definition with one field of every value type is filled from the input. The first input byte
// picks the use of the rest: a plain stream, a zlib-compressed one, or changes to a valid plain stream of a
// filled form with stored values and appendices (one of them of a missing definition). A loaded form is
// saved again. Any input must load or end in a kv::Exception subclass, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "filled/FormReportData.h"
#include "fuzz/FuzzForms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> main = kv::FuzzFormDefinitionBytes("MAIN_1");
  static kv::TFuzzCatalogue catalogue;
  static const std::vector<uint8_t> base = kv::FuzzFilledFormStream(main, catalogue);
  if (size == 0) return 0;
  const bool compressed = data[0] & 1;
  const bool category = data[0] & 2;
  std::vector<uint8_t> changed;
  if (data[0] & 4) {
    // 3-byte entries: offset into the valid stream (16 bits, little-endian) and the new byte; with bit 3
    // the stream is cut at the offset of the last entry.
    changed = base;
    size_t cut = changed.size();
    for (size_t i = 1; i + 3 <= size; i += 3) {
      cut = (data[i] | data[i + 1] << 8) % changed.size();
      changed[cut] = data[i + 2];
    }
    if (data[0] & 8) changed.resize(cut);
  }
  try {
    kv::OXNFormReportData form(&catalogue);
    kv::FuzzSetUp("the form's definition", [&] { form.LoadDefinition(std::make_unique<kv::TMemoryStream>(main)); });
    kv::TMemoryStream in(data + 1, size - 1);
    if (data[0] & 4) {
      kv::TMemoryStream plain(changed.data(), changed.size());
      form.LoadReport(plain, true);
    } else if (compressed) {
      kv::TZDecompressionStream z(in, 16 << 20);  // bounded, so a zlib bomb stays short
      kv::TMemoryStream plain;
      uint8_t buf[65536];
      for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) plain.WriteBuffer(buf, n);
      plain.SetPosition(0);
      form.LoadReport(plain, category);
    } else {
      form.LoadReport(in, category);
    }
    kv::TMemoryStream out;
    form.SaveReport(out, category, false);
  } catch (const kv::Exception&) {
  }
  return 0;
}
