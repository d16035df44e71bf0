// Whether this build runs under AddressSanitizer (the door binary is built
// with the same flags as the tests): its allocator and runtime keep books and
// descriptors of their own, which some tests must leave aside.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif
