/*
 * Finds the pedal's D2XX bridge, opens and closes the link to it, runs the reception tick and asks
 * for and acts on the status report. Listing (at start-up, by Scan or from hot-plug) fills the
 * serial number, description and device name, and Link opens the bridge by that serial number.
 * complete_link then applies the opened input, resets reception and asks for the status report
 * unless upgrade mode is pending or a bootloader answered. Every change of link state passes
 * through apply, and every start or stop of the reception timer through follow_reception. The
 * status report is read, decoded and acted on in that order, under an exchange hold and a
 * reception pause.
 */
#include "protocol/DeviceConnection.h"

#include "common/ConsoleLog.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"
#include "usb/D2XXUnit.h"


namespace quorvane {

namespace {

const QString linked_suffix = QStringLiteral(" linked");
const QString no_device = QStringLiteral("No device found");
const QString link_failed_text = QStringLiteral("No status reply: the link to the pedal failed.");

// A text of decimal digits as a number; anything else (a nibble of 10 or
// more in a version field, for instance) is a report the editor cannot act on.
Outcome<int> decimal_of(const QString &text)
{
    // toInt in base 10 alone would take a leading sign, so the sign is checked as well: "07" gives
    // 7, while "+7", "-1", "" and "0A" all fail.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || text.isEmpty() || text.front() == u'+' || text.front() == u'-')
        return Failure{QStringLiteral("status report"), FailureCause::bad_input,
                       QStringLiteral("'%1' is not a valid integer value").arg(text)};
    return value;
}

} // namespace

DeviceConnection::DeviceConnection(D2XXUnit &link, ConsoleLog &console, Dialogs &dialogs,
                                   QObject *parent)
    : QObject(parent),
      reader(link, console),
      reception(link, console, exchange),
      m_link(link),
      m_console(console),
      m_dialogs(dialogs)
{
    qRegisterMetaType<quorvane::LinkState>();
    m_reception_timer.setObjectName(QStringLiteral("Timer_USB_Read"));
    m_reception_timer.setInterval(receive_tick_interval_ms);
    connect(&m_reception_timer, &QTimer::timeout, this, &DeviceConnection::Timer_USB_ReadTimer);
    reception.is_linked = [this] { return is_linked(); };
    reception.on_bridge_lost = [this] { bridge_lost(); };
}

bool DeviceConnection::apply(LinkInput input)
{
    // next_link_state gives nullopt for an input the current state does not allow; then the state,
    // the signal and the timer are all left as they were.
    const std::optional<LinkState> next = next_link_state(m_state, input);
    if (!next)
        return false;
    // A link that opens lets the tick run whatever stopped it before.
    if (input == LinkInput::opened)
        m_reception_stopped_for_upgrade = false;
    const LinkState previous = m_state;
    m_state = *next;
    // The signal is emitted only on a real change, but follow_reception runs either way, because
    // the upgrade stop may just have been cleared.
    if (m_state != previous)
        emit linkStateChanged(m_state, previous);
    follow_reception();
    return true;
}

bool DeviceConnection::may_request_quietly() const
{
    // This compares with LinkState::linked exactly rather than calling is_linked, so a state that
    // is_linked accepts but that is not plain linked refuses quiet requests.
    return m_state == LinkState::linked && !exchange_busy() && !m_link.bootloader_holds_line();
}

void DeviceConnection::follow_reception()
{
    // All three conditions must hold. Returning early when the timer already matches keeps
    // receptionTickChanged to real starts and stops only.
    const bool wanted = is_linked() && m_reception_pauses == 0 && !m_reception_stopped_for_upgrade;
    if (wanted == m_reception_timer.isActive())
        return;
    if (wanted)
        m_reception_timer.start();
    else
        m_reception_timer.stop();
    emit receptionTickChanged(wanted);
}

DeviceConnection::ReceptionPause::ReceptionPause(DeviceConnection &connection, bool ends_upgrade_stop)
    : m_connection(&connection), m_ends_upgrade_stop(ends_upgrade_stop)
{
    // A count rather than a flag, so pauses can nest: two live pauses give a count of 2, and the
    // tick comes back only when both have ended.
    ++m_connection->m_reception_pauses;
    m_connection->follow_reception();
}

DeviceConnection::ReceptionPause::~ReceptionPause()
{
    // A moved-from pause has a null connection, so only the pause that was moved into gives the
    // count back.
    if (!m_connection)
        return;
    --m_connection->m_reception_pauses;
    // Only an exchange pause ends the upgrade stop; the hand-shake pause leaves the tick as it was
    // before.
    if (m_ends_upgrade_stop)
        m_connection->m_reception_stopped_for_upgrade = false;
    m_connection->follow_reception();
}

void DeviceConnection::stop_reception_for_upgrade()
{
    m_reception_stopped_for_upgrade = true;
    follow_reception();
}

void DeviceConnection::resume_reception()
{
    m_reception_stopped_for_upgrade = false;
    follow_reception();
}

void DeviceConnection::ListDevicesAtStartup()
{
    // Each readable bridge is emitted, and each overwrites the serial number, description and
    // name, so with several bridges the last readable one is the one Link opens.
    for (const D2XXUnit::ListedBridge &bridge : m_link.list_bridges().bridges) {
        if (bridge.status != FT_OK)
            continue;
        emit serialListed(bridge.serial);
        device_serial_number = bridge.serial;
        device_description = bridge.description;
        set_device_name(device_description);
    }
}

void DeviceConnection::ScanForDevices()
{
    // The name is reset before listing, so no bridge from an earlier scan stays shown once this
    // scan has ended.
    set_device_name(QStringLiteral("Device Name"));
    D2XXUnit::ListingSteps steps;
    steps.counted = [this](std::uint32_t count) {
        m_console.print_to_console(QStringLiteral("FT device count: %1").arg(count));
    };
    steps.serial_read = [this](const QString &serial) {
        m_console.print_to_console(QStringLiteral("FT_Device_String: ") + serial);
    };
    const D2XXUnit::BridgeListing listing = m_link.list_bridges(steps);
    // A listing that failed as a whole is told by scan_failed, which also sets the name to "No
    // device found".
    if (listing.status != FT_OK) {
        scan_failed(listing.status);
        return;
    }
    if (listing.bridges.empty()) {
        m_dialogs.message(no_device);
        set_device_name(no_device);
        return;
    }
    bool listed = false;
    FT_STATUS unread = FT_OK;
    // Every readable bridge gets its own message box, and the last one stays selected. unread
    // keeps the status of the last unreadable bridge; it is told only when no bridge was readable.
    for (const D2XXUnit::ListedBridge &bridge : listing.bridges) {
        // A bridge whose serial number or description cannot be read is
        // passed over: the previous bridge's text must not stand for it.
        if (bridge.status != FT_OK) {
            unread = bridge.status;
            continue;
        }
        device_serial_number = bridge.serial;
        device_description = bridge.description;
        set_device_name(device_description);
        m_dialogs.message(device_description + QStringLiteral(" found, click Link"));
        emit linkEvent(LinkEvent::device_listed);
        listed = true;
    }
    if (!listed) {
        set_device_name(no_device);
        if (unread != FT_OK)
            scan_failed(unread);
    }
}

void DeviceConnection::scan_failed(FT_STATUS status)
{
    // Told whatever the report switch says: the user asked for the scan.
    QString reason = ft_status_text(status).trimmed();
    // The status text may start with "- "; that is dropped so the text reads "Scan failed:
    // reason".
    if (reason.startsWith(QLatin1String("- ")))
        reason.remove(0, 2);
    const QString text = QStringLiteral("Scan failed: ") + reason;
    m_console.print_to_console(text);
    m_dialogs.message(text);
    set_device_name(no_device);
}

void DeviceConnection::set_device_name(const QString &name)
{
    device_name = name;
    emit deviceNameChanged(name);
}

bool DeviceConnection::open_link(bool quiet)
{
    m_console.print_to_console(QStringLiteral("serial number: ") + device_serial_number);
    // The link layer's report switch is turned off only around the open in quiet mode and restored
    // right after, so later link errors are reported as before.
    const bool report_switch = m_link.report_usb_errors;
    if (quiet)
        m_link.report_usb_errors = false;
    const FT_STATUS opened = m_link.Open_USB_Device_By_Serial_Number(device_serial_number);
    m_link.report_usb_errors = report_switch;
    if (opened != FT_OK) {
        // Whatever the report switch says, a link that did not open is told.
        const QString text = QStringLiteral("Could not open ") + device_description;
        last_failure = Failure{QStringLiteral("open"), FailureCause::io, text};
        if (quiet)
            m_console.print_to_console(text + ft_status_text(opened));
        else
            m_dialogs.message(text);
        return false;
    }
    // The check keeps a second open from giving "Name linked linked".
    if (!device_name.endsWith(linked_suffix))
        set_device_name(device_name + linked_suffix);
    m_link.SetFTBaudRate();
    m_link.SetFTDataCharacteristics();
    m_console.print_to_console(
        QStringLiteral("FT_HANDLE: 0x%1").arg(QString::number(m_link.ft_handle, 16).toUpper(), 8, QLatin1Char('0')));
    m_console.print_without_scroll(QStringLiteral("baud rate = %1").arg(m_link.link_baud_rate));
    return true;
}

void DeviceConnection::menuScanClick()
{
    exchange.run_exclusive([this] { ScanForDevices(); });
}

void DeviceConnection::ConnectOnClick()
{
    exchange.run_exclusive([this] {
        // Link while already linked does nothing, and complete_link runs only after an open that
        // succeeded.
        if (!is_linked() && LinkDevice())
            complete_link();
    });
}

bool DeviceConnection::relink()
{
    bool linked = false;
    exchange.run_exclusive([this, &linked] {
        // linked becomes true only after the quiet open has succeeded; in upgrade mode the pedal
        // is not relinked at all.
        if (is_linked() || bootloader_mode() || !open_link(true))
            return;
        linked = true;
        complete_link();
    });
    return linked;
}

void DeviceConnection::complete_link()
{
    // The opened input must come first: it moves the state to linked, and only then does
    // follow_reception start the tick.
    apply(LinkInput::opened); // the reception tick starts
    reception.reset();
    emit linkEvent(LinkEvent::linked);
    if (effects.enable_effect_controls)
        effects.enable_effect_controls(true);
    emit linkChanged(true);
    // The bootloader branch: a pedal that answered as a bootloader holds
    // the line, and gets nothing meant for its firmware.
    const bool bootloader_ready = bootloader_mode() && bootloader_handshake && bootloader_handshake();
    if (bootloader_ready)
        emit linkEvent(LinkEvent::bootloader_holds);
    if (!upgrade_mode_pending() && !bootloader_ready)
        RequestDeviceStatus();
}

void DeviceConnection::show_listed_bridge(const QString &serial, const QString &description)
{
    // While linked, hot-plug leaves the shown bridge alone, so the linked name and serial number
    // are not overwritten.
    if (is_linked())
        return;
    device_serial_number = serial;
    device_description = description;
    set_device_name(description);
    emit linkEvent(LinkEvent::device_listed);
}

void DeviceConnection::listed_bridge_gone()
{
    if (is_linked())
        return;
    set_device_name(no_device);
    emit linkEvent(LinkEvent::device_gone);
}

void DeviceConnection::unlink_controls()
{
    QString name = device_name;
    // remove takes out every occurrence of " linked", which puts back the name as Scan showed it.
    name.remove(linked_suffix);
    set_device_name(name);
    emit linkEvent(LinkEvent::unlinked);
    if (effects.enable_effect_controls)
        effects.enable_effect_controls(false);
    // The closed input is applied after the controls are disabled; applying it stops the tick
    // through follow_reception.
    apply(LinkInput::closed); // the reception tick stops
    reception.reset();
    emit linkChanged(false);
}

void DeviceConnection::menuDisconnectClick()
{
    exchange.run_exclusive([this] {
        // When the close fails, nothing changes: the link, the controls and the tick all stay as
        // they were.
        if (m_link.CloseFTDevice() != FT_OK)
            return;
        unlink_controls();
    });
}

void DeviceConnection::bridge_lost()
{
    m_link.CloseFTDevice(); // the bridge is gone; its answer does not matter
    unlink_controls();
    m_console.print_to_console(QStringLiteral("The pedal was disconnected."));
    // Before the message, which waits for the user: a pedal that comes back
    // meanwhile is linked again all the same.
    emit bridgeLost(device_serial_number);
    m_dialogs.message(QStringLiteral("The pedal was disconnected."));
}

void DeviceConnection::Timer_USB_ReadTimer()
{
    reception.ReceiveTick();
}

void DeviceConnection::btnRequestClick()
{
    exchange.run_exclusive([this] {
        // The flag is set before the request; if the report is not acted on, the Restore object in
        // RequestDeviceStatus clears it again.
        if (set_updating_from_pedal)
            set_updating_from_pedal(true);
        RequestDeviceStatus();
    });
}

void DeviceConnection::select_effect(int position)
{
    if (effects.select_effect)
        effects.select_effect(position);
}

void DeviceConnection::RequestDeviceStatus()
{
    // The exchange hold and the reception pause last for the whole request, decoding included, and
    // are released in reverse order on every return.
    auto hold = exchange.hold();
    // Every way out puts the reception tick back (when linked); a report that
    // was neither accepted nor refused for its versions leaves the live edits
    // of the effect window working.
    const ReceptionPause pause = pause_reception();
    // Its destructor clears the updating flag unless act_on_status_report has decided, so a failed
    // read, a version field that is no number or an effect that failed to load all leave the live
    // edits working.
    struct Restore {
        DeviceConnection &c;
        bool decided = false;
        ~Restore()
        {
            if (!decided && c.set_updating_from_pedal)
                c.set_updating_from_pedal(false);
        }
    } restore{*this};

    const std::optional<StatusReport> report = read_status_report();
    if (!report)
        return;
    decode_status_report(*report);
    restore.decided = act_on_status_report(*report);
}

std::optional<StatusReport> DeviceConnection::request_status_quietly()
{
    // This is checked before the hold and the pause, so a refused quiet request touches neither
    // the exchange nor the tick.
    if (!may_request_quietly())
        return std::nullopt;
    auto hold = exchange.hold();
    const ReceptionPause pause = pause_reception();
    return read_status_report();
}

std::optional<StatusReport> DeviceConnection::read_status_report()
{
    // The two request bytes are built once, on the first call.
    static const char request[] = {char(wire::status_request.code), char(wire::status_request_argument)};
    static const QByteArray status_request(request, sizeof request);
    const LineStatus status = reader.RequestValues(status_request, limits.status, status_reply_complete);
    const int count = reader.last_reply_count;
    // Each way out keeps its failure; all but the link's own are shown here.
    const QString step = QStringLiteral("status reply");
    // Shows the failure in a message box, keeps it in last_failure and gives nullopt; the Refused
    // and IoFailed cases store their failure without a box, since the link layer has already told
    // it.
    auto tell = [this](Failure failure) -> std::optional<StatusReport> {
        m_dialogs.message(failure.detail);
        last_failure = std::move(failure);
        return std::nullopt;
    };
    switch (status) {
    case LineStatus::Malformed:
        return tell(*reader.bad_reply);
    case LineStatus::Refused: // the gate has said why
        last_failure = m_link.last_failure;
        return std::nullopt;
    case LineStatus::Overflow:
        m_console.print_to_console(QStringLiteral("Status reply refused: ") + too_much_text);
        return tell({step, FailureCause::bad_input, too_much_text});
    case LineStatus::IoFailed:
        // The link layer has reported the failure itself.
        m_console.print_to_console(link_failed_text);
        // When the link layer kept no failure of its own, a generic io failure with this text
        // stands in its place.
        last_failure = m_link.last_failure.value_or(Failure{step, FailureCause::io, link_failed_text});
        return std::nullopt;
    case LineStatus::TimedOut:
    case LineStatus::Nack:
        // A timed-out or refused reply that brought some bytes goes on to the completeness check
        // below, which fails it because status is not Ok.
        if (reader.last_reply_size > 0)
            break; // cut short: told below
        m_console.print_to_console(no_answer_text);
        return tell({step, FailureCause::no_answer, no_answer_text});
    case LineStatus::Ok:
        break;
    }
    const std::vector<std::uint8_t> &values = reader.received_bytes_array;
    // A reply that never came whole is incomplete even when it holds enough
    // values: a line end lost on the line joins two values into one.
    if (count == 0 || count < status_reply_values_needed(values[0]) || status != LineStatus::Ok) {
        m_console.print_to_console(QStringLiteral("Incomplete status reply: %1 values").arg(count));
        return tell({step, FailureCause::no_answer,
                     QStringLiteral("Incomplete status reply from the pedal (%1 values)").arg(count)});
    }
    // The pedal ends every value with CR LF. A value without its LF is a CR
    // that came from the line, and every value behind it would sit at the
    // wrong index. (More whole lines than the layout reads are the pedal's.)
    if (const int needed = status_reply_values_needed(values[0]); count != reader.last_reply_lines) {
        m_console.print_to_console(QStringLiteral("Status reply with %1 values, %2 expected; not taken")
                                       .arg(count)
                                       .arg(needed));
        return tell({step, FailureCause::bad_input,
                     QStringLiteral("Garbled status reply from the pedal (%1 values, %2 expected)")
                         .arg(count)
                         .arg(needed)});
    }
    const int firmware = values[wire::status_firmware_at];
    // The two algorithm bytes become four hex digits; act_on_status_report later reads that text
    // as a decimal number, so a digit from A to F makes the report fail there.
    return StatusReport{firmware, QString::number(firmware),
                        hex2(values[wire::status_algorithm_at]) + hex2(values[wire::status_algorithm_at + 1]),
                        hex2(values[wire::status_effect_at]), values};
}

void DeviceConnection::decode_status_report(const StatusReport &report)
{
    device_firmware_version = report.firmware_version;
    device_algorithm_version = report.algorithm_version;
    device_effect_number = report.effect_number;
    m_console.print_to_console(QStringLiteral("Firmware Version: ") + device_firmware_version);
    m_console.print_to_console(QStringLiteral("Algorithm version: ") + device_algorithm_version);
    m_console.print_to_console(QStringLiteral("Effect Number: ") + device_effect_number);
    // statusReported is emitted before any decoder runs, and the version fields are stored even
    // when the report is later refused.
    emit statusReported(report);

    // The layout depends on the firmware number, so the decoders read from start indices that
    // match the pedal's firmware. An unset decoder is skipped, and the bypass state is decoded
    // only when the layout holds it.
    const wire::StatusLayout layout = wire::status_layout(report.firmware);
    auto run = [&report](const StatusDecoders::Decoder &decoder, int start) {
        if (decoder)
            decoder(report.values, start);
    };
    run(decoders.decode_footswitch_mode, layout.footswitch_at);
    run(decoders.decode_assignments, layout.assignments_at);
    run(decoders.decode_tuning, layout.tuning_at);
    if (layout.has_bypass_state())
        run(decoders.getBypassStatus, layout.bypass_at);
    run(decoders.decode_parameter_dump, layout.words_at);
}

bool DeviceConnection::act_on_status_report(const StatusReport &report)
{
    // A version field that is no number ends the report where it is read.
    auto refuse = [this](const Failure &failure) {
        m_dialogs.message(failure.detail);
        last_failure = failure;
        return false;
    };
    m_console.print_to_console(QStringLiteral("Current device firmware: ") + device_firmware_version);
    m_console.print_to_console(QStringLiteral("Most recent firmware: %1").arg(latest_firmware_version));

    auto close_effect_window = [this] {
        if (effects.close_effect_window)
            effects.close_effect_window();
    };
    // An older firmware ends the report here and counts as decided: the window closes and nothing
    // is selected or loaded.
    if (report.firmware < latest_firmware_version) {
        close_effect_window();
        m_dialogs.message(QStringLiteral("A firmware upgrade is required. Upgrade to Firmware %1")
                              .arg(latest_firmware_version));
        return true;
    }

    // With no carried_effects hook, carried is 0, so every reported position counts as an effect
    // the editor does not carry.
    const int carried = effects.carried_effects ? effects.carried_effects() : 0;
    auto load_effect = [&](int position) {
        select_effect(position);
        // With no GetResourceFile hook, the load counts as succeeded once the effect is selected.
        return !effects.GetResourceFile || effects.GetResourceFile();
    };

    const Outcome<int> algorithm = decimal_of(device_algorithm_version);
    if (!algorithm)
        return refuse(algorithm.failure());
    // With an older algorithm, a carried effect is still selected and loaded, but the effect
    // window is not opened; a position that is not carried is passed over without a message.
    if (*algorithm < latest_algorithm_version) {
        close_effect_window();
        m_dialogs.message(QStringLiteral("Upload the latest version of Quorvane KQ5 algorithm:\r\n"
                                         "Upload Quorvane KQ5 00%1")
                              .arg(latest_algorithm_version));
        const Outcome<int> position = decimal_of(device_effect_number);
        if (!position)
            return refuse(position.failure());
        if (*position < carried && !load_effect(*position))
            return false;
        return true;
    }

    const Outcome<int> effect = decimal_of(device_effect_number);
    if (!effect)
        return refuse(effect.failure());
    const int position = *effect;
    // An effect that is not carried is told, and the report still counts as decided.
    if (position >= carried) {
        m_console.print_to_console(QStringLiteral("Effect %1 is not in the effect list").arg(position));
        m_dialogs.message(QStringLiteral("The pedal runs effect %1, which this editor does not carry.")
                              .arg(position));
        return true;
    }
    if (!load_effect(position))
        return false;
    if (effects.OpenEffectWindow)
        effects.OpenEffectWindow();
    // report_accepted is emitted only after the effect has loaded and its window has been asked to
    // open; the updating flag is cleared only here.
    emit linkEvent(LinkEvent::report_accepted);
    if (set_updating_from_pedal)
        set_updating_from_pedal(false);
    return true;
}
} // namespace quorvane
