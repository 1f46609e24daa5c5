/*
 * Checks the text editor's pure rules: the status bar texts, the window caption, undo hints, which
 * link addresses may be opened, how a file's kind is found and how it is saved.
 */
#include <gtest/gtest.h>

#include "documents/core/TextEditRules.h"

namespace kv {
namespace {

TEST(TextEditRulesTest, StatusTextsAndCaption) {
  // Line and column are padded to three places, and wider numbers are not cut: 1234 stays whole.
  EXPECT_EQ(CaretStatusText(1, 1), "Linia:   1  Kolumna:   1");
  EXPECT_EQ(CaretStatusText(1234, 56), "Linia: 1234  Kolumna:  56");
  struct TSize {
    int64_t Characters;
    const char* Text;
  } sizes[] = {{0, "Rozmiar: 0,00 KB"},    {5, "Rozmiar: 0,00 KB"},       {128, "Rozmiar: 0,13 KB"},  // 0,125 up
               {1024, "Rozmiar: 1,00 KB"}, {10752, "Rozmiar: 10,50 KB"}, {1048576, "Rozmiar: 1024,00 KB"}};
  // The size is characters / 1024 with two decimals and a decimal comma: 10752 / 1024 = 10,50.
  for (const TSize& s : sizes) EXPECT_EQ(SizeStatusText(s.Characters), s.Text) << s.Characters;
  EXPECT_EQ(TextEditCaption("Instrukcja PIT-37", "/opt/kalvor/docs/pit37.rtf"), "Instrukcja PIT-37 (/opt/kalvor/docs/pit37.rtf)");
  EXPECT_EQ(TextEditCaption("", "a.txt"), "a.txt");
  EXPECT_EQ(UndoHint(false, TUndoKind::ukTyping), "Cofnij pisanie");
  EXPECT_EQ(UndoHint(true, TUndoKind::ukPaste), "Ponów wklejanie");
  // An unknown kind leaves only the verb and its trailing space.
  EXPECT_EQ(UndoHint(false, TUndoKind::ukUnknown), "Cofnij ");
}

TEST(TextEditRulesTest, OnlyWebAndMailLinksOpen) {
  struct TLink {
    const char* Address;
    bool Opens;
  } links[] = {
      {"http://www.mf.gov.pl", true}, {"HTTPS://podatki.gov.pl/pit", true}, {"mailto:biuro@example.pl", true},
      {" https://a.pl", true},        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},      {"ftp://a.pl", false},               {"", false},
      {"httpx://a", false},
  };
  // Only http, https and mailto open, in any letter case and after leading spaces.
  for (const TLink& l : links) EXPECT_EQ(LinkMayBeOpened(l.Address), l.Opens) << l.Address;
}

TEST(TextEditRulesTest, FileKindsAndHowFilesAreWritten) {
  EXPECT_EQ(TextFileKind("a.rtf", "{\\rtf1\\ansi x}"), TTextFileKind::tfRtf);
  // Content decides over the extension: an RTF header after leading line breaks still makes RTF,
  // and an .rtf name holding plain text is plain.
  EXPECT_EQ(TextFileKind("a.txt", "\r\n{\\rtf1 x}"), TTextFileKind::tfRtf) << "by content";
  EXPECT_EQ(TextFileKind("a.rtf", "<!DOCTYPE HTML PUBLIC>"), TTextFileKind::tfHtml);
  EXPECT_EQ(TextFileKind("a.HTM", "plain"), TTextFileKind::tfHtml);
  EXPECT_EQ(TextFileKind("a.rtf", "just text"), TTextFileKind::tfPlain);
  EXPECT_TRUE(WritesPlainText("notatka.TXT"));
  EXPECT_FALSE(WritesPlainText("notatka.htm"));
  EXPECT_TRUE(SaveNeedsNewName("pit37.RTF"));
  EXPECT_FALSE(SaveNeedsNewName("pit37.html"));
}

}  // namespace
}  // namespace kv
