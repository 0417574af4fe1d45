// kq5ctl's firmware commands: the images the tool carries, the upgrade (from
// the running firmware, or resumed with a pedal that waits in its
// bootloader) and Erase Settings. Everything that reaches the pedal goes
// through the editor's own upgrade procedure and settings eraser; this file
// only answers their questions and shows their progress on a terminal.

#include "ctl/CtlParts.h"

#include "firmware/FirmwareImages.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/SettingsErase.h"
#include "firmware/UpgradeProcedure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace quorvane {

namespace {

QString image_name(int version)
{
    // As the upgrade window lists them; FirmwareSelect reads the version back.
    return QStringLiteral("Firmware_%1").arg(version);
}

extern "C" void on_interrupt(int)
{
    ctl_interrupted = true;
}

} // namespace

InterruptStopsTransfers::InterruptStopsTransfers(bool wanted) : m_on(wanted)
{
    if (!m_on)
        return;
    ctl_interrupted = false;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previous);
    sigaction(SIGTERM, &action, &m_previous_term);
}

InterruptStopsTransfers::~InterruptStopsTransfers()
{
    if (!m_on)
        return;
    sigaction(SIGINT, &m_previous, nullptr);
    sigaction(SIGTERM, &m_previous_term, nullptr);
}

namespace {

// The transfer's progress on stderr: a bar redrawn in place on a terminal,
// a line at each new tenth otherwise.
class ProgressShow {
public:
    explicit ProgressShow(bool quiet) : m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO)) {}

    void show(int value, int maximum, bool verifying)
    {
        if (maximum <= 0)
            return;
        const int percent = int(qint64(qBound(0, value, maximum)) * 100 / maximum);
        if (ctl_sink) {
            // kq5ctl --all shows every pedal's progress together.
            if (ctl_sink->progress)
                ctl_sink->progress(percent, verifying);
            return;
        }
        if (m_quiet)
            return;
        if (m_terminal) {
            if (percent == m_last_percent && verifying == m_last_verifying)
                return;
            m_last_percent = percent;
            m_last_verifying = verifying;
            constexpr int width = 50;
            const int filled = percent * width / 100;
            const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
            const QString phase = percent == 100 ? QStringLiteral("done  ")
                                  : verifying     ? QStringLiteral("verify")
                                                  : QStringLiteral("write ");
            std::fprintf(stderr, "\rupgrade [%s] %3d%% %s", qPrintable(bar), percent, qPrintable(phase));
            std::fflush(stderr);
            m_open_line = true;
        } else if (percent / 10 > m_last_tenth) {
            m_last_tenth = percent / 10;
            std::fprintf(stderr, "upgrade: %d%%\n", m_last_tenth * 10);
        }
    }
    void done() { show(1, 1, false); end_line(); }
    // Before any other line: the bar's line is ended.
    void end_line()
    {
        if (m_open_line)
            std::fputc('\n', stderr);
        m_open_line = false;
    }

private:
    bool m_quiet;
    bool m_terminal;
    bool m_open_line = false;
    int m_last_tenth = -1;
    int m_last_percent = -1;
    bool m_last_verifying = false;
};

} // namespace

int Kq5Ctl::Parts::firmware(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: kq5ctl firmware list | firmware upgrade [--resume] [N] (N %1..%2)")
            .arg(firmware_versions.front())
            .arg(firmware_versions.back());
    if (args == QStringList{QStringLiteral("list")}) {
        if (options.resume)
            throw Stop{exit_usage, usage};
        return firmware_list();
    }
    if (args.isEmpty() || args[0] != QLatin1String("upgrade") || args.size() > 2)
        throw Stop{exit_usage, usage};
    int version = firmware_versions.back();
    if (args.size() == 2) {
        bool ok = false;
        version = args[1].toInt(&ok);
        if (!ok || std::find(firmware_versions.begin(), firmware_versions.end(), version) == firmware_versions.end())
            throw Stop{exit_usage, QStringLiteral("no firmware \"%1\": the tool carries %2 to %3 "
                                                  "(see 'kq5ctl firmware list')")
                                       .arg(args[1])
                                       .arg(firmware_versions.front())
                                       .arg(firmware_versions.back())};
    }
    return firmware_upgrade(version);
}

int Kq5Ctl::Parts::firmware_list()
{
    // Each image as the upgrade loads it.
    FirmwareUpgrade loader(link, console);
    QJsonArray array;
    for (const int version : firmware_versions) {
        const QString name = image_name(version);
        if (!loader.LoadFirmwareImage(name))
            throw Stop{exit_failed, loader.failure};
        const int bytes = int(loader.firmware_num_of_bytes);
        if (options.json)
            array.append(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("version"), version},
                                     {QStringLiteral("bytes"), bytes}});
        else
            out(QStringLiteral("%1%2%3").arg(name, -14).arg(version, -4).arg(bytes));
    }
    if (options.json)
        out_json(array);
    return exit_ok;
}

QString Kq5Ctl::Parts::resume_command(int version) const
{
    QString pedal;
    if (!options.port.isEmpty())
        pedal = QStringLiteral(" --port ") + options.port; // the port alone is its pedal
    else if (!options.serial.isEmpty())
        pedal = QStringLiteral(" --serial ") + options.serial;
    else if (options.simulator)
        pedal = QStringLiteral(" --simulator");
    return QStringLiteral("kq5ctl%1 firmware upgrade --resume %2").arg(pedal).arg(version);
}

int Kq5Ctl::Parts::firmware_upgrade(int version)
{
    const QString retry =
        QStringLiteral("the pedal waits in its bootloader: run '%1' to write it again").arg(resume_command(version));
    // A pedal in its bootloader answers no status request (and is asked nothing).
    if (!options.resume) {
        ask_first(upgrade_mode_question, QStringLiteral("firmware upgrade: not started; hold SHIFT on the pedal "
                                                        "and answer yes, or give --yes"));
        request_status();
    }

    UpgradeProcedure &procedure = upgrade;
    const QObject scope; // the command's own connections end with it
    procedure.setVerifyAfterWriting(options.verify);
    // Only a pedal said to wait in its bootloader gets the long
    // resynchronisation; otherwise a failed hand-shake ends the run.
    procedure.after_failed_handshake = options.resume ? UpgradeProcedure::AfterFailedHandshake::resync
                                                      : UpgradeProcedure::AfterFailedHandshake::give_up;
    // With --json, stderr carries errors only.
    ProgressShow progress(options.quiet || options.json);
    bool verifying = false;
    QObject::connect(&procedure, &UpgradeProcedure::progress, &scope, [&](int value, int maximum) {
        if (ctl_interrupted)
            procedure.stop_transfer();
        verifying = procedure.verify_after_writing() && value >= maximum / 2;
        progress.show(value, maximum, verifying);
    });
    QString failed_step;
    QString failed_reason;
    QObject::connect(&procedure, &UpgradeProcedure::failed, &scope,
                     [&](const QString &step, const QString &reason) {
                         failed_step = step;
                         failed_reason = reason;
                     });
    // The report the editor asks for once the new firmware runs.
    report.reset();
    QObject::connect(&connection, &DeviceConnection::statusReported, &scope,
                     [this](const StatusReport &r) { report = r; });

    dialogs.messages.clear();
    if (options.resume) {
        // As the editor's Link in upgrade mode: the mode first (nothing is
        // sent with no firmware reported), then the link and the bootloader's
        // hand-shake, which also joins a bootloader left mid-command.
        procedure.menuFirmwareUpgradeModeClick();
        link_only();
        procedure.BootloaderLinkHandshake();
        if (!procedure.pedal_in_bootloader())
            throw Stop{exit_failed, QStringLiteral("%1: the pedal's bootloader did not answer (is the pedal "
                                                   "in upgrade mode?)")
                                        .arg(bootloader_failed_text)};
    } else {
        procedure.menuFirmwareUpgradeModeClick();
        if (dialogs.refused_question)
            throw Stop{exit_refused,
                       QStringLiteral("firmware upgrade: not started; hold SHIFT on the pedal and answer yes, "
                                      "or give --yes")};
        if (!procedure.pedal_in_bootloader()) {
            if (connection.upgrade_mode_pending())
                throw Stop{exit_refused,
                           QStringLiteral("firmware %1 cannot start its bootloader on request: power the pedal "
                                          "on with SHIFT held, then run '%2'")
                               .arg(connection.device_firmware_version, resume_command(version))};
            throw Stop{exit_failed, QStringLiteral("firmware upgrade failed at the hand-shake: %1; if the pedal "
                                                   "waits in its bootloader, run '%2'")
                                        .arg(bootloader_failed_text, resume_command(version))};
        }
    }

    procedure.FirmwareSelect(image_name(version));
    dialogs.messages.clear();
    bool completed = false;
    {
        // A pedal of --all leaves Ctrl-C to the run of all pedals.
        InterruptStopsTransfers interrupt(ctl_sink == nullptr);
        progress.show(0, 1, false);
        completed = procedure.btnUpgradeFirmwareClick();
    }
    if (!completed) {
        progress.end_line();
        if (failed_step.isEmpty()) {
            failed_step = QStringLiteral("start");
            failed_reason = procedure.start_refusal ? procedure.start_refusal->detail
                                                    : QStringLiteral("the upgrade did not start");
        }
        // The reason often starts with the step itself.
        if (failed_reason.startsWith(failed_step + QStringLiteral(": ")))
            failed_reason.remove(0, failed_step.size() + 2);
        // A stop by Ctrl-C is said by the reason itself.
        throw Stop{exit_failed,
                   QStringLiteral("firmware upgrade failed at %1: %2; %3").arg(failed_step, failed_reason, retry)};
    }
    progress.done();
    if (!options.quiet && !options.json)
        note(upgrade_complete_text);
    if (!report)
        throw Stop{exit_failed, QStringLiteral("firmware %1 was written and started, but the pedal did not "
                                               "report after its restart; try 'kq5ctl status'")
                                    .arg(version)};
    if (report->firmware != version)
        throw Stop{exit_failed, QStringLiteral("firmware %1 was written, but the pedal reports firmware %2")
                                    .arg(version)
                                    .arg(report->firmware)};
    if (options.json) {
        out_json(QJsonObject{{QStringLiteral("upgraded"), version}, {QStringLiteral("status"), status_object()}});
        return exit_ok;
    }
    return print_status();
}

int Kq5Ctl::Parts::erase_settings()
{
    ask_first(erase_settings_warning(),
              QStringLiteral("erase-settings: not erased; the editor asks first (give --yes)"));
    request_status();
    link.last_failure.reset();
    const bool erased = settings_erase.menuEraseSettingsClick();
    if (dialogs.refused_question)
        throw Stop{exit_refused, QStringLiteral("erase-settings: not erased; the editor asks first (give --yes)")};
    if (!erased)
        fail(exit_failed, link.last_failure, QStringLiteral("the erase message could not be sent"));
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("erased"), true}});
    else if (!options.quiet)
        out(QStringLiteral("settings erased"));
    return exit_ok;
}

} // namespace quorvane
