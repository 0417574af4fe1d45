// kq5-pedal-sim: the virtual pedal on a pseudo-terminal, or several pedals
// each on its own. Prints each terminal's path on a line of its own, first
// to last, and serves them until SIGINT or SIGTERM. The POSIX terminal calls
// live here and nowhere else.

#include "simulator/PedalModel.h"
#include "simulator/TrafficReplay.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <list>
#include <vector>

#include <cerrno>
#include <optional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace quorvane;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "kq5-pedal-sim: %s\n", qPrintable(text));
    return 2;
}

bool parseInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

speed_t baudOf(speed_t code)
{
    switch (code) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 115200;
    }
}

// A stand-in for the bridge's latency timer in sysfs: the file the editor
// lowers when it links, read back before the pedal answers each request.
class LatencyStandIn {
public:
    bool create(const QString &root, const QString &ttyPath, int latencyMs, QString *error)
    {
        m_dir = root + QStringLiteral("/bus/usb-serial/devices/") + QFileInfo(ttyPath).fileName();
        m_file.setFileName(m_dir + QStringLiteral("/latency_timer"));
        if (!QDir().mkpath(m_dir) || !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot make the latency timer stand-in %1").arg(m_file.fileName());
            return false;
        }
        m_file.write(QByteArray::number(latencyMs) + '\n');
        m_file.close();
        return true;
    }
    // The value the file holds now, or -1 when it holds none.
    int read()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        const int ms = m_file.readAll().trimmed().toInt(&ok);
        m_file.close();
        return ok && ms >= 0 && ms <= 255 ? ms : -1;
    }
    bool active() const { return !m_dir.isEmpty(); }
    ~LatencyStandIn()
    {
        if (active()) {
            m_file.remove();
            QDir().rmdir(m_dir);
        }
    }

private:
    QString m_dir;
    QFile m_file;
};

// A stand-in for the bridge's entry in sysfs, as the system lists a USB-serial
// bridge: DIR/class/tty/ttyUSB<n>/device links to the port's folder under a
// USB device that holds idVendor, idProduct, serial and product, and
// DIR/dev/ttyUSB<n> links to the pseudo-terminal. The first ttyUSB<n> not
// yet in the tree is taken, so several programs may share one tree; the
// serial number is KQ5PTY followed by n + 1 in two digits.
class BridgeStandIn {
public:
    bool create(const QString &root, const QString &ttyPath, QString *error)
    {
        int n = 0;
        while (QFileInfo::exists(root + QStringLiteral("/class/tty/ttyUSB%1").arg(n)) ||
               QFileInfo::exists(root + QStringLiteral("/dev/ttyUSB%1").arg(n)))
            ++n;
        const QString name = QStringLiteral("ttyUSB%1").arg(n);
        serial = QStringLiteral("KQ5PTY%1").arg(n + 1, 2, 10, QLatin1Char('0'));
        m_usb = root + QStringLiteral("/devices/kq5-pedal-sim/usb1/1-%1").arg(n + 1);
        const QString port = m_usb + QStringLiteral("/1-%1:1.0/").arg(n + 1) + name;
        m_class = root + QStringLiteral("/class/tty/") + name;
        m_dev = root + QStringLiteral("/dev/") + name;
        const auto write = [&](const QString &file, const QString &text) {
            QFile f(m_usb + QLatin1Char('/') + file);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLatin1() + '\n') > 0;
        };
        if (!QDir().mkpath(port) || !QDir().mkpath(m_class) || !QDir().mkpath(root + QStringLiteral("/dev")) ||
            !write(QStringLiteral("idVendor"), QStringLiteral("0403")) ||
            !write(QStringLiteral("idProduct"), QStringLiteral("6001")) ||
            !write(QStringLiteral("serial"), serial) ||
            !write(QStringLiteral("product"), QStringLiteral("KQ5 virtual pedal")) ||
            !QFile::link(port, m_class + QStringLiteral("/device")) || !QFile::link(ttyPath, m_dev)) {
            *error = QStringLiteral("cannot make the bridge's stand-in under %1").arg(root);
            return false;
        }
        return true;
    }
    ~BridgeStandIn()
    {
        if (!serial.isEmpty()) {
            QFile::remove(m_dev);
            QFile::remove(m_class + QStringLiteral("/device"));
            QDir().rmdir(m_class);
            QDir(m_usb).removeRecursively();
        }
    }
    QString serial;

private:
    QString m_usb, m_class, m_dev;
};

// One pedal on its pseudo-terminal: the host's end, the end we keep open, the
// model and what waits for the terminal to take it.
struct PtyPedal {
    explicit PtyPedal(const PedalOptions &options) : model(options) {}
    ~PtyPedal()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    int master = -1;
    int slave = -1;
    QByteArray path;
    PedalModel model;
    LatencyStandIn latencyTimer;
    BridgeStandIn bridge;
    // For the terminal, not yet taken by it. Bounded: while the client does
    // not read, the rest waits in the model (a pedal that never stops sending
    // would otherwise fill the memory).
    QByteArray pending;
};

// Opens a pseudo-terminal for a pedal; empty when it could not.
QString open_terminal(PtyPedal &pedal)
{
    pedal.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pedal.master < 0 || grantpt(pedal.master) != 0 || unlockpt(pedal.master) != 0)
        return QStringLiteral("cannot open a pseudo-terminal: %1").arg(qt_error_string(errno));
    const char *name = ptsname(pedal.master);
    if (!name)
        return QStringLiteral("pseudo-terminal has no name");
    pedal.path = QByteArray(name);
    // Keep the other end open ourselves, raw, so the terminal neither hangs up
    // between clients nor cooks what the pedal sends.
    pedal.slave = open(pedal.path.constData(), O_RDWR | O_NOCTTY);
    if (pedal.slave < 0)
        return QStringLiteral("cannot open %1: %2").arg(QString::fromLatin1(pedal.path), qt_error_string(errno));
    termios raw{};
    tcgetattr(pedal.slave, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B115200);
    tcsetattr(pedal.slave, TCSANOW, &raw);
    fcntl(pedal.master, F_SETFL, fcntl(pedal.master, F_GETFL) | O_NONBLOCK);
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kq5-pedal-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The virtual Quorvane KQ5 pedal on a pseudo-terminal.\n"
        "Prints the terminal's path on the first line and serves it until SIGINT or SIGTERM.\n\n"
        "It is strict where a real pedal may be: it ignores (and logs as \"ignored\") an unknown or\n"
        "incomplete message, a DSP write to an address that is no parameter of its effect, and an\n"
        "assignment of an address that is no assignable parameter of its effect (0xFFFF, 0xFFFE and\n"
        "0xFFFD aside). It keeps, but counts and logs as \"malformed\", a DSP word no control could\n"
        "make: a level or a step's dial word with any of its low 13 bits set, a switch word other\n"
        "than its on and off words, a pitch outside the pitch table. Its DSP reads Low Pass, High\n"
        "Pass and Range as dial words and reports the nearest step."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Firmware version in flash, 5 to 10 (default 10)."),
                                      QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption algorithm(QStringLiteral("algorithm"),
                                       QStringLiteral("Effect algorithm in the settings memory, four digits (default 0011; 0000: none)."),
                                       QStringLiteral("NNNN"), QStringLiteral("0011"));
    const QCommandLineOption effect(QStringLiteral("effect"),
                                    QStringLiteral("Selected effect number, 0 to 99 (default 0)."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption bootloader(QStringLiteral("bootloader"),
                                        QStringLiteral("Start in the bootloader, as a pedal held in upgrade mode."));
    const QCommandLineOption bootloaderSynced(QStringLiteral("bootloader-synced"),
                                              QStringLiteral("Start in the bootloader as a host left it after synchronising "
                                                             "(implies --bootloader): a new 0x7F is taken as a command byte."));
    const QCommandLineOption paced(QStringLiteral("paced"),
                                   QStringLiteral("Pace the traffic as the real line and bridge would."));
    const QCommandLineOption latency(QStringLiteral("latency-ms"),
                                     QStringLiteral("The bridge's receive latency when paced (default 16)."),
                                     QStringLiteral("N"), QStringLiteral("16"));
    const QCommandLineOption instantFlash(QStringLiteral("instant-flash"),
                                          QStringLiteral("When paced, erase and program the flash without taking time."));
    const QCommandLineOption pedals(QStringLiteral("pedals"),
                                    QStringLiteral("Serve N pedals, 1 to 16, each on a pseudo-terminal of its own (default 1); "
                                                   "their paths are printed one a line, pedal 1 first."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("A fault, repeatable; K:NAME[=ARG] gives it to pedal K alone (from 1), "
                                                  "NAME[=ARG] to every pedal: %1.")
                                       .arg(PedalFaults::usage().join(QStringLiteral(", "))),
                                   QStringLiteral("[K:]NAME[=ARG]"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Write every message received and sent to FILE, one line each."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption sysfsRoot(QStringLiteral("sysfs-root"),
                                       QStringLiteral("Keep the bridge's latency timer as DIR/bus/usb-serial/devices/<tty>/latency_timer, "
                                                      "starting at --latency-ms; the pedal follows what the host writes there. "
                                                      "Each pedal is also listed there as a USB-serial bridge, as the system "
                                                      "lists one: DIR/class/tty/ttyUSB<n>, its serial number KQ5PTY<n+1> "
                                                      "(two digits), its device DIR/dev/ttyUSB<n>, the first n free."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption expect(QStringLiteral("expect"),
                                    QStringLiteral("Play back a session exported as CSV from the editor's traffic window: "
                                                   "answer each request with the recorded answer, print every request "
                                                   "that differs (record number, expected and received bytes) and "
                                                   "exit with 1 at the end if any did."),
                                    QStringLiteral("FILE"));
    parser.addOptions({firmware, algorithm, effect, bootloader, bootloaderSynced, paced, latency, instantFlash, pedals, fault, log,
                       sysfsRoot, expect});
    if (!parser.parse(app.arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    PedalOptions options;
    if (!parseInt(parser.value(firmware), 5, 10, options.firmware))
        return fail(QStringLiteral("--firmware takes a version from 5 to 10"));
    const QString algo = parser.value(algorithm);
    if (!QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(algo).hasMatch())
        return fail(QStringLiteral("--algorithm takes four decimal digits, e.g. 0011"));
    options.algorithm = algo.toInt();
    if (!parseInt(parser.value(effect), 0, 99, options.effect))
        return fail(QStringLiteral("--effect takes a number from 0 to 99"));
    if (!parseInt(parser.value(latency), 0, 1000, options.latencyMs))
        return fail(QStringLiteral("--latency-ms takes milliseconds from 0 to 1000"));
    options.bootloaderSynced = parser.isSet(bootloaderSynced);
    options.bootloader = parser.isSet(bootloader) || options.bootloaderSynced;
    options.paced = parser.isSet(paced);
    options.flashTime = !parser.isSet(instantFlash);
    int pedalCount = 1;
    if (!parseInt(parser.value(pedals), 1, 16, pedalCount))
        return fail(QStringLiteral("--pedals takes a number from 1 to 16"));
    // Each pedal's own faults: those given to every pedal, then its own.
    std::vector<PedalFaults> faults(static_cast<size_t>(pedalCount), PedalFaults{});
    static const QRegularExpression forOnePedal(QStringLiteral("^([0-9]+):(.*)$"));
    for (const QString &f : parser.values(fault)) {
        const QRegularExpressionMatch one = forOnePedal.match(f);
        int first = 0, last = pedalCount - 1;
        QString text = f;
        if (one.hasMatch()) {
            int k = 0;
            if (!parseInt(one.captured(1), 1, pedalCount, k))
                return fail(QStringLiteral("--fault %1: there is no pedal %2 of %3").arg(f, one.captured(1)).arg(pedalCount));
            first = last = k - 1;
            text = one.captured(2);
        }
        for (int k = first; k <= last; ++k) {
            QString error;
            if (!faults[size_t(k)].parse(text, &error))
                return fail(error);
        }
    }
    // A pseudo-terminal carries no parity: the pedal takes its own mode as the line.
    options.lineFollowsMode = true;
    // The pedal sees when it reads a byte, not when the host wrote it; a
    // shorter restart absorbs the scheduling delays of a busy machine.
    options.restartMs = 50;
    options.keepLog = false;

    std::optional<TrafficReplay> replay;
    if (parser.isSet(expect) && pedalCount > 1)
        return fail(QStringLiteral("--expect plays a recording back to one pedal, not %1").arg(pedalCount));
    if (parser.isSet(expect)) {
        QFile csv(parser.value(expect));
        if (!csv.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(csv.fileName(), csv.errorString()));
        QString error;
        replay.emplace();
        if (!replay->load(csv, &error))
            return fail(QStringLiteral("%1: %2").arg(csv.fileName(), error));
        replay->report = [](const QString &line) {
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        };
    }

    QFile logFile;
    if (parser.isSet(log)) {
        logFile.setFileName(parser.value(log));
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return fail(QStringLiteral("cannot write the log %1: %2").arg(logFile.fileName(), logFile.errorString()));
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::list<PtyPedal> pedalList;
    for (int k = 0; k < pedalCount; ++k) {
        PedalOptions own = options;
        own.faults = faults[size_t(k)];
        PtyPedal &pedal = pedalList.emplace_back(own);
        if (const QString error = open_terminal(pedal); !error.isEmpty())
            return fail(error);
        pedal.model.setBaudRate(115200);
        pedal.model.setDataCharacteristics(8, 0, 0);
        if (logFile.isOpen()) {
            // Several pedals share the log, each line marked with its pedal.
            const QString mark = pedalCount > 1 ? QStringLiteral("[%1] ").arg(k + 1) : QString();
            pedal.model.onLog = [&logFile, mark](const QString &line) {
                logFile.write((mark + line).toUtf8() + '\n');
                logFile.flush();
            };
        }
        if (parser.isSet(sysfsRoot)) {
            QString error;
            const QString root = parser.value(sysfsRoot);
            const QString tty = QString::fromLatin1(pedal.path);
            if (!pedal.latencyTimer.create(root, tty, options.latencyMs, &error) ||
                !pedal.bridge.create(root, tty, &error))
                return fail(error);
        }
    }

    for (const PtyPedal &pedal : pedalList)
        std::printf("%s\n", pedal.path.constData());
    std::fflush(stdout);
    if (replay)
        replay->start();

    constexpr qsizetype pending_max = 4096;
    std::vector<pollfd> fds(pedalList.size());
    int status = 0;
    while (!g_stop) {
        // Sleep until a client writes or a model's next byte is due, to the
        // microsecond: a wait rounded up to whole milliseconds would add up
        // to one to every reply, more than the line time of most of them.
        qint64 timeoutUs = 100000;
        size_t i = 0;
        for (PtyPedal &pedal : pedalList) {
            const qint64 next = replay ? (replay->hasOutput() ? 0 : -1) : pedal.model.microsToNextOutput();
            if (next >= 0 && pedal.pending.size() < pending_max)
                timeoutUs = std::min<qint64>(timeoutUs, next);
            if (!pedal.pending.isEmpty())
                timeoutUs = std::min<qint64>(timeoutUs, 5000);
            fds[i++] = pollfd{pedal.master, short(POLLIN | (pedal.pending.isEmpty() ? 0 : POLLOUT)), 0};
        }
        const timespec timeout{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
        const int ready = ppoll(fds.data(), nfds_t(fds.size()), &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            status = fail(QStringLiteral("poll: %1").arg(qt_error_string(errno)));
            break;
        }
        i = 0;
        for (auto it = pedalList.begin(); it != pedalList.end();) {
            PtyPedal &pedal = *it;
            PedalModel &model = pedal.model;
            if (fds[i++].revents & POLLIN) {
                // The client's line speed paces the model when asked to.
                termios line{};
                if (tcgetattr(pedal.slave, &line) == 0)
                    model.setBaudRate(std::uint32_t(baudOf(cfgetospeed(&line))));
                // The terminal carries no parity bit, but the client's bytes take
                // the time of the line the pedal's mode reads: 8E1 for the
                // bootloader, 8N1 for the firmware.
                model.setDataCharacteristics(8, 0, model.mode() == PedalModel::Mode::Firmware ? 0 : 2);
                if (pedal.latencyTimer.active()) {
                    if (const int ms = pedal.latencyTimer.read(); ms >= 0)
                        model.setLatencyMs(ms);
                }
                char buffer[4096];
                const ssize_t n = read(pedal.master, buffer, sizeof buffer);
                if (n > 0 && replay)
                    replay->receive(QByteArray(buffer, int(n)));
                else if (n > 0)
                    model.receive(QByteArray(buffer, int(n)));
            }
            if (model.unplugged()) {
                // Its terminal and bridge go; the other pedals stay.
                std::fprintf(stderr, "kq5-pedal-sim: unplugged%s\n",
                             pedalCount > 1 ? qPrintable(QStringLiteral(" (%1)").arg(QString::fromLatin1(pedal.path))) : "");
                it = pedalList.erase(it);
                continue;
            }
            QByteArray &pending = pedal.pending;
            if (pending.size() < pending_max)
                pending += replay ? replay->takeOutput(pending_max - pending.size())
                                  : model.takeOutput(pending_max - pending.size());
            while (!pending.isEmpty()) {
                const ssize_t n = write(pedal.master, pending.constData(), size_t(pending.size()));
                if (n <= 0)
                    break; // the terminal is full; try again when it drains
                pending.remove(0, int(n));
            }
            ++it;
        }
        if (pedalList.empty())
            break;
        if (pedalList.size() != fds.size())
            fds.resize(pedalList.size());
    }
    pedalList.clear();
    if (logFile.isOpen())
        logFile.close();
    if (replay) {
        replay->finish();
        if (status == 0 && replay->differences() > 0) {
            std::fprintf(stderr, "kq5-pedal-sim: %d difference(s) from the recording\n", replay->differences());
            status = 1;
        }
    }
    return status;
}
