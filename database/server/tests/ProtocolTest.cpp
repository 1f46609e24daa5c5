// The protocol's bytes on plain buffers: the greeting and the event channel's binding, the framing of
// messages with its checks, and the probe datagram.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/OXNParams.h"
#include "server/Protocol.h"

namespace kv {
namespace {

// Turns a list of small integers into bytes, so expected frames can be written out as literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Builds a seven-byte frame header by hand: code, a 32-bit length, HasParams and the need-answer
// byte (1), so that damaged framing can be fed to ReadMessage.
std::vector<uint8_t> Header(uint8_t code, int32_t len, uint8_t hasParams) {
  std::vector<uint8_t> bytes(7);
  bytes[0] = code;
  // The length is copied in host byte order; on a little-endian host this matches WriteMessage's
  // own layout, where a length of 7 is written as 07 00 00 00.
  std::memcpy(&bytes[1], &len, 4);
  bytes[5] = hasParams;
  bytes[6] = 1;
  return bytes;
}

TEST(ProtocolTest, GreetingAndBindingAreBigEndian) {
  TGreeting greeting;
  greeting.ConnectionID = 0x01020304;
  auto bytes = greeting.Encode();
  // Big-endian fields: the magic 7654321 (0x0074CBB1), version 1, then the connection ID
  // 0x01020304.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
            Bytes({0x00, 0x74, 0xCB, 0xB1, 0, 0, 0, 1, 1, 2, 3, 4}));
  TGreeting back = TGreeting::Decode(bytes.data());
  EXPECT_EQ(back.Magic, 7654321u);
  EXPECT_EQ(back.Version, 1u);
  EXPECT_EQ(back.ConnectionID, 0x01020304u);

  auto id = EncodeConnectionID(0xA1B2C3D4);
  EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.end()), Bytes({0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(DecodeConnectionID(id.data()), 0xA1B2C3D4u);
}

TEST(ProtocolTest, ARequestWithoutParametersIsSevenBytes) {
  OXNMessage close;
  close.SetCode(OXNRequest::CloseDatabase);
  close.SetNeedAnswer(true);
  TMemoryByteStream stream;
  WriteMessage(stream, close);
  // The length 7 counts the header itself; HasParams is 0 and the need-answer byte is 1.
  EXPECT_EQ(stream.Written(), Bytes({0x04, 0x07, 0, 0, 0, 0x00, 0x01}));
}

TEST(ProtocolTest, MessagesFollowingEachOtherAreReadOneByOne) {
  OXNMessage login;
  login.SetCode(OXNRequest::Login);
  login.SetNeedAnswer(true);
  login.Params().AddAnsiString("User", "jan");
  login.Params().AddAnsiString("Password", "tajne");
  OXNMessage close;
  close.SetCode(OXNRequest::CloseDatabase);
  TMemoryByteStream out;
  WriteMessage(out, login);
  WriteMessage(out, close);

  TMemoryByteStream in(out.Written());
  OXNMessage message;
  std::vector<uint8_t> buffer;
  ReadMessage(in, message, buffer);
  EXPECT_EQ(message.Code(), OXNRequest::Login);
  EXPECT_EQ(message.Params().GetAnsiString("User"), "jan");
  EXPECT_EQ(message.Params().GetAnsiString("Password"), "tajne");
  ReadMessage(in, message, buffer);
  EXPECT_EQ(message.Code(), OXNRequest::CloseDatabase);
  EXPECT_EQ(message.Params().Count(), 0);
  EXPECT_EQ(in.Remaining(), 0u);
  // An exhausted stream raises OXNConnectionClosed, not EProtocolError, so a peer that closes
  // between messages is told apart from bad framing.
  EXPECT_THROW(ReadMessage(in, message, buffer), OXNConnectionClosed);
}

TEST(ProtocolTest, DamagedFramingIsRefusedBeforeAnythingIsAllocated) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  const int32_t overCap = static_cast<int32_t>(OXNProtocol::kMaxMessageLen + 1);
  // A length below 7 cannot hold the header. HasParams must be 0 or 1. With HasParams 0, a length
  // of 8 means one stray byte. With HasParams 1, a length of 10 leaves too few bytes for a
  // parameter header.
  const TCase cases[] = {
      {"shorter than a header", Header(4, 6, 0)},
      {"negative", Header(4, -1, 0)},
      {"over the cap", Header(7, overCap, 1)},
      {"HasParams 2", Header(4, 7, 2)},
      {"bytes without parameters", Header(4, 8, 0)},
      {"parameters without their header", Header(7, 10, 1)},
  };
  for (const TCase& c : cases) {
    TMemoryByteStream in(c.Bytes);
    OXNMessage message;
    std::vector<uint8_t> buffer;
    EXPECT_THROW(ReadMessage(in, message, buffer), EProtocolError) << c.Name;
    // At most the header was buffered, which shows each check runs before the announced length is
    // allocated.
    EXPECT_LE(buffer.size(), 7u) << c.Name;
  }

  // A large message announced within the cap but not sent: the buffer grows only with what arrives.
  std::vector<uint8_t> bytes = Header(7, 200 << 20, 1);
  // 200 MiB are announced but only 1000 bytes follow, so the read ends with a closed connection
  // while the buffer stays under 128 KiB.
  bytes.resize(bytes.size() + 1000, 0);
  TMemoryByteStream in(bytes);
  OXNMessage message;
  std::vector<uint8_t> buffer;
  EXPECT_THROW(ReadMessage(in, message, buffer), OXNConnectionClosed);
  EXPECT_LE(buffer.size(), 128u << 10);
  // After 1.5 MiB have arrived the buffer holds them and at most one 64 KiB piece more, not twice as much.
  std::vector<uint8_t> more = Header(7, 200 << 20, 1);
  more.resize(more.size() + (3u << 19), 0);
  TMemoryByteStream moreIn(more);
  std::vector<uint8_t> moreBuffer;
  EXPECT_THROW(ReadMessage(moreIn, message, moreBuffer), OXNConnectionClosed);
  // 3 << 19 is 1.5 MiB; the bound adds one 64 KiB piece and the 7-byte header.
  EXPECT_LE(moreBuffer.size(), (3u << 19) + (64u << 10) + 7);

  // A well-framed message whose parameter block is damaged.
  std::vector<uint8_t> damaged = Header(7, 27, 1);
  // The length 27 matches the bytes sent, so framing passes and the 0xEE filler fails only when
  // the parameters are parsed.
  damaged.resize(27, 0xEE);
  TMemoryByteStream in2(damaged);
  EXPECT_THROW(ReadMessage(in2, message, buffer), OXNException);
}

TEST(ProtocolTest, OnlyADatagramHoldingOneIsAProbe) {
  auto probe = ProbeDatagram();
  EXPECT_EQ(std::vector<uint8_t>(probe.begin(), probe.end()), Bytes({1, 0, 0, 0}));
  EXPECT_TRUE(IsProbeDatagram(probe.data(), probe.size()));
  const std::vector<uint8_t> longer = Bytes({1, 0, 0, 0, 9, 9});
  // Bytes after the first four are ignored.
  EXPECT_TRUE(IsProbeDatagram(longer.data(), longer.size()));
  const std::vector<uint8_t> two = Bytes({2, 0, 0, 0});
  EXPECT_FALSE(IsProbeDatagram(two.data(), two.size()));
  // Fewer than four bytes are never a probe.
  EXPECT_FALSE(IsProbeDatagram(probe.data(), 3));
}

}  // namespace
}  // namespace kv
