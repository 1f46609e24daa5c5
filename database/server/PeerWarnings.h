// The database server's record of what peers did to it (connections refused past a cap, connections closed
// for a stall, a missed login or damaged framing), bounded so that a peer that retries cannot grow the log:
// per client address and kind of warning at most one record an interval, the next one carrying the count
// of those left out. Used by OXNServer's network threads (server/ServerNetwork.cpp) and its timer, which
// writes the counts of quiet keys (Flush). The time is the clock seam's tick (core/Clock.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/ThreadSafety.h"

namespace kv {

struct TPeerWarningsOptions {
  // One record per address and kind within this long.
  std::chrono::milliseconds Interval{std::chrono::minutes(1)};
  // Keys (address and kind) remembered at most; past them every further address shares one key.
  size_t MaxKeys = 1024;
};

class TPeerWarnings {
 public:
  explicit TPeerWarnings(TPeerWarningsOptions options = {});
  TPeerWarnings(const TPeerWarnings&) = delete;
  TPeerWarnings& operator=(const TPeerWarnings&) = delete;

  // The kind of a warning: its message up to the first digit (at most 80 bytes), so that the same warning
  // with other figures (a connection's ID, a length) is one kind.
  static std::string KindOf(std::string_view message);

  // Writes "Source: Message" through the warnings channel unless the address's kind had a record within
  // the interval; then it is only counted. A record after some were left out says how many. Whether the
  // warning went out.
  bool Report(const std::string& address, std::string_view kind, std::string_view source, std::string_view message);
  // Counts a warning left out for another reason (the caller's own rule, a refusal of a burst already
  // recorded), so that the next record of the key or the flush tells of it.
  void Count(const std::string& address, std::string_view kind, std::string_view source, std::string_view message);
  // Writes, for each key whose interval has passed with warnings left out, their count and the last of
  // them, and forgets keys quiet for an interval. The server's timer calls it.
  void Flush();
  // Keys remembered (tests).
  size_t Keys() const;

 private:
  struct TKey {
    std::string Address;
    std::string Kind;
    auto operator<=>(const TKey&) const = default;
  };
  struct TRecord {
    bool Recorded = false;  // whether the key had a record (not only warnings counted)
    uint32_t Since = 0;     // the tick of the key's last record, or of its first count
    uint64_t LeftOut = 0;   // warnings left out since
    std::string Source;     // the last one left out
    std::string Message;
  };
  // The key's record, made when missing (under another address's key when the table is full).
  TRecord& Find(const std::string& address, std::string_view kind, uint32_t now, bool& made) KV_REQUIRES(FLock);
  std::string LeftOutText(const TRecord& record) const;

  const TPeerWarningsOptions FOptions;
  mutable TMutex FLock;
  std::map<TKey, TRecord> FRecords KV_GUARDED_BY(FLock);
};

}  // namespace kv
