// OXNMessage: one message of the database protocol, a 7-byte header and an optional parameter block.
// Requests, replies and pushed events are all messages; the page store builds its replies in them and
// the node cache reads them. This is the part the storage needs (header, parameters, the binary form, the
// reply builders); the connections add their framing on top of it.
//
// Not thread-safe: a message belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/MemBuffer.h"
#include "engine/OXNParams.h"

namespace kv {

// The 7 bytes in front of every message (little-endian, packed).
#pragma pack(push, 1)
struct OXNMessageHeader {
  uint8_t Code = 0;        // request, reply or event code
  int32_t Len = 0;         // the whole message, header included
  uint8_t HasParams = 0;   // 1 when a parameter block follows
  uint8_t NeedAnswer = 0;  // 1 on every request; no receiver reads it
};
#pragma pack(pop)
static_assert(sizeof(OXNMessageHeader) == 7);

// Reply codes the engine's operations give back.
namespace OXNReply {
inline constexpr uint8_t OK = 0;
inline constexpr uint8_t NodeNotFound = 101;
inline constexpr uint8_t LockFailed = 107;
inline constexpr uint8_t UnlockFailed = 108;
inline constexpr uint8_t FreeNodesFailed = 109;
inline constexpr uint8_t UpdateFailed = 110;
inline constexpr uint8_t InternalError = 112;
inline constexpr uint8_t NotLocked = 117;
inline constexpr uint8_t FieldNotFound = 118;
inline constexpr uint8_t NotBlobField = 119;
}  // namespace OXNReply

class OXNMessage {
 public:
  OXNMessage() = default;
  OXNMessage(const OXNMessage&) = delete;
  OXNMessage& operator=(const OXNMessage&) = delete;

  uint8_t Code() const { return FHeader.Code; }
  void SetCode(uint8_t code) { FHeader.Code = code; }
  bool NeedAnswer() const { return FHeader.NeedAnswer != 0; }
  void SetNeedAnswer(bool value) { FHeader.NeedAnswer = value ? 1 : 0; }
  const OXNMessageHeader& Header() const { return FHeader; }

  OXNParams& Params() { return FParams; }
  const OXNParams& Params() const { return FParams; }
  // The work buffer the message is assembled in and received into.
  TMemBuffer& MessageData() { return FMessageData; }
  // A message that belongs to a connection object rather than to the pool.
  bool DoNotDestroy = false;

  // Assembles header and parameters (HasParams when the block has any) in MessageData and returns it.
  const TMemBuffer& Build();
  // Replaces code and parameters by the message at Data (Size bytes there). Header lengths are checked
  // against the bytes present; damage raises OXNException "OXNMessage.Load: uszkodzona wiadomość.".
  void Load(const void* data, size_t size);
  // Code 0, length 0, parameters cleared, work buffer emptied (what the pool does on return).
  void Clear();

  // The error text and its source of a reply ("" when the reply carries none).
  std::string ErrorSource() const;
  std::string ErrorDescription() const;

 private:
  OXNMessageHeader FHeader;
  OXNParams FParams;
  TMemBuffer FMessageData;
};

class TMessagesPool;

// Gives a message back to the pool it came from (the storage's replies come from the engine's message
// pool), or deletes one made with new. A std::unique_ptr<OXNMessage> converts to OXNMessagePtr.
// REQUIRES for a pooled message: the engine's pools outlive it (the engine is stopped only after every
// reply was freed).
struct OXNMessageDeleter {
  TMessagesPool* Pool = nullptr;

  OXNMessageDeleter() = default;
  explicit OXNMessageDeleter(TMessagesPool* pool) : Pool(pool) {}
  OXNMessageDeleter(std::default_delete<OXNMessage>) {}  // NOLINT: implicit, for make_unique
  void operator()(OXNMessage* message) const;
};

using OXNMessagePtr = std::unique_ptr<OXNMessage, OXNMessageDeleter>;

// A reply with Code and, as its first parameters, "ErrorSource" and "ErrorDescription" (zero-terminated
// 8-bit texts; an absent text is stored empty). Success replies are made the same way with code 0.
OXNMessagePtr CreateErrorReply(uint8_t code, std::string_view source, std::string_view description);

}  // namespace kv
