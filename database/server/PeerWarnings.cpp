// The bounded record of what peers did to the server (PeerWarnings.h).
#include "server/PeerWarnings.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/Clock.h"
#include "core/Warnings.h"

namespace kv {

namespace {
// The key that the addresses past a full table share.
constexpr const char* kOtherAddresses = "inne adresy";
// Caps the bytes of a kind that KindOf keeps, so a message with no digit still yields a key no
// longer than this.
constexpr size_t kMaxKindBytes = 80;
}  // namespace

TPeerWarnings::TPeerWarnings(TPeerWarningsOptions options) : FOptions(options) {}

std::string TPeerWarnings::KindOf(std::string_view message) {
  // Finds the first decimal digit, or the end if there is none. The cast to unsigned char keeps
  // bytes of 0x80 and above, such as UTF-8 letters, out of the negative range that std::isdigit
  // does not accept. Example: "connection 42 stalled" yields the kind "connection " with its
  // trailing space.
  const auto digit = std::find_if(message.begin(), message.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  const size_t length = std::min<size_t>(static_cast<size_t>(digit - message.begin()), kMaxKindBytes);
  return std::string(message.substr(0, length));
}

// Sets Made when a record has to be created. Only then can a full table be pruned, or the address
// be folded into the shared key, which keeps the caller's kind. A new record's Since is the
// current tick.
TPeerWarnings::TRecord& TPeerWarnings::Find(const std::string& address, std::string_view kind, uint32_t now, bool& made) {
  TKey key{address, std::string(kind)};
  auto it = FRecords.find(key);
  made = it == FRecords.end();
  if (!made) return it->second;
  if (FRecords.size() >= FOptions.MaxKeys) {
    // Keys quiet for an interval go first; a table still full puts the address under the shared key.
    std::erase_if(FRecords, [&](const auto& entry) {
      // Only keys with nothing left out are dropped, so a pending count survives until Flush
      // writes it. The uint32_t difference survives a tick wrap: Since 0xFFFFFF00 and now 0x100
      // give 512 ms.
      return entry.second.LeftOut == 0 && static_cast<uint32_t>(now - entry.second.Since) >= FOptions.Interval.count();
    });
    if (FRecords.size() >= FOptions.MaxKeys) {
      key.Address = kOtherAddresses;
      it = FRecords.find(key);
      made = it == FRecords.end();
      if (!made) return it->second;
    }
  }
  // operator[] makes a default record: Recorded false and LeftOut 0. Only Since needs setting
  // here.
  TRecord& record = FRecords[std::move(key)];
  record.Since = now;
  return record;
}

std::string TPeerWarnings::LeftOutText(const TRecord& record) const {
  // Rounds the interval up to whole seconds: 60000 ms gives 60 and 1500 ms gives 2.
  return "pominięto " + std::to_string(record.LeftOut) + " podobnych zapisów w ciągu " +
         std::to_string((FOptions.Interval.count() + 999) / 1000) + " s";
}

bool TPeerWarnings::Report(const std::string& address, std::string_view kind, std::string_view source,
                           std::string_view message) {
  std::string text;
  {
    TMutexLock lock(FLock);
    const uint32_t now = GetTickCount();
    bool made = false;
    TRecord& record = Find(address, kind, now, made);
    // A warning is only counted when the key already had a real record within the interval. A key
    // made just now, or one that Count alone made (Recorded false), lets the warning out. Example,
    // with an interval of 60000: a record at tick 1000 and another report at 30000 is counted and
    // returns false. A report at 61000 goes out carrying the count.
    if (!made && record.Recorded && static_cast<uint32_t>(now - record.Since) < FOptions.Interval.count()) {
      ++record.LeftOut;
      record.Source = source;
      record.Message = message;
      return false;
    }
    text = std::string(message);
    if (record.LeftOut > 0) text += " (" + LeftOutText(record) + ")";
    record.Recorded = true;
    // The record that goes out starts a new interval and clears the count and the last warning it
    // told of.
    record.Since = now;
    record.LeftOut = 0;
    record.Source.clear();
    record.Message.clear();
  }
  // Written after the lock is released, so the warnings channel never holds up other threads'
  // calls.
  Warning(source, text);
  return true;
}

void TPeerWarnings::Count(const std::string& address, std::string_view kind, std::string_view source,
                          std::string_view message) {
  TMutexLock lock(FLock);
  bool made = false;
  // Only a new record takes the current tick, so counting never stretches an existing key's
  // interval.
  TRecord& record = Find(address, kind, GetTickCount(), made);
  ++record.LeftOut;
  record.Source = source;
  record.Message = message;
}

void TPeerWarnings::Flush() {
  std::vector<std::pair<std::string, std::string>> texts;
  {
    TMutexLock lock(FLock);
    const uint32_t now = GetTickCount();
    for (auto it = FRecords.begin(); it != FRecords.end();) {
      TRecord& record = it->second;
      // Keys still inside their interval are left for a later flush.
      if (static_cast<uint32_t>(now - record.Since) < FOptions.Interval.count()) {
        ++it;
      } else if (record.LeftOut == 0) {
        // Quiet keys with nothing pending are forgotten, which frees room in the table.
        it = FRecords.erase(it);
      } else {
        // The text names the key's address, which may be the shared key of the addresses past a
        // full table.
        texts.emplace_back(record.Source, "z adresu " + it->first.Address + " " + LeftOutText(record) +
                                              ", ostatni: " + record.Message);
        // The summary counts as a record: reports within the next interval are counted again
        // rather than written.
        record.Recorded = true;
        record.Since = now;
        record.LeftOut = 0;
        record.Source.clear();
        record.Message.clear();
        ++it;
      }
    }
  }
  // The texts are gathered under the lock and written after it, as in Report.
  for (const auto& [source, text] : texts) Warning(source, text);
}

size_t TPeerWarnings::Keys() const {
  TMutexLock lock(FLock);
  return FRecords.size();
}

}  // namespace kv
