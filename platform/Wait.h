#pragma once
// The one helper for waits: every wait that keeps the user interface alive
// goes through here, so bounds and cancels live in one place.

#include <functional>

namespace quorvane {

// How a wait learns that its condition may have changed.
enum class WaitWakes {
    // A tick every millisecond as well as events: for conditions no event
    // announces (a clock, a device that must be polled).
    every_ms,
    // Only events (bytes readable on a port the thread's event loop
    // watches, say) and the deadline: no processor time spent while nothing
    // happens.
    on_events,
};

// Processes events until `done` returns true or `timeout_ms` has passed;
// returns whether `done` became true.
bool wait_until(const std::function<bool()> &done, int timeout_ms, WaitWakes wakes = WaitWakes::every_ms);

// Processes events for `ms` milliseconds.
void wait_ms(int ms);

// A short fixed pause that blocks the thread.
void pause_ms(int ms);

} // namespace quorvane
