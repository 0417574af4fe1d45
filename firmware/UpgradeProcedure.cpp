/*
 * Runs the pedal's firmware upgrade for the main and upgrade windows. The connection's state,
 * moved with apply and LinkInput values, records the mode, the bootloader's answer and a running
 * transfer, and the procedure reads these back rather than keeping its own flags. Entering the
 * mode may send an upgrade request; handshake then takes the link's bootloader session, switches
 * the line to bootloader settings and joins the bootloader, with a resynchronisation as fallback.
 * btnUpgradeFirmwareClick loads and checks the image, erases, writes, optionally verifies, records
 * the version and sends Go, routing each failure through fail_upgrade. Hooks and signals tell the
 * windows what to enable or show.
 */
#include "firmware/UpgradeProcedure.h"

#include "common/ConsoleLog.h"
#include "common/Preferences.h"
#include "firmware/SettingsErase.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "protocol/Sender.h"
#include "protocol/TimeLimits.h"
#include "usb/D2XXUnit.h"


namespace quorvane {

UpgradeProcedure::UpgradeProcedure(D2XXUnit &link, ConsoleLog &console, Dialogs &dialogs,
                                   DeviceConnection &connection)
    : m_link(link), m_console(console), m_dialogs(dialogs), m_connection(connection), m_client(link, console)
{
    // The client's progress callback is re-emitted as a signal, so the window's bar follows the
    // chunks without knowing the client.
    m_client.progress = [this](int value, int maximum) { emit progress(value, maximum); };
}

void UpgradeProcedure::set_start_enabled(bool enabled)
{
    if (hooks.set_start_upgrade_enabled)
        hooks.set_start_upgrade_enabled(enabled);
}

void UpgradeProcedure::set_request_upload(bool enabled)
{
    if (hooks.set_request_upload_enabled)
        hooks.set_request_upload_enabled(enabled);
}

std::optional<ExchangeGuard::Hold> UpgradeProcedure::hold_exchange()
{
    std::optional<ExchangeGuard::Hold> hold;
    // With no guard set, an empty optional comes back and nothing is held. A Hold lasts as long as
    // the caller's local variable.
    if (m_exchange)
        hold.emplace(*m_exchange);
    return hold;
}

bool UpgradeProcedure::take_line()
{
    // The session is moved into m_session so it outlives this call. The client is given a pointer
    // to that stored session, which stays valid until release_line resets it.
    std::optional<D2XXUnit::BootloaderSession> session = m_link.acquire_bootloader();
    if (!session)
        return false;
    m_session.emplace(std::move(*session));
    m_client.setSession(&*m_session);
    return true;
}

void UpgradeProcedure::release_line()
{
    // The client's pointer is cleared before the session is destroyed, so the client is not left
    // pointing at a reset optional.
    m_client.setSession(nullptr);
    m_session.reset();
    m_connection.apply(LinkInput::bootloader_released);
}

void UpgradeProcedure::set_in_bootloader(bool on)
{
    // While the session is held the link refuses every message meant for
    // the firmware; the main window disables what would send.
    if (on) {
        m_connection.apply(LinkInput::bootloader_answered);
    } else {
        release_line();
    }
    if (hooks.bootloader_listening)
        hooks.bootloader_listening(on);
}

void UpgradeProcedure::restore_normal_line()
{
    m_link.SetLinkSettings(link_mode_normal);
    if (m_connection.is_linked()) {
        m_link.SetFTBaudRate();
        m_link.SetFTDataCharacteristics();
    }
}

void UpgradeProcedure::leave_upgrade_mode()
{
    // The state changes below alter what pedal_in_bootloader reads, so it is taken first. Request
    // and Upload are re-enabled only if the bootloader had answered and the link is still up.
    const bool was_in_bootloader = pedal_in_bootloader();
    m_connection.apply(LinkInput::mode_left);
    set_in_bootloader(false);
    m_needs_resync = false;
    restore_normal_line();
    set_start_enabled(false);
    if (was_in_bootloader)
        set_request_upload(m_connection.is_linked());
    emit windowRequested(false);
}

void UpgradeProcedure::menuFirmwareUpgradeModeClick()
{
    if (transfer_running()) {
        m_dialogs.message(transfer_running_text);
        return;
    }
    if (exchange_busy())
        return; // another exchange waits for its reply
    // Held to the end of the click, so no other exchange starts during the request and the
    // hand-shake.
    auto hold = hold_exchange();
    if (upgrade_mode_checked()) {
        // Leaving the mode sends nothing; it only puts the pedal's line back.
        leave_upgrade_mode();
        return;
    }
    bool known = false;
    // Surrounding spaces are ignored: " 8" gives 8, below 9, and takes the power-on path, while
    // "10" gives 10 and sends the request. Text that is no number leaves known false and also
    // takes the power-on path.
    const int device_version = m_connection.device_firmware_version.trimmed().toInt(&known);
    if (!known || device_version < first_firmware_with_upgrade_request) {
        // Older or unknown firmware: the user links while the bootloader runs.
        m_connection.apply(LinkInput::mode_at_power_on);
        return;
    }
    m_connection.apply(LinkInput::mode_asked);

    send_bypass(m_link, m_console, true);
    if (m_dialogs.confirm(upgrade_mode_question) == Answer::No) {
        leave_upgrade_mode();
        return;
    }
    send_message(m_link, m_console, upgrade_mode_request());
    pause_ms(pauses::after_command_ms);
    // The hand-shake runs only while the connection still reports bootloader mode after the
    // request and the pause.
    if (!m_connection.bootloader_mode())
        return;
    handshake(bootloader_connected_text);
}

bool UpgradeProcedure::BootloaderLinkHandshake()
{
    auto hold = hold_exchange(); // nests in the Link exchange
    return handshake(bootloader_linked_text);
}

bool UpgradeProcedure::handshake(const QString &success_text)
{
    // The reception tick would take the bootloader's answer from the queue.
    const DeviceConnection::ReceptionPause pause = m_connection.pause_reception_for_handshake();

    bool ok = false;
    bool line_ready = false;
    // A session already held is reused. Otherwise the line is taken, and if that fails the
    // settings and the hand-shake are both skipped.
    if (m_session || take_line()) {
        m_link.SetLinkSettings(link_mode_bootloader);
        line_ready = m_link.SetFTDataCharacteristics() == FT_OK;
        if (line_ready)
            ok = join_bootloader();
    }
    // Resynchronisation is tried only if the bootloader line settings were applied. With resync
    // chosen it runs before any message; otherwise the failure is shown first and
    // after_failed_handshake decides whether to ask, resync or give up.
    if (!ok && line_ready && after_failed_handshake == AfterFailedHandshake::resync) {
        // Said to wait in its bootloader: resynchronised at once, and the
        // failure is told only when that fails too.
        ok = resync_after_failure();
        if (!ok)
            m_dialogs.message(bootloader_failed_text);
    } else if (!ok) {
        m_dialogs.message(bootloader_failed_text);
        ok = line_ready && resync_after_failure();
    }
    // Success clears m_needs_resync because the bootloader now answers in step. A failure releases
    // the session, so the link takes firmware messages again.
    if (ok) {
        set_in_bootloader(true);
        m_needs_resync = false;
        m_dialogs.message(success_text);
        set_start_enabled(true);
        set_request_upload(false);
    } else {
        release_line();
    }
    return ok;
}

bool UpgradeProcedure::join_bootloader()
{
    const FirmwareUpgrade::Handshake result = m_client.BootloaderHandshake();
    m_console.print_without_scroll(QStringLiteral("received Byte: ") +
                                   QString::fromLatin1(m_client.last_reply.bytes.toHex().toUpper()));
    if (result == FirmwareUpgrade::Handshake::listening)
        m_console.print_to_console(already_listening_text);
    // A bootloader that was already listening still counts as joined. Only failed is a failure.
    return result != FirmwareUpgrade::Handshake::failed;
}

bool UpgradeProcedure::resync_after_failure()
{
    switch (after_failed_handshake) {
    case AfterFailedHandshake::give_up:
        return false;
    case AfterFailedHandshake::ask:
        // Only a Yes floods the line: a closed box sends nothing more.
        if (m_dialogs.confirm(resync_interrupted_question) != Answer::Yes)
            return false;
        break;
    case AfterFailedHandshake::resync:
        break;
    }
    // Reached for resync, or for ask after a Yes. The console line is written only when the
    // client's resynchronisation succeeds.
    if (!m_client.BootloaderResync())
        return false;
    m_console.print_to_console(resynchronised_text);
    return true;
}

void UpgradeProcedure::menuStartFirmwareUpgradeClick()
{
    m_connection.stop_reception_for_upgrade();
    emit windowRequested(true);
}

bool UpgradeProcedure::FirmwareSelect(const QString &item_text)
{
    // The choice is refused with only a console line, and the caller sets the list back to
    // firmware_resource_name.
    if (transfer_running()) {
        m_console.print_to_console(
            QStringLiteral("The firmware image cannot change while it is being written: %1 stays")
                .arg(firmware_resource_name));
        return false;
    }
    firmware_resource_name = item_text;
    const qsizetype length = item_text.size();
    // Names 10 to 12 characters long take the version from the characters after the ninth.
    // "Firmware_10" has length 11, so right(2) gives "10". A shorter or longer name, or one with
    // no number there, keeps the previous firmware_version.
    if (length >= 10 && length <= 12) {
        bool ok = false;
        const int version = item_text.right(length - 9).toInt(&ok);
        if (ok)
            firmware_version = version;
    }
    m_console.print_to_console(QStringLiteral("Firmware Version(DEC): %1").arg(firmware_version));
    m_console.print_to_console(firmware_resource_name);
    return true;
}

bool UpgradeProcedure::fail_upgrade(const QString &step, bool saved_report_switch)
{
    // Every failure marks the bootloader as possibly out of step, so the next attempt
    // resynchronises first. The USB error switch returns to its value from before the transfer.
    m_needs_resync = true;
    m_link.report_usb_errors = saved_report_switch;
    // A stop the user asked for (to quit) is no failure to show.
    if (m_stop_requested)
        m_console.print_to_console(QStringLiteral("Firmware upgrade stopped: ") + m_client.failure);
    else
        m_dialogs.message(upgrade_failed_prefix + m_client.failure);
    set_transfer_running(false);
    emit failed(step, m_client.failure);
    return false;
}

bool UpgradeProcedure::btnUpgradeFirmwareClick()
{
    // Cleared on each click, so a refusal reported here always belongs to the latest click.
    start_refusal.reset();
    if (transfer_running() || exchange_busy()) {
        // A second click while one runs: ignored.
        start_refusal = Failure{QStringLiteral("start"), FailureCause::refused,
                                QStringLiteral("another exchange with the pedal is running")};
        return false;
    }
    if (!pedal_in_bootloader()) {
        start_refusal = Failure{QStringLiteral("start"), FailureCause::refused,
                                QStringLiteral("the pedal's bootloader is not connected; choose Upgrade Mode first")};
        m_dialogs.message(upgrade_failed_prefix + start_refusal->detail);
        return false;
    }

    // The image and its version are the ones chosen now; the list is
    // closed until the transfer ends.
    const QString image_name = firmware_resource_name;
    const int version = firmware_version;
    const bool verify = m_verify;
    auto hold = hold_exchange();
    const bool saved_report_switch = m_link.report_usb_errors;
    // USB errors go unreported during the transfer. Each exit after this point restores the saved
    // value, either in fail_upgrade or after Go.
    m_link.report_usb_errors = false;
    m_stop_requested = false;
    m_client.stop_requested = false;
    m_client.verify_after_writing = verify;
    set_transfer_running(true);
    if (!verify)
        m_console.print_to_console(QStringLiteral("Verify after writing is off: the image will not be read back"));

    // Nothing is erased before the image is known to fit.
    if (!m_client.LoadFirmwareImage(image_name))
        return fail_upgrade(QStringLiteral("image"), saved_report_switch);
    // image_fit_problem's text, if any, becomes the failure reason with an "image: " prefix, and
    // the upgrade stops before erasing.
    if (const QString problem = m_client.image_fit_problem(); !problem.isEmpty()) {
        m_client.failure = QStringLiteral("image: ") + problem;
        return fail_upgrade(QStringLiteral("image"), saved_report_switch);
    }
    // The version must fit one byte from 1 to 255. The initial 0, left when no chosen name
    // supplied a number, is refused here before anything is erased.
    if (version < 1 || version > 255) {
        m_client.failure = QStringLiteral("version record: %1 is no firmware version").arg(version);
        return fail_upgrade(QStringLiteral("version record"), saved_report_switch);
    }
    // After a failed attempt the bootloader may be anywhere in its command loop.
    if (m_needs_resync && !m_client.BootloaderResync())
        return fail_upgrade(QStringLiteral("resynchronise"), saved_report_switch);

    // Erase, write, verify, version record and Go run strictly in this order. Each step's failure
    // names its own stage in the failed signal.
    if (!m_client.SplitFirmwareInChunks())
        return fail_upgrade(QStringLiteral("image"), saved_report_switch);
    if (!m_client.BootloaderEraseAll())
        return fail_upgrade(QStringLiteral("erase"), saved_report_switch);
    if (!m_client.BootloaderWriteFirmware())
        return fail_upgrade(QStringLiteral("write"), saved_report_switch);
    // Read back before the version record: a pedal whose flash differs from
    // the image gets neither the record nor Go, and waits in its bootloader.
    if (verify && !m_client.BootloaderVerifyFirmware())
        return fail_upgrade(QStringLiteral("verify"), saved_report_switch);
    if (!m_client.BootloaderWriteVersion(version))
        return fail_upgrade(QStringLiteral("version record"), saved_report_switch);

    pause_ms(pauses::before_go_ms);
    m_dialogs.message(upgrade_complete_text);
    if (!m_client.BootloaderGo())
        return fail_upgrade(QStringLiteral("go"), saved_report_switch);

    // The pedal runs its new firmware: back to the firmware's line.
    set_transfer_running(false);
    set_in_bootloader(false);
    m_needs_resync = false;
    m_link.report_usb_errors = saved_report_switch;
    m_link.SetLinkSettings(link_mode_normal);
    m_link.SetFTDataCharacteristics();
    // The mode ends after the status report, and also when the report fails.
    struct EndMode {
        UpgradeProcedure &p;
        ~EndMode()
        {
            p.m_connection.resume_reception();
            emit p.finished();
            p.m_connection.apply(LinkInput::mode_left);
            p.set_start_enabled(false);
            p.set_request_upload(true);
        }
    } end_mode{*this};
    if (hooks.request_status)
        hooks.request_status();
    return true;
}

void UpgradeProcedure::set_transfer_running(bool on)
{
    // The connection's state is moved first, so transfer_running() already reads the new value
    // when the signal and hook run.
    m_connection.apply(on ? LinkInput::transfer_started : LinkInput::transfer_ended);
    emit transferRunning(on);
    if (hooks.transfer_running)
        hooks.transfer_running(on);
}

void UpgradeProcedure::stop_transfer()
{
    // Only flags are set. The client checks stop_requested at the next chunk, and the resulting
    // failure goes through fail_upgrade, which then logs to the console instead of showing a
    // dialog.
    if (!transfer_running())
        return;
    m_stop_requested = true;
    m_client.stop_requested = true;
    m_console.print_to_console(QStringLiteral("Stopping the firmware upgrade at the next chunk"));
}

bool UpgradeProcedure::FormClose()
{
    if (transfer_running()) {
        m_console.print_to_console(QStringLiteral("The upgrade window stays open until the transfer ends"));
        return false;
    }
    // Reception, stopped by Start Firmware Upgrade, resumes only when the close is allowed.
    m_connection.resume_reception();
    return true;
}

} // namespace quorvane
