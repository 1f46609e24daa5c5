// The .xz peer of the LZMA and form-definition benchmarks: liblzma's one-call encoder and decoder over byte
// vectors, preset 2 as the benchmarks compare it.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kv::bench {

// Data in .xz (preset 2, Check) into a new vector of the coded length.
inline std::vector<uint8_t> XzEncode(const std::vector<uint8_t>& data, lzma_check check = LZMA_CHECK_CRC64) {
  std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  if (lzma_easy_buffer_encode(2, check, nullptr, data.data(), data.size(), out.data(), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz encode");
  out.resize(pos);
  return out;
}

// `xz -d` of Coded into a buffer of Size bytes.
inline std::vector<uint8_t> XzDecode(const std::vector<uint8_t>& coded, size_t size) {
  std::vector<uint8_t> out(size);
  uint64_t memlimit = UINT64_MAX;
  size_t inPos = 0, outPos = 0;
  if (lzma_stream_buffer_decode(&memlimit, 0, nullptr, coded.data(), &inPos, coded.size(), out.data(), &outPos,
                                out.size()) != LZMA_OK)
    throw std::runtime_error("xz decode");
  return out;
}

}  // namespace kv::bench
