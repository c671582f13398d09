#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "CorvanePlugin.h"

// Compile-time proof of the base class layout that the host writes into in place.
namespace Corvane::Plugin::layout {

using Handle = std::shared_ptr<void>;
static_assert(sizeof(Handle) == 16, "a handle is an element pointer and a control-block pointer");
static_assert(sizeof(CorvanePlugin) == 8 + 2 * sizeof(Handle));
static_assert(std::is_polymorphic_v<CorvanePlugin>);
static_assert(!std::has_virtual_destructor_v<CorvanePlugin>);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(CorvanePlugin, cvarManagerHandle) == 8);
static_assert(offsetof(CorvanePlugin, gameHandle) == 24);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace Corvane::Plugin::layout
