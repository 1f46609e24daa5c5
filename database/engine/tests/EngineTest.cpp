// Engine start-up and shut-down: the registries and pools exist exactly while the engine runs, a second
// start is refused, objects not given back are reported, and the engine timer advances EngineTick.
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/EngineTick.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNObject.h"
#include "engine/OXNTypes.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr TEngineOptions kSlowTimer{std::chrono::hours(1)};

// Returns the message of the OXNException that f raises, or "(no error)" when f returns normally;
// any other exception type passes through and fails the test.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const OXNException& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(EngineTest, RegistriesAndPoolsLiveFromStartToStop) {
  {
    TEngineScope engine(kSlowTimer);
    EXPECT_TRUE(EngineStarted());
    // The class registry is filled at start-up: id 1 is OXNObject and id 2 is TNode.
    EXPECT_EQ(&GetOXNClassInfos().GetClassInfo(1).Class(), &OXNObject::StaticClass());
    EXPECT_EQ(&GetOXNClassInfos().GetClassInfo(2).Class(), &TNode::StaticClass());
    EXPECT_EQ(GetOXNTypes().GetType("integer").DBType, ftInteger);

    // These are the counts each pool reports right after start-up. The GUID collection pool
    // reports 8, the node association pool 2, and each of the others 4.
    EXPECT_EQ(GUIDCollectionPool().Count(), 8);
    EXPECT_EQ(GUIDCollectionPool256().Count(), 4);
    EXPECT_EQ(VIDCollectionPool().Count(), 4);
    EXPECT_EQ(VXAnsiStringListPool().Count(), 4);
    EXPECT_EQ(JclAnsiStringListPool().Count(), 4);
    EXPECT_EQ(StringListPool().Count(), 4);
    EXPECT_EQ(ListsPool().Count(), 4);
    EXPECT_EQ(NodeAssociationPool().Count(), 2);
    EXPECT_TRUE(GUIDCollectionPool().ThreadSafe());
  }
  // Leaving the scope stopped the engine, so each accessor raises, each with its own prefix.
  EXPECT_FALSE(EngineStarted());
  EXPECT_EQ(ErrorOf([] { GUIDCollectionPool(); }), "Engine: the engine is not started.");
  EXPECT_EQ(ErrorOf([] { NodeAssociationPool(); }), "Engine: the engine is not started.");
  EXPECT_EQ(ErrorOf([] { GetOXNClassInfos(); }), "OXNClassInfos: the engine is not started.");
  EXPECT_EQ(ErrorOf([] { GetOXNTypes(); }), "OXNTypes: the engine is not started.");
  // The report is empty because nothing was taken from a pool.
  EXPECT_EQ(EngineLeakReport(), "");
}

TEST(EngineTest, SecondStartIsRefusedAndTheFirstKeepsRunning) {
  TEngineScope engine(kSlowTimer);
  // A second start raises, and the registries of the running engine stay in place.
  EXPECT_EQ(ErrorOf([] { StartEngine(); }), "Engine.StartEngine: the engine is already started.");
  EXPECT_TRUE(EngineStarted());
  EXPECT_EQ(GetOXNClassInfos().GetClassInfo(2).ClassName(), "TNode");
}

TEST(EngineTest, StopWithoutStartDoesNothing) {
  StopEngine();
  EXPECT_FALSE(EngineStarted());
}

TEST(EngineTest, ShutDownReportsObjectsNotGivenBack) {
  // The engine is started and stopped by hand rather than by scope, so the report can be read
  // after the stop.
  StartEngine(kSlowTimer);
  // The owner text given to Get appears as "owner:" in the report. The list taken without an owner
  // gets an entry with no owner part, and the list given back gets none.
  GUIDCollectionPool().Get("TNodeList.Read");
  TVXAnsiStringList* given = VXAnsiStringListPool().Get("Test.GivenBack");
  VXAnsiStringListPool().Release(given);
  ListsPool().Get();
  StopEngine();
  EXPECT_EQ(EngineLeakReport(),
            "TObjectPool.Destroy: object not released, pool class: TGUIDCollectionPool, owner: TNodeList.Read; \r\n"
            "TObjectPool.Destroy: object not released, pool class: TListsPool; \r\n");

  { TEngineScope clean(kSlowTimer); }
  // A later clean start and stop replaces the report with an empty one.
  EXPECT_EQ(EngineLeakReport(), "");
}

TEST(EngineTest, TimerAdvancesEngineTickAndStopsWithTheEngine) {
  // A non-zero tick makes the reset done at start-up visible.
  EngineTick = 42;
  {
    TEngineScope slow(kSlowTimer);
    EXPECT_EQ(EngineTick.load(), 0) << "start-up resets the tick";
    auto before = std::chrono::steady_clock::now();
    StopEngine();  // a timer waiting out its hour stops at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  }

  // With a 10 ms interval, the loop waits up to 10 s for at least three ticks.
  StartEngine(TEngineOptions{10ms});
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (EngineTick.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_GE(EngineTick.load(), 3);
  StopEngine();
  // After the stop, the tick stays frozen over 50 ms, which is five intervals.
  const int32_t stopped = EngineTick.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(EngineTick.load(), stopped);
}

}  // namespace
}  // namespace kv
