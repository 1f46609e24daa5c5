// Test helpers of the engine: a fresh pair of type and class registries for one test, and ErrorOf.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/OXNClassInfo.h"
#include "engine/OXNObject.h"
#include "engine/OXNTypes.h"

namespace kv::test {

// The message of the kv::Exception that F raises, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "no error";
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTypes = std::make_unique<OXNTypes>();
    FClasses = std::make_unique<OXNClassInfos>(*FTypes);
    FTypesInstall = InstallOXNTypes(FTypes.get());
    FClassesInstall = InstallOXNClassInfos(FClasses.get());
    FClasses->Add(OXNObject::StaticClass(), 1);
  }
  void TearDown() override {
    FClassesInstall.Reset();
    FTypesInstall.Reset();
    FClasses.reset();
    FTypes.reset();
  }
  std::unique_ptr<OXNTypes> FTypes;
  std::unique_ptr<OXNClassInfos> FClasses;
  TScopedInstall<OXNTypes*> FTypesInstall;
  TScopedInstall<OXNClassInfos*> FClassesInstall;
};

}  // namespace kv::test
