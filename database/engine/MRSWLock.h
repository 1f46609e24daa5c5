// TMRSWLock: the engine's multi-reader/single-writer lock for the places that need re-entry or an upgrade
// from reading to writing (thread-safe ID collections, node lists, the page store, the server's
// registries). Where neither is needed, plain std::shared_mutex serves.
//
// Contract:
// - Re-entrant for its holder: a thread holding the write lock may take the write or the read lock again;
//   a thread holding the read lock may take the read lock again, whatever the preference (a re-entrant
//   read never waits, so a waiting writer cannot deadlock a reader against itself). Every Begin is
//   matched by one End on the same thread.
// - Preference (chosen at construction) decides who enters next when both are waiting: with readers
//   preferred a new reader enters whenever no one writes (writers may starve under a steady stream of
//   readers); with writers preferred a new reader waits while a writer waits; with equal preference a
//   new reader waits behind a waiting writer, and the readers waiting when a writer leaves go in before
//   the next writer.
// - Upgrade: BeginWrite on a thread that holds only read locks releases all its read holds, waits for
//   the write lock as any writer does, and gives the read holds back when its last EndWrite runs. Two
//   readers that both upgrade therefore cannot deadlock, but what was read before the upgrade may be
//   stale: BeginWrite returns true when no other thread took the write lock between the call and the
//   moment the lock was granted (always true for a re-entrant write), false when one did.
// - Reads taken while writing stay held after the last EndWrite: the thread is then a reader.
// Thread-safe. Destroying the lock while any thread holds or waits for it is undefined.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ThreadSafety.h"

namespace kv {

enum class TMRSWPreference : uint8_t { ReadersPreferred, WritersPreferred, Equal };

class KV_CAPABILITY("mutex") TMRSWLock {
 public:
  explicit TMRSWLock(TMRSWPreference preference = TMRSWPreference::Equal) : FPreference(preference) {}
  TMRSWLock(const TMRSWLock&) = delete;
  TMRSWLock& operator=(const TMRSWLock&) = delete;

  void BeginRead() KV_ACQUIRE_SHARED();
  // REQUIRES: the calling thread holds a read lock.
  void EndRead() KV_RELEASE_SHARED();
  // Returns true when no other thread wrote between the call and the grant (see the contract above).
  bool BeginWrite() KV_ACQUIRE();
  // REQUIRES: the calling thread holds the write lock.
  void EndWrite() KV_RELEASE();

  TMRSWPreference Preference() const { return FPreference; }
  // Whether the calling thread holds the write lock / any read lock (for assertions and tests).
  bool IsWriter() const;
  bool IsReader() const;
  // Threads parked waiting for the write / read lock now (diagnostics and tests).
  int32_t WaitingWriters() const;
  int32_t WaitingReaders() const;

 private:
  struct TReaderHold {
    std::thread::id Thread;
    int32_t Count;
  };

  // All below run with FMutex held.
  TReaderHold* FindReader(std::thread::id thread);
  const TReaderHold* FindReader(std::thread::id thread) const;
  void AddReadHolds(std::thread::id thread, int32_t count);
  bool ReaderMayEnter() const;
  bool WriterMayEnter() const;
  // Wakes whoever may go in after a writer left or the reader count fell.
  void WakeAfterWrite();

  const TMRSWPreference FPreference;
  mutable std::mutex FMutex;
  std::condition_variable FReadersCV;
  std::condition_variable FWritersCV;
  std::vector<TReaderHold> FReaders;  // one entry per reading thread
  std::thread::id FWriter;            // default id: no writer
  int32_t FWriteDepth = 0;
  int32_t FWriterReadHolds = 0;  // read holds the writer gave up to upgrade, returned on its last EndWrite
  int32_t FWaitingWriters = 0;
  int32_t FWaitingReaders = 0;
  bool FReadersTurn = false;  // equal preference: the readers that waited for a writer go in first
  uint64_t FWriteSequence = 0;  // grants of the write lock so far
};

// Holds the read lock for a scope; a null lock makes it a no-op (collections made without a lock).
class KV_SCOPED_CAPABILITY TReadGuard {
 public:
  explicit TReadGuard(TMRSWLock& lock) KV_ACQUIRE_SHARED(lock) : FLock(&lock) { FLock->BeginRead(); }
  explicit TReadGuard(TMRSWLock* lock) KV_ACQUIRE_SHARED(lock) : FLock(lock) {
    if (FLock) FLock->BeginRead();
  }
  ~TReadGuard() KV_RELEASE() {
    if (FLock) FLock->EndRead();
  }
  TReadGuard(const TReadGuard&) = delete;
  TReadGuard& operator=(const TReadGuard&) = delete;

 private:
  TMRSWLock* FLock;
};

// Holds the write lock for a scope; a null lock makes it a no-op. NoOneWrote() is BeginWrite's answer.
class KV_SCOPED_CAPABILITY TWriteGuard {
 public:
  explicit TWriteGuard(TMRSWLock& lock) KV_ACQUIRE(lock) : FLock(&lock) { FNoOneWrote = FLock->BeginWrite(); }
  explicit TWriteGuard(TMRSWLock* lock) KV_ACQUIRE(lock) : FLock(lock) {
    if (FLock) FNoOneWrote = FLock->BeginWrite();
  }
  ~TWriteGuard() KV_RELEASE() {
    if (FLock) FLock->EndWrite();
  }
  TWriteGuard(const TWriteGuard&) = delete;
  TWriteGuard& operator=(const TWriteGuard&) = delete;

  bool NoOneWrote() const { return FNoOneWrote; }

 private:
  TMRSWLock* FLock;
  bool FNoOneWrote = true;
};

}  // namespace kv
