// The process-wide registry of live terminals. A terminal whose payload-code
// lookup finds every code in use asks the idle ones to give back the codes
// their cells no longer use (tiny_atom.h).
//
// Lock order: a terminal's own lock, then the registry's mutex, then other
// terminals' locks taken only with TerminalLock::tryLock, which never waits.
// A terminal whose lock is busy is skipped; it sweeps itself at its next
// feed. Nothing waits for a terminal lock with the registry's mutex held, so
// no cycle can form. Terminals register at the end of their constructor and
// leave first thing in their destructor, which waits for a visit under way.
#pragma once

#include <functional>

namespace tervix {

class Terminal;

namespace LiveTerminals {

void add(Terminal& terminal);
void remove(Terminal& terminal);

// Calls visit for every live terminal other than `except` whose lock could
// be taken without waiting, with that lock held.
void forEachIdle(const Terminal& except, const std::function<void(Terminal&)>& visit);

}  // namespace LiveTerminals

}  // namespace tervix
