// Tests of OXNMessage: the 7-byte header with its parameter block, and the reply builder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/OXNExcept.h"
#include "engine/OXNMessage.h"

namespace kv {
namespace {

TEST(OXNMessageTest, ReplyCarriesItsSourceAndTextFirstAndSurvivesTheBinaryForm) {
  // CreateErrorReply places ErrorSource and ErrorDescription at parameter indices 0 and 1.
  // Parameters added later follow them.
  OXNMessagePtr reply = CreateErrorReply(110, "TStorageTree.ApplyUpdates", "Aktualizacja nie udała się.");
  reply->Params().AddInteger("NodesCount", 3);
  std::string name;
  int32_t len = 0;
  TFieldType type = 0;
  reply->Params().GetParamInfo(0, name, len, type);
  EXPECT_EQ(name, "ErrorSource");
  reply->Params().GetParamInfo(1, name, len, type);
  EXPECT_EQ(name, "ErrorDescription");

  const TMemBuffer& bytes = reply->Build();
  OXNMessageHeader header;
  // The header is read straight from the start of the built bytes. Its Len covers the whole
  // message, parameters included.
  std::memcpy(&header, bytes.Data(), sizeof(header));
  EXPECT_EQ(header.Code, 110);
  EXPECT_EQ(header.HasParams, 1);
  EXPECT_EQ(size_t(header.Len), bytes.DataLen());

  OXNMessage copy;
  // Load parses the bytes back, so source, description and the added integer must survive the
  // round trip.
  copy.Load(bytes.Data(), bytes.DataLen());
  EXPECT_EQ(copy.Code(), 110);
  EXPECT_EQ(copy.ErrorSource(), "TStorageTree.ApplyUpdates");
  EXPECT_EQ(copy.ErrorDescription(), "Aktualizacja nie udała się.");
  EXPECT_EQ(copy.Params().GetInteger("NodesCount"), 3);
}

TEST(OXNMessageTest, MessageWithoutParametersIsSevenBytesAndDamageIsRefused) {
  OXNMessage message;
  message.SetCode(40);
  message.SetNeedAnswer(true);
  const TMemBuffer& bytes = message.Build();
  ASSERT_EQ(bytes.DataLen(), 7u);
  std::vector<uint8_t> image(bytes.Data(), bytes.Data() + 7);
  // Byte 0 is the code, bytes 1 to 4 hold the length 7, byte 5 is the parameter flag (0), and byte
  // 6 holds the need-answer flag set above.
  EXPECT_EQ(image, (std::vector<uint8_t>{40, 7, 0, 0, 0, 0, 1}));
  OXNMessage copy;
  copy.Load(image.data(), image.size());
  EXPECT_EQ(copy.Code(), 40);
  // Without parameters, the description reads as empty instead of raising.
  EXPECT_EQ(copy.ErrorDescription(), "");

  std::vector<uint8_t> damaged = image;
  damaged[1] = 200;  // longer than the bytes present
  EXPECT_THROW(copy.Load(damaged.data(), damaged.size()), OXNException);
  damaged = image;
  damaged[5] = 1;  // says parameters follow, none do
  EXPECT_THROW(copy.Load(damaged.data(), damaged.size()), OXNException);
  EXPECT_EQ(copy.Code(), 40);  // a failed load leaves the message as it was
}

}  // namespace
}  // namespace kv
