// libFuzzer target for parameter blocks (database/engine/OXNParams.h): arbitrary bytes loaded as a block.
// Any input must end in a loaded block or in OXNException, never a crash. A loaded block must answer every
// getter of its values' types, open its nested blocks, and write back the very bytes it was loaded from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/OXNTypes.h"
#include "vx/VXAnsiStrings.h"

namespace {

using namespace kv;

// Nested blocks are opened one level per GetParams; the harness stops descending here.
constexpr int kMaxDepth = 16;

// Reads one value with the getter of its type. A value too short for its type may refuse; nothing else.
void ReadValue(const OXNParams& params, const std::string& name, TFieldType type, int depth) {
  try {
    switch (type) {
      case ftInteger: params.GetInteger(name); break;
      case ftCardinal: params.GetCardinal(name); break;
      case ftDouble: params.GetDouble(name); break;
      case ftBoolean: params.GetBoolean(name); break;
      case ftCurrency: params.GetCurrency(name); break;
      case ftNodeRef: params.GetNodeRef(name); break;
      case ftDateTime: params.GetDateTime(name); break;
      case ftVID: params.GetVID(name); break;
      case ftGUID: params.GetGUID(name); break;
      case ftInt64: params.GetInt64(name); break;
      case ftDate: params.GetDate(name); break;
      case ftTime: params.GetTime(name); break;
      case ftWord: params.GetWord(name); break;
      case ftSmallInt: params.GetSmallInt(name); break;
      case ftEnum: params.GetEnum(name); break;
      case ftAnsiString: params.GetAnsiString(name); break;
      case ftNodeRefCollection: {
        TGUIDCollection guids;
        params.GetNodeRefCollection(name, guids);
        break;
      }
      case ftGUIDCollection: {
        TGUIDCollection guids;
        params.GetGUIDCollection(name, guids);
        break;
      }
      case ftVIDCollection: {
        TVIDCollection vids;
        params.GetVIDCollection(name, vids);
        break;
      }
      case ftStringList: {
        TVXAnsiStringList list;
        params.GetStringList(name, list);
        break;
      }
      case ftMemBuffer: {
        TMemBuffer buffer;
        params.GetBuffer(name, buffer);
        break;
      }
      case ftDataPacket: params.GetDataPacketImage(name); break;
      case ftPageSet: params.GetPageSetImage(name); break;
      case ftParams: {
        OXNParams nested;
        params.GetParams(name, nested);  // a damaged nested block refuses
        if (depth < kMaxDepth) {
          for (int i = 0; i < nested.Count(); ++i) {
            std::string n;
            int32_t len;
            TFieldType t;
            nested.GetParamInfo(i, n, len, t);
            ReadValue(nested, n, t, depth + 1);
          }
        }
        break;
      }
      default: break;
    }
  } catch (const OXNException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OXNParams params;
  int32_t len;
  try {
    len = params.Load(data, size);
  } catch (const OXNException&) {
    return 0;
  }
  if (len < 20 || static_cast<size_t>(len) > size) __builtin_trap();
  for (int i = 0; i < params.Count(); ++i) {
    std::string name;
    int32_t valueLen;
    TFieldType type;
    const uint8_t* value = params.GetParam(i, name, valueLen, type);
    if (value < params.ParamsData() || value + valueLen > params.ParamsData() + params.ParamsDataLen())
      __builtin_trap();
    // Duplicate names in a damaged block reach the first of them.
    ReadValue(params, name, params.ValueType(name), 0);
  }
  // A loaded block writes back the very bytes it came from.
  TMemBuffer image;
  if (params.AppendParamsData(image) != len || std::memcmp(image.Data(), data, static_cast<size_t>(len)) != 0)
    __builtin_trap();
  return 0;
}
