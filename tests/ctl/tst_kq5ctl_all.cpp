// kq5ctl --all as a program against four virtual pedals of one kq5-pedal-sim,
// each listed as a bridge of its own in a stand-in sysfs tree: every pedal
// served side by side, one failing pedal leaving the others alone, and the
// pedals picked by serial number. What each pedal holds afterwards is asked
// of that pedal alone.

#include "CtlRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace quorvane::test;

namespace {

const QStringList serials = {"KQ5PTY01", "KQ5PTY02", "KQ5PTY03", "KQ5PTY04"};

// Four pedals of one program, logged together (each line marked [K]).
struct FourPedals {
    QTemporaryDir dir;
    QString sys = dir.filePath("sys");
    QString log = dir.filePath("pedals.log");
    PedalSimProcess sim;
    explicit FourPedals(const QStringList &args = {})
        : sim(QStringList{"--pedals", "4", "--sysfs-root", sys, "--log", log} + args)
    {
    }
    // kq5ctl on the pedals of this tree.
    CtlRun ctl(const QStringList &args, int timeout_ms = 120000) const
    {
        return run_ctl(QStringList{"--sysfs-root", sys} + args, timeout_ms);
    }
    // What pedal k (from 1) received, "recv ..." lines.
    QStringList received_by(int k) const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString mark = QStringLiteral("[%1] ").arg(k);
        QStringList lines;
        for (const QString &line : QString::fromLatin1(f.readAll()).split('\n'))
            if (line.startsWith(mark + "recv"))
                lines << line.mid(mark.size());
        return lines;
    }
    // The status one pedal reports now, asked of it alone.
    QJsonObject status_of(const QString &serial) const
    {
        const CtlRun r = ctl({"--serial", serial, "--json", "status"});
        return r.code == 0 ? QJsonDocument::fromJson(r.out.toUtf8()).object() : QJsonObject();
    }
};

QString explain(const CtlRun &r)
{
    return QStringLiteral("exit %1\n%2\n%3").arg(r.code).arg(r.out, r.err);
}

// The table's row of a pedal: "KQ5PTY02  failed  ...".
QString table_row(const QString &out, const QString &serial)
{
    const QStringList lines = out.split('\n');
    const qsizetype header = lines.indexOf(QRegularExpression("PEDAL\\s+RESULT.*"));
    for (qsizetype i = header + 1; header >= 0 && i < lines.size(); ++i)
        if (lines[i].startsWith(serial))
            return lines[i];
    return {};
}

} // namespace

class TestKq5CtlAll : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(ctl_program()), qPrintable(ctl_program())); }
    void everyPedalServed();
    void failuresNamedOthersFinish();
    void serialPicksTheSet();
    void questionAnsweredOnceForAll();
    void commandsThatRunOnce();
    void interruptStopsEveryTransfer();
};

// status --json, preset load --store and firmware upgrade on all four.
void TestKq5CtlAll::everyPedalServed()
{
    FourPedals pedals;
    QCOMPARE(pedals.sim.paths.size(), 4);

    const CtlRun status = pedals.ctl({"--all", "--json", "status"});
    QVERIFY2(status.code == 0, qPrintable(explain(status)));
    const QJsonArray all = QJsonDocument::fromJson(status.out.toUtf8()).array();
    QCOMPARE(all.size(), 4);
    for (int k = 0; k < 4; ++k) {
        const QJsonObject pedal = all[k].toObject();
        QCOMPARE(pedal["serial"].toString(), serials[k]);
        QCOMPARE(pedal["ok"].toBool(), true);
        QCOMPARE(pedal["exit"].toInt(), 0);
        QCOMPARE(pedal["result"].toObject()["firmware"].toInt(), 10);
        QCOMPARE(pedals.received_by(k + 1).value(0), QString("recv 02 00"));
    }

    // A preset from pedal 1 with a word of its own, loaded into all four.
    QCOMPARE(pedals.ctl({"--serial", serials[0], "set", "dry", "level:510"}).code, 0);
    const QString preset = pedals.dir.filePath("preset.txt");
    QCOMPARE(pedals.ctl({"--serial", serials[0], "preset", "save", preset}).code, 0);
    const CtlRun load = pedals.ctl({"--all", "--yes", "preset", "load", preset, "--store"});
    QVERIFY2(load.code == 0, qPrintable(explain(load)));
    QFile file(preset);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray words = file.readAll();
    for (int k = 0; k < 4; ++k) {
        const QString saved = pedals.dir.filePath(QStringLiteral("after%1.txt").arg(k + 1));
        QCOMPARE(pedals.ctl({"--serial", serials[k], "preset", "save", saved}).code, 0);
        QFile after(saved);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), words);
        QVERIFY2(!pedals.received_by(k + 1).filter(QRegularExpression("^recv 03 ")).isEmpty(),
                 qPrintable(serials[k] + " was not told to store"));
        QVERIFY2(table_row(load.out, serials[k]).contains(" ok "), qPrintable(load.out));
    }

    // Firmware 9 into every pedal, read back (--verify); each then runs it.
    const CtlRun upgrade = pedals.ctl({"--all", "--yes", "--verify", "firmware", "upgrade", "9"});
    QVERIFY2(upgrade.code == 0, qPrintable(explain(upgrade)));
    QVERIFY2(upgrade.out.contains("4 of 4 pedals succeeded."), qPrintable(upgrade.out));
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(pedals.status_of(serials[k])["firmware"].toInt(), 9);
        QVERIFY(pedals.received_by(k + 1).contains("recv 21 DE"));
    }
}

// One pedal silent, one refusing a Write Memory: the other two finish, and
// the exit code and the table name the two that failed.
void TestKq5CtlAll::failuresNamedOthersFinish()
{
    FourPedals pedals({"--fault", "2:silent", "--fault", "3:nack-at-write=3"});
    const CtlRun r = pedals.ctl({"--all", "--yes", "firmware", "upgrade", "9"});
    QVERIFY2(r.code == 3, qPrintable(explain(r)));
    QVERIFY2(r.out.contains("2 of 4 pedals failed."), qPrintable(r.out));
    for (const QString &serial : {serials[0], serials[3]}) {
        QVERIFY2(table_row(r.out, serial).contains(" ok "), qPrintable(r.out));
        QCOMPARE(pedals.status_of(serial)["firmware"].toInt(), 9);
    }
    QVERIFY2(table_row(r.out, serials[1]).contains("exit 3: The pedal did not answer"), qPrintable(r.out));
    QVERIFY2(table_row(r.out, serials[2]).contains(QRegularExpression("exit 3: firmware upgrade failed at .*--resume")),
             qPrintable(r.out));
    // Each pedal's line came as it finished: the failed ones are among them.
    for (const QString &serial : serials)
        QCOMPARE(r.out.count(QRegularExpression("^" + serial + " ", QRegularExpression::MultilineOption)), 2);
}

// --serial twice picks exactly those two; the others receive nothing.
void TestKq5CtlAll::serialPicksTheSet()
{
    FourPedals pedals;
    const CtlRun r = pedals.ctl({"--all", "--serial", serials[3], "--serial", serials[1], "--json", "status"});
    QVERIFY2(r.code == 0, qPrintable(explain(r)));
    const QJsonArray all = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].toObject()["serial"].toString(), serials[3]);
    QCOMPARE(all[1].toObject()["serial"].toString(), serials[1]);
    QCOMPARE(pedals.received_by(1), QStringList{});
    QCOMPARE(pedals.received_by(3), QStringList{});
    QVERIFY(!pedals.received_by(2).isEmpty());
    QVERIFY(!pedals.received_by(4).isEmpty());

    // Ports given are PORT1, PORT2, ... in their order; --serial picks by
    // that name or the path, with --all or without.
    const QStringList &paths = pedals.sim.paths;
    const QStringList ports{"--port", paths[0], "--port", paths[1], "--port", paths[2], "--port", paths[3]};
    const CtlRun by_port = run_ctl(ports + QStringList{"--all", "--serial", "PORT4", "--serial", paths[1], "--json", "status"});
    QVERIFY2(by_port.code == 0, qPrintable(explain(by_port)));
    const QJsonArray picked = QJsonDocument::fromJson(by_port.out.toUtf8()).array();
    QCOMPARE(picked.size(), 2);
    QCOMPARE(picked[0].toObject()["port"].toString(), paths[1]);
    QCOMPARE(picked[1].toObject()["port"].toString(), paths[3]);
    const qsizetype first_before = pedals.received_by(1).size();
    const qsizetype third_before = pedals.received_by(3).size();
    QCOMPARE(run_ctl(ports + QStringList{"--serial", "PORT3", "status"}).code, 0);
    QCOMPARE(pedals.received_by(1).size(), first_before);
    QVERIFY(pedals.received_by(3).size() > third_before);
    const CtlRun unchosen = run_ctl(ports + QStringList{"status"});
    QVERIFY2(unchosen.code == 2 && unchosen.err.contains("choose one with --serial"), qPrintable(explain(unchosen)));

    // A serial number not found fails that pedal alone.
    const CtlRun missing = pedals.ctl({"--all", "--serial", serials[0], "--serial", "NOSUCH", "status"});
    QVERIFY2(missing.code == 2, qPrintable(explain(missing)));
    QVERIFY2(table_row(missing.out, "NOSUCH").contains("no bridge with serial number NOSUCH"), qPrintable(missing.out));
    QVERIFY2(table_row(missing.out, serials[0]).contains(" ok "), qPrintable(missing.out));
}

// A question is asked once for all: refused on a pipe, every pedal is
// refused and none receives the store.
void TestKq5CtlAll::questionAnsweredOnceForAll()
{
    FourPedals pedals;
    const CtlRun r = pedals.ctl({"--all", "store"});
    QVERIFY2(r.code == 4, qPrintable(explain(r)));
    for (int k = 1; k <= 4; ++k) {
        QVERIFY2(table_row(r.out, serials[k - 1]).contains("refused"), qPrintable(r.out));
        QCOMPARE(pedals.received_by(k).filter(QRegularExpression("^recv 03 ")), QStringList{});
    }
}

// What talks to no pedal, or would write one file from each, is refused.
void TestKq5CtlAll::commandsThatRunOnce()
{
    for (const QStringList &command : {QStringList{"list"}, QStringList{"firmware", "list"},
                                       QStringList{"preset", "save", "/tmp/x.txt"}, QStringList{"library", "list"}}) {
        const CtlRun r = run_ctl(QStringList{"--all"} + command);
        QVERIFY2(r.code == 1, qPrintable(explain(r)));
    }
    const CtlRun none = run_ctl({"--all", "--port", "/dev/null", "--serial", "X", "status"});
    QVERIFY2(none.code == 2 && none.err.contains("no port given is named by --serial X"), qPrintable(explain(none)));
    const CtlRun twice = run_ctl({"--serial", "A", "--serial", "B", "status"});
    QVERIFY2(twice.code == 1 && twice.err.contains("--all"), qPrintable(explain(twice)));
}

// Ctrl-C in the middle of an upgrade, of two pedals and of one: every
// transfer stops at its next chunk, kq5ctl says so and how to go on, and
// each pedal waits in its bootloader (it answers no status) for a --resume.
void TestKq5CtlAll::interruptStopsEveryTransfer()
{
    FourPedals pedals({"--paced"});
    const QList<QStringList> runs = {{"--all", "--serial", serials[0], "--serial", serials[1]},
                                     {"--serial", serials[2]}};
    const QList<QList<int>> stopped = {{1, 2}, {3}};
    for (qsizetype run = 0; run < runs.size(); ++run) {
        QProcess ctl;
        ctl.start(ctl_program(), QStringList{"--sysfs-root", pedals.sys} + runs[run] +
                                     QStringList{"--yes", "firmware", "upgrade", "9"});
        ctl.closeWriteChannel();
        QVERIFY(ctl.waitForStarted());
        auto writing = [&](int k) { return !pedals.received_by(k).filter(QRegularExpression("^recv 31 CE")).isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stopped[run].begin(), stopped[run].end(), writing), 30000);
        ::kill(pid_t(ctl.processId()), SIGINT);
        QVERIFY(ctl.waitForFinished(10000));
        QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
        const QString said = QString::fromUtf8(ctl.readAllStandardOutput() + ctl.readAllStandardError());
        QVERIFY2(ctl.exitCode() == 3, qPrintable(said));
        QCOMPARE(said.count("stopped by the user"), run == 0 ? 4 : 1); // with --all: its line and its row
        for (int k : stopped[run]) {
            QVERIFY2(said.contains("--serial " + serials[k - 1] + " firmware upgrade --resume 9"), qPrintable(said));
            QVERIFY(pedals.status_of(serials[k - 1]).isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(TestKq5CtlAll)
#include "tst_kq5ctl_all.moc"
