// The storage's page pools in the engine's start-up slots.
#include "storage/StoragePools.h"

#include "engine/Engine.h"

namespace kv {

namespace {

template <class Pool>
std::unique_ptr<TObjectPool> Make() {
  return std::make_unique<Pool>(8);
}

// Registered at static initialisation; the accessors below live in this unit, so whatever uses the pools
// links it and the registration runs before the engine starts.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterEnginePool(TEnginePoolSlot::NodePages, &Make<TNodePagesPool>);
  RegisterEnginePool(TEnginePoolSlot::PageSets, &Make<TPageSetsPool>);
  RegisterEnginePool(TEnginePoolSlot::Pages, &Make<TPagesPool>);
  RegisterEnginePool(TEnginePoolSlot::GUIDPageSets, &Make<TGUIDPageSetsPool>);
  return true;
}();

}  // namespace

TNodePagesPool& NodePagesPool() { return static_cast<TNodePagesPool&>(EnginePool(TEnginePoolSlot::NodePages)); }
TPageSetsPool& PageSetsPool() { return static_cast<TPageSetsPool&>(EnginePool(TEnginePoolSlot::PageSets)); }
TPagesPool& PagesPool() { return static_cast<TPagesPool&>(EnginePool(TEnginePoolSlot::Pages)); }
TGUIDPageSetsPool& GUIDPageSetsPool() {
  return static_cast<TGUIDPageSetsPool&>(EnginePool(TEnginePoolSlot::GUIDPageSets));
}

}  // namespace kv
