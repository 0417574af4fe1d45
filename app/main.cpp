/*
 * Starts the editor. Help, version and a mistyped command line are answered without opening a
 * display. Otherwise main creates the application, checks the update server address, builds the
 * bridge drivers and the Editor, shows it and runs the event loop. The latency timer, the drivers,
 * the dialogs and the shell are locals of main that the Editor is given, so they last until exec
 * returns.
 */
#include "app/Editor.h"
#include "app/EditorApplication.h"
#include "app/TformMain.h"
#include "desktop/DesktopShell.h"
#include "common/ConsoleLog.h"
#include "desktop/QtDialogs.h"
#include "library/PresetLibrary.h"
#include "platform/LatencyTimer.h"
#include "platform/QuitOnSignal.h"
#include "simulator/SimulatorDriver.h"
#include "update/UpdateService.h"
#include "usb/CompositeDriver.h"
#include "usb/SerialPortDriver.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <memory>

static void describe_program()
{
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-editor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
}

// Shared by all three parsers in main, so that help, the silent check and the real parse accept
// the same options.
static void describe_options(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Editor for the Quorvane KQ5 octave-down pedal."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("simulator"),
                      QStringLiteral("List the virtual pedal as a bridge, after the real ones.")});
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("Also list the serial port at <path> as a bridge (repeatable)."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("sysfs-root"),
                      QStringLiteral("Where the bridges' latency timers are found (default: "
                                     "$QUORVANE_SYSFS_ROOT, else /sys); a folder other than /sys "
                                     "also lists the bridges, as kq5-pedal-sim --sysfs-root keeps them."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("update-server"),
                      QStringLiteral("Base address of the update server, https:// only (default %1).")
                          .arg(QStringLiteral(QUORVANE_UPDATE_SERVER)),
                      QStringLiteral("url")});
}

// Whether the command line only asks for help or the version: those are
// answered without a display.
static bool asks_for_text(int argc, char *argv[])
{
    // An argument counts only if it is exactly one of these flags, wherever it stands. Combined
    // short flags such as -hv go on to the full parse.
    for (int i = 1; i < argc; ++i) {
        for (const char *flag : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], flag) == 0)
                return true;
        }
    }
    return false;
}

int main(int argc, char *argv[])
{
    if (asks_for_text(argc, argv)) {
        // A QCoreApplication is enough here: process needs an application object but no display.
        QCoreApplication app(argc, argv);
        describe_program();
        QCommandLineParser parser;
        describe_options(parser);
        parser.process(app); // prints and exits
        return 0;
    }

    {
        // A mistyped command line is answered without a display as well.
        QStringList arguments;
        // argv[0] is included because parse treats the first element as the program name.
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser check;
        describe_options(check);
        // parse rather than process: process would print and exit by itself, while this prints the
        // error and returns 1 before any window exists.
        if (!check.parse(arguments)) {
            std::fprintf(stderr, "quorvane-editor: %s\nTry 'quorvane-editor --help'.\n",
                         qPrintable(check.errorText()));
            return 1;
        }
    }

    quorvane::EditorApplication app(argc, argv);
    describe_program();
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Editor"));
    // The installed desktop entry, so that the desktop shows its icon for our windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.velsk.QuorvaneEditor"));

    QCommandLineParser parser;
    describe_options(parser);
    parser.process(app);

    const QString server = parser.isSet(QStringLiteral("update-server"))
                               ? parser.value(QStringLiteral("update-server"))
                               : QStringLiteral(QUORVANE_UPDATE_SERVER);
    // A rejected address ends the program with status 1 before any bridge or window is created.
    if (!quorvane::UpdateService::isValidServerAddress(server)) {
        std::fprintf(stderr, "quorvane-editor: not an http or https address: %s\n",
                     qPrintable(server));
        return 1;
    }

    // The bridges: USB-serial bridges and the ports named on the command
    // line, then the virtual pedal when asked for. Each bridge's latency
    // timer is lowered while it is linked and given back at Unlink and when
    // the editor ends (also by a termination signal).
    QString sysfs_root = qEnvironmentVariable("QUORVANE_SYSFS_ROOT", QStringLiteral("/sys"));
    // The option wins over QUORVANE_SYSFS_ROOT, which in turn wins over /sys.
    if (parser.isSet(QStringLiteral("sysfs-root")))
        sysfs_root = parser.value(QStringLiteral("sysfs-root"));
    quorvane::LatencyTimer latency(sysfs_root);
    quorvane::quit_on_termination_signals();
    quorvane::CompositeDriver driver;
    auto serial = std::make_unique<quorvane::SerialPortDriver>(parser.values(QStringLiteral("port")),
                                                                quorvane::SerialPortDriver::portsUnder(sysfs_root));
    serial->setLatencyTimer(&latency);
    // The reference is taken before the unique_ptr is moved into the composite driver, which owns
    // the serial driver from then on; serial is empty after the move.
    quorvane::SerialPortDriver &serial_ports = *serial;
    driver.add(std::move(serial));
    if (parser.isSet(QStringLiteral("simulator")))
        driver.add(std::make_unique<quorvane::SimulatorDriver>());

    quorvane::QtDialogs dialogs;
    quorvane::DesktopShell shell;
    quorvane::EditorDeps deps{driver, dialogs, shell, server};
    deps.library_path = quorvane::library_default_path();
    quorvane::Editor editor(deps);
    // The callback captures editor by reference. Locals are destroyed in reverse order, so editor
    // goes before the drivers, dialogs and latency timer declared above it.
    serial_ports.note = [&editor](const QString &line) { editor.console().print_to_console(line); };
    dialogs.setParent(&editor.mainWindow());
    editor.show();
    return app.exec();
}
