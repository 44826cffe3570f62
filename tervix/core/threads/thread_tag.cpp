/*
 * Keeps a string per thread as its tag and copies it to the system thread name when it is 1 to 15
 * bytes long.
 */
#include "tervix/core/threads/thread_tag.h"

#include <pthread.h>
#include <unistd.h>

#include <string>

namespace tervix {

namespace {

thread_local std::string threadTag;

constexpr std::size_t kSystemNameLimit = 15;

}  // namespace

void setCurrentThreadTag(std::string_view tag) {
    threadTag.assign(tag);
    if (!tag.empty() && tag.size() <= kSystemNameLimit) {
        ::pthread_setname_np(::pthread_self(), threadTag.c_str());
    }
}

std::string_view currentThreadTag() {
    // The view points into this thread's own string, so retagging or thread exit invalidates it.
    return threadTag;
}

bool isMainThread() {
    return ::gettid() == ::getpid();
}

}  // namespace tervix
