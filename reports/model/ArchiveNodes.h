// The archive and text documents of the database: OXNGraphicsNode (a titled list of scanned pictures -
// bitmap, JPEG or PNG with their resolutions - kept in one BLOB, under the section OXNGraphicsNodes,
// "Archiwum") and OXNTextNode (a titled rich text in one BLOB, under OXNTextNodes, "Dokumenty
// tekstowe"). Plain C++: pictures stay their file bytes here; showing them belongs to the windows.
// The graphics BLOB's layout: docs/formats/archive-nodes.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MemBuffer.h"
#include "engine/Node.h"

namespace kv {

class IFormNotifier;

class OXNGraphicsNodes : public TNode {
  OXN_CLASS(OXNGraphicsNodes, TNode)
 public:
  static constexpr int32_t kClassID = 3300;
  std::string GetNodeDescription() const override { return "Archiwum"; }
};

class OXNTextNodes : public TNode {
  OXN_CLASS(OXNTextNodes, TNode)
 public:
  static constexpr int32_t kClassID = 3310;
  std::string GetNodeDescription() const override { return "Dokumenty tekstowe"; }
};

// One archived picture: its kind and its file bytes.
struct TArchivePicture {
  enum : uint8_t { kBitmap = 1, kJpeg = 2, kPng = 3 };
  uint8_t Kind = kPng;
  std::vector<uint8_t> Bytes;
};

// The picture's bytes hold a picture of its kind (a BMP, JPEG or PNG file with a readable size).
bool PictureIsValid(const TArchivePicture& picture);

// The texts of the graphics list's message boxes.
inline constexpr const char* kGraphicsLoadErrorText = "Wystąpił błąd podczas wczytywania grafiki.";
inline constexpr const char* kGraphicsNotSavedText =
    "Lista grafiki nie została zapisana, ponieważ nie udało się jej wczytać. Zapisane grafiki pozostają bez zmian.";
inline constexpr const char* kErrorCaption = "Błąd";

class OXNGraphicsNode : public TNode {
  OXN_CLASS(OXNGraphicsNode, TNode)
 public:
  static constexpr int32_t kClassID = 3301;
  static void DeclareProperties(OXNProperties<OXNGraphicsNode>& p);
  ~OXNGraphicsNode() override;

  void InitTransientData() override;
  std::string GetNodeDescription() const override { return FDescription; }

  // Where the list's message boxes go (process-wide; nullptr drops them).
  static IFormNotifier* Notifier;

  // The list (read from the BLOB on first use). Pictures are known by their objects.
  int Count();
  TArchivePicture* GetGraphic(int index);
  int GetDPI(int index);
  int GraphicIndex(const TArchivePicture* graphic);
  // Appends a copy of the picture; EConvertError "OXNGraphicsNode.AddGraphic: nieobsługiwany rodzaj
  // grafiki." for a kind other than bitmap, JPEG and PNG.
  TArchivePicture* AddGraphic(const TArchivePicture& graphic, int dpi);
  // The entry of oldGraphic (which must be in the list) takes a copy of newGraphic and its kind; the DPI
  // changes unless newDPI is -1.
  TArchivePicture* ReplaceGraphic(const TArchivePicture* oldGraphic, const TArchivePicture& newGraphic, int newDPI);
  void RemoveGraphic(int index);
  void RemoveGraphic(const TArchivePicture* graphic);
  // Empties the list (read first when needed); an update then writes an empty list.
  void Clear();
  // Writes a loaded, modified list into the BLOB (version 2). A list whose reading failed is not
  // written: the stored pictures stay, the user is told, and the answer is false.
  bool UpdateGraphics();
  // Forgets the list; the next use reads the BLOB again.
  void UnloadGraphics();
  bool GraphicsLoaded() const { return FGraphicsLoaded; }
  bool GraphicsModified() const { return FGraphicsModified; }
  bool GraphicsLoadFailed() const { return FLoadFailed; }

  void SetTitle(const std::string& value) { SetField(FTitle, value, "Title"); }
  void SetDescription(const std::string& value) { SetField(FDescription, value, "Description"); }

  TMemBuffer FGraphics{this};
  std::string FTitle, FDescription;

 private:
  struct TEntry {
    std::unique_ptr<TArchivePicture> Picture;
    int32_t DPI = 150;
  };
  void LoadGraphics();
  void NeedGraphics() {
    if (!FGraphicsLoaded) LoadGraphics();
  }
  std::vector<TEntry> FList;
  bool FGraphicsLoaded = false;
  bool FGraphicsModified = false;
  bool FLoadFailed = false;
};

// The rich text of a text document is kept as HTML (written by QTextDocument); documents written as RTF
// by earlier programs are read as their plain text (RtfToPlainText).
class OXNTextNode : public TNode {
  OXN_CLASS(OXNTextNode, TNode)
 public:
  static constexpr int32_t kClassID = 3311;
  static void DeclareProperties(OXNProperties<OXNTextNode>& p);
  std::string GetNodeDescription() const override { return FDescription; }

  void SetTitle(const std::string& value) { SetField(FTitle, value, "Title"); }
  void SetDescription(const std::string& value) { SetField(FDescription, value, "Description"); }
  // The stored text (HTML, or RTF of an older document).
  std::string TextContent();
  void SetTextContent(std::string_view text);
  bool IsRtf();

  TMemBuffer FText{this};
  std::string FTitle, FDescription;
};

// The text of an RTF document: paragraphs and line breaks kept, tabs as tabs, code page 1250 and
// Unicode characters decoded; formatting, pictures and destinations such as font tables dropped.
std::string RtfToPlainText(std::string_view rtf);

// Registers the four node classes with their class ids (once; later calls do nothing).
void RegisterArchiveNodeClasses();

}  // namespace kv
