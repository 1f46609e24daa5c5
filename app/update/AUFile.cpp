/*
 * Reads and writes the update manifest's binary form and looks up its entries. TAUFile::Save
 * writes a version word and an entry count uncompressed, then an LZMA body holding the five
 * release texts followed by each TAUItem's fields. Load reads them back in that same order and
 * turns any failure after the version check into the damaged-file error. Items keep their
 * parameters as "name=value" lines, and every parameter accessor finds its line through
 * FindParam's linear search. LoadFromWeb publishes its HTTP client under FClientLock for the
 * length of the fetch, so that AbortLoading on another thread can abort it.
 */
#include "app/update/AUFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Formats.h"
#include "core/Text.h"
#include "engine/VXLZMA.h"

namespace kv {

namespace {

// Texts are converted between UTF-8 in memory and the stream's code page only here, which keeps
// Load and Save symmetric.
void WriteText(TStream& s, const std::string& utf8) { s.WriteRawString(Utf8ToAnsi(utf8)); }
std::string ReadText(TStream& s) { return AnsiToUtf8(s.ReadRawString()); }

// Normalises a folder for comparison: "forms" and "forms\\" both become "forms\\", while an empty
// path stays empty, so the program folder never matches "\\".
std::string WithSeparator(const std::string& path) {
  return path.empty() || path.back() == '\\' ? path : path + '\\';
}

}  // namespace

// ---- TAUItem ----

void TAUItem::Load(TStream& s) {
  FileName = ReadText(s);
  Description = ReadText(s);
  Path = ReadText(s);
  // Params travel as one text of joined lines. The loop splits it and trims a trailing CR, so
  // "A=1\r\nB=2\r\n" gives "A=1" and "B=2". The final separator adds no empty line because start
  // then equals the size, and an empty text gives no lines.
  const std::string params = ReadText(s);
  Params.clear();
  size_t start = 0;
  while (start < params.size()) {
    size_t end = params.find('\n', start);
    if (end == std::string::npos) end = params.size();
    std::string line = params.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Params.push_back(std::move(line));
    start = end + 1;
  }
  // The stream carries no tags, so this field order must match Save exactly.
  ModificationDate = s.ReadValue<double>();
  Size = s.ReadValue<int32_t>();
  NeedRestart = s.ReadValue<uint8_t>() != 0;
}

void TAUItem::Save(TStream& s) const {
  WriteText(s, FileName);
  WriteText(s, Description);
  WriteText(s, Path);
  std::string params;
  // Every line, the last included, gets "\r\n"; Load's split absorbs the final one.
  for (const std::string& line : Params) params += line + "\r\n";
  WriteText(s, params);
  s.WriteValue<double>(ModificationDate);
  s.WriteValue<int32_t>(Size);
  s.WriteValue<uint8_t>(NeedRestart ? 1 : 0);
}

// A line matches when it starts with name followed by '=', or when it equals name exactly.
// "Obsolete" matches "Obsolete=-1" and "Obsolete" but not "ObsoleteX=1". The first match wins, and
// -1 means none.
int TAUItem::FindParam(const std::string& name) const {
  for (size_t i = 0; i < Params.size(); ++i) {
    const std::string& line = Params[i];
    if (line.size() > name.size() && line[name.size()] == '=' && line.compare(0, name.size(), name) == 0)
      return static_cast<int>(i);
    if (line == name) return static_cast<int>(i);
  }
  return -1;
}

std::string TAUItem::GetParam(const std::string& name, const std::string& def) const {
  const int i = FindParam(name);
  if (i < 0) return def;
  const std::string& line = Params[static_cast<size_t>(i)];
  // A bare "name" line with no '=' yields an empty value, not def.
  return line.size() > name.size() ? line.substr(name.size() + 1) : std::string();
}

// An existing line is replaced in place, so it keeps its position in file order; only a new name
// goes to the end.
void TAUItem::SetParam(const std::string& name, const std::string& value) {
  const int i = FindParam(name);
  if (i < 0)
    Params.push_back(name + "=" + value);
  else
    Params[static_cast<size_t>(i)] = name + "=" + value;
}

bool TAUItem::ParamExists(const std::string& name) const { return FindParam(name) >= 0; }

void TAUItem::DeleteParam(const std::string& name) {
  const int i = FindParam(name);
  if (i < 0) throw EListError("List index out of bounds (-1)");
  Params.erase(Params.begin() + i);
}

bool TAUItem::Obsolete() const { return BoolParam("Obsolete", false); }

bool TAUItem::BoolParam(const std::string& name, bool def) const {
  if (!ParamExists(name)) return def;
  const std::string value = GetParam(name);
  // Numbers are tried first, so "-1" and "2" give true and "0" gives false; only non-numeric text
  // reaches the case-insensitive TRUE/FALSE test.
  if (const auto number = TryStrToInt(value)) return *number != 0;
  const std::string upper = UpperCaseAscii(value);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  throw EConvertError("'" + value + "' is not a valid boolean value");
}

void TAUItem::SetObsolete(bool value) { SetParam("Obsolete", value ? "-1" : "0"); }

size_t TCappedStream::Write(const void* buffer, size_t count) {
  // The check runs before the write, so an over-long write stores nothing. With a cap of 100 and
  // 90 already written, a 20-byte write raises while a 10-byte one fills the cap exactly.
  if (static_cast<int64_t>(count) > FCap - FWritten) throw EStreamTooLarge(FTooLarge);
  FDest.WriteBuffer(buffer, count);
  FWritten += static_cast<int64_t>(count);
  return count;
}

// ---- TAUFile ----

TAUItem& TAUFile::GetNewFile() {
  // Each entry is held by unique_ptr, so the returned reference stays valid when FFiles grows.
  FFiles.push_back(std::make_unique<TAUItem>());
  return *FFiles.back();
}

void TAUFile::AddFile(std::unique_ptr<TAUItem> item) { FFiles.push_back(std::move(item)); }

TAUItem* TAUFile::GetFile(const std::string& path, const std::string& name) const {
  const std::string wanted = WithSeparator(path);
  for (const auto& item : FFiles)
    if (WithSeparator(item->Path) == wanted && item->FileName == name) return item.get();
  return nullptr;
}

TAUItem* TAUFile::GetFile(const std::string& pathName) const {
  const size_t slash = pathName.rfind('\\');
  // "forms\\PIT37.oxr" splits into "forms\\" and "PIT37.oxr". A name with no backslash is looked
  // up in the program folder.
  if (slash == std::string::npos) return GetFile(std::string(), pathName);
  return GetFile(pathName.substr(0, slash + 1), pathName.substr(slash + 1));
}

TAUItem* TAUFile::GetFileByNameOnly(const std::string& name) const {
  for (const auto& item : FFiles)
    if (item->FileName == name) return item.get();
  return nullptr;
}

void TAUFile::Save(TStream& stream) const {
  // The version and count sit outside the compressed block, so Load can reject a foreign format
  // before it decompresses anything.
  stream.WriteValue<uint16_t>(1);
  stream.WriteValue<int32_t>(static_cast<int32_t>(FFiles.size()));
  TMemoryStream body;
  for (const std::string* text : {&Desc, &EULA, &ObsoleteFiles, &Ver, &WhatsNew}) WriteText(body, *text);
  for (const auto& item : FFiles) item->Save(body);
  TLZMABlockWriter writer(stream, kLZMADefaultLevel);
  writer.Write(body.Memory(), body.Bytes().size());
  writer.Finish();
}

void TAUFile::Load(TStream& stream) {
  uint16_t version = 0;
  int32_t count = 0;
  // A stream too short to hold the version counts as a wrong format, not as damage, and the
  // entries are left untouched.
  try {
    version = stream.ReadValue<uint16_t>();
  } catch (const EStreamError&) {
    throw EUCFError(kUCFFormatError);
  }
  if (version != 1) throw EUCFError(kUCFFormatError);
  try {
    count = stream.ReadValue<int32_t>();
    std::vector<uint8_t> plain;
    {
      TLZMABlockReader reader(stream);
      plain = reader.ReadToMemory();
    }
    TMemoryStream body(std::move(plain));
    // The texts are read into locals and assigned only after all five succeed, so a failure
    // partway leaves the release texts unchanged.
    std::string texts[5];
    for (std::string& text : texts) text = ReadText(body);
    Desc = std::move(texts[0]);
    EULA = std::move(texts[1]);
    ObsoleteFiles = std::move(texts[2]);
    Ver = std::move(texts[3]);
    WhatsNew = std::move(texts[4]);
    // The count comes from the uncompressed header. A body holding fewer entries fails while
    // reading and ends in the damaged error.
    for (int32_t i = 0; i < count; ++i) {
      auto item = std::make_unique<TAUItem>();
      item->Load(body);
      FFiles.push_back(std::move(item));
    }
  } catch (const std::exception&) {
    // Every entry is dropped on failure, including any that were present before this call.
    FFiles.clear();
    throw EUCFError(kUCFDamagedError);
  }
}

void TAUFile::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::fmOpenRead);
  Load(file);
}

void TAUFile::SaveToFile(const std::string& fileName) const {
  const std::string temporary = fileName + ".tmp";
  {
    TFileStream file(temporary, TFileMode::fmCreate);
    Save(file);
  }
  // The temporary is renamed over the target. errno is saved before remove, which could otherwise
  // overwrite it.
  if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    const int code = errno;
    std::remove(temporary.c_str());
    throw EOSError("Cannot replace file \"" + fileName + "\". " + std::strerror(code), code);
  }
}

void TAUFile::LoadFromWeb(const std::string& url, TUpdateHttpClient& client) {
  // Aborted is cleared first. An AbortLoading made after the client is published both sets the
  // flag and aborts the running Get.
  Aborted = false;
  {
    std::lock_guard lock(FClientLock);
    FClient = &client;
  }
  // The guard clears FClient on every exit, including when Get or Load throws, so AbortLoading
  // never reaches a client that has ended.
  struct TRelease {
    TAUFile& File;
    ~TRelease() {
      std::lock_guard lock(File.FClientLock);
      File.FClient = nullptr;
    }
  } release{*this};
  TMemoryStream buffer;
  TCappedStream capped(buffer, kMaxManifestBytes, "Plik UCF jest za duży: " + url);
  client.Get(url, capped);
  // Get leaves the position at the end of the body, so the buffer is rewound before it is parsed.
  buffer.Seek(0, TSeekOrigin::soBeginning);
  Load(buffer);
}

void TAUFile::AbortLoading() noexcept {
  // Holding the lock while Abort runs keeps the client published, because the release guard needs
  // this same lock to clear it.
  std::lock_guard lock(FClientLock);
  Aborted = true;
  if (FClient) FClient->Abort();
}

void TAUFile::RemoveDeletedFiles() {
  std::erase_if(FFiles, [](const std::unique_ptr<TAUItem>& item) { return !item->Found; });
}

}  // namespace kv
