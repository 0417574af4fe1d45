#pragma once
// kq5ctl --all: one command on every pedal found (or on each --port, or on
// each --serial), side by side, each pedal on a session and a thread of its
// own. A line per pedal as it finishes, a table of all at the end (with
// --json an array of one object per pedal); the exit code is 0 when every
// pedal succeeded, otherwise the highest of any pedal.

#include "ctl/Kq5Ctl.h"

namespace quorvane {

int run_on_all_pedals(const CtlOptions &options);

} // namespace quorvane
