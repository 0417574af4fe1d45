// Times kq5ctl --all firmware upgrade of 1, 4 and 8 paced virtual pedals
// (one kq5-pedal-sim serving them all, each on its own pseudo-terminal and
// listed as a bridge of its own), and prints the ratio of 8 to 1 and the
// editor's own processor time per reply (kq5ctl's user and system time over
// the requests the pedals answered).
//
// bench_many_pedals [ROUNDS]    (default 1; the median of each count is printed)
//
// kq5ctl and kq5-pedal-sim are taken from the build folder above this one.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <vector>

namespace {

struct Run {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0; // kq5ctl's user and system time
    qint64 replies = 0;     // requests the pedals received and answered
};

double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Run upgrade(const QString &build, int pedals)
{
    Run run;
    QTemporaryDir dir;
    const QString sys = dir.filePath(QStringLiteral("sys"));
    const QString log = dir.filePath(QStringLiteral("pedals.log"));
    QProcess sim;
    sim.start(build + QStringLiteral("/kq5-pedal-sim"),
              {QStringLiteral("--pedals"), QString::number(pedals), QStringLiteral("--paced"),
               QStringLiteral("--sysfs-root"), sys, QStringLiteral("--log"), log});
    int lines = 0;
    while (lines < pedals && sim.waitForReadyRead(5000)) {
        while (sim.canReadLine()) {
            sim.readLine();
            ++lines;
        }
    }
    if (lines < pedals) {
        std::fprintf(stderr, "kq5-pedal-sim did not start: %s\n", sim.readAllStandardError().constData());
        return run;
    }

    QProcess ctl;
    const double cpu_before = children_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    ctl.start(build + QStringLiteral("/kq5ctl"),
              {QStringLiteral("--sysfs-root"), sys, QStringLiteral("--all"), QStringLiteral("--yes"),
               QStringLiteral("--quiet"), QStringLiteral("firmware"), QStringLiteral("upgrade")});
    ctl.closeWriteChannel();
    const bool ended = ctl.waitForFinished(600000);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    // kq5ctl is reaped here; the virtual pedals still run.
    run.cpu_seconds = children_cpu_seconds() - cpu_before;
    run.ok = ended && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
    if (!run.ok)
        std::fprintf(stderr, "kq5ctl failed (%d):\n%s%s\n", ctl.exitCode(), ctl.readAllStandardOutput().constData(),
                     ctl.readAllStandardError().constData());
    sim.terminate();
    sim.waitForFinished(5000);

    QFile file(log);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            run.replies += line.contains("] recv ") || line.startsWith("recv ");
    }
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1;
    const QString build = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();

    std::printf("kq5ctl --all firmware upgrade of paced virtual pedals (115200 bit/s, the bridge's timer lowered "
                "to 1 ms, the flash's erase and programming times modelled); %d round(s), medians\n",
                rounds);
    std::map<int, double> wall;
    for (const int pedals : {1, 4, 8}) {
        std::vector<double> seconds, per_reply;
        qint64 replies = 0;
        for (int round = 0; round < rounds; ++round) {
            const Run run = upgrade(build, pedals);
            if (!run.ok)
                return 1;
            seconds.push_back(run.seconds);
            per_reply.push_back(run.cpu_seconds * 1000.0 / double(std::max<qint64>(run.replies, 1)));
            replies = run.replies;
        }
        wall[pedals] = median(seconds);
        std::printf("%d pedal(s): %.2f s; %lld replies; kq5ctl's processor time %.3f ms a reply (goal < 0.2)\n", pedals,
                    wall[pedals], static_cast<long long>(replies), median(per_reply));
        std::fflush(stdout);
    }
    std::printf("8 pedals / 1 pedal: %.2f (goal <= 1.3); 4 pedals / 1 pedal: %.2f\n", wall[8] / wall[1],
                wall[4] / wall[1]);
    return 0;
}
