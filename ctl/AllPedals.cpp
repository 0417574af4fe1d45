/*
 * Runs one command-line command on several pedals at once, each through its own Kq5Ctl on its own
 * thread. The pedals are either the ports given, named PORT1, PORT2 and so on, or the bridges
 * found, narrowed by --serial. The main thread waits on a queue of finished indices, prints each
 * pedal's line as it ends, and, for a firmware upgrade on a terminal, redraws progress bars for
 * the rest. After joining every thread, it prints a table and summary, or one JSON array, and
 * returns the largest exit code.
 */
#include "ctl/AllPedals.h"

#include "ctl/CtlParts.h"
#include "ctl/TerminalDialogs.h"
#include "simulator/SimulatorDriver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

// One pedal of the run. Its thread writes everything but the progress
// before it says it finished; the main thread reads it after.
struct PedalRun {
    // This is also the name shown in every line and in the table.
    QString name;        // the serial number, or the port's path
    QString description; // the bridge's description
    CtlOptions options;
    CtlSink sink;
    Kq5Ctl::Result result;
    double seconds = 0;
    // The value -1 means no progress has been reported yet, so no bar is drawn. Both progress
    // fields are atomic because the pedal's thread sets them while the main thread draws.
    std::atomic<int> percent{-1};
    std::atomic<bool> verifying{false};
};

// The runs that finished, in the order they did.
struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    // Indices into the run list. Worker threads push under the mutex and notify; the main thread
    // takes them all at once.
    std::deque<int> order;
};

QString result_word(int code)
{
    switch (code) {
    case exit_ok: return QStringLiteral("ok");
    case exit_usage: return QStringLiteral("usage");
    case exit_no_pedal: return QStringLiteral("no pedal");
    case exit_refused: return QStringLiteral("refused");
    case exit_file: return QStringLiteral("file");
    // Any code not listed, including other nonzero ones, reads as failed.
    default: return QStringLiteral("failed");
    }
}

// What runs once rather than on each pedal.
std::optional<QString> not_for_all(const QStringList &command)
{
    // value() yields an empty string for a missing word, so a short command is compared safely.
    const QString first = command.value(0);
    const QString second = command.value(1);
    if (first == QLatin1String("list") || first == QLatin1String("names"))
        return QStringLiteral("%1 does not talk to a pedal: give it without --all").arg(first);
    if ((first == QLatin1String("effect") || first == QLatin1String("firmware")) && second == QLatin1String("list"))
        return QStringLiteral("%1 list does not talk to a pedal: give it without --all").arg(first);
    if (first == QLatin1String("preset") && second == QLatin1String("save"))
        return QStringLiteral("preset save would write every pedal's words into the one file: save one pedal's");
    // This also refuses a bare "library" with no second word.
    if (first == QLatin1String("library") && second != QLatin1String("load"))
        return QStringLiteral("of the library's commands only library load goes to every pedal");
    return std::nullopt;
}

// The progress of the pedals still at work, a line each, redrawn in place
// on stderr (a terminal only).
class ProgressLines {
public:
    void clear()
    {
        if (m_drawn > 0)
            std::fprintf(stderr, "\x1b[%dF\x1b[J", m_drawn);
        m_drawn = 0;
    }
    void draw(const std::vector<std::unique_ptr<PedalRun>> &runs, const std::vector<bool> &done, int name_width)
    {
        clear();
        for (size_t i = 0; i < runs.size(); ++i) {
            const int percent = runs[i]->percent;
            // Finished pedals and those that have not yet reported progress get no line.
            if (done[i] || percent < 0)
                continue;
            constexpr int width = 30;
            // For example, 50 % fills 15 of the 30 places with '#'.
            const int filled = percent * width / 100;
            const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
            std::fprintf(stderr, "%s [%s] %3d%% %s\n", qPrintable(runs[i]->name.leftJustified(name_width)),
                         qPrintable(bar), percent, runs[i]->verifying ? "verify" : "write");
            ++m_drawn;
        }
        std::fflush(stderr);
    }

private:
    int m_drawn = 0;
};

QString seconds_text(double seconds)
{
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
}

// A pedal's line as it finishes: name, result, time and why it failed.
QString finish_line(const PedalRun &run, int name_width)
{
    QString line = QStringLiteral("%1  %2  %3")
                       .arg(run.name.leftJustified(name_width), result_word(run.result.code).leftJustified(8),
                            seconds_text(run.seconds).rightJustified(8));
    if (run.result.code != exit_ok)
        line += QStringLiteral("  exit %1: %2").arg(run.result.code).arg(run.result.error);
    return line;
}

QJsonObject json_of(const PedalRun &run)
{
    // Seconds are rounded to milliseconds, so 1.23456 becomes 1.235.
    QJsonObject o{{QStringLiteral("pedal"), run.name},
                  {QStringLiteral("ok"), run.result.code == exit_ok},
                  {QStringLiteral("exit"), run.result.code},
                  {QStringLiteral("seconds"), qRound(run.seconds * 1000) / 1000.0}};
    // Port runs are keyed by their path; the others use their serial under "serial".
    if (!run.options.port.isEmpty())
        o.insert(QStringLiteral("port"), run.options.port);
    else
        o.insert(QStringLiteral("serial"), run.name);
    if (!run.description.isEmpty())
        o.insert(QStringLiteral("description"), run.description);
    if (!run.result.error.isEmpty())
        o.insert(QStringLiteral("error"), run.result.error);
    if (!run.sink.notes.isEmpty())
        o.insert(QStringLiteral("notes"), QJsonArray::fromStringList(run.sink.notes));
    // What the pedal printed is nested as JSON when it parses as an object or array; otherwise it
    // is kept as plain text.
    const QJsonDocument doc = QJsonDocument::fromJson(run.sink.out.toUtf8());
    if (doc.isObject())
        o.insert(QStringLiteral("result"), doc.object());
    else if (doc.isArray())
        o.insert(QStringLiteral("result"), doc.array());
    else if (!run.sink.out.isEmpty())
        o.insert(QStringLiteral("output"), run.sink.out);
    return o;
}

} // namespace

int run_on_all_pedals(const CtlOptions &options)
{
    json_on_stderr = options.json;
    const auto stop = [&](int code, const QString &text) {
        report_error(code, text, options.json);
        return code;
    };
    // Refused before any pedal is opened or any thread started.
    if (const std::optional<QString> refusal = not_for_all(options.command))
        return stop(exit_usage, *refusal);

    // The pedals: each port given, or the bridges found (those chosen).
    std::vector<std::unique_ptr<PedalRun>> runs;
    // Each run gets a copy of the options with every pedal selector emptied. The caller then sets
    // just the one port or serial for that run.
    const auto add_run = [&](const QString &name, const QString &description) {
        auto run = std::make_unique<PedalRun>();
        run->name = name;
        run->description = description;
        run->options = options;
        run->options.all = false;
        run->options.ports.clear();
        run->options.serials.clear();
        run->options.port.clear();
        run->options.serial.clear();
        runs.push_back(std::move(run));
        return runs.back().get();
    };
    if (!options.ports.isEmpty()) {
        // Each port as the pedal's own, PORT1, PORT2, ... in the order given;
        // --serial picks among them by that name or by the path.
        for (qsizetype i = 0; i < options.ports.size(); ++i) {
            const QString &port = options.ports[i];
            const QString name = QStringLiteral("PORT%1").arg(i + 1);
            // With --serial given, a port is kept only if it is named by PORTn or by its path. For
            // example, with ports a and b, --serial PORT2 keeps only b.
            if (!options.serials.isEmpty() && !options.serials.contains(name) && !options.serials.contains(port))
                continue;
            PedalRun *run = add_run(port, {});
            run->options.port = port;
            run->options.ports = {port};
        }
        if (runs.empty())
            return stop(exit_no_pedal, QStringLiteral("no port given is named by --serial %1")
                                           .arg(options.serials.join(QStringLiteral(", --serial "))));
    } else {
        // Bridges are listed once with no pedal chosen. A listing failure stops everything with
        // that failure's own code.
        CtlOptions listing = options;
        listing.all = false;
        listing.port.clear();
        listing.serial.clear();
        Kq5Ctl lister(listing);
        const auto listed = lister.bridges();
        if (const auto *failed = std::get_if<Kq5Ctl::Result>(&listed))
            return stop(failed->code, failed->error);
        const QList<Kq5Ctl::Bridge> &bridges = std::get<QList<Kq5Ctl::Bridge>>(listed);
        QStringList wanted = options.serials;
        // Duplicate serials are dropped so that no pedal gets two threads.
        wanted.removeDuplicates();
        if (wanted.isEmpty()) {
            for (const Kq5Ctl::Bridge &b : bridges)
                wanted << b.serial;
        }
        if (wanted.isEmpty())
            return stop(exit_no_pedal, QStringLiteral("no pedal found (give --port PATH for each, or --simulator)"));
        for (const QString &serial : std::as_const(wanted)) {
            const auto found = std::find_if(bridges.begin(), bridges.end(),
                                            [&](const Kq5Ctl::Bridge &b) { return b.serial == serial; });
            // A wanted serial with no matching bridge still gets a run, with no description; its
            // own Kq5Ctl reports the outcome.
            PedalRun *run = add_run(serial, found == bridges.end() ? QString() : found->description);
            run->options.serial = serial;
            // The in-process virtual pedal is chosen by its own flag.
            run->options.simulator = options.simulator && serial == QLatin1String(SimulatorDriver::serial_number);
            if (run->options.simulator)
                run->options.serial.clear();
        }
    }

    // The name column is at least 6 wide, and wider when any name is longer.
    int name_width = 6;
    for (const auto &run : runs)
        name_width = std::max(name_width, int(run->name.size()));
    const bool upgrade = options.command.mid(0, 2) == QStringList{QStringLiteral("firmware"), QStringLiteral("upgrade")};
    // Bars are drawn only for "firmware upgrade", only on a terminal, and only when neither
    // --quiet nor --json is given.
    const bool show_progress = upgrade && !options.quiet && !options.json && ::isatty(STDERR_FILENO);
    // What a pedal printed goes under its line when printing is what the
    // command is for; of the others (an upgrade prints the new status) the
    // line and the table say enough, and --json keeps all.
    const bool show_output = !options.quiet && QStringList{QStringLiteral("status"), QStringLiteral("get"),
                                                           QStringLiteral("console")}
                                                   .contains(options.command.value(0));

    SharedAnswers answers;
    answers.pedals = int(runs.size());
    Finished finished;
    InterruptStopsTransfers interrupt(upgrade);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
        PedalRun *run = runs[i].get();
        run->sink.answers = &answers;
        // Called on the pedal's own thread; the atomics let the main thread read the values while
        // drawing.
        run->sink.progress = [run](int percent, bool verifying) {
            run->verifying = verifying;
            run->percent = percent;
        };
        // The thread points ctl_sink at this pedal's sink for the run and clears it after. The
        // Kq5Ctl is destroyed inside the braces, so the time taken includes its teardown. The
        // index is pushed under the lock only after the result and seconds are written, which is
        // what lets the main thread read them afterwards.
        threads.emplace_back(QThread::create([run, i, &finished] {
            ctl_sink = &run->sink;
            QElapsedTimer clock;
            clock.start();
            {
                Kq5Ctl ctl(run->options);
                run->result = ctl.run_quietly();
            }
            run->seconds = double(clock.nsecsElapsed()) / 1e9;
            ctl_sink = nullptr;
            const std::lock_guard<std::mutex> lock(finished.mutex);
            finished.order.push_back(int(i));
            finished.changed.notify_one();
        }));
        threads.back()->start();
    }

    // Each pedal's line as it finishes, and the progress of the others.
    ProgressLines progress;
    std::vector<bool> done(runs.size(), false);
    // Runs until every pedal has been reported. The wait ends early on a finish, or after 200 ms
    // with bars (to redraw them) or 1 s without. The swap takes every finish so far and leaves the
    // queue empty.
    for (size_t reported = 0; reported < runs.size();) {
        std::deque<int> now;
        {
            std::unique_lock<std::mutex> lock(finished.mutex);
            finished.changed.wait_for(lock, std::chrono::milliseconds(show_progress ? 200 : 1000),
                                      [&] { return !finished.order.empty(); });
            now.swap(finished.order);
        }
        // The bars are erased before finish lines print so the two do not mix; they are redrawn
        // below only while pedals remain.
        if (show_progress)
            progress.clear();
        for (const int i : now) {
            done[size_t(i)] = true;
            ++reported;
            const PedalRun &run = *runs[size_t(i)];
            // With --json nothing is printed now; everything goes into the array at the end.
            if (options.json)
                continue;
            out(finish_line(run, name_width));
            if (show_output) {
                for (const QString &line : run.sink.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    out(QStringLiteral("    ") + line);
            }
            std::fflush(stdout);
            if (!options.quiet) {
                for (const QString &n : run.sink.notes)
                    note(QStringLiteral("%1: %2").arg(run.name, n));
            }
            std::fflush(stdout);
        }
        if (show_progress && reported < runs.size())
            progress.draw(runs, done, name_width);
    }
    // Every thread is joined before the results are read again and before the QThread objects are
    // destroyed.
    for (const auto &thread : threads)
        thread->wait();

    int code = exit_ok;
    int failed = 0;
    for (const auto &run : runs) {
        // The returned code is the largest of all the pedals' codes, so one failing pedal makes
        // the whole run fail.
        code = std::max(code, run->result.code);
        failed += run->result.code != exit_ok;
    }
    if (options.json) {
        QJsonArray array;
        for (const auto &run : runs)
            array.append(json_of(*run));
        out_json(array);
        return code;
    }
    // The table of all, in the order the pedals were listed.
    out(QString());
    out(QStringLiteral("%1  %2  %3  %4")
            .arg(QStringLiteral("PEDAL").leftJustified(name_width), QStringLiteral("RESULT").leftJustified(8),
                 QStringLiteral("TIME").rightJustified(8), QStringLiteral("REASON")));
    // Rows follow the listing order, not the finishing order. trimmed() drops the padding left
    // when a row has no reason.
    for (const auto &run : runs) {
        out(QStringLiteral("%1  %2  %3  %4")
                .arg(run->name.leftJustified(name_width), result_word(run->result.code).leftJustified(8),
                     seconds_text(run->seconds).rightJustified(8),
                     run->result.code == exit_ok ? QString()
                                                 : QStringLiteral("exit %1: %2").arg(run->result.code).arg(run->result.error))
                .trimmed());
    }
    // The summary counts the pedals whose code is not exit_ok.
    out(failed == 0 ? QStringLiteral("%1 of %1 pedals succeeded.").arg(runs.size())
                    : QStringLiteral("%1 of %2 pedals failed.").arg(failed).arg(runs.size()));
    return code;
}

} // namespace quorvane
