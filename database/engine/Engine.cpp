// Engine start-up and shut-down: registries, pools, EngineTick and the engine timer.
#include "engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/EngineTick.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNObject.h"
#include "engine/OXNTypes.h"

namespace kv {

namespace {

// Advances EngineTick once a period on a thread of its own (the engine has no message loop); stops
// promptly when destroyed.
class TEngineTimer {
 public:
  explicit TEngineTimer(std::chrono::milliseconds period) : FPeriod(period) {
    FThread = std::thread([this] { Run(); });
  }
  ~TEngineTimer() {
    {
      TMutexLock guard(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  TEngineTimer(const TEngineTimer&) = delete;
  TEngineTimer& operator=(const TEngineTimer&) = delete;

 private:
  void Run() {
    // Deadlines count from the start, so a late wake-up does not push every later tick back.
    auto next = std::chrono::steady_clock::now() + FPeriod;
    TMutexLock lock(FLock);
    while (!FStop) {
      if (FWake.wait_until(lock.Native(), next) != std::cv_status::timeout || FStop) continue;
      EngineTick.fetch_add(1, std::memory_order_relaxed);
      next += FPeriod;
    }
  }

  std::chrono::milliseconds FPeriod;
  TMutex FLock;
  std::condition_variable FWake;
  bool FStop KV_GUARDED_BY(FLock) = false;
  std::thread FThread;
};

// The engine's own classes with their fixed ids, registered in this order at start-up.
struct TBuiltInClass {
  const OXNClass& (*StaticClass)();
  int32_t ClassID;
};
const TBuiltInClass kBuiltInClasses[] = {
    {&OXNObject::StaticClass, 1},
    {&TNode::StaticClass, 2},
    {&OXNProp::StaticClass, 3},
    {&OXNDataTree::StaticClass, 5},
};

// The registered functions of libraries above the engine that add their classes (RegisterEngineClasses).
std::vector<TEngineClassesRegistrar>& ClassesRegistrars() {
  static std::vector<TEngineClassesRegistrar> registrars;
  return registrars;
}

// The makers registered for the slots of the pools of libraries above the engine. Registrations run at static
// initialisation, so the table is made on first use.
TEnginePoolMaker* SlotMakers() {
  static TEnginePoolMaker makers[kEnginePoolSlotCount] = {};
  return makers;
}

// Everything start-up makes. Members are declared in start-up order; shut-down frees them in its own
// order explicitly (Shutdown), never by member destruction.
struct TEngine {
  std::unique_ptr<OXNTypes> Types;
  std::unique_ptr<OXNClassInfos> ClassInfos;
  // The registries installed process-wide while they exist.
  TScopedInstall<OXNTypes*> TypesInstall;
  TScopedInstall<OXNClassInfos*> ClassInfosInstall;
  std::unique_ptr<TDataPacketPool> DataPackets;
  std::unique_ptr<TGUIDCollectionPool> GUIDCollections;
  std::unique_ptr<TGUIDCollectionPool256> GUIDCollections256;
  std::unique_ptr<TVIDCollectionPool> VIDCollections;
  std::unique_ptr<TParamsPool> Params;
  std::unique_ptr<TMessagesPool> Messages;
  std::unique_ptr<TObjectPool> Slots[kEnginePoolSlotCount];  // the registered pools of libraries above
  std::unique_ptr<TMemBuffersPool> MemBuffers;
  std::unique_ptr<TVXAnsiStringListPool> VXAnsiStringLists;
  std::unique_ptr<TJclAnsiStringListPool> JclAnsiStringLists;
  std::unique_ptr<TStringListPool> StringLists;
  std::unique_ptr<TListsPool> Lists;
  std::unique_ptr<TNodeAssociationPool> NodeAssociations;
  std::unique_ptr<TEngineTimer> Timer;
  std::string LeakReport;

  ~TEngine() { Shutdown(); }

  void Startup(const TEngineOptions& options) {
    DebuggerPresent = IsDebuggerAttached();

    Types = std::make_unique<OXNTypes>();
    ClassInfos = std::make_unique<OXNClassInfos>(*Types);
    TypesInstall = InstallOXNTypes(Types.get());
    ClassInfosInstall = InstallOXNClassInfos(ClassInfos.get());
    Types->AddDBProp("OXNDataTree", OXNDataTree::StaticClass());
    for (const TBuiltInClass& c : kBuiltInClasses) ClassInfos->Add(c.StaticClass(), c.ClassID);
    for (TEngineClassesRegistrar registrar : ClassesRegistrars()) registrar();

    // The pools in table order, each with its number of objects.
    DataPackets = std::make_unique<TDataPacketPool>(4);
    GUIDCollections = std::make_unique<TGUIDCollectionPool>(8);
    GUIDCollections256 = std::make_unique<TGUIDCollectionPool256>(4);
    VIDCollections = std::make_unique<TVIDCollectionPool>(4);
    Params = std::make_unique<TParamsPool>(4);
    Messages = std::make_unique<TMessagesPool>(4);
    for (int slot = 0; slot < kEnginePoolSlotCount; ++slot) {
      if (TEnginePoolMaker maker = SlotMakers()[slot]) Slots[slot] = maker();
    }
    MemBuffers = std::make_unique<TMemBuffersPool>(8);
    VXAnsiStringLists = std::make_unique<TVXAnsiStringListPool>(4);
    JclAnsiStringLists = std::make_unique<TJclAnsiStringListPool>(4);
    StringLists = std::make_unique<TStringListPool>(4);
    Lists = std::make_unique<TListsPool>(4);
    NodeAssociations = std::make_unique<TNodeAssociationPool>(2);

    EngineTick = 0;
    Timer = std::make_unique<TEngineTimer>(options.TickPeriod);
  }

  // Frees whatever was made, in shut-down order; each global is cleared before its object is freed.
  void Shutdown() {
    Timer.reset();
    if (ClassInfos) {
      ClassInfosInstall.Reset();
      ClassInfos.reset();
    }
    if (Types) {
      TypesInstall.Reset();
      Types.reset();
    }
    // Data packets and parameter blocks go first, then the collections and the messages.
    FreePool(DataPackets);
    FreePool(Params);
    FreePool(GUIDCollections);
    FreePool(GUIDCollections256);
    FreePool(VIDCollections);
    FreePool(Messages);
    FreePool(Slot(TEnginePoolSlot::NodePages));
    FreePool(Slot(TEnginePoolSlot::PageSets));
    FreePool(Slot(TEnginePoolSlot::Pages));
    FreePool(MemBuffers);
    FreePool(VXAnsiStringLists);
    FreePool(StringLists);
    FreePool(JclAnsiStringLists);
    FreePool(Slot(TEnginePoolSlot::GUIDPageSets));
    FreePool(Lists);
    FreePool(NodeAssociations);
  }

  std::unique_ptr<TObjectPool>& Slot(TEnginePoolSlot slot) { return Slots[static_cast<int>(slot)]; }

  template <class Pool>
  void FreePool(std::unique_ptr<Pool>& pool) {
    if (!pool) return;
    pool.reset();
    LeakReport += LastLeakReport();
  }
};

TMutex gStartLock;  // serialises StartEngine and StopEngine
std::atomic<TEngine*> gEngine{nullptr};
std::string gEngineLeakReport KV_GUARDED_BY(gStartLock);

TEngine& Running() {
  TEngine* e = gEngine.load(std::memory_order_acquire);
  if (!e) throw OXNException("Engine: the engine is not started.");
  return *e;
}

}  // namespace

bool IsDebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      size_t i = line.find_first_not_of(" \t", 10);
      return i != std::string::npos && line.compare(i, std::string::npos, "0") != 0;
    }
  }
  return false;
}

void StartEngine(const TEngineOptions& options) {
  TMutexLock guard(gStartLock);
  if (gEngine.load(std::memory_order_acquire)) throw OXNException("Engine.StartEngine: the engine is already started.");
  auto engine = std::make_unique<TEngine>();
  engine->Startup(options);  // on failure the engine's destructor frees what was made
  gEngine.store(engine.release(), std::memory_order_release);
}

void StopEngine() {
  TMutexLock guard(gStartLock);
  std::unique_ptr<TEngine> engine(gEngine.exchange(nullptr, std::memory_order_acq_rel));
  if (!engine) return;
  engine->Shutdown();
  gEngineLeakReport = engine->LeakReport;
}

bool EngineStarted() { return gEngine.load(std::memory_order_acquire) != nullptr; }

std::string EngineLeakReport() {
  TMutexLock guard(gStartLock);
  return gEngineLeakReport;
}

TDataPacketPool& DataPacketPool() { return *Running().DataPackets; }
TGUIDCollectionPool& GUIDCollectionPool() { return *Running().GUIDCollections; }
TGUIDCollectionPool256& GUIDCollectionPool256() { return *Running().GUIDCollections256; }
TVIDCollectionPool& VIDCollectionPool() { return *Running().VIDCollections; }
TParamsPool& ParamsPool() { return *Running().Params; }
TMessagesPool& MessagesPool() { return *Running().Messages; }
void RegisterEnginePool(TEnginePoolSlot slot, TEnginePoolMaker maker) {
  TMutexLock guard(gStartLock);
  SlotMakers()[static_cast<int>(slot)] = maker;
}

void RegisterEngineClasses(TEngineClassesRegistrar registrar) {
  TMutexLock guard(gStartLock);
  std::vector<TEngineClassesRegistrar>& registrars = ClassesRegistrars();
  if (std::find(registrars.begin(), registrars.end(), registrar) == registrars.end()) registrars.push_back(registrar);
}

TObjectPool& EnginePool(TEnginePoolSlot slot) {
  std::unique_ptr<TObjectPool>& pool = Running().Slot(slot);
  if (!pool) throw OXNException("Engine: no pool registered for the slot.");
  return *pool;
}
TMemBuffersPool& MemBuffersPool() { return *Running().MemBuffers; }
TVXAnsiStringListPool& VXAnsiStringListPool() { return *Running().VXAnsiStringLists; }
TJclAnsiStringListPool& JclAnsiStringListPool() { return *Running().JclAnsiStringLists; }
TStringListPool& StringListPool() { return *Running().StringLists; }
TListsPool& ListsPool() { return *Running().Lists; }
TNodeAssociationPool& NodeAssociationPool() { return *Running().NodeAssociations; }

void OXNMessageDeleter::operator()(OXNMessage* message) const {
  if (message == nullptr) return;
  if (Pool != nullptr) {
    Pool->Release(message);
  } else {
    delete message;
  }
}

}  // namespace kv
