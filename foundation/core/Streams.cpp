// Memory, file and zlib streams.
#include "core/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace kv {

// ---- TStream ---------------------------------------------------------------

int64_t TStream::Size() {
  // Size is found by seeking to the end and then back, so the position is unchanged. A stream
  // whose Seek raises also raises here.
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

// The base stream has a fixed size. Memory and file streams override this.
void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, size_t count) {
  // A count of 0 never calls Read, so an empty read succeeds even on a write-only stream. A short
  // count is always an error.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source: it is rewound first. Any other count copies from the
  // source's current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is at most 64 KiB and smaller for small counts; a count of 100 gets a 100-byte
  // buffer.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  int64_t left = count;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= static_cast<int64_t>(n);
  }
  return count;
}

void TStream::WriteRawString(std::string_view bytes) {
  // The length is written as int32, so longer text could not be read back.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("Stream write error: string longer than 2 GB");
  WriteValue<int32_t>(static_cast<int32_t>(bytes.size()));
  WriteBuffer(bytes.data(), bytes.size());
}

std::string TStream::ReadRawString() {
  const int32_t len = ReadValue<int32_t>();
  // The length is checked against the bytes left before allocating, so a damaged prefix such as
  // 1000 with 10 bytes remaining raises instead of allocating. Streams that report Size -1, such
  // as decompression, take the piecewise path below.
  if (len <= 0) return {};
  const int64_t size = Size();
  if (size >= 0) {
    if (len > size - Position()) throw EReadError("Stream read error");
    std::string s(static_cast<size_t>(len), '\0');
    ReadBuffer(s.data(), s.size());
    return s;
  }
  // A stream that cannot tell its size: read in pieces, keep what arrives.
  std::string s;
  // Reading in 4 KiB pieces means a damaged length never allocates more than the data that
  // actually arrives.
  char chunk[4096];
  size_t left = static_cast<size_t>(len);
  while (left > 0) {
    const size_t got = Read(chunk, std::min(left, sizeof chunk));
    if (got == 0) break;
    s.append(chunk, got);
    left -= got;
  }
  return s;
}

// ---- TMemoryStream ---------------------------------------------------------

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : FData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // The position may lie past the end after a Seek; reads there give 0.
  if (FPosition >= FData.size()) return 0;
  const size_t n = std::min(count, FData.size() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, n);
  FPosition += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // Writing past the end grows the data, and resize zero-fills the gap. With size 4, position 10
  // and 2 bytes written, the size becomes 12 and bytes 4..9 are zero.
  if (FPosition + count > FData.size()) FData.resize(FPosition + count);
  std::memcpy(FData.data() + FPosition, buffer, count);
  FPosition += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = static_cast<int64_t>(FPosition);
  else if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(FData.size());
  const int64_t pos = base + offset;
  // Only negative positions raise. A position beyond the end is kept and filled by the next Write.
  if (pos < 0) throw EStreamError("Invalid stream position");
  FPosition = static_cast<size_t>(pos);
  return pos;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<size_t>(size));
  // When shrinking, the position is pulled back to the new end.
  if (FPosition > FData.size()) FPosition = FData.size();
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  // Afterwards the stream is empty at position 0.
  FPosition = 0;
  return std::exchange(FData, {});
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // The source is rewound and exactly Size() bytes are read; a shorter source raises EReadError.
  source.SetPosition(0);
  const int64_t size = source.Size();
  FData.resize(static_cast<size_t>(size));
  source.ReadBuffer(FData.data(), FData.size());
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // The file is closed when f leaves scope, after loading.
  TFileStream f(fileName, TFileMode::fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& dest) const { dest.WriteBuffer(FData.data(), FData.size()); }

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  // fmCreate truncates an existing file.
  TFileStream f(fileName, TFileMode::fmCreate);
  SaveToStream(f);
}

// ---- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName) {
  // O_CLOEXEC keeps the descriptor out of child processes. The mode 0644 matters only when
  // fmCreate creates the file.
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenWrite: flags |= O_WRONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  FHandle = ::open(fileName.c_str(), flags, 0644);
  if (FHandle < 0) {
    // errno is saved before building the message, because string allocation may change it.
    const int err = errno;
    if (mode == TFileMode::fmCreate)
      throw EFOpenError("Cannot create file \"" + fileName + "\". " + std::strerror(err));
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(err));
  }
}

TFileStream::~TFileStream() {
  // A failed open leaves -1, which is never closed. Close errors are ignored.
  if (FHandle >= 0) ::close(FHandle);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  // The loop retries on EINTR and on partial reads, and stops at end of file or on an error. It
  // returns what arrived, and ReadBuffer turns a short count into EReadError.
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  // Same loop as Read: a partial or failed write returns the bytes written so far.
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : (origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Seek error in \"" + FFileName + "\": " + std::strerror(errno));
  return static_cast<int64_t>(r);
}

// ftruncate may grow the file. When shrinking, a position beyond the new size is moved to the end.
void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
    throw EStreamError("Cannot set the size of \"" + FFileName + "\": " + std::strerror(errno));
  if (Position() > size) SetPosition(size);
}

// ---- zlib ------------------------------------------------------------------

namespace {
std::string ZlibMessage(const z_stream& z, int rc) {
  // zlib's own message is preferred; the switch is used only when zlib gave none.
  if (z.msg) return z.msg;
  switch (rc) {
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_STREAM_ERROR: return "stream error";
    default: return "zlib error " + std::to_string(rc);
  }
}
// 32 KiB is both the output chunk for deflate and the input chunk for inflate.
constexpr size_t kZChunk = 1 << 15;
}  // namespace

TZCompressionStream::TZCompressionStream(TStream& dest, int level)
    : FDest(dest), FZ(std::make_unique<z_stream>()), FBuffer(kZChunk) {
  // Zeroing leaves zalloc, zfree and opaque null, which makes zlib use its default allocator; the
  // Init calls read these fields.
  std::memset(FZ.get(), 0, sizeof(z_stream));
  const int rc = deflateInit(FZ.get(), level);
  if (rc != Z_OK) throw EZlibError(ZlibMessage(*FZ, rc));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    // Finish runs first so the trailer is written. deflateEnd then frees zlib's state even if
    // Finish failed.
    Finish();
  } catch (...) {
    // A destructor never throws; callers that must know call Finish themselves.
  }
  deflateEnd(FZ.get());
}

size_t TZCompressionStream::Read(void*, size_t) { throw EStreamError("Invalid stream operation"); }

void TZCompressionStream::Deflate(int flush) {
  int rc;
  // Each pass offers the whole buffer and writes out what deflate produced. A full buffer means
  // more output may be pending. With Z_FINISH, the loop also repeats until Z_STREAM_END.
  // Z_BUF_ERROR only means no progress was possible and is not fatal.
  do {
    FZ->next_out = FBuffer.data();
    FZ->avail_out = static_cast<uInt>(FBuffer.size());
    rc = deflate(FZ.get(), flush);
    if (rc == Z_STREAM_ERROR) throw EZlibError(ZlibMessage(*FZ, rc));
    FDest.WriteBuffer(FBuffer.data(), FBuffer.size() - FZ->avail_out);
  } while (FZ->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

size_t TZCompressionStream::Write(const void* buffer, size_t count) {
  if (FFinished) throw EStreamError("Invalid stream operation");
  const auto* p = static_cast<const Bytef*>(buffer);
  size_t left = count;
  while (left > 0) {
    // avail_in is a uInt, so input goes in pieces of at most 1 GiB; a 3 GiB write takes three
    // passes. FIn counts uncompressed bytes.
    const uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    FZ->next_in = const_cast<Bytef*>(p);
    FZ->avail_in = n;
    Deflate(Z_NO_FLUSH);
    p += n;
    left -= n;
  }
  FIn += static_cast<int64_t>(count);
  return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // This lets Position() report the uncompressed bytes written. Any real seek raises, and so does
  // the inherited Size().
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return FIn;
  throw EStreamError("Invalid stream operation");
}

void TZCompressionStream::Finish() {
  // Repeated calls do nothing. Z_FINISH with no new input flushes what is buffered and writes the
  // trailer.
  if (FFinished) return;
  FFinished = true;
  FZ->next_in = nullptr;
  FZ->avail_in = 0;
  Deflate(Z_FINISH);
}

TZDecompressionStream::TZDecompressionStream(TStream& source, int64_t maxOutput)
    : FSource(source), FZ(std::make_unique<z_stream>()), FBuffer(kZChunk), FMaxOutput(maxOutput) {
  std::memset(FZ.get(), 0, sizeof(z_stream));
  const int rc = inflateInit(FZ.get());
  if (rc != Z_OK) throw EZlibError(ZlibMessage(*FZ, rc));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(FZ.get()); }

size_t TZDecompressionStream::Read(void* buffer, size_t count) {
  // Once Z_STREAM_END has been seen, every Read returns 0.
  if (FEnded || count == 0) return 0;
  FZ->next_out = static_cast<Bytef*>(buffer);
  FZ->avail_out = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
  const uInt want = FZ->avail_out;
  while (FZ->avail_out > 0) {
    if (FZ->avail_in == 0) {
      // Input is refilled from Source 32 KiB at a time. If the source ends before the compressed
      // data does, Read raises.
      const size_t got = FSource.Read(FBuffer.data(), FBuffer.size());
      if (got == 0) throw EZlibError("unexpected end of compressed data");
      FZ->next_in = FBuffer.data();
      FZ->avail_in = static_cast<uInt>(got);
    }
    const int rc = inflate(FZ.get(), Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      FEnded = true;
      // Give back what the source read past the end of the compressed data.
      if (FZ->avail_in > 0) FSource.Seek(-static_cast<int64_t>(FZ->avail_in), TSeekOrigin::soCurrent);
      FZ->avail_in = 0;
      break;
    }
    if (rc != Z_OK) throw EZlibError(ZlibMessage(*FZ, rc));
  }
  const size_t produced = want - FZ->avail_out;
  FOut += static_cast<int64_t>(produced);
  // The cap is checked after inflating, so the caller's buffer already holds the bytes when the
  // error raises.
  if (FOut > FMaxOutput) throw EZlibError("decompressed data larger than allowed");
  return produced;
}

size_t TZDecompressionStream::Write(const void*, size_t) { throw EStreamError("Invalid stream operation"); }

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // A forward skip reads and discards output in 4 KiB pieces and stops early at the end. It
  // returns the position in decompressed bytes.
  if (origin == TSeekOrigin::soCurrent && offset >= 0) {
    uint8_t skip[4096];
    while (offset > 0) {
      const size_t n = Read(skip, static_cast<size_t>(std::min<int64_t>(offset, sizeof skip)));
      if (n == 0) break;
      offset -= static_cast<int64_t>(n);
    }
    return FOut;
  }
  // SetPosition to the current position is allowed and changes nothing.
  if (origin == TSeekOrigin::soBeginning && offset == FOut) return FOut;
  throw EStreamError("Invalid stream operation");
}

std::vector<uint8_t> ZCompress(const void* data, size_t size, int level) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, level);
    z.WriteBuffer(data, size);
    z.Finish();
  }
  return out.TakeBytes();
}

std::vector<uint8_t> ZDecompress(const void* data, size_t size, size_t maxOutput) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZlibError("insufficient memory");
  // Start at the input size rounded up to 256 bytes and grow geometrically, never past maxOutput.
  std::vector<uint8_t> out(std::min(std::max<size_t>((size + 255) & ~size_t{255}, 256), maxOutput + 1));
  // The cap of maxOutput + 1 lets a filled buffer prove that the output is too large: with
  // maxOutput 512 MiB, the buffer never grows past 512 MiB plus one byte. The initial size rounds
  // the input up to 256 bytes, so 1000 input bytes start with 1024.
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  z.avail_in = static_cast<uInt>(size);
  size_t produced = 0;
  int rc;
  try {
    for (;;) {
      // Output stops whenever the buffer is full. The buffer is doubled toward the cap, and a
      // buffer already at maxOutput + 1 raises.
      if (produced == out.size()) {
        if (out.size() > maxOutput) throw EZlibError("decompressed data larger than allowed");
        out.resize(std::min(out.size() * 2, maxOutput + 1));
      }
      z.next_out = out.data() + produced;
      // avail_out is a uInt, so each call offers at most 1 GiB.
      z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
      const uInt before = z.avail_out;
      rc = inflate(&z, Z_NO_FLUSH);
      produced += before - z.avail_out;
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR with input left only means the output was full, and the loop grows the buffer.
      // With no input left, the data was cut short.
      if (rc == Z_BUF_ERROR && z.avail_in == 0) throw EZlibError("unexpected end of compressed data");
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZlibError(ZlibMessage(z, rc));
    }
    // Z_STREAM_END can come exactly when maxOutput + 1 bytes are filled, so the cap is checked
    // once more.
    if (produced > maxOutput) throw EZlibError("decompressed data larger than allowed");
  } catch (...) {
    // inflateEnd runs on every path, error or not.
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  // The result is trimmed to the bytes produced; the spare capacity from doubling is released.
  out.resize(produced);
  out.shrink_to_fit();
  return out;
}

}  // namespace kv
