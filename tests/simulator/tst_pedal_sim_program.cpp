// kq5-pedal-sim as scripts and tools meet it: started as a program, spoken
// to through its pseudo-terminal by a real file descriptor, stopped by signals.

#include "simulator/PedalModel.h"
#include "support/PedalSimProcess.h"
#include "usb/SerialPortDriver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using quorvane::test::PedalSimProcess;

namespace {

// A running kq5-pedal-sim and our end of its terminal.
class Sim : public PedalSimProcess {
public:
    explicit Sim(const QStringList &args) : PedalSimProcess(args)
    {
        // An empty path means the program printed no terminal. `fd` then stays -1 and ok() is
        // false.
        if (path.isEmpty())
            return;
        // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
        // O_NONBLOCK lets reads return at once when nothing is waiting.
        fd = ::open(path.toLatin1().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios t{};
            tcgetattr(fd, &t);
            // Raw mode turns off echo and line processing, so replies arrive byte for byte, CR LF
            // included, and requests go out unaltered.
            cfmakeraw(&t);
            cfsetspeed(&t, B115200);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    // Runs before the base destructor, so our end is closed before the program is asked to end.
    ~Sim()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool ok() const { return fd >= 0; }

    // The check fails when the nonblocking write takes fewer bytes than it was given.
    void send(const QByteArray &bytes) { QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    // Spaced hex such as "02 00" has its spaces removed and becomes two bytes.
    void send(const char *hex) { send(QByteArray::fromHex(QByteArray(hex).replace(' ', ""))); }

    // Reads until `enough` holds for what came, or `ms` have passed.
    QByteArray read(int ms, const std::function<bool(const QByteArray &)> &enough)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        // The predicate is tried before each wait, even on no bytes, so one that already holds
        // returns at once. Each poll waits at most 20 ms, so the deadline is passed by about one
        // poll.
        while (!enough(got) && timer.elapsed() < ms) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buffer[4096];
                // One read may take more than the predicate needs, so the result can run past what
                // `enough` asked for. A read with nothing ready gives n <= 0 and adds nothing.
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, int(n));
            }
        }
        return got;
    }
    QByteArray readBytes(int count, int ms = 3000)
    {
        // Can return more than `count` bytes, or fewer when the time runs out.
        return read(ms, [count](const QByteArray &b) { return b.size() >= count; });
    }
    // The status reply, read until `count` lines came (or the time is up).
    // Asked for twice: the second reply comes right behind the first, so
    // anything sent beyond `count` lines stands between them, and then all
    // that came is returned.
    QList<QByteArray> status(int count, int ms = 3000)
    {
        // For example, with count 83 the first read stops at 83 newlines. After the second
        // request, lines beyond 83 already in `reply` count toward the second reply, so the total
        // must reach 166.
        send("02 00");
        QByteArray reply = read(ms, [count](const QByteArray &b) { return b.count('\n') >= count; });
        send("02 00");
        const qsizetype first = reply.count('\n');
        reply += read(ms, [&](const QByteArray &b) { return first + b.count('\n') >= 2 * count; });
        QList<QByteArray> values = reply.split('\n');
        // A reply ending in a newline leaves an empty last piece after split.
        if (values.last().isEmpty())
            values.removeLast();
        for (QByteArray &v : values)
            v = v.trimmed();
        // Only exactly 2 * count lines with two equal halves collapse to one reply. An extra or
        // missing line leaves another size, which callers compare against `count`.
        if (values.size() == 2 * count && values.mid(0, count) == values.mid(count))
            values.resize(count);
        return values;
    }
    // Lines of the --log file that begin with `start`.
    static qsizetype logged(const QString &log, const QByteArray &start)
    {
        QFile file(log);
        // A log not yet written counts as no lines.
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        qsizetype n = 0;
        for (const QByteArray &line : file.readAll().split('\n'))
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

    // Our end of the terminal, or -1 when it is not open. A test that hands the terminal to
    // another program closes it and sets this to -1.
    int fd = -1;
};

} // namespace

class TestPedalSimProgram : public QObject {
    Q_OBJECT
private slots:
    void statusOverTheTerminal_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("head");
        // `count` is the number of status lines expected, and `head` is the first four of them
        // joined by spaces.
        QTest::newRow("defaults") << QStringList{} << 83 << QByteArray("10 0 17 0");
        QTest::newRow("firmware 8, 0010, effect 3")
            << QStringList{"--firmware", "8", "--algorithm", "0010", "--effect", "3"} << 82 << QByteArray("8 0 16 3");
        QTest::newRow("paced") << QStringList{"--paced", "--latency-ms", "30"} << 83 << QByteArray("10 0 17 0");
        QTest::newRow("hex letter") << QStringList{"--fault", "hex-letter-status"} << 83 << QByteArray("10 10 17 0");
    }

    void statusOverTheTerminal()
    {
        QFETCH(QStringList, args);
        QFETCH(int, count);
        QFETCH(QByteArray, head);
        Sim sim(args);
        QVERIFY2(sim.ok(), "the program printed a terminal we can open");
        // The printed path must lie in the pseudo-terminal device directory.
        QVERIFY(sim.path.startsWith("/dev/pts/"));
        const QList<QByteArray> values = sim.status(count);
        QCOMPARE(values.size(), count);
        QCOMPARE(values.mid(0, 4).join(' '), head);
    }

    void bootloaderAfterUpgradeRequest()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("pedal.log");
        Sim sim({"--log", log});
        QVERIFY(sim.ok());
        // After this request the pedal restarts. The loop below keeps sending single bytes until
        // one is answered.
        sim.send("05 00 01 02 03 04 05 06");
        // While the pedal restarts, a synchronisation byte is ignored (and
        // logged so); the next one goes out only when the last was either
        // ignored or answered, and the first after the restart is answered.
        const QByteArray ignored = "ignored while restarting: 7F";
        QByteArray answer;
        // `before` holds how many "ignored" log lines existed before each send, so a rise shows
        // that this very byte was ignored. It is refreshed after each round.
        for (qsizetype before = 0; answer.isEmpty(); before = Sim::logged(log, ignored)) {
            // Caps the rounds at 1000 ignored bytes, so a pedal that never finishes restarting
            // ends the test.
            QVERIFY(before < 1000);
            sim.send("7F");
            // Stops as soon as any byte arrives or the log grows, whichever is first, within 3 s.
            answer = sim.read(3000, [&](const QByteArray &b) {
                return !b.isEmpty() || Sim::logged(log, ignored) > before;
            });
            QVERIFY2(!answer.isEmpty() || Sim::logged(log, ignored) > before, "neither answered nor ignored");
        }
        QCOMPARE(answer.toHex(), QByteArray("79"));
        sim.send("02 FD");
        QCOMPARE(sim.readBytes(5).toHex(' '), QByteArray("79 01 04 10 79"));
    }

    void logAndFaults()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("pedal.log");
        // With these faults the status reply is the five lines checked below.
        Sim sim({"--fault", "short-status=5", "--fault", "late-upload=0", "--log", log});
        QVERIFY(sim.ok());
        sim.send("02 00");
        QCOMPARE(sim.read(1000, [](const QByteArray &b) { return b.count('\n') >= 5; }),
                 QByteArray("10\r\n0\r\n17\r\n0\r\n0\r\n"));
        // Nothing more comes: asked again, the same five values are the next bytes.
        sim.send("02 00");
        QCOMPARE(sim.read(1000, [](const QByteArray &b) { return b.count('\n') >= 5; }),
                 QByteArray("10\r\n0\r\n17\r\n0\r\n0\r\n"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // Each exchange is logged as one line: "recv" or "send" followed by spaced uppercase hex.
        QVERIFY(lines.contains("recv 02 00"));
        QVERIFY(lines.contains("send 31 30 0D 0A 30 0D 0A 31 37 0D 0A 30 0D 0A 30 0D 0A"));
    }

    void endsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    void endsCleanlyOnSignal()
    {
        QFETCH(int, signal);
        Sim sim({});
        QVERIFY(sim.ok());
        ::kill(pid_t(sim.process.processId()), signal);
        // NormalExit with code 0 means the program returned by itself after the signal, rather
        // than being ended by it.
        QVERIFY(sim.process.waitForFinished(3000));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
    }

    void unplugHangsUpTheTerminal()
    {
        // The program unplugs after three bytes, and the single write below supplies exactly
        // three.
        Sim sim({"--fault", "unplug-after=3"});
        QVERIFY(sim.ok());
        sim.send("02 00 02");
        // The process ends by itself, without the destructor's terminate.
        QVERIFY(sim.process.waitForFinished(3000));
        QVERIFY(sim.process.readAllStandardError().contains("unplugged"));
        // The program has ended: the terminal is hung up, with nothing left in it.
        pollfd p{sim.fd, POLLIN, 0};
        // A zero timeout reports the current state. With the program gone, our end reports
        // POLLHUP.
        QCOMPARE(::poll(&p, 1, 0), 1);
        QVERIFY(p.revents & POLLHUP);
        char c;
        // A read then gives end of file or an error, never a byte.
        QVERIFY(::read(sim.fd, &c, 1) <= 0);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--fault");
        // Each of these names must appear in the --help text.
        for (const char *name : {"babble", "split-status=PIECES:GAP_MS", "split-upload=GAP_MS", "stray=HEX",
                                 "nack-at-write=N", "silent-at-write=N", "silent-erase", "extra-after-ack",
                                 "any-write-length", "--bootloader-synced"})
            QTest::addRow("help lists %s", name) << QStringList{"--help"} << 0 << QByteArray(name);
        // Invalid arguments end the program with exit code 2 and a message containing `says`, on
        // either output stream.
        QTest::newRow("split-status without pieces") << QStringList{"--fault", "split-status=60"} << 2
                                                     << QByteArray("split-status=PIECES:GAP_MS");
        QTest::newRow("stray of half a byte") << QStringList{"--fault", "stray=313"} << 2 << QByteArray("stray=HEX");
        QTest::newRow("firmware 4") << QStringList{"--firmware", "4"} << 2 << QByteArray("--firmware");
        QTest::newRow("algorithm 11") << QStringList{"--algorithm", "11"} << 2 << QByteArray("four decimal digits");
        QTest::newRow("unknown fault") << QStringList{"--fault", "melt"} << 2 << QByteArray("unknown fault: melt");
        QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << QByteArray("colour");
        QTest::newRow("log nowhere") << QStringList{"--log", "/nonexistent/dir/log"} << 2 << QByteArray("cannot write");
        QTest::newRow("no pedals") << QStringList{"--pedals", "0"} << 2 << QByteArray("--pedals");
        QTest::newRow("fault for a pedal not there")
            << QStringList{"--pedals", "2", "--fault", "3:silent"} << 2 << QByteArray("there is no pedal 3 of 2");
        QTest::newRow("unknown fault for one pedal")
            << QStringList{"--pedals", "2", "--fault", "2:melt"} << 2 << QByteArray("unknown fault: melt");
        QTest::newRow("recording played to several pedals")
            << QStringList{"--pedals", "2", "--expect", "/dev/null"} << 2 << QByteArray("one pedal");
    }

    // Several pedals, each on its terminal with its own faults, each listed
    // as a bridge with its own serial number in the sysfs tree; a second
    // program on the same tree takes the next names, and each takes its
    // entries away when it ends.
    void severalPedals()
    {
        // A temporary folder stands as the sysfs root, so the entries each program makes can be
        // listed and seen to go.
        QTemporaryDir sys;
        // Held in an optional so it can be destroyed mid-test with reset() while `second` keeps
        // running.
        std::optional<Sim> first(std::in_place, QStringList{"--pedals", "3", "--fault", "2:silent", "--sysfs-root", sys.path()});
        QVERIFY(first->ok());
        QCOMPARE(first->paths.size(), 3);
        // A set built from the three paths must still hold three, so no terminal is served twice.
        QCOMPARE(QSet<QString>(first->paths.begin(), first->paths.end()).size(), 3);
        // Starts only after `first` has printed all three of its paths.
        PedalSimProcess second({"--sysfs-root", sys.path()});
        QVERIFY(!second.path.isEmpty());

        // Pairs each serial number with the terminal its location links to, for ports with the
        // bridge vendor id only.
        const auto serials = [&] {
            QStringList found;
            for (const auto &port : quorvane::SerialPortDriver::sysfsPorts(sys.path())) {
                if (port.vendorId == quorvane::SerialPortDriver::bridge_vendor_id)
                    found << port.serialNumber + "=" + QFileInfo(port.location).symLinkTarget();
            }
            return found;
        };
        // The first program's pedals take the first three serials, in the order of their printed
        // paths, and the second program takes the fourth.
        QCOMPARE(serials(), (QStringList{"KQ5PTY01=" + first->paths[0], "KQ5PTY02=" + first->paths[1],
                                         "KQ5PTY03=" + first->paths[2], "KQ5PTY04=" + second.path}));

        // Pedal 1 answers its status request; pedal 2, silent, does not.
        const auto answers = [](const QString &path) {
            // Opened raw without setting a speed. If the open fails, the write below fails and the
            // lambda returns false.
            const int fd = ::open(path.toLatin1().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            const char request[] = {0x02, 0x00};
            bool answered = ::write(fd, request, 2) == 2;
            QByteArray got;
            QElapsedTimer timer;
            timer.start();
            // Waits up to 1 s for a line end, and does not wait at all when the write failed.
            while (answered && !got.endsWith("\r\n") && timer.elapsed() < 1000) {
                pollfd p{fd, POLLIN, 0};
                char buffer[256];
                if (::poll(&p, 1, 20) > 0)
                    got.append(buffer, int(std::max<ssize_t>(0, ::read(fd, buffer, sizeof buffer))));
            }
            ::close(fd);
            // Any byte counts as an answer, even without a line end.
            return answered && !got.isEmpty();
        };
        QVERIFY(answers(first->paths[0]));
        QVERIFY(!answers(first->paths[1]));
        QVERIFY(answers(first->paths[2]));

        // Destroying `first` closes its fd and stops its program, whose three entries must then be
        // gone while `second` keeps its own.
        first.reset();
        QCOMPARE(serials(), (QStringList{"KQ5PTY04=" + second.path}));
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, says);
        QProcess p;
        // Started without Sim, since most rows end the program without it ever printing a
        // terminal.
        p.start(PedalSimProcess::program(), args);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), exitCode);
        // Both streams are searched, and `says` is named in the failure message.
        QVERIFY2((p.readAllStandardOutput() + p.readAllStandardError()).contains(says), says.constData());
    }

    // The newer faults and the synchronised bootloader are taken, and show.
    void startsWith_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("send");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("babble") << QStringList{"--fault", "babble"} << QByteArray() << QByteArray("babble\r\nbabble\r\n");
        QTest::newRow("split status and upload, stray bytes")
            << QStringList{"--fault", "split-status=4:60", "--fault", "split-upload=50", "--fault", "stray=31320D0A"}
            << QByteArray::fromHex("0200") << QByteArray("10\r\n0\r\n17\r\n");
        QTest::newRow("bootloader synchronised") << QStringList{"--bootloader-synced"} << QByteArray::fromHex("02FD")
                                                 << QByteArray::fromHex("7901041079");
        QTest::newRow("extra byte after each ACK") << QStringList{"--bootloader", "--fault", "extra-after-ack"}
                                                   << QByteArray::fromHex("7F") << QByteArray::fromHex("791F");
        QTest::newRow("Read Memory refused") << QStringList{"--bootloader", "--fault", "nack-read"}
                                             << QByteArray::fromHex("7F11EE") << QByteArray::fromHex("791F");
    }

    void startsWith()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, send);
        QFETCH(QByteArray, head);
        Sim sim(args);
        QVERIFY(sim.ok());
        // An empty `send` means the program must start sending on its own.
        if (!send.isEmpty())
            sim.send(send);
        // Only the start is checked: bytes beyond `head` may follow, since readBytes can return
        // more.
        QVERIFY(sim.readBytes(int(head.size())).startsWith(head));
    }

    // A standard bootloader tool writes, verifies and starts an image.
    void standardToolWritesAndStarts()
    {
        const QString tool = QStandardPaths::findExecutable("stm32flash");
        // The test is skipped rather than failed on machines without the tool.
        if (tool.isEmpty())
            QSKIP("stm32flash is not installed (scripts/install-deps.sh installs it)");
        QTemporaryDir dir;
        QFile image(dir.filePath("firmware.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(quorvane::PedalModel::builtInFirmwareImage(9));
        image.close();

        Sim sim({"--bootloader"});
        QVERIFY(sim.ok());
        ::close(sim.fd); // the tool opens the terminal itself
        // Set to -1 so that ok() and the destructor do not use the closed descriptor.
        sim.fd = -1;
        QProcess flash;
        // A pseudo-terminal refuses parity settings; the virtual pedal needs none there.
        flash.start(tool, {"-b", "115200", "-m", "8n1", "-w", image.fileName(), "-v", "-g", "0x08000000", sim.path});
        // Allows up to 120 s to write and verify the whole image through the terminal.
        QVERIFY(flash.waitForFinished(120000));
        const QByteArray out = flash.readAllStandardOutput() + flash.readAllStandardError();
        // On failure, shows the last 400 characters of the tool's output.
        QVERIFY2(flash.exitCode() == 0, out.right(400).constData());
        QVERIFY(out.contains("Device ID    : 0x0410"));
        QVERIFY(out.contains("Wrote and verified address 0x0800c7d0 (100.00%) Done."));
        QVERIFY(out.contains("Starting execution at address 0x08000000... done."));

        // The tool kept the last page and its version record: firmware 10 runs.
        sim.fd = ::open(sim.path.toLatin1().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Reopened and set raw like the constructor does, but without setting a speed.
        QVERIFY(sim.ok());
        termios t{};
        tcgetattr(sim.fd, &t);
        cfmakeraw(&t);
        tcsetattr(sim.fd, TCSANOW, &t);
        // 83 status lines are expected, read the same way as in statusOverTheTerminal.
        const QList<QByteArray> values = sim.status(83);
        QCOMPARE(values.size(), 83);
        QCOMPARE(values[0], QByteArray("10"));
    }
};

QTEST_MAIN(TestPedalSimProgram)
#include "tst_pedal_sim_program.moc"
