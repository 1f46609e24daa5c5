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
// The most a message's buffer grows ahead of the bytes that have arrived.
constexpr size_t kReadPiece = size_t{64} << 10;

// Takes a stream's read deadline away when a message's read ends, however it ends.
class TDeadlineScope {
 public:
  explicit TDeadlineScope(IByteStream& stream) : FStream(stream) {}
  // Clears the deadline whether the read returns or throws (stall, bad framing, closed stream), so
  // a deadline never outlives its message.
  ~TDeadlineScope() { FStream.SetReadDeadline(IByteStream::TDeadline::max()); }
  TDeadlineScope(const TDeadlineScope&) = delete;
  TDeadlineScope& operator=(const TDeadlineScope&) = delete;

 private:
  IByteStream& FStream;
};

void PutBE32(uint8_t* p, uint32_t v) {
  // Big-endian, most significant byte first: 0x01020304 becomes 01 02 03 04.
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

// The layout is magic in bytes 0–3, version in 4–7 and connection ID in 8–11, twelve bytes in all.
std::array<uint8_t, OXNProtocol::kGreetingSize> TGreeting::Encode() const {
  std::array<uint8_t, OXNProtocol::kGreetingSize> bytes{};
  PutBE32(bytes.data(), Magic);
  PutBE32(bytes.data() + 4, Version);
  PutBE32(bytes.data() + 8, ConnectionID);
  return bytes;
}

// Reads twelve bytes without checks, so the caller must have received all kGreetingSize of them.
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

// Inputs shorter than 4 bytes are rejected before any read. Unlike the greeting and the connection
// ID, this form uses Put32/Get32.
bool IsProbeDatagram(const uint8_t* data, size_t size) { return size >= 4 && Get32(data) == 1; }

std::array<uint8_t, 4> ProbeDatagram() {
  std::array<uint8_t, 4> bytes{};
  Put32(bytes.data(), 1);
  return bytes;
}

size_t CheckedMessageLen(const uint8_t* header, size_t maxLen) {
  OXNMessageHeader h;
  // Copied into a local header rather than read in place, so the bytes need no alignment.
  std::memcpy(&h, header, sizeof h);
  // Len is signed, so a negative value fails the first test. Example with maxLen 65536: Len 70000
  // is refused before any buffer grows.
  if (h.Len < static_cast<int32_t>(sizeof h) || static_cast<uint64_t>(h.Len) > maxLen) {
    throw EProtocolError("OXNMessage.Read: długość wiadomości poza zakresem (" + std::to_string(h.Len) +
                         ", najwyżej " + std::to_string(maxLen) + ").");
  }
  const auto len = static_cast<size_t>(h.Len);
  // HasParams 0 allows only a bare header, and 1 needs room for a parameter block header. Any
  // other value is damaged framing.
  const bool fits = h.HasParams == 0 ? len == sizeof h
                    : h.HasParams == 1 ? len >= sizeof h + sizeof(OXNParamsHeader)
                                       : false;
  if (!fits) throw EProtocolError("OXNMessage.Read: uszkodzony nagłówek wiadomości.");
  return len;
}

void ReadMessage(IByteStream& stream, OXNMessage& message, std::vector<uint8_t>& buffer, const TReadLimits& limits) {
  constexpr size_t kHeader = OXNProtocol::kHeaderSize;
  TDeadlineScope deadlines(stream);
  // The buffer is reused between messages, and the header always fits in it.
  if (buffer.size() < kHeader) buffer.resize(kHeader);
  // A zero HeaderWait sets no deadline, so the read may wait as long as the stream does.
  if (limits.HeaderWait.count() > 0) stream.SetReadDeadline(std::chrono::steady_clock::now() + limits.HeaderWait);
  try {
    stream.ReadExact(buffer.data(), kHeader);
  } catch (const EPeerStalled&) {
    throw EPeerStalled("OXNMessage.Read: nagłówek wiadomości nie nadszedł w ciągu " +
                       std::to_string(limits.HeaderWait.count()) + " ms.");
  }
  const size_t len = CheckedMessageLen(buffer.data(), limits.MaxLen);
  std::chrono::milliseconds bodyWait{0};
  if (limits.BodyWait.count() > 0 || limits.BodyMinRate > 0) {
    bodyWait = limits.BodyWait;
    // The allowance grows with the announced body. Example: BodyWait 5000, body 1000000 bytes,
    // BodyMinRate 100000 gives 5000 + 10000 = 15000 ms, from the moment the header was checked.
    if (limits.BodyMinRate > 0) bodyWait += std::chrono::milliseconds((len - kHeader) * 1000 / limits.BodyMinRate);
    stream.SetReadDeadline(std::chrono::steady_clock::now() + bodyWait);
  }
  // The buffer grows with the bytes that arrive, at most one piece beyond them, never with the length
  // announced: a peer that announces a large message and stalls holds little memory.
  size_t have = kHeader;
  try {
    while (have < len) {
      const size_t room = std::min(len - have, kReadPiece);
      // The buffer grows only when the next piece would pass its size. Example: Len 200007 first
      // sizes it to 7 + 65536, and it grows again only after those bytes arrive.
      if (buffer.size() < have + room) buffer.resize(have + room);
      // ReadSome may return fewer bytes than asked for, so the loop resumes at the new offset.
      have += stream.ReadSome(buffer.data() + have, room);
    }
  } catch (const EPeerStalled&) {
    throw EPeerStalled("OXNMessage.Read: treść wiadomości (" + std::to_string(len) + " bajtów) nie nadeszła w ciągu " +
                       std::to_string(bodyWait.count()) + " ms (nadeszło " + std::to_string(have) + ").");
  }
  // Load parses the parameter block and can raise OXNException on a damaged one.
  message.Load(buffer.data(), len);
  // Swapping with an empty vector gives the memory back, which clear would keep. Buffers of 1 MiB
  // or less stay for the next message.
  if (buffer.size() > kKeptBufferSize) std::vector<uint8_t>().swap(buffer);
}

void ReadMessage(IByteStream& stream, OXNMessage& message, std::vector<uint8_t>& buffer, size_t maxLen) {
  // Only the length cap is set. Zero waits mean no deadline, as the client reads its server.
  TReadLimits limits;
  limits.MaxLen = maxLen;
  ReadMessage(stream, message, buffer, limits);
}

void WriteMessage(IByteStream& stream, OXNMessage& message) {
  // Build returns the message's own buffer, and WriteAll sends every byte of it.
  const TMemBuffer& bytes = message.Build();
  stream.WriteAll(bytes.Data(), bytes.DataLen());
}

void TMemoryByteStream::ReadExact(void* data, size_t size) {
  // A short read copies nothing and moves to the end, so each later read also raises, as a closed
  // socket does.
  if (size > Remaining()) {
    FPosition = FInput.size();
    throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (koniec danych)");
  }
  if (size > 0) std::memcpy(data, FInput.data() + FPosition, size);
  FPosition += size;
}

size_t TMemoryByteStream::ReadSome(void* data, size_t size) {
  // A zero-byte request returns at once, even at the end of the input.
  if (size == 0) return 0;
  if (Remaining() == 0) throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (koniec danych)");
  // Returns what is left when that is less than asked for, matching a socket's partial read.
  const size_t n = std::min(size, Remaining());
  std::memcpy(data, FInput.data() + FPosition, n);
  FPosition += n;
  return n;
}

void TMemoryByteStream::WriteAll(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  FOutput.insert(FOutput.end(), bytes, bytes + size);
}

// Appended input is read after what is already there, from the current position.
void TMemoryByteStream::Feed(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  FInput.insert(FInput.end(), bytes, bytes + size);
}

}  // namespace kv
