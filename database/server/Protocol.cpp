// The protocol's fixed byte forms and the framing of messages on a stream (Protocol.h).
#include "server/Protocol.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "engine/OXNParams.h"

namespace kv {

namespace {

// A receive buffer larger than this is given back after its message (a large update must not pin its
// memory for the life of the connection).
constexpr size_t kKeptBufferSize = size_t{1} << 20;

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

std::array<uint8_t, OXNProtocol::kGreetingSize> TGreeting::Encode() const {
  std::array<uint8_t, OXNProtocol::kGreetingSize> bytes{};
  PutBE32(bytes.data(), Magic);
  PutBE32(bytes.data() + 4, Version);
  PutBE32(bytes.data() + 8, ConnectionID);
  return bytes;
}

TGreeting TGreeting::Decode(const uint8_t* bytes) {
  TGreeting greeting;
  greeting.Magic = GetBE32(bytes);
  greeting.Version = GetBE32(bytes + 4);
  greeting.ConnectionID = GetBE32(bytes + 8);
  return greeting;
}

std::array<uint8_t, 4> EncodeConnectionID(uint32_t connectionID) {
  std::array<uint8_t, 4> bytes{};
  PutBE32(bytes.data(), connectionID);
  return bytes;
}

uint32_t DecodeConnectionID(const uint8_t* bytes) { return GetBE32(bytes); }

bool IsProbeDatagram(const uint8_t* data, size_t size) { return size >= 4 && Get32(data) == 1; }

std::array<uint8_t, 4> ProbeDatagram() {
  std::array<uint8_t, 4> bytes{};
  Put32(bytes.data(), 1);
  return bytes;
}

size_t CheckedMessageLen(const uint8_t* header, size_t maxLen) {
  OXNMessageHeader h;
  std::memcpy(&h, header, sizeof h);
  if (h.Len < static_cast<int32_t>(sizeof h) || static_cast<uint64_t>(h.Len) > maxLen) {
    throw EProtocolError("OXNMessage.Read: długość wiadomości poza zakresem (" + std::to_string(h.Len) + ").");
  }
  const auto len = static_cast<size_t>(h.Len);
  const bool fits = h.HasParams == 0 ? len == sizeof h
                    : h.HasParams == 1 ? len >= sizeof h + sizeof(OXNParamsHeader)
                                       : false;
  if (!fits) throw EProtocolError("OXNMessage.Read: uszkodzony nagłówek wiadomości.");
  return len;
}

void ReadMessage(IByteStream& stream, OXNMessage& message, std::vector<uint8_t>& buffer, size_t maxLen) {
  constexpr size_t kHeader = OXNProtocol::kHeaderSize;
  if (buffer.size() < kHeader) buffer.resize(kHeader);
  stream.ReadExact(buffer.data(), kHeader);
  const size_t len = CheckedMessageLen(buffer.data(), maxLen);
  // The buffer grows with the bytes that arrive (doubling from 64 KiB), not with the length announced, so
  // a peer that announces a large message and stalls holds little memory.
  size_t have = kHeader;
  while (have < len) {
    const size_t piece = std::min(len - have, std::max<size_t>(size_t{64} << 10, have));
    if (buffer.size() < have + piece) buffer.resize(have + piece);
    stream.ReadExact(buffer.data() + have, piece);
    have += piece;
  }
  message.Load(buffer.data(), len);
  if (buffer.size() > kKeptBufferSize) std::vector<uint8_t>().swap(buffer);
}

void WriteMessage(IByteStream& stream, OXNMessage& message) {
  const TMemBuffer& bytes = message.Build();
  stream.WriteAll(bytes.Data(), bytes.DataLen());
}

void TMemoryByteStream::ReadExact(void* data, size_t size) {
  if (size > Remaining()) {
    FPosition = FInput.size();
    throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (koniec danych)");
  }
  if (size > 0) std::memcpy(data, FInput.data() + FPosition, size);
  FPosition += size;
}

void TMemoryByteStream::WriteAll(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  FOutput.insert(FOutput.end(), bytes, bytes + size);
}

void TMemoryByteStream::Feed(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  FInput.insert(FInput.end(), bytes, bytes + size);
}

}  // namespace kv
