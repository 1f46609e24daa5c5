// The number and date formats, the escaping and reading of texts, and the re-indentation of a document.
#include <gtest/gtest.h>

#include "core/DateUtils.h"
#include "efiling/core/XmlText.h"

namespace kv {
namespace {

TEST(XmlTextTest, AmountsAreFixedWithHalvesAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {1234.5, 2, "1234.50"},
      {1234.567, 2, "1234.57"},
      {1234.567, 0, "1235"},
      {0, 2, "0.00"},
      {1.005, 2, "1.01"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {-0.004, 2, "0.00"},
      {0.5, 0, "1"},
      {0.04, 1, "0.0"},
      {12345.6, 1, "12345.6"},
      {99.995, 2, "100.00"},
      {1234567.891, 2, "1234567.89"},
      {-1500.5, 0, "-1501"},
      {0.001, 0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatAmount(c.value, c.decimals), c.expected) << c.value;
}

TEST(XmlTextTest, DatesAndTaxNumbers) {
  EXPECT_EQ(FormatXmlDate(EncodeDate(2010, 3, 7)), "2010-03-07");
  EXPECT_EQ(StripTaxNumber(" 123-456 78-90 "), "1234567890");
}

TEST(XmlTextTest, EscapingRoundTripsAndReadsStatementTextsOnce) {
  const std::string text = "a & b < c > \"d\" 'e' ąęŻ";
  EXPECT_EQ(EscapeXml(text), "a &amp; b &lt; c &gt; &quot;d&quot; &apos;e&apos; ąęŻ");
  EXPECT_EQ(UnescapeXml(EscapeXml(text)), text);
  EXPECT_EQ(UnescapeXml("&quot;Oświadczam&quot; &#261;&#x17B; &unknown; & x"), "\"Oświadczam\" ąŻ &unknown; & x");
}

TEST(XmlTextTest, ReindentationFollowsTheOpenElements) {
  EXPECT_EQ(ReindentXml("<A>\r\n  <B>\n<C>1</C>\rline two\r\n</B>\r\n\t<D>2</D>  \r\n</A>"),
            "<A>\r\n\t<B>\r\n\t\t<C>1</C>\r\n\t\tline two\r\n\t</B>\r\n\t<D>2</D>\r\n</A>\r\n");
  // A value spanning two lines: its second line loses its blanks and takes the depth its first line opened.
  EXPECT_EQ(ReindentXml("<A>\r\n<B>first\r\n    second</B>\r\n</A>\r\n"),
            "<A>\r\n\t<B>first\r\n\t\tsecond</B>\r\n\t</A>\r\n");
}

}  // namespace
}  // namespace kv
