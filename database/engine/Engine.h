// The engine's start-up and shut-down: the process-wide type and class registries with the engine's own
// classes, the object pools, EngineTick and the engine timer that advances it. The program holds one
// TEngineScope for its whole run (before the domain registers its classes and any database opens);
// tests hold one per test that needs the registries or the pools.
//
// Starting an engine that runs already is refused (OXNException "Engine.StartEngine: the engine is already
// started."): a second start would make new registries and lose every class registered on the first.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engine/ObjectPool.h"

namespace kv {

struct TEngineOptions {
  // The engine timer's period: one second in the program; tests shorten it.
  std::chrono::milliseconds TickPeriod{1000};
};

// Start-up, in order: DebuggerPresent; the type registry, then the class registry with the engine's own
// classes; the pools, in table order, each with its number of objects; EngineTick = 0 and the timer.
// A failure part-way undoes what was made and raises.
void StartEngine(const TEngineOptions& options = {});
// Shut-down, in order: the timer stops (its thread joined); the class registry, then the type registry;
// the pools, reporting objects not given back (EngineLeakReport). Nothing when the engine is not started.
// REQUIRES: no other thread uses the registries or the pools, and no pooled object is held any more
// (exceptions carrying pooled lists included).
void StopEngine();
bool EngineStarted();

// The pools' reports of objects not given back at the last shut-down, joined in shut-down order; empty
// when everything had come back.
std::string EngineLeakReport();

// Whether a debugger is attached to this process now (Linux: TracerPid in /proc/self/status is not 0).
bool IsDebuggerAttached();

// Starts the engine for its lifetime.
class TEngineScope {
 public:
  explicit TEngineScope(const TEngineOptions& options = {}) { StartEngine(options); }
  ~TEngineScope() { StopEngine(); }
  TEngineScope(const TEngineScope&) = delete;
  TEngineScope& operator=(const TEngineScope&) = delete;
};

// Pools that a library above the engine keeps in the engine's start-up: the page-file storage's page pools
// (storage/StoragePools.h). The library registers a maker for each slot once per process, before the engine
// starts (a registration at static initialisation); start-up makes the registered pools at the slot's place
// in its table and shut-down frees them at theirs, so their leak reports keep their place in
// EngineLeakReport. A slot nobody registered stays empty.
enum class TEnginePoolSlot { NodePages, PageSets, Pages, GUIDPageSets };
inline constexpr int kEnginePoolSlotCount = 4;
using TEnginePoolMaker = std::unique_ptr<TObjectPool> (*)();
void RegisterEnginePool(TEnginePoolSlot slot, TEnginePoolMaker maker);
// The pool made for Slot. OXNException "Engine: the engine is not started." outside start-up and
// shut-down, "Engine: no pool registered for the slot." for an empty slot.
TObjectPool& EnginePool(TEnginePoolSlot slot);

// Classes that a library above the engine registers with fixed ids at every start-up (the database server's
// configuration classes, server/ServerClasses.h). The library registers its function once per process,
// before the engine starts (a registration at static initialisation); start-up runs the registered
// functions in the order they were registered, right after registering the engine's own classes, so their
// classes stand in the class registry's list beside the built-in ones.
using TEngineClassesRegistrar = void (*)();
void RegisterEngineClasses(TEngineClassesRegistrar registrar);

// The engine's pools. Each raises OXNException "Engine: the engine is not started." outside start-up and
// shut-down. The pools are thread-safe; the accessors may be called from any thread while the engine runs.
TDataPacketPool& DataPacketPool();
TGUIDCollectionPool& GUIDCollectionPool();
TGUIDCollectionPool256& GUIDCollectionPool256();
TVIDCollectionPool& VIDCollectionPool();
TParamsPool& ParamsPool();
TMessagesPool& MessagesPool();
TMemBuffersPool& MemBuffersPool();
TVXAnsiStringListPool& VXAnsiStringListPool();
TJclAnsiStringListPool& JclAnsiStringListPool();
TStringListPool& StringListPool();
TListsPool& ListsPool();
TNodeAssociationPool& NodeAssociationPool();

}  // namespace kv
