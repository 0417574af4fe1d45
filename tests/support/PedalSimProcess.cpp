/*
 * Starts kq5-pedal-sim from the folder named by QUORVANE_BINARY_DIR and blocks until it has
 * printed the pseudo-terminal paths it serves, one per line. The number of lines to wait for comes
 * from the --pedals argument. On destruction the program is asked to end, and forced if it does
 * not.
 */
#include "support/PedalSimProcess.h"

#include <algorithm>

namespace quorvane::test {

QString PedalSimProcess::program()
{
    return qEnvironmentVariable("QUORVANE_BINARY_DIR") + QStringLiteral("/kq5-pedal-sim");
}

PedalSimProcess::PedalSimProcess(const QStringList &args)
{
    process.start(program(), args);
    started = process.waitForStarted(5000);
    // With --pedals N it prints N paths, a line each.
    const qsizetype pedals_at = args.indexOf(QStringLiteral("--pedals"));
    // A missing or non-numeric value after --pedals, or 0, gives toInt 0, which max lifts to 1, so
    // at least one line is always awaited. For example, --pedals 3 waits for three lines.
    const int count = pedals_at >= 0 ? std::max(1, args.value(pedals_at + 1).toInt()) : 1;
    while (started && paths.size() < count) {
        // Gives up when no line arrives within 5 s, leaving `paths` short. `path` is then empty if
        // no line came at all.
        if (!process.canReadLine() && !process.waitForReadyRead(5000))
            break;
        while (process.canReadLine() && paths.size() < count)
            paths << QString::fromLatin1(process.readLine().trimmed());
    }
    // QStringList::value returns an empty string when the list is empty, so `path` is empty rather
    // than undefined.
    path = paths.value(0);
}

PedalSimProcess::~PedalSimProcess()
{
    // A program that already ended by itself, such as after an unplug fault, needs no signal.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

} // namespace quorvane::test
