#pragma once

// SANITIZED_BUILD is defined where a sanitizer brings allocation functions of its own, so that what a test
// measures or replaces of the C library's allocator does not apply. THREAD_SANITIZED_BUILD is defined under the
// thread checker, whose runtime defers signals and does not survive every fork. gcc and clang say so differently.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SANITIZED_BUILD 1
#endif
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_BUILD 1
#endif
#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZED_BUILD 1
#endif
