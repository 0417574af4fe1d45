#pragma once
// The outcome of a library operation, as a value: what it gave, or the text
// that says why it did not happen. An operation that fails has changed
// nothing.

#include <QString>

#include <utility>
#include <variant>

namespace quorvane {

struct Failure {
    QString text;
};

// An operation that gives nothing but its success.
struct Done {};

template <class T> class Outcome {
public:
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(Failure failure) : m_value(std::move(failure)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_value); }
    const T &operator*() const { return value(); }
    const T *operator->() const { return &value(); }
    // Why it failed; empty when it did not.
    QString error() const { return ok() ? QString() : std::get<1>(m_value).text; }

private:
    std::variant<T, Failure> m_value;
};

} // namespace quorvane
