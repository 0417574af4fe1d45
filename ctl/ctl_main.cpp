// kq5ctl: the pedal from the command line (see ctl/Kq5Ctl.h).

#include "ctl/AllPedals.h"
#include "ctl/Kq5Ctl.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

using namespace quorvane;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kq5ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    CtlOptions options;
    // Drops the program name.
    const QStringList args = app.arguments().mid(1);
    // For the shell's completion: the words that may follow (not in --help).
    if (args.value(0) == QLatin1String("--complete")) {
        for (const QString &word : Kq5Ctl::completion_words(args.mid(1)))
            std::printf("%s\n", qPrintable(word));
        return exit_ok;
    }
    // Errors of the command line are told in JSON too when --json is anywhere on it.
    const bool json = args.contains(QLatin1String("--json"));
    const auto usage_error = [json](const QString &text) {
        report_error(exit_usage, text, json);
        return exit_usage;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Consumes the next argument whatever it is, so "--port --json" takes "--json" as the
        // port. A missing value ends the process with exit_usage.
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                std::exit(usage_error(QStringLiteral("%1 needs a value").arg(a)));
            return args[++i];
        };
        // After the first command word, any word not starting with "--" joins the command. So
        // "tuning set -h" passes "-h" to the command instead of printing help.
        if (!options.command.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            options.command << a;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(qPrintable(Kq5Ctl::help_text()), stdout);
            return exit_ok;
        } else if (a == QLatin1String("--version")) {
            std::printf("kq5ctl %s\n", QUORVANE_VERSION);
            return exit_ok;
        } else if (a == QLatin1String("--port")) {
            options.port = value();
            // --port and --serial may repeat. The last value is the single choice, and the list
            // keeps them all for --all.
            options.ports << options.port;
        } else if (a == QLatin1String("--serial")) {
            options.serial = value();
            options.serials << options.serial;
        } else if (a == QLatin1String("--all")) {
            options.all = true;
        } else if (a == QLatin1String("--sysfs-root")) {
            options.sysfs_root = value();
        } else if (a == QLatin1String("--library")) {
            options.library = value();
        } else if (a == QLatin1String("--simulator")) {
            options.simulator = true;
        } else if (a == QLatin1String("--json")) {
            options.json = true;
        } else if (a == QLatin1String("--yes")) {
            options.yes = true;
        } else if (a == QLatin1String("--quiet")) {
            options.quiet = true;
        } else if (a == QLatin1String("--store")) {
            options.store = true;
        } else if (a == QLatin1String("--resume")) {
            options.resume = true;
        } else if (a == QLatin1String("--confirm")) {
            options.confirm = true;
        } else if (a == QLatin1String("--verify")) {
            options.verify = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage_error(QStringLiteral("unknown option %1").arg(a));
        } else {
            // The first word without "--" starts the command, and options may still follow it.
            options.command << a;
        }
    }
    if (options.command.isEmpty())
        return usage_error(QStringLiteral("no command given"));
    if (options.simulator && !options.ports.isEmpty())
        return usage_error(QStringLiteral("give --port or --simulator, not both"));
    if (!options.all) {
        if (options.serials.size() > 1)
            return usage_error(QStringLiteral("--serial is given once, or more than once with --all"));
        // Several --port options count as none here. So "--port a --port b --serial X" passes, and
        // the serial then chooses between the ports.
        if (int(options.ports.size() == 1) + int(!options.serial.isEmpty()) + int(options.simulator) > 1)
            return usage_error(QStringLiteral("give one of --port, --serial and --simulator"));
        // Several ports are listed as PORT1, PORT2, ...: --serial picks one.
        options.port = options.ports.size() == 1 ? options.ports.first() : QString();
        static const QRegularExpression port_serial(QStringLiteral("^PORT([0-9]+)$"));
        // "--serial PORT2" with three ports picks the second. PORT0 or PORT5 gives an empty port
        // through value()'s out-of-range default.
        if (const auto m = port_serial.match(options.serial); m.hasMatch() && options.ports.size() > 1)
            options.port = options.ports.value(m.captured(1).toInt() - 1);
    }
    // The first two command words must be exactly "firmware upgrade".
    if (options.resume && options.command.mid(0, 2) != QStringList{QStringLiteral("firmware"), QStringLiteral("upgrade")})
        return usage_error(QStringLiteral("--resume goes with firmware upgrade"));
    // --all skips the single-pedal checks above and leaves the choice of pedals to
    // run_on_all_pedals.
    if (options.all)
        return run_on_all_pedals(options);
    Kq5Ctl ctl(options);
    return ctl.run();
}
