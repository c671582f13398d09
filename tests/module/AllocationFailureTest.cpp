// getPlugin when the instance or its control block cannot be allocated. The module's calls of
// operator new bind to this executable's replacement (ELF symbol interposition), which fails
// on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include <pluginsdk/PluginExport.h>
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "platform/ModuleLoader.h"

using namespace host;

namespace {
int allocationsBeforeFailure = -1;  // the allocation after this many fails; -1: none fails
}

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

TEST(GetPluginOutOfMemory, LeavesTheHandleEmptyAndRecoversOnceMemoryIsBack) {
  std::string error;
  LoadedModule module;
  ASSERT_TRUE(module.open(builtModule("skydash"), error)) << error;
  auto getPlugin = reinterpret_cast<CreateInstanceFn>(module.symbol("getPlugin"));
  auto deleteMe = reinterpret_cast<DestroyInstanceFn>(module.symbol("deleteMe"));

  // The first allocation is the instance, the second its control block.
  for (int before : {0, 1}) {
    SCOPED_TRACE(before == 0 ? "instance" : "control block");
    allocationsBeforeFailure = before;
    std::shared_ptr<Corvane::Plugin::CorvanePlugin>* handle = getPlugin();
    const bool failed = allocationsBeforeFailure == -1;
    allocationsBeforeFailure = -1;
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(failed) << "getPlugin made fewer allocations than expected";
    EXPECT_EQ(handle->get(), nullptr);
    EXPECT_EQ(handle->use_count(), 0);

    ASSERT_EQ(getPlugin(), handle);
    EXPECT_NE(handle->get(), nullptr);
    deleteMe();
  }
}

}  // namespace
