// The database protocol around the message itself (engine/OXNMessage.h): the ports, the greeting and the
// event channel's binding, the request, reply and event codes, the liveness probe, and the framing of
// messages on a byte stream with its length cap. Byte layouts: docs/formats/protocol.md. The server
// (server/Server.h) and the client connection (server/ClientConnection.h) use it; nothing here touches a
// socket: framing reads and writes through IByteStream, which the socket layer (server/Socket.h)
// implements and tests replace with memory.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/OXNMessage.h"

namespace kv {

namespace OXNProtocol {
inline constexpr uint16_t kRequestPort = 4444;  // requests and their replies
inline constexpr uint16_t kEventsPort = 4445;   // events pushed by the server
inline constexpr uint16_t kProbePort = 4446;    // the UDP liveness probe
inline constexpr uint32_t kGreetingMagic = 7654321;
inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr size_t kGreetingSize = 12;
inline constexpr size_t kHeaderSize = sizeof(OXNMessageHeader);
// The largest message either side accepts; a header announcing more ends the connection before anything
// is allocated.
inline constexpr size_t kMaxMessageLen = size_t{256} << 20;
// The largest message a connection that has not logged in may send: login needs no more, and a peer
// nobody knows cannot make the server wait for or hold a large body.
inline constexpr size_t kMaxLoginMessageLen = size_t{64} << 10;
// The server's version as GetServerVersion answers it.
inline constexpr int32_t kServerMajor = 1;
inline constexpr int32_t kServerMinor = 0;
}  // namespace OXNProtocol

// Request codes; the server dispatches on the low 7 bits of header byte 0.
namespace OXNRequest {
inline constexpr uint8_t Login = 2;
inline constexpr uint8_t OpenDatabase = 3;
inline constexpr uint8_t CloseDatabase = 4;
inline constexpr uint8_t ListDatabases = 5;
inline constexpr uint8_t ExecuteCommand = 6;
inline constexpr uint8_t LoadNodes = 7;
inline constexpr uint8_t FreeNodes = 8;
inline constexpr uint8_t Lock = 9;
inline constexpr uint8_t Unlock = 10;
inline constexpr uint8_t Update = 11;
inline constexpr uint8_t LoadRootNodes = 12;
inline constexpr uint8_t Disconnect = 13;
inline constexpr uint8_t LoadBLOBField = 16;
inline constexpr uint8_t Logout = 17;
inline constexpr uint8_t CreateDatabase = 19;
inline constexpr uint8_t AttachDatabase = 20;
inline constexpr uint8_t DetachDatabase = 21;
inline constexpr uint8_t TakeDatabaseOffline = 22;
inline constexpr uint8_t BringDatabaseOnline = 23;
inline constexpr uint8_t DropDatabase = 24;
inline constexpr uint8_t GetDatabaseInfo = 25;
inline constexpr uint8_t OpenLocalDatabase = 26;
inline constexpr uint8_t AddUser = 30;
inline constexpr uint8_t RemoveUser = 31;
inline constexpr uint8_t GetUserInfo = 32;
inline constexpr uint8_t GetServerVersion = 40;
}  // namespace OXNRequest

// The reply codes of the server beside those the storage gives (engine/OXNMessage.h).
namespace OXNReply {
inline constexpr uint8_t ServerError = 1;  // also the client's last code while no reply has arrived
inline constexpr uint8_t OpenFailed = 103;
inline constexpr uint8_t LoginFailed = 104;
inline constexpr uint8_t UnknownRequest = 111;
}  // namespace OXNReply

// Event codes on the event channel.
namespace OXNEvent {
inline constexpr uint8_t NodesUpdated = 14;
inline constexpr uint8_t NodesLocked = 15;
}  // namespace OXNEvent

// Damaged or oversized framing: the connection that carried it is closed.
class EProtocolError : public OXNException {
 public:
  using OXNException::OXNException;
};

// A peer that stalled: a read past its deadline (IByteStream::SetReadDeadline), or a write the peer did not
// take in time (SetSendWait, server/Socket.h). The connection is closed.
class EPeerStalled : public OXNException {
 public:
  using OXNException::OXNException;
};

// The byte stream one channel carries. ReadExact fills Size bytes or raises (the peer closed, an error, a
// time-out); WriteAll writes every byte or raises. The socket layer raises OXNConnectionClosed.
class IByteStream {
 public:
  using TDeadline = std::chrono::steady_clock::time_point;
  virtual ~IByteStream() = default;
  virtual void ReadExact(void* data, size_t size) = 0;
  virtual void WriteAll(const void* data, size_t size) = 0;
  // Reads at least one byte and at most Size (what has arrived); returns the count. Raises as ReadExact.
  virtual size_t ReadSome(void* data, size_t size) {
    ReadExact(data, size);
    return size;
  }
  // From now on a read that has to wait past Deadline raises EPeerStalled (TDeadline::max(): no deadline,
  // as a new stream has). A stream that never waits (memory) ignores it.
  virtual void SetReadDeadline(TDeadline /*deadline*/) {}
};

// What the server sends first on the request channel: magic, version, connection ID (big-endian each).
struct TGreeting {
  uint32_t Magic = OXNProtocol::kGreetingMagic;
  uint32_t Version = OXNProtocol::kProtocolVersion;
  uint32_t ConnectionID = 0;

  std::array<uint8_t, OXNProtocol::kGreetingSize> Encode() const;
  static TGreeting Decode(const uint8_t* bytes);
};

// The 4 bytes (big-endian) a client sends to bind its event channel.
std::array<uint8_t, 4> EncodeConnectionID(uint32_t connectionID);
uint32_t DecodeConnectionID(const uint8_t* bytes);

// A probe datagram: at least 4 bytes whose first four read the integer 1 (little-endian). The server
// sends such a datagram back unchanged and ignores every other.
bool IsProbeDatagram(const uint8_t* data, size_t size);
std::array<uint8_t, 4> ProbeDatagram();

// The Len of a message header, checked: at least 7, at most MaxLen, HasParams 0 or 1, exactly 7 without
// parameters and room for a block header with them. Else EProtocolError.
size_t CheckedMessageLen(const uint8_t* header, size_t maxLen = OXNProtocol::kMaxMessageLen);

// What a reader allows one message: its length, and the time its bytes may take once the first has
// arrived (zero waits: no deadline, as the client reads its server).
struct TReadLimits {
  size_t MaxLen = OXNProtocol::kMaxMessageLen;
  // The rest of the 7-byte header after its first byte.
  std::chrono::milliseconds HeaderWait{0};
  // The body after the header: BodyWait plus its length at BodyMinRate bytes a second (0: BodyWait alone).
  std::chrono::milliseconds BodyWait{0};
  uint32_t BodyMinRate = 0;
};

// Reads one message: the 7-byte header, its checked length, the rest into Buffer (reused between calls),
// then OXNMessage::Load. The buffer grows only as the bytes arrive (at most 64 KiB beyond them), never to
// the length announced. Raises what the stream raises, EProtocolError for bad framing, EPeerStalled for a
// header or body past its deadline (naming the part and the wait) and OXNException for a damaged parameter
// block.
void ReadMessage(IByteStream& stream, OXNMessage& message, std::vector<uint8_t>& buffer, const TReadLimits& limits);
void ReadMessage(IByteStream& stream, OXNMessage& message, std::vector<uint8_t>& buffer,
                 size_t maxLen = OXNProtocol::kMaxMessageLen);
// Builds the message (OXNMessage::Build) and writes all of it.
void WriteMessage(IByteStream& stream, OXNMessage& message);

// A stream over memory: reads from the bytes given, collects what is written. For tests and the fuzz
// target; ReadExact past the end raises OXNConnectionClosed as a closed socket does.
class TMemoryByteStream : public IByteStream {
 public:
  TMemoryByteStream() = default;
  explicit TMemoryByteStream(std::vector<uint8_t> input) : FInput(std::move(input)) {}
  TMemoryByteStream(const uint8_t* data, size_t size) : FInput(data, data + size) {}

  void ReadExact(void* data, size_t size) override;
  size_t ReadSome(void* data, size_t size) override;
  void WriteAll(const void* data, size_t size) override;
  void Feed(const void* data, size_t size);
  size_t Remaining() const { return FInput.size() - FPosition; }
  const std::vector<uint8_t>& Written() const { return FOutput; }
  void ClearWritten() { FOutput.clear(); }

 private:
  std::vector<uint8_t> FInput;
  size_t FPosition = 0;
  std::vector<uint8_t> FOutput;
};

}  // namespace kv
