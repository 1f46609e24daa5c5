// A fresh pair of type and class registries for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "OXNClassInfo.h"
#include "OXNObject.h"
#include "OXNTypes.h"

namespace kv::test {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTypes = std::make_unique<OXNTypes>();
    FClasses = std::make_unique<OXNClassInfos>(*FTypes);
    SetOXNRegistries(FTypes.get(), FClasses.get());
    FClasses->Add(OXNObject::StaticClass(), 1);
  }
  void TearDown() override {
    SetOXNRegistries(nullptr, nullptr);
    FClasses.reset();
    FTypes.reset();
  }
  std::unique_ptr<OXNTypes> FTypes;
  std::unique_ptr<OXNClassInfos> FClasses;
};

}  // namespace kv::test
