#pragma once
// The firmware upgrade as the user runs it: "Upgrade Mode" and the bootloader
// hand-shake, the bootloader branch of Link, "Start Firmware Upgrade", and the
// upgrade itself from the upgrade window. The main window hands in the link,
// the console, the dialogs, the connection and a few hooks. The connection
// owns the link's state; the procedure moves it through the upgrade's steps
// (DeviceConnection::apply) and reads the mode, the bootloader's answer and a
// running transfer back from it.
//
// From the hand-shake until the upgrade completes or the mode is left, the
// procedure holds the link's bootloader session: the link then refuses every
// other writer, and pedal_in_bootloader() is true once the bootloader answered.
//
// The procedure drives no window: it reports its progress, a failure (with
// its step and reason), its end, a running transfer and whether the upgrade
// window is wanted as signals, which the upgrade window follows.

#include "firmware/FirmwareUpgrade.h"
#include "platform/Failure.h"
#include "protocol/DeviceConnection.h"
#include "protocol/Exchange.h"
#include "protocol/Message.h"
#include "protocol/WireFormat.h"
#include "usb/D2XXUnit.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quorvane {

class D2XXUnit;
class ConsoleLog;
class Dialogs;

// What the upgrade needs of the main window; unset hooks are skipped.
struct UpgradeHooks {
    std::function<void(bool)> set_start_upgrade_enabled;  // "Start Firmware Upgrade"
    std::function<void(bool)> set_request_upload_enabled; // "Request" and "Upload Selected"
    std::function<void()> request_status;                 // the status request
    // From a successful hand-shake until the mode ends: every command that
    // would send to the firmware is disabled.
    std::function<void(bool)> bootloader_listening;
    // While the image is written.
    std::function<void(bool)> transfer_running;
};

inline const QString upgrade_mode_question = QStringLiteral(
    "To enter Firmware Upgrade Mode keep SHIFT button on the pedal pressed while clicking YES.");
inline const QString bootloader_connected_text = QStringLiteral(
    "Connection to bootloader succeeded. Release SHIFT button and go to Upgrade Firmware menu and "
    "click Start Firmware Upgrade.");
inline const QString bootloader_linked_text =
    QStringLiteral("Connection to bootloader succeeded, ready for firmware upgrade");
inline const QString bootloader_failed_text = QStringLiteral("Connection to bootloader failed");
inline const QString already_listening_text =
    QStringLiteral("The bootloader was already listening: joined it by resynchronising.");
// Asked after a failed hand-shake: Yes runs the long resynchronisation.
inline const QString resync_interrupted_question = QStringLiteral(
    "Was a firmware upgrade interrupted? Resynchronise with the waiting bootloader?");
inline const QString resynchronised_text =
    QStringLiteral("Resynchronised with the bootloader that waited since an interrupted upgrade.");
inline const QString upgrade_complete_text =
    QStringLiteral("Firmware Upgrade Complete, device will now restart");
inline const QString upgrade_failed_prefix = QStringLiteral("Firmware upgrade failed: ");
inline const QString quit_during_upgrade_question =
    QStringLiteral("A firmware upgrade is running. Stop it and quit?");
inline const QString transfer_running_text =
    QStringLiteral("A firmware transfer is running: wait for it to end.");
// The request that makes the pedal's firmware (9 or newer) start its bootloader.
inline Message upgrade_mode_request()
{
    Message message(wire::upgrade_request);
    message.add(wire::upgrade_key);
    return message;
}

class UpgradeProcedure : public QObject {
    Q_OBJECT
public:
    UpgradeProcedure(D2XXUnit &link, ConsoleLog &console, Dialogs &dialogs, DeviceConnection &connection);

    UpgradeHooks hooks;

    // The connection's guard of request-and-reply exchanges: held through the
    // hand-shake and the transfer, and asked before either starts.
    void setExchangeGuard(ExchangeGuard *guard) { m_exchange = guard; }

    FirmwareUpgrade &client() { return m_client; }

    // Main window: "Firmware Upgrade" → "Upgrade Mode".
    void menuFirmwareUpgradeModeClick();
    // The bootloader branch of Link, run after the open step in upgrade mode. Returns whether the bootloader answered ACK.
    bool BootloaderLinkHandshake();
    // Main window: "Firmware Upgrade" → "Start Firmware Upgrade".
    void menuStartFirmwareUpgradeClick();

    // Upgrade window.
    // Takes the list's choice; refused (false) while a transfer runs: the
    // image being written and its version record stay as chosen.
    bool FirmwareSelect(const QString &item_text);
    // The upgrade; returns whether it completed.
    bool btnUpgradeFirmwareClick();
    // Why the last upgrade did not start (nullopt when it did): a transfer
    // or another exchange already running, or no bootloader on the line.
    // A transfer that started and failed says so through failed().
    Failed start_refusal;
    // Closing the window: refused (false) while a transfer runs.
    bool FormClose();
    // Ends a running transfer at the next chunk boundary, as a failure that
    // leaves the pedal in its bootloader for a later retry; nothing is shown.
    void stop_transfer();
    // Leaves the upgrade mode: the line back to the firmware's settings,
    // nothing sent (the pedal stays where it is).
    void leave_upgrade_mode();

    // "Verify Firmware After Writing": whether the upgrade reads the image
    // back and compares it before the version record and Go. Off until the
    // user chooses it; a transfer keeps the choice it started with.
    bool verify_after_writing() const { return m_verify; }
    void setVerifyAfterWriting(bool on) { m_verify = on; }

    // What follows a hand-shake that found no bootloader ("Connection to
    // bootloader failed"): the editor asks whether an upgrade was
    // interrupted and, on Yes, runs the long resynchronisation; the
    // command-line tool gives up, or resynchronises at once when the user
    // said the pedal waits in its bootloader.
    enum class AfterFailedHandshake { ask, give_up, resync };
    AfterFailedHandshake after_failed_handshake = AfterFailedHandshake::ask;

    bool upgrade_mode_checked() const { return m_connection.bootloader_mode(); }
    bool transfer_running() const { return quorvane::transfer_running(m_connection.state()); }
    bool pedal_in_bootloader() const { return bootloader_answering(m_connection.state()); }

    QString firmware_resource_name;
    int firmware_version = 0;

    // The pedal firmware from which "Upgrade Mode" asks the pedal itself to
    // start its bootloader; older pedals are linked while already in it.
    static constexpr int first_firmware_with_upgrade_request = 9;

signals:
    // Chunks of the image written so far, and read back when verifying, of
    // `maximum` (twice the chunks when verifying, each counted once written
    // and once read back).
    void progress(int value, int maximum);
    // The upgrade stopped at `step` ("image", "version record",
    // "resynchronise", "erase", "write", "verify", "go") for `reason`; the
    // pedal stays in its bootloader for a retry.
    void failed(const QString &step, const QString &reason);
    // The new firmware runs and the mode has ended.
    void finished();
    // A transfer started (true) or ended (false).
    void transferRunning(bool on);
    // "Start Firmware Upgrade" wants the upgrade window shown; leaving the
    // mode wants it closed.
    void windowRequested(bool shown);

private:
    bool handshake(const QString &success_text);
    // The short hand-shake; a bootloader synchronised before is joined by
    // its NACK. Returns whether it is ready.
    bool join_bootloader();
    // After a failed hand-shake: the long resynchronisation, when the user
    // says an upgrade was interrupted (or the caller chose it).
    bool resync_after_failure();
    bool take_line();
    void release_line();
    bool exchange_busy() const { return m_exchange && m_exchange->exchange_busy(); }
    std::optional<ExchangeGuard::Hold> hold_exchange();
    void restore_normal_line();
    void set_in_bootloader(bool on);
    bool fail_upgrade(const QString &step, bool saved_report_switch);
    void set_transfer_running(bool on);
    void set_start_enabled(bool enabled);
    void set_request_upload(bool enabled);

    D2XXUnit &m_link;
    ConsoleLog &m_console;
    Dialogs &m_dialogs;
    DeviceConnection &m_connection;
    FirmwareUpgrade m_client;
    std::optional<D2XXUnit::BootloaderSession> m_session;
    ExchangeGuard *m_exchange = nullptr;

    bool m_needs_resync = false;
    bool m_stop_requested = false;
    bool m_verify = false;
};

} // namespace quorvane
