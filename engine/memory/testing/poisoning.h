// Test support: whether this build poisons free pool records, and a look at
// whether an address is poisoned.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_TEST_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_TEST_POISONING 1
#endif
#endif
#ifdef KV_TEST_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace kvtest {

#ifdef KV_TEST_POISONING
constexpr bool kPoolPoisoning = true;
inline bool IsPoisoned(const void* address) { return __asan_address_is_poisoned(address) != 0; }
#else
constexpr bool kPoolPoisoning = false;
inline bool IsPoisoned(const void*) { return false; }
#endif

// Reads one byte the way a dangling pointer would, so that the sanitizer
// sees the load.
inline unsigned char ReadByte(const void* address) { return *static_cast<const volatile unsigned char*>(address); }

}  // namespace kvtest
