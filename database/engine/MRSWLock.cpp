// The engine's re-entrant reader/writer lock: one mutex guards the holders' book-keeping, two condition
// variables park waiting readers and writers.
#include "engine/MRSWLock.h"

#include <algorithm>
#include <cassert>

namespace kv {

namespace {

// The lock's own mutex is held for a few hundred instructions at most (a look-up among the reading
// threads), so a thread that finds it held tries again a little while before it sleeps: many threads
// reading at once (a server's loads, two locks each) would otherwise put one another to sleep and wake one
// another at most of their turns.
std::unique_lock<std::mutex> Enter(std::mutex& mutex) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace

TMRSWLock::TReaderHold* TMRSWLock::FindReader(std::thread::id thread) {
  for (TReaderHold& r : FReaders)
    if (r.Thread == thread) return &r;
  return nullptr;
}

const TMRSWLock::TReaderHold* TMRSWLock::FindReader(std::thread::id thread) const {
  for (const TReaderHold& r : FReaders)
    if (r.Thread == thread) return &r;
  return nullptr;
}

void TMRSWLock::AddReadHolds(std::thread::id thread, int32_t count) {
  if (TReaderHold* r = FindReader(thread))
    r->Count += count;
  else
    FReaders.push_back({thread, count});
}

bool TMRSWLock::ReaderMayEnter() const {
  if (FWriter != std::thread::id()) return false;
  switch (FPreference) {
    case TMRSWPreference::ReadersPreferred: return true;
    case TMRSWPreference::WritersPreferred: return FWaitingWriters == 0;
    case TMRSWPreference::Equal: return FWaitingWriters == 0 || FReadersTurn;
  }
  return false;
}

bool TMRSWLock::WriterMayEnter() const {
  if (FWriter != std::thread::id() || !FReaders.empty()) return false;
  switch (FPreference) {
    // Readers parked behind the last writer go first; they enter as soon as they wake.
    case TMRSWPreference::ReadersPreferred: return FWaitingReaders == 0;
    case TMRSWPreference::WritersPreferred: return true;
    case TMRSWPreference::Equal: return !FReadersTurn;
  }
  return false;
}

void TMRSWLock::WakeAfterWrite() {
  if (FPreference == TMRSWPreference::Equal && FWaitingReaders > 0) FReadersTurn = true;
  if (FWaitingReaders > 0) FReadersCV.notify_all();
  if (FWaitingWriters > 0) FWritersCV.notify_all();
}

void TMRSWLock::BeginRead() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk = Enter(FMutex);
  // Re-entry (or a read inside the own write) never waits: waiting here could only wait for ourselves.
  if (FWriter == me || FindReader(me)) {
    AddReadHolds(me, 1);
    return;
  }
  if (!ReaderMayEnter()) {
    ++FWaitingReaders;
    FReadersCV.wait(lk, [this] { return ReaderMayEnter(); });
    if (--FWaitingReaders == 0) FReadersTurn = false;
  }
  FReaders.push_back({me, 1});
}

void TMRSWLock::EndRead() {
  const std::thread::id me = std::this_thread::get_id();
  const std::unique_lock<std::mutex> lk = Enter(FMutex);
  auto it = std::find_if(FReaders.begin(), FReaders.end(), [me](const TReaderHold& r) { return r.Thread == me; });
  assert(it != FReaders.end() && "TMRSWLock::EndRead without BeginRead");
  if (it == FReaders.end()) return;
  if (--it->Count > 0) return;
  FReaders.erase(it);
  if (FReaders.empty() && FWaitingWriters > 0) FWritersCV.notify_all();
}

bool TMRSWLock::BeginWrite() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk = Enter(FMutex);
  if (FWriter == me) {
    ++FWriteDepth;
    return true;
  }
  const uint64_t sequence = FWriteSequence;
  // An upgrading reader gives its read holds up while it waits, so that two upgrading readers cannot
  // each wait for the other to stop reading.
  int32_t readHolds = 0;
  auto it = std::find_if(FReaders.begin(), FReaders.end(), [me](const TReaderHold& r) { return r.Thread == me; });
  if (it != FReaders.end()) {
    readHolds = it->Count;
    FReaders.erase(it);
    if (FReaders.empty() && FWaitingWriters > 0) FWritersCV.notify_all();
  }
  if (!WriterMayEnter()) {
    ++FWaitingWriters;
    FWritersCV.wait(lk, [this] { return WriterMayEnter(); });
    --FWaitingWriters;
  }
  FWriter = me;
  FWriteDepth = 1;
  FWriterReadHolds = readHolds;
  ++FWriteSequence;
  return FWriteSequence == sequence + 1;
}

void TMRSWLock::EndWrite() {
  const std::thread::id me = std::this_thread::get_id();
  const std::unique_lock<std::mutex> lk = Enter(FMutex);
  assert(FWriter == me && FWriteDepth > 0 && "TMRSWLock::EndWrite without BeginWrite");
  if (FWriter != me) return;
  if (--FWriteDepth > 0) return;
  FWriter = std::thread::id();
  // The read holds given up for the upgrade come back without waiting: no one else holds the lock now.
  if (FWriterReadHolds > 0) {
    AddReadHolds(me, FWriterReadHolds);
    FWriterReadHolds = 0;
  }
  WakeAfterWrite();
}

bool TMRSWLock::IsWriter() const {
  const std::unique_lock<std::mutex> lk = Enter(FMutex);
  return FWriter == std::this_thread::get_id();
}

bool TMRSWLock::IsReader() const {
  const std::unique_lock<std::mutex> lk = Enter(FMutex);
  return FindReader(std::this_thread::get_id()) != nullptr;
}

int32_t TMRSWLock::WaitingWriters() const {
  const std::unique_lock<std::mutex> lk = Enter(FMutex);
  return FWaitingWriters;
}

int32_t TMRSWLock::WaitingReaders() const {
  const std::unique_lock<std::mutex> lk = Enter(FMutex);
  return FWaitingReaders;
}

}  // namespace kv
