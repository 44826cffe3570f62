// Runs a test body on a thread with a small stack, so that code recursing once
// per level of a deep structure crashes at a depth that is quick to build.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

inline constexpr std::size_t kSmallStack = 256 * 1024;

inline void run_on_small_stack(void (*body)()) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
    pthread_t thread;
    auto trampoline = [](void* f) -> void* {
        reinterpret_cast<void (*)()>(f)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, reinterpret_cast<void*>(body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}
