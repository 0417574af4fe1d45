#pragma once
// The outcome of a library operation, as a value: what it gave, or the
// failure that says why it did not happen. An operation that fails has
// changed nothing.

#include "platform/Failure.h"

#include <QString>

namespace quorvane {

// An operation that gives nothing but its success.
struct Done {};

// A failure of the library: `text` is what the user reads.
inline Failure library_failure(FailureCause cause, const QString &text)
{
    return Failure{QStringLiteral("library"), cause, text};
}

} // namespace quorvane
