// OXNMessage: header, parameter block and the binary form of a protocol message.
#include "engine/OXNMessage.h"

#include <cstring>

#include "engine/OXNExcept.h"

namespace kv {

// Clearing first keeps repeated builds from piling up. The header goes in with Len 7 so the
// parameters land after it. Once AppendParamsData returns its byte count, the updated header
// overwrites the first 7 bytes; a 20-byte block gives Len 27.
const TMemBuffer& OXNMessage::Build() {
  FMessageData.Clear();
  // Recomputed on every build, so an emptied parameter block yields a bare 7-byte message.
  FHeader.HasParams = FParams.Count() > 0 ? 1 : 0;
  FHeader.Len = static_cast<int32_t>(sizeof(OXNMessageHeader));
  FMessageData.Append(&FHeader, sizeof(FHeader));
  if (FHeader.HasParams) {
    FHeader.Len += FParams.AppendParamsData(FMessageData);
    std::memcpy(FMessageData.Data(), &FHeader, sizeof(FHeader));
  }
  return FMessageData;
}

void OXNMessage::Load(const void* data, size_t size) {
  static constexpr const char* kDamaged = "OXNMessage.Load: uszkodzona wiadomość.";
  OXNMessageHeader header;
  if (data == nullptr || size < sizeof(header)) throw OXNException(kDamaged);
  std::memcpy(&header, data, sizeof(header));
  // Len must cover the header and fit in the bytes given; any bytes past Len are ignored.
  // HasParams may only be 0 or 1.
  if (header.Len < static_cast<int32_t>(sizeof(header)) || static_cast<size_t>(header.Len) > size ||
      header.HasParams > 1) {
    throw OXNException(kDamaged);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (header.HasParams) {
    // Parsing into a local block means damaged data leaves FParams and FHeader untouched; FHeader
    // is assigned last for the same reason.
    OXNParams params;
    int32_t len = params.Load(bytes + sizeof(header), static_cast<size_t>(header.Len) - sizeof(header));
    // The block must use exactly the bytes Len declares, so Len 27 needs a 20-byte parse.
    if (len != header.Len - static_cast<int32_t>(sizeof(header))) throw OXNException(kDamaged);
    FParams.Clear();
    FParams.Append(params);
  } else {
    if (header.Len != static_cast<int32_t>(sizeof(header))) throw OXNException(kDamaged);
    FParams.Clear();
  }
  FHeader = header;
}

void OXNMessage::Clear() {
  FHeader = OXNMessageHeader{};
  FParams.Clear();
  FMessageData.Clear();
}

std::string OXNMessage::ErrorSource() const {
  // A value type of 0 counts as absent and gives an empty string.
  return FParams.ValueType("ErrorSource") != 0 ? FParams.GetAnsiString("ErrorSource") : std::string();
}

std::string OXNMessage::ErrorDescription() const {
  return FParams.ValueType("ErrorDescription") != 0 ? FParams.GetAnsiString("ErrorDescription") : std::string();
}

// The call order makes these the first two parameters. NeedAnswer stays 0, and with no pool the
// deleter simply deletes the message.
OXNMessagePtr CreateErrorReply(uint8_t code, std::string_view source, std::string_view description) {
  auto reply = std::make_unique<OXNMessage>();
  reply->SetCode(code);
  reply->Params().AddAnsiString("ErrorSource", source);
  reply->Params().AddAnsiString("ErrorDescription", description);
  return reply;
}

}  // namespace kv
