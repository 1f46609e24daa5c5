// The engine's reader/writer lock: re-entry, the three preferences, upgrades that cannot deadlock, and a
// bounded stress run of readers, writers and upgraders checking an invariant the lock protects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "engine/MRSWLock.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until Cond holds; false when it never did.
template <typename Cond>
bool WaitUntil(Cond cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The outcome of a step that would hang if the lock were wrong: a hang becomes a failure, not a stuck run.
template <typename F>
bool FinishesSoon(std::future<F>& f) {
  return f.wait_for(10s) == std::future_status::ready;
}

TEST(MRSWLockTest, HolderReentersReadsAndWritesAndKeepsReadsTakenWhileWriting) {
  TMRSWLock lock(TMRSWPreference::WritersPreferred);
  EXPECT_TRUE(lock.BeginWrite());
  EXPECT_TRUE(lock.BeginWrite());  // re-entrant write: no one can have written in between
  lock.BeginRead();
  lock.BeginRead();
  lock.EndWrite();
  lock.EndWrite();
  EXPECT_FALSE(lock.IsWriter());
  EXPECT_TRUE(lock.IsReader());  // the reads taken while writing are still held

  // Another thread can read beside us but not write until both reads are given back.
  auto reader = std::async(std::launch::async, [&] {
    lock.BeginRead();
    lock.EndRead();
  });
  ASSERT_TRUE(FinishesSoon(reader));
  std::atomic<bool> wrote{false};
  auto writer = std::async(std::launch::async, [&] {
    lock.BeginWrite();
    wrote = true;
    lock.EndWrite();
  });
  ASSERT_TRUE(WaitUntil([&] { return lock.WaitingWriters() == 1; }));
  lock.EndRead();
  EXPECT_FALSE(wrote);
  lock.EndRead();
  ASSERT_TRUE(FinishesSoon(writer));
  EXPECT_TRUE(wrote);
  EXPECT_FALSE(lock.IsReader());
}

TEST(MRSWLockTest, ReentrantReadNeverWaitsForAWaitingWriter) {
  for (TMRSWPreference pref : {TMRSWPreference::WritersPreferred, TMRSWPreference::Equal}) {
    TMRSWLock lock(pref);
    lock.BeginRead();
    auto writer = std::async(std::launch::async, [&] {
      lock.BeginWrite();
      lock.EndWrite();
    });
    ASSERT_TRUE(WaitUntil([&] { return lock.WaitingWriters() == 1; }));
    auto again = std::async(std::launch::deferred, [&] { lock.BeginRead(); });
    again.get();  // would wait for the writer, which waits for us, if re-entry queued behind it
    lock.EndRead();
    lock.EndRead();
    ASSERT_TRUE(FinishesSoon(writer));
  }
}

// A reader holds the lock and a writer waits; does a newly arriving reader get in before the writer?
bool NewReaderOvertakesWaitingWriter(TMRSWPreference pref) {
  TMRSWLock lock(pref);
  std::atomic<int> order{0};
  std::atomic<int> readerAt{0}, writerAt{0};
  lock.BeginRead();
  auto writer = std::async(std::launch::async, [&] {
    lock.BeginWrite();
    writerAt = ++order;
    lock.EndWrite();
  });
  EXPECT_TRUE(WaitUntil([&] { return lock.WaitingWriters() == 1; }));
  auto reader = std::async(std::launch::async, [&] {
    lock.BeginRead();
    readerAt = ++order;
    lock.EndRead();
  });
  // Either the reader gets in now, or it parks behind the writer.
  EXPECT_TRUE(WaitUntil([&] { return readerAt != 0 || lock.WaitingReaders() == 1; }));
  lock.EndRead();
  EXPECT_TRUE(FinishesSoon(writer));
  EXPECT_TRUE(FinishesSoon(reader));
  return readerAt < writerAt;
}

TEST(MRSWLockTest, PreferenceDecidesWhetherANewReaderOvertakesAWaitingWriter) {
  EXPECT_TRUE(NewReaderOvertakesWaitingWriter(TMRSWPreference::ReadersPreferred));
  EXPECT_FALSE(NewReaderOvertakesWaitingWriter(TMRSWPreference::WritersPreferred));
  EXPECT_FALSE(NewReaderOvertakesWaitingWriter(TMRSWPreference::Equal));
}

TEST(MRSWLockTest, EqualPreferenceLetsWaitingReadersInBeforeTheNextWriter) {
  TMRSWLock lock(TMRSWPreference::Equal);
  std::atomic<int> order{0}, readerAt{0}, secondWriterAt{0};
  lock.BeginWrite();
  auto reader = std::async(std::launch::async, [&] {
    lock.BeginRead();
    readerAt = ++order;
    lock.EndRead();
  });
  ASSERT_TRUE(WaitUntil([&] { return lock.WaitingReaders() == 1; }));
  auto writer = std::async(std::launch::async, [&] {
    lock.BeginWrite();
    secondWriterAt = ++order;
    lock.EndWrite();
  });
  ASSERT_TRUE(WaitUntil([&] { return lock.WaitingWriters() == 1; }));
  lock.EndWrite();
  ASSERT_TRUE(FinishesSoon(reader));
  ASSERT_TRUE(FinishesSoon(writer));
  EXPECT_EQ(readerAt, 1);
  EXPECT_EQ(secondWriterAt, 2);
}

TEST(MRSWLockTest, TwoReadersUpgradingTogetherBothWriteAndOneLearnsTheOtherWroteFirst) {
  for (TMRSWPreference pref :
       {TMRSWPreference::ReadersPreferred, TMRSWPreference::WritersPreferred, TMRSWPreference::Equal}) {
    TMRSWLock lock(pref);
    std::atomic<int> reading{0};
    int value = 0;
    auto upgrader = [&] {
      lock.BeginRead();
      lock.BeginRead();
      ++reading;
      while (reading < 2) std::this_thread::yield();  // both hold the read lock before either upgrades
      const bool noOneWrote = lock.BeginWrite();
      ++value;
      lock.EndWrite();
      const bool stillReading = lock.IsReader();  // the read holds come back after the write
      lock.EndRead();
      lock.EndRead();
      return std::make_pair(noOneWrote, stillReading);
    };
    auto a = std::async(std::launch::async, upgrader);
    auto b = std::async(std::launch::async, upgrader);
    ASSERT_TRUE(FinishesSoon(a));
    ASSERT_TRUE(FinishesSoon(b));
    const auto ra = a.get(), rb = b.get();
    EXPECT_EQ(value, 2);
    EXPECT_NE(ra.first, rb.first);  // exactly one was overtaken by the other's write
    EXPECT_TRUE(ra.second);
    EXPECT_TRUE(rb.second);
    EXPECT_FALSE(lock.IsReader());
  }
}

TEST(MRSWLockTest, GuardsReleaseOnScopeExitAndAcceptNoLock) {
  TMRSWLock lock(TMRSWPreference::ReadersPreferred);
  {
    TWriteGuard w(lock);
    EXPECT_TRUE(w.NoOneWrote());
    TReadGuard r(lock);
    EXPECT_TRUE(lock.IsWriter());
  }
  EXPECT_FALSE(lock.IsWriter());
  EXPECT_FALSE(lock.IsReader());
  TReadGuard none(static_cast<TMRSWLock*>(nullptr));
  TWriteGuard noneW(static_cast<TMRSWLock*>(nullptr));
  EXPECT_TRUE(noneW.NoOneWrote());
}

// Eight threads mix plain and nested reads, plain and nested writes, reads inside writes and upgrades.
// The protected state is two plain counters that a writer moves apart and back together: a reader seeing
// them differ, a lost increment, or a hang means the lock failed.
TEST(MRSWLockTest, StressMixOfReentrantReadsWritesAndUpgradesKeepsTheInvariant) {
  constexpr int kThreads = 8;
  constexpr int kIterations = 3000;
  for (TMRSWPreference pref :
       {TMRSWPreference::ReadersPreferred, TMRSWPreference::WritersPreferred, TMRSWPreference::Equal}) {
    TMRSWLock lock(pref);
    int64_t a = 0, b = 0;
    std::atomic<int64_t> writes{0};
    std::atomic<int> broken{0};

    auto write = [&] {
      a += 1;
      std::this_thread::yield();
      b += 1;
      writes.fetch_add(1, std::memory_order_relaxed);
    };
    auto check = [&] {
      if (a != b) broken.fetch_add(1);
    };

    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.push_back(std::async(std::launch::async, [&, t] {
        std::mt19937 rng(1234u + static_cast<unsigned>(t));
        for (int i = 0; i < kIterations; ++i) {
          switch (rng() % 6) {
            case 0: {  // plain read
              TReadGuard r(lock);
              check();
              break;
            }
            case 1: {  // nested reads
              TReadGuard r1(lock);
              TReadGuard r2(lock);
              check();
              break;
            }
            case 2: {  // plain write
              TWriteGuard w(lock);
              write();
              break;
            }
            case 3: {  // nested write with a read inside
              TWriteGuard w1(lock);
              write();
              TWriteGuard w2(lock);
              TReadGuard r(lock);
              check();
              write();
              break;
            }
            case 4: {  // upgrade from a nested read
              TReadGuard r1(lock);
              TReadGuard r2(lock);
              check();
              {
                TWriteGuard w(lock);
                write();
              }
              check();
              break;
            }
            default: {  // write, keep a read taken inside it, then read on
              lock.BeginWrite();
              lock.BeginRead();
              write();
              lock.EndWrite();
              check();
              lock.EndRead();
              break;
            }
          }
        }
      }));
    for (auto& w : workers) ASSERT_TRUE(FinishesSoon(w)) << "deadlock";
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(a, writes.load());
    EXPECT_EQ(b, writes.load());
    EXPECT_FALSE(lock.IsReader());
    EXPECT_EQ(lock.WaitingWriters(), 0);
    EXPECT_EQ(lock.WaitingReaders(), 0);
  }
}

}  // namespace
}  // namespace kv
