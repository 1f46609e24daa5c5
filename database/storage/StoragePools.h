// The page-file storage's pools of page objects (node records over pages, page sets, pages, GUID lists over
// pages). They are engine pools: this unit registers them in the engine's start-up slots, so the engine
// makes them in its table order and reports what was not given back at its place in the shut-down order.
// Used by the storage and its tests.
#pragma once

#include "engine/ObjectPool.h"
#include "storage/VXPages.h"

namespace kv {

// The storage's node records over pages, cleared and zeroed when given back (the buffer stays).
class TNodePagesPool final : public TObjectPoolOf<TNodePages> {
 public:
  explicit TNodePagesPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TNodePagesPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void ResetObject(void* obj) override { As(obj).Clear(true); }
};

// Plain page sets of no particular type (1000), cleared and zeroed when given back.
class TPageSetsPool final : public TObjectPoolOf<TPageSet> {
 public:
  explicit TPageSetsPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TPageSetsPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void* CreateObject() override { return new TPageSet(ptKeepType); }
  void ResetObject(void* obj) override { As(obj).Clear(true); }
};

// Single pages, zeroed when given back.
class TPagesPool final : public TObjectPoolOf<TPage> {
 public:
  explicit TPagesPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TPagesPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void ResetObject(void* obj) override { As(obj).NewPage(); }
};

// GUID lists over pages, cleared and zeroed when given back.
class TGUIDPageSetsPool final : public TObjectPoolOf<TGUIDPageSet> {
 public:
  explicit TGUIDPageSetsPool(int capacity = 0, bool threadSafe = true)
      : TObjectPoolOf("TGUIDPageSetsPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void ResetObject(void* obj) override { As(obj).Clear(true); }
};

// The pools, made by the engine's start-up (eight objects each). Each raises as the engine's own pool
// accessors do (Engine.h) outside start-up and shut-down. Thread-safe.
TNodePagesPool& NodePagesPool();
TPageSetsPool& PageSetsPool();
TPagesPool& PagesPool();
TGUIDPageSetsPool& GUIDPageSetsPool();

}  // namespace kv
