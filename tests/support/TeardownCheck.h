#pragma once
// A fixture's last word: what it finds wrong when it goes fails the test that
// made it (or ends the program when no test function is running). Outside a
// test program (the benchmarks share some fixtures) it is only a warning.

#include <QString>

#if __has_include(<QtTest>)
#include <QtTest>
#define QUORVANE_TEARDOWN_FAILS_TEST 1
#endif

namespace quorvane::test {

inline void fail_at_teardown(const QString &what)
{
#ifdef QUORVANE_TEARDOWN_FAILS_TEST
    if (!QTest::currentTestFunction())
        qFatal("%s", qPrintable(what));
    else if (!QTest::currentTestFailed())
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
#else
    qWarning("%s", qPrintable(what));
#endif
}

} // namespace quorvane::test
