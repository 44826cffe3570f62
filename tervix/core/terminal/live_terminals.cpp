/*
 * Keeps a mutex-guarded set of pointers to terminals it does not own, and runs a callback on
 * those, apart from the caller's own, whose lock is free. The mutex stays held for the whole walk,
 * so a visit must not call add or remove: std::mutex is not recursive.
 */
#include "tervix/core/terminal/live_terminals.h"

#include <mutex>
#include <unordered_set>

#include "tervix/core/terminal/terminal.h"

namespace tervix::LiveTerminals {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<Terminal*> terminals;
};

// Created on first use and kept for the life of the process.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void add(Terminal& terminal) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.terminals.insert(&terminal);
}

void remove(Terminal& terminal) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.terminals.erase(&terminal);
}

void forEachIdle(const Terminal& except, const std::function<void(Terminal&)>& visit) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    for (Terminal* terminal : r.terminals) {
        if (terminal == &except || !terminal->terminalLock().tryLock()) continue;
        // Unlocks at the end of each iteration, even when visit throws.
        struct Release {
            TerminalLock& lock;
            ~Release() { lock.unlock(); }
        } release{terminal->terminalLock()};
        visit(*terminal);
    }
}

}  // namespace tervix::LiveTerminals
