// Archive and text nodes: the graphics list and its BLOB, the text document's content, and the plain
// text of older RTF documents.
#include "reports/model/ArchiveNodes.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "core/Text.h"
#include "definitions/FormDef.h"
#include "engine/OXNClassInfo.h"
#include "engine/VXLZMA.h"
#include "filled/FormEnvironment.h"

namespace kv {

// Receives the load and save errors of every graphics node; while it is null, errors go
// unreported.
IFormNotifier* OXNGraphicsNode::Notifier = nullptr;

namespace {

void Tell(const char* text) {
  if (OXNGraphicsNode::Notifier) OXNGraphicsNode::Notifier->FormError(text, kErrorCaption);
}

template <class T>
T ReadValue(TStream& s) {
  T v{};
  s.ReadBuffer(&v, sizeof v);  // the BLOB is little-endian, as the machine
  return v;
}

template <class T>
void WriteValue(TStream& s, T v) {
  s.WriteBuffer(&v, sizeof v);
}

}  // namespace

// Only a bitmap, JPEG or PNG passes, and only with its kind's leading signature bytes and a
// positive width and height that ReadImageSize reads from the bytes.
bool PictureIsValid(const TArchivePicture& p) {
  const std::vector<uint8_t>& b = p.Bytes;
  bool signature = false;
  switch (p.Kind) {
    case TArchivePicture::kBitmap: signature = b.size() > 2 && b[0] == 'B' && b[1] == 'M'; break;
    case TArchivePicture::kJpeg: signature = b.size() > 2 && b[0] == 0xFF && b[1] == 0xD8; break;
    case TArchivePicture::kPng: signature = b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G'; break;
    default: return false;
  }
  int32_t w = 0, h = 0;
  return signature && ReadImageSize(b.data(), b.size(), w, h) && w > 0 && h > 0;
}

// ---- the graphics node -----------------------------------------------------------------------------------

void OXNGraphicsNode::DeclareProperties(OXNProperties<OXNGraphicsNode>& p) {
  using N = OXNGraphicsNode;
  p.Member("Graphics", &N::FGraphics);
  p.Member("Title", &N::FTitle, &N::SetTitle);
  p.Member("Description", &N::FDescription, &N::SetDescription);
}

OXNGraphicsNode::~OXNGraphicsNode() = default;

// Clears the decoded list so the graphics load from the BLOB on first use. The BLOB is marked not
// to be compressed here and again after every write.
void OXNGraphicsNode::InitTransientData() {
  TNode::InitTransientData();
  FList.clear();
  FGraphicsLoaded = FGraphicsModified = FLoadFailed = false;
  FGraphics.SetDoNotCompress(true);
}

// The BLOB holds a uint16 version (1 or 2) and an int32 count. Each entry then has a kind byte, an
// int32 DPI in version 2 only, an int32 length and that many bytes. Bitmaps are stored as LZMA
// blocks, and version 1 entries get 150 DPI.
void OXNGraphicsNode::LoadGraphics() {
  FList.clear();
  FLoadFailed = false;
  if (FGraphics.DataLen() > 0) {
    try {
      TMemoryStream s(FGraphics.Data(), FGraphics.DataLen());
      const uint16_t version = ReadValue<uint16_t>(s);
      if (version != 1 && version != 2) throw EReadError("OXNGraphicsNode: unknown graphics list version");
      const int32_t count = ReadValue<int32_t>(s);
      // An entry takes at least 5 bytes (kind and length), or 9 with the DPI. The count is bounded
      // by the bytes left, so with 90 bytes left in version 2 the count can be at most 10.
      const int64_t entryMin = version >= 2 ? 9 : 5;
      if (count < 0 || count > (s.Size() - s.Position()) / entryMin) throw EReadError("OXNGraphicsNode: bad count");
      for (int32_t i = 0; i < count; ++i) {
        TEntry e;
        e.Picture = std::make_unique<TArchivePicture>();
        e.Picture->Kind = ReadValue<uint8_t>(s);
        e.DPI = version >= 2 ? ReadValue<int32_t>(s) : 150;
        const int32_t length = ReadValue<int32_t>(s);
        // A length longer than the bytes left is rejected before any memory is allocated for it.
        if (length < 0 || length > s.Size() - s.Position()) throw EReadError("OXNGraphicsNode: bad length");
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (length > 0) s.ReadBuffer(bytes.data(), bytes.size());
        if (e.Picture->Kind == TArchivePicture::kBitmap) {
          TMemoryStream block(std::move(bytes));
          TLZMABlockReader reader(block);
          e.Picture->Bytes = reader.ReadToMemory();
        } else {
          e.Picture->Bytes = std::move(bytes);
        }
        if (!PictureIsValid(*e.Picture)) throw EReadError("OXNGraphicsNode: picture does not load");
        FList.push_back(std::move(e));
      }
    } catch (const std::exception&) {
      // Any failure leaves an empty list and sets FLoadFailed, which stops UpdateGraphics from
      // writing that empty list over the stored graphics.
      FList.clear();
      FLoadFailed = true;
      Tell(kGraphicsLoadErrorText);
    }
  }
  // A load counts as done and unchanged even when it failed.
  FGraphicsModified = false;
  FGraphicsLoaded = true;
}

int OXNGraphicsNode::Count() {
  NeedGraphics();
  return static_cast<int>(FList.size());
}

TArchivePicture* OXNGraphicsNode::GetGraphic(int index) {
  NeedGraphics();
  // at() throws std::out_of_range for an index outside the list.
  return FList.at(static_cast<size_t>(index)).Picture.get();
}

int OXNGraphicsNode::GetDPI(int index) {
  NeedGraphics();
  return FList.at(static_cast<size_t>(index)).DPI;
}

int OXNGraphicsNode::GraphicIndex(const TArchivePicture* graphic) {
  NeedGraphics();
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Picture.get() == graphic) return static_cast<int>(i);
  return -1;
}

// Only kinds from bitmap to PNG are accepted. The picture is copied, and the returned pointer
// stays valid until the entry is replaced or removed or the list is cleared, reloaded or unloaded.
TArchivePicture* OXNGraphicsNode::AddGraphic(const TArchivePicture& graphic, int dpi) {
  if (graphic.Kind < TArchivePicture::kBitmap || graphic.Kind > TArchivePicture::kPng)
    throw EConvertError("OXNGraphicsNode.AddGraphic: nieobsługiwany rodzaj grafiki.");
  NeedGraphics();
  TEntry e;
  e.Picture = std::make_unique<TArchivePicture>(graphic);
  e.DPI = dpi;
  FList.push_back(std::move(e));
  FGraphicsModified = true;
  return FList.back().Picture.get();
}

TArchivePicture* OXNGraphicsNode::ReplaceGraphic(const TArchivePicture* oldGraphic, const TArchivePicture& newGraphic,
                                                 int newDPI) {
  if (newGraphic.Kind < TArchivePicture::kBitmap || newGraphic.Kind > TArchivePicture::kPng)
    throw EConvertError("OXNGraphicsNode.AddGraphic: nieobsługiwany rodzaj grafiki.");
  // GraphicIndex loads the list first, so an old pointer is looked up among the loaded entries.
  const int index = GraphicIndex(oldGraphic);
  if (index < 0) throw EListError("OXNGraphicsNode.ReplaceGraphic: grafika nie należy do listy.");
  TEntry& e = FList[static_cast<size_t>(index)];
  e.Picture = std::make_unique<TArchivePicture>(newGraphic);
  // A DPI of -1 keeps the entry's old DPI.
  if (newDPI != -1) e.DPI = newDPI;
  FGraphicsModified = true;
  return e.Picture.get();
}

void OXNGraphicsNode::RemoveGraphic(int index) {
  NeedGraphics();
  FList.erase(FList.begin() + index);
  FGraphicsModified = true;
}

void OXNGraphicsNode::RemoveGraphic(const TArchivePicture* graphic) {
  const int index = GraphicIndex(graphic);
  if (index >= 0) RemoveGraphic(index);
}

void OXNGraphicsNode::Clear() {
  // A list that is already loaded and empty has nothing to clear, so it is not marked changed.
  if (FGraphicsLoaded && FList.empty()) return;
  NeedGraphics();
  FList.clear();
  FGraphicsLoaded = true;
  FGraphicsModified = true;
}

bool OXNGraphicsNode::UpdateGraphics() {
  // A list that was never loaded or not changed has nothing to write, and that counts as success.
  if (!FGraphicsLoaded || !FGraphicsModified) return true;
  // After a failed load the list is empty, and writing it would erase the stored graphics, so the
  // save is refused and reported.
  if (FLoadFailed) {
    Tell(kGraphicsNotSavedText);
    return false;
  }
  TMemoryStream s;
  // The list is always written as version 2, with each entry's DPI.
  WriteValue<uint16_t>(s, 2);
  WriteValue<int32_t>(s, static_cast<int32_t>(FList.size()));
  for (const TEntry& e : FList) {
    WriteValue<uint8_t>(s, e.Picture->Kind);
    WriteValue<int32_t>(s, e.DPI);
    if (e.Picture->Kind == TArchivePicture::kBitmap) {
      TMemoryStream block;
      TLZMABlockWriter writer(block, 2);
      writer.Write(e.Picture->Bytes.data(), e.Picture->Bytes.size());
      writer.Finish();
      // For a bitmap the stored length is the size of the compressed block, not of the picture.
      WriteValue<int32_t>(s, static_cast<int32_t>(block.Size()));
      s.WriteBuffer(block.Bytes().data(), block.Bytes().size());
    } else {
      WriteValue<int32_t>(s, static_cast<int32_t>(e.Picture->Bytes.size()));
      s.WriteBuffer(e.Picture->Bytes.data(), e.Picture->Bytes.size());
    }
  }
  FGraphics.Write(s.Bytes().data(), s.Bytes().size());
  FGraphics.SetDoNotCompress(true);
  FGraphicsModified = false;
  return true;
}

// Drops the list along with any unsaved changes; the next access reads the BLOB again.
void OXNGraphicsNode::UnloadGraphics() {
  FList.clear();
  FGraphicsLoaded = FGraphicsModified = FLoadFailed = false;
}

// ---- the text node ---------------------------------------------------------------------------------------

void OXNTextNode::DeclareProperties(OXNProperties<OXNTextNode>& p) {
  using N = OXNTextNode;
  p.Member("Text", &N::FText);
  p.Member("Title", &N::FTitle, &N::SetTitle);
  p.Member("Description", &N::FDescription, &N::SetDescription);
}

std::string OXNTextNode::TextContent() {
  // Returns the stored bytes as they are, with no change of encoding.
  return FText.DataLen() ? std::string(reinterpret_cast<const char*>(FText.Data()), FText.DataLen()) : std::string();
}

void OXNTextNode::SetTextContent(std::string_view text) { FText.Write(text.data(), text.size()); }

bool OXNTextNode::IsRtf() {
  // A text counts as RTF when its bytes begin with the five characters {\rtf.
  return FText.DataLen() >= 5 && std::memcmp(FText.Data(), "{\\rtf", 5) == 0;
}

std::string RtfToPlainText(std::string_view rtf) {
  std::string out, ansi;
  auto flushAnsi = [&] {
    if (!ansi.empty()) out += AnsiToUtf8(ansi);
    ansi.clear();
  };
  // Per group: whether its text is dropped, and how many characters follow a \u as its stand-in.
  struct TGroup {
    bool Skip = false;
    int UnicodeSkip = 1;
  };
  std::vector<TGroup> groups{TGroup{}};
  int pendingSkip = 0;
  static const char* const kDestinations[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                              "footer", "listtable", "listoverridetable", "rsidtbl", "generator",
                                              "xmlnstbl", "themedata", "latentstyles", "datastore", "object"};
  for (size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    TGroup& g = groups.back();
    if (c == '{') {
      groups.push_back(g);
      continue;
    }
    if (c == '}') {
      // A closing brace never removes the outermost group, so unbalanced braces do not empty the
      // stack.
      if (groups.size() > 1) groups.pop_back();
      continue;
    }
    if (c == '\r' || c == '\n') continue;
    if (c != '\\') {
      if (pendingSkip > 0) {
        --pendingSkip;
        continue;
      }
      if (!g.Skip) ansi += c;
      continue;
    }
    if (++i >= rtf.size()) break;
    const char n = rtf[i];
    if (n == '\\' || n == '{' || n == '}') {
      if (pendingSkip > 0) --pendingSkip;
      else if (!g.Skip) ansi += n;
      continue;
    }
    // \* marks a destination that may be ignored, and the rest of its group is dropped.
    if (n == '*') {
      g.Skip = true;
      continue;
    }
    if (n == '\'') {
      // \'hh is one code-page byte given as two hex digits.
      if (i + 2 < rtf.size()) {
        const std::string hex(rtf.substr(i + 1, 2));
        i += 2;
        if (pendingSkip > 0) --pendingSkip;
        else if (!g.Skip) ansi += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
      }
      continue;
    }
    if (n == '~') {
      if (!g.Skip) ansi += ' ';
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(n))) continue;  // other control symbols
    size_t j = i;
    while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
    const std::string word(rtf.substr(i, j - i));
    bool hasParam = false;
    long param = 0;
    size_t k = j;
    // A parameter is an optional minus and digits; strtol reads from at most 12 of the next
    // characters, and k then moves past the digits.
    if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
      param = std::strtol(std::string(rtf.substr(k, 12)).c_str(), nullptr, 10);
      hasParam = true;
      if (rtf[k] == '-') ++k;
      while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k]))) ++k;
    }
    // One space after a control word only ends the word, so it is consumed and never appears in
    // the output.
    if (k < rtf.size() && rtf[k] == ' ') ++k;
    // Set to k - 1 because the loop's ++i then lands on the first character after the control
    // word.
    i = k - 1;
    // A destination word drops the rest of its group's text.
    if (std::find_if(std::begin(kDestinations), std::end(kDestinations), [&](const char* d) { return word == d; }) !=
        std::end(kDestinations)) {
      g.Skip = true;
    } else if (g.Skip) {
    } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
      ansi += '\n';
    } else if (word == "tab") {
      ansi += '\t';
    } else if (word == "uc" && hasParam) {
      g.UnicodeSkip = static_cast<int>(param);
    } else if (word == "u" && hasParam) {
      flushAnsi();
      AppendUtf8(out, static_cast<char32_t>(param < 0 ? param + 65536 : param));
      pendingSkip = g.UnicodeSkip;
    }
  }
  flushAnsi();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void RegisterArchiveNodeClasses() {
  // A class is added only when it is not already registered, so calling this again changes
  // nothing.
  auto add = [](const OXNClass& cls, int32_t id) {
    if (!GetOXNClassInfos().FindClassInfo(cls)) GetOXNClassInfos().Add(cls, id);
  };
  add(OXNGraphicsNodes::StaticClass(), OXNGraphicsNodes::kClassID);
  add(OXNGraphicsNode::StaticClass(), OXNGraphicsNode::kClassID);
  add(OXNTextNodes::StaticClass(), OXNTextNodes::kClassID);
  add(OXNTextNode::StaticClass(), OXNTextNode::kClassID);
}

}  // namespace kv
