#pragma once
// A failure as a value: which step failed, why, and the text that says so.
// The core returns it instead of throwing; a window shows its text in a
// message box, kq5ctl prints it and ends with the exit code of its cause.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace quorvane {

enum class FailureCause {
    no_answer, // the pedal said nothing (or not all) in time
    nack,      // the pedal's bootloader refused
    io,        // the bridge failed a write, a read or an open
    refused,   // the editor would not do it now
    mismatch,  // the pedal answered, but not what was written
    bad_input, // what came in (a reply, a file, a list entry) is not of its kind
};

struct Failure {
    QString step;   // what was being done: "status reply", "effect list entry", ...
    FailureCause cause = FailureCause::io;
    QString detail; // the whole text a user reads

    bool operator==(const Failure &) const = default;
};

// The value of a step that worked, or why it did not.
template <typename T> class Outcome {
public:
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(Failure failure) : m_value(std::move(failure)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_value); }
    const T &operator*() const { return value(); }
    const T *operator->() const { return &value(); }
    const Failure &failure() const { return std::get<1>(m_value); }
    // The failure's text; empty when it worked.
    QString error() const { return ok() ? QString() : failure().detail; }

private:
    std::variant<T, Failure> m_value;
};

// A step that gives nothing back: nullopt when it worked.
using Failed = std::optional<Failure>;

} // namespace quorvane
