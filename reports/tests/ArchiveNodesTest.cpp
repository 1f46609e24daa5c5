// Archive and text nodes: the graphics list and its BLOB (versions, DPI, kinds, a damaged list), the
// text document's content and the plain text of RTF documents.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <random>

#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "filled/FormEnvironment.h"
#include "reports/model/ArchiveNodes.h"

namespace kv {
namespace {

// Builds a grey picture encoded by the kind it is given: BMP for kBitmap, JPG for kJpeg and PNG
// for any other kind, so each stored kind holds bytes of a real format.
TArchivePicture Picture(uint8_t kind, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, kind == TArchivePicture::kBitmap ? "BMP" : kind == TArchivePicture::kJpeg ? "JPG" : "PNG");
  TArchivePicture p;
  p.Kind = kind;
  p.Bytes.assign(bytes.begin(), bytes.end());
  return p;
}

// Copies the node's raw FGraphics bytes so a test can check their layout or compare them with
// bytes written earlier.
std::vector<uint8_t> Blob(OXNGraphicsNode& node) {
  return std::vector<uint8_t>(node.FGraphics.Data(), node.FGraphics.Data() + node.FGraphics.DataLen());
}

// Keeps each FormError the node raises as "caption: text", so tests can check both how many errors
// were reported and their wording.
struct TRecordingNotifier : IFormNotifier {
  std::vector<std::string> Messages;
  void FormError(const std::string& text, const std::string& caption) override {
    Messages.push_back(caption + ": " + text);
  }
};

class ArchiveNodesTest : public ::testing::Test {
 protected:
  // Registration makes the archive classes known by id before any node is built. Notifier is
  // static, so each fixture points it at its own recorder and the destructor clears it again;
  // otherwise a later test would report into a destroyed object.
  ArchiveNodesTest() {
    RegisterArchiveNodeClasses();
    OXNGraphicsNode::Notifier = &FNotes;
  }
  ~ArchiveNodesTest() override { OXNGraphicsNode::Notifier = nullptr; }

  TEngineScope FEngine;
  TRecordingNotifier FNotes;
};

TEST_F(ArchiveNodesTest, ClassesDescriptionsAndBlobFlags) {
  EXPECT_EQ(GetOXNClassInfos().GetClassInfo(OXNGraphicsNode::StaticClass(), false).ClassID(), 3301);
  EXPECT_EQ(GetOXNClassInfos().GetClassInfo(OXNTextNodes::StaticClass(), false).ClassID(), 3310);
  EXPECT_EQ(OXNGraphicsNodes().GetNodeDescription(), "Archiwum");
  EXPECT_EQ(OXNTextNodes().GetNodeDescription(), "Dokumenty tekstowe");
  OXNGraphicsNode node;
  node.InitTransientData();
  EXPECT_TRUE(node.FGraphics.DoNotCompress());
  node.FDescription = "Skan faktury";
  EXPECT_EQ(node.GetNodeDescription(), "Skan faktury");
}

TEST_F(ArchiveNodesTest, PicturesOfEveryKindSurviveTheBlob) {
  OXNGraphicsNode node;
  node.InitTransientData();
  TArchivePicture bmp = Picture(TArchivePicture::kBitmap, 30, 20);
  // AddGraphic takes the picture and its DPI; the DPI is checked again after the reload below.
  node.AddGraphic(bmp, 300);
  node.AddGraphic(Picture(TArchivePicture::kJpeg, 8, 8), 200);
  node.AddGraphic(Picture(TArchivePicture::kPng, 5, 7), 150);
  EXPECT_TRUE(node.GraphicsModified());
  EXPECT_TRUE(node.UpdateGraphics());
  EXPECT_FALSE(node.GraphicsModified());
  std::vector<uint8_t> blob = Blob(node);
  // The version-2 layout, as the damaged lists further down spell it out: a two-byte version, a
  // four-byte count, then for each picture a kind byte, a four-byte DPI and a four-byte length,
  // followed by that many bytes.
  EXPECT_EQ(blob[0], 2);  // version 2
  EXPECT_EQ(blob[2], 3);  // count
  EXPECT_TRUE(node.FGraphics.DoNotCompress());
  node.UnloadGraphics();
  ASSERT_EQ(node.Count(), 3);
  // UnloadGraphics drops the in-memory list, so these reads parse the blob again and the bitmap
  // must come back byte for byte.
  EXPECT_EQ(node.GetGraphic(0)->Bytes, bmp.Bytes);  // the bitmap went through its LZMA block
  EXPECT_EQ(node.GetGraphic(1)->Kind, TArchivePicture::kJpeg);
  EXPECT_EQ(node.GetDPI(0), 300);
  EXPECT_EQ(node.GetDPI(1), 200);
  // Kind 7 is none of the known kinds, so AddGraphic throws instead of storing it.
  EXPECT_THROW(node.AddGraphic(TArchivePicture{7, {}}, 100), EConvertError);
}

TEST_F(ArchiveNodesTest, VersionOneListReadsWith150DpiAndIsWrittenAsVersionTwo) {
  TArchivePicture png = Picture(TArchivePicture::kPng, 4, 4);
  TMemoryStream s;
  // The version-1 layout has no DPI field: version 1, count 1, kind 3, length, bytes. The node
  // reads this picture with 150 DPI.
  s.WriteBuffer("\x01\x00", 2);
  int32_t count = 1, length = static_cast<int32_t>(png.Bytes.size());
  s.WriteBuffer(&count, 4);
  s.WriteBuffer("\x03", 1);
  s.WriteBuffer(&length, 4);
  s.WriteBuffer(png.Bytes.data(), png.Bytes.size());
  OXNGraphicsNode node;
  node.InitTransientData();
  node.FGraphics.Write(s.Bytes().data(), s.Bytes().size());
  ASSERT_EQ(node.Count(), 1);
  EXPECT_EQ(node.GetDPI(0), 150);
  // Nothing has changed yet, so the blob stays as the version-1 bytes it was given and is not
  // upgraded.
  EXPECT_TRUE(node.UpdateGraphics());  // unchanged: nothing written
  EXPECT_EQ(Blob(node), s.Bytes());
  // The changed list is written as version 2 and now stores the kept DPI of 150 explicitly.
  node.ReplaceGraphic(node.GetGraphic(0), Picture(TArchivePicture::kPng, 6, 6), -1);
  EXPECT_EQ(node.GetDPI(0), 150);  // -1 keeps the DPI
  node.UpdateGraphics();
  EXPECT_EQ(Blob(node)[0], 2);
  node.UnloadGraphics();
  EXPECT_EQ(node.GetDPI(0), 150);
}

TEST_F(ArchiveNodesTest, ClearOfAnUnreadListWritesAnEmptyList) {
  OXNGraphicsNode node;
  node.InitTransientData();
  node.AddGraphic(Picture(TArchivePicture::kPng, 4, 4), 100);
  node.UpdateGraphics();
  node.UnloadGraphics();
  // Clear works on a list that has not been read back yet, and still marks it modified. The result
  // is six bytes: version 2 and a count of 0.
  node.Clear();
  EXPECT_TRUE(node.GraphicsModified());
  node.UpdateGraphics();
  EXPECT_EQ(Blob(node), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0}));
}

// A list that could not be read showed no pictures, and adding one then rewrote the stored list with
// the new picture alone: every stored picture was lost.
TEST_F(ArchiveNodesTest, AddingToAListWhoseLoadFailedKeepsTheStoredPictures) {
  OXNGraphicsNode node;
  node.InitTransientData();
  node.AddGraphic(Picture(TArchivePicture::kPng, 4, 4), 100);
  node.AddGraphic(Picture(TArchivePicture::kPng, 5, 5), 100);
  node.UpdateGraphics();
  std::vector<uint8_t> stored = Blob(node);
  // The first picture's bytes start at offset 15, after the 6-byte header and its own 9-byte entry
  // header. Offset 16 is therefore inside its PNG signature.
  stored[16] ^= 0xFF;  // the first picture is no PNG any more
  node.FGraphics.Write(stored.data(), stored.size());
  node.UnloadGraphics();

  EXPECT_EQ(node.Count(), 0);
  EXPECT_TRUE(node.GraphicsLoadFailed());
  EXPECT_EQ(FNotes.Messages, std::vector<std::string>{"Błąd: Wystąpił błąd podczas wczytywania grafiki."});
  node.AddGraphic(Picture(TArchivePicture::kPng, 6, 6), 100);
  // Because the load failed, writing would replace the stored pictures with the single new one.
  // UpdateGraphics therefore refuses, leaves the stored bytes alone and reports a second error.
  EXPECT_FALSE(node.UpdateGraphics());
  EXPECT_EQ(Blob(node), stored);
  ASSERT_EQ(FNotes.Messages.size(), 2u);
  EXPECT_EQ(FNotes.Messages[1], std::string("Błąd: ") + kGraphicsNotSavedText);
}

// Each damaged blob must give an empty list, a failed load and exactly one message, so the message
// count equals the number of blobs.
TEST_F(ArchiveNodesTest, DamagedListsOfEveryKindAreRefused) {
  const std::vector<std::vector<uint8_t>> damaged = {
      {9, 0, 0, 0, 0, 0},                            // unknown version
      {2, 0, 0xFF, 0xFF, 0xFF, 0x7F},                // count past the bytes
      {2, 0, 1, 0, 0, 0, 3, 150, 0, 0, 0, 50, 0, 0, 0},  // length past the bytes
      {2, 0, 1, 0, 0, 0, 9, 150, 0, 0, 0, 0, 0, 0, 0},   // unknown kind
      {2, 0, 1, 0, 0, 0, 1, 150, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3},  // a bitmap without its block
  };
  for (const std::vector<uint8_t>& blob : damaged) {
    OXNGraphicsNode node;
    node.InitTransientData();
    node.FGraphics.Write(blob.data(), blob.size());
    EXPECT_EQ(node.Count(), 0);
    EXPECT_TRUE(node.GraphicsLoadFailed());
  }
  EXPECT_EQ(FNotes.Messages.size(), damaged.size());
}

TEST_F(ArchiveNodesTest, ChangedCopiesOfAListReadSafely) {
  OXNGraphicsNode source;
  source.InitTransientData();
  source.AddGraphic(Picture(TArchivePicture::kBitmap, 6, 4), 300);
  source.AddGraphic(Picture(TArchivePicture::kPng, 5, 5), 200);
  source.UpdateGraphics();
  const std::vector<uint8_t> blob = Blob(source);
  // A fixed seed makes the 500 changed copies the same on every run. Each copy has one bit
  // flipped, and every fifth copy is also cut to a shorter length, possibly zero.
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> copy = blob;
    copy[random() % copy.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    if (round % 5 == 0) copy.resize(random() % copy.size());
    OXNGraphicsNode node;
    node.InitTransientData();
    node.FGraphics.Write(copy.data(), copy.size());
    const int count = node.Count();
    // No change can yield more pictures than the two stored, and a failed read never leaves part
    // of the list behind.
    EXPECT_LE(count, 2);
    if (node.GraphicsLoadFailed()) {
      EXPECT_EQ(count, 0);
    }
  }
}

TEST_F(ArchiveNodesTest, TextNodeKeepsItsContent) {
  OXNTextNode node;
  node.SetTextContent("<p>Notatka</p>");
  EXPECT_EQ(node.TextContent(), "<p>Notatka</p>");
  // Only content starting as an RTF document counts as RTF; the HTML snippet does not.
  EXPECT_FALSE(node.IsRtf());
  node.SetTextContent("{\\rtf1 a}");
  EXPECT_TRUE(node.IsRtf());
}

TEST_F(ArchiveNodesTest, RtfDocumentsReadAsTheirPlainText) {
  struct Case {
    const char* Rtf;
    const char* Text;
  };
  const Case cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Tahoma;}}{\\colortbl;\\red0\\green0\\blue0;}"
       "\\f0\\fs20 Zaliczka \\b na\\b0  podatek\\par Druga linia\\par}",
       "Zaliczka na podatek\nDruga linia"},
      {"{\\rtf1 \\'b3\\'f3d\\'9f, \\'a3\\'d3D\\'8f}", "łódź, ŁÓDŹ"},
      {"{\\rtf1\\uc1 Pi\\u281?kny\\tab koniec}", "Piękny\tkoniec"},
      {"{\\rtf1 nawiasy \\{ \\} i \\\\ uko\\'9cnik{\\*\\generator Edytor;}}", "nawiasy { } i \\ ukośnik"},
      {"{\\rtf1 x{\\pict\\wmetafile8 0102030405}y}", "xy"},
  };
  // The RTF source is streamed into the failure message, so a mismatch shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(RtfToPlainText(c.Rtf), c.Text) << c.Rtf;
}

}  // namespace
}  // namespace kv
