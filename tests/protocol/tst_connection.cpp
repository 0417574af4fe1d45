// Listing, linking, unlinking and the status report against the recording
// bridge, driving a small window that carries the main window's control names.

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"
#include "session/PedalSession.h"
#include "support/Hex.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/StandInMainWindow.h"
#include "support/WindowByName.h"
#include "usb/D2XXUnit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quorvane;
using quorvane::test::RecordingDriver;
using quorvane::test::ScriptedDialogs;
using quorvane::test::StandInMainWindow;

namespace {

// Controls the linked state must enable; linkUnlinkLink expects each one on after linking and each
// but menuFirmwareUpgradeMode off again after unlinking.
const QStringList linked_enables = {"menuFirmwareUpgradeMode", "menuDisconnect", "menuLoadPreset",
                                    "menuSavePreset", "menuLoadAlgorithmFromFile", "menuEraseSettings",
                                    "menuInstrument", "btnUpload", "btnRequest"};
// Controls that stay off until a status report is accepted; refusedReports expects all of them
// disabled after a refused report.
const QStringList editing_commands = {"btnAssign", "btnSaveParameters", "btnSetFootswitchMode",
                                      "btnSetTuning", "menuMIDI", "menuUploadTuningsData"};

// A status reply: the header values, then the parameter block filled with
// its index (mod 256), `count` values in all.
QByteArray statusReply(int firmware, int algHigh, int algLow, int effect, int count = -1)
{
    // A negative count asks the codec for the length the firmware's layout needs; the cases below
    // expect 83 values for firmware 10 and 82 for firmware 8.
    if (count < 0)
        count = status_reply_values_needed(firmware);
    QByteArray reply;
    // Only the first four values come from the header; the parameter block starts at index 4.
    const int header[] = {firmware, algHigh, algLow, effect};
    for (int k = 0; k < count; ++k)
        reply += QByteArray::number(k < 4 ? header[k] : k % 256) + "\r\n";
    return reply;
}

// Members are built in declaration order, so driver and dialogs exist before the session is built
// on them, and the three references below are bound only after the session is.
struct Fixture {
    RecordingDriver driver;
    ScriptedDialogs dialogs;
    PedalSession session{driver, dialogs};
    // These references alias session members and stay valid for the fixture's lifetime.
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    StandInMainWindow window;
    // What the pedal answers to a status request; empty = silent.
    QByteArray pedalReply = statusReply(10, 0, 0x11, 0);
    QStringList hookCalls;   // decoders and effect hooks, in order
    // Holds the last value passed to set_updating_from_pedal; refused reports leave it true,
    // accepted ones false.
    bool updating = false;

    // findChild returns null for an unknown name, and the tests dereference the result directly.
    QLabel *label(const char *name) { return window.findChild<QLabel *>(name); }
    bool enabled(const QString &name) { return quorvane::test::control_enabled(&window, name); }

    Fixture()
    {
        quorvane::test::bind_window(connection, window);
        // With these targets, statusReply(10, 0, 0x11, 0) is accepted with algorithm label "0011",
        // while firmware 8 and algorithm "0010" are refused in refusedReports.
        connection.latest_algorithm_version = 11;
        connection.latest_firmware_version = 10;
        // Each decoder records its name, its start index and the value at that index; statusReply
        // fills parameter k with k, so the value always matches the start, e.g. "tuning@20=20".
        auto decoder = [this](const char *name) {
            return [this, name](const std::vector<std::uint8_t> &values, int start) {
                // values.at throws if a start lies beyond the decoded values, which would fail the
                // test rather than read past the block.
                hookCalls << QStringLiteral("%1@%2=%3").arg(name).arg(start).arg(values.at(size_t(start)));
            };
        };
        // The order here fixes the order of the recorded calls; for firmware 10 they start at 4,
        // 5, 20, 22 and 23, and for firmware 8 the bypass decoder is not called and dump starts at
        // 22.
        connection.decoders = {decoder("footswitch"), decoder("assignments"), decoder("tuning"),
                               decoder("bypass"), decoder("dump")};
        connection.effects.GetResourceFile = [this] {
            // Records the effects list's current row at load time; a refused algorithm still shows
            // "load 0" although the test set the row to -1.
            hookCalls << QStringLiteral("load %1").arg(window.effects()->currentRow());
            return true;
        };
        connection.effects.OpenEffectWindow = [this] { hookCalls << "open"; };
        connection.effects.close_effect_window = [this] { hookCalls << "close"; };
        connection.effects.enable_effect_controls = [this](bool on) {
            hookCalls << (on ? "effect controls on" : "effect controls off");
        };
        // The fixture keeps only the latest flag, so tests see the state after the whole exchange.
        connection.set_updating_from_pedal = [this](bool on) { updating = on; };

        // One bridge, described "Pedal", giving the label "Pedal linked" and the scan message
        // "Pedal found, click Link".
        driver.bridges = {{"SN1", "Pedal"}};
        // Only the two-byte status request gets a reply; the explicit length keeps the NUL byte,
        // which a plain C-string constructor would drop. An empty pedalReply is still queued.
        driver.onWrite = [this](const QByteArray &bytes) {
            if (bytes == QByteArray("\x02\x00", 2))
                driver.queueReply(pedalReply);
        };
    }

    // Linking already sends a status request, so the recordings are cleared afterwards to leave
    // each test only what it does next.
    void scanAndLink()
    {
        connection.ScanForDevices();
        connection.ConnectOnClick();
        dialogs.reset();
        hookCalls.clear();
        console.clear();
        driver.writes.clear();
    }
};

} // namespace

// Slots ending in _data feed rows to the slot of the same name; each slot builds its own Fixture,
// so no state carries between rows.
class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void startupListing_data();
    void startupListing();
    void scan_data();
    void scan();
    void scanFailureIsTold_data();
    void scanFailureIsTold();
    void linkUnlinkLink();
    void failedOpenStopsTheLink_data();
    void failedOpenStopsTheLink();
    void failedUnlinkChangesNothing();
    void linkWithoutStatusRequestInUpgradeMode();
    void bootloaderHandshakeKeepsRequestDisabled();
    void acceptedReport();
    void refusedReports_data();
    void refusedReports();
    void wrongLengthReplyRefused_data();
    void wrongLengthReplyRefused();
    void longerReplyTaken();
    void silentPedal();
    void conversionErrorRestoresEditor();
    void commandsWaitForRunningExchange();
    void unpluggedPedalUnlinks();
};

void TestConnection::startupListing_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("serialItem");
    QTest::newRow("none") << QStringList{} << "No device found" << "Device Serial: ";
    QTest::newRow("one") << QStringList{"SN1"} << "Bridge SN1" << "Device Serial: SN1";
    // With two bridges the label names the last one and the serial menu item runs the serials
    // together without a separator.
    QTest::newRow("two") << QStringList{"SN1", "SN2"} << "Bridge SN2" << "Device Serial: SN1SN2";
}

void TestConnection::startupListing()
{
    QFETCH(QStringList, serials);
    QFETCH(QString, label);
    QFETCH(QString, serialItem);
    Fixture f;
    // The fixture's default bridge is removed so each row lists only its own serials.
    f.driver.bridges.clear();
    for (const QString &s : serials)
        f.driver.bridges.append({s, "Bridge " + s});
    f.connection.ListDevicesAtStartup();
    QCOMPARE(f.label("lblDeviceName")->text(), label);
    QCOMPARE(quorvane::test::control_text(&f.window, "menuSerialNumber"), serialItem);
    // The stored serial is the last one listed, or empty with no bridge.
    QCOMPARE(f.connection.device_serial_number, serials.isEmpty() ? QString() : serials.last());
    // A startup listing stays quiet: no dialog and no console line in any row.
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.console.count(), 0);
}

void TestConnection::scan_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("label");
    // A scan shows one message per bridge found, or a single "No device found".
    QTest::newRow("none") << QStringList{} << QStringList{"No device found"} << "No device found";
    QTest::newRow("one") << QStringList{"SN1"} << QStringList{"Bridge SN1 found, click Link"}
                         << "Bridge SN1";
    QTest::newRow("two") << QStringList{"SN1", "SN2"}
                         << QStringList{"Bridge SN1 found, click Link", "Bridge SN2 found, click Link"}
                         << "Bridge SN2";
}

void TestConnection::scanFailureIsTold_data()
{
    QTest::addColumn<QString>("operation");
    // Each row names the driver call made to fail, covering the count, serial number and
    // description queries.
    QTest::newRow("count") << "count";
    QTest::newRow("serial number") << "serial";
    QTest::newRow("description") << "description";
}

void TestConnection::scanFailureIsTold()
{
    QFETCH(QString, operation);
    Fixture f;
    // The scan failure is shown even with USB error reporting off.
    f.link.report_usb_errors = false; // told all the same
    f.driver.failAlways(operation, FT_IO_ERROR);
    f.connection.menuScanClick();
    QCOMPARE(f.dialogs.messages, QStringList{"Scan failed: General IO error..."});
    QCOMPARE(f.label("lblDeviceName")->text(), QString("No device found"));
    QVERIFY(!f.enabled("menuConnect"));
}

void TestConnection::scan()
{
    QFETCH(QStringList, serials);
    QFETCH(QStringList, messages);
    QFETCH(QString, label);
    Fixture f;
    f.driver.bridges.clear();
    for (const QString &s : serials)
        f.driver.bridges.append({s, "Bridge " + s});
    f.connection.menuScanClick();
    QCOMPARE(f.dialogs.messages, messages);
    QCOMPARE(f.label("lblDeviceName")->text(), label);
    // The device count is always the first console line of a scan.
    QCOMPARE(f.console.lines().first(), QStringLiteral("FT device count: %1").arg(serials.size()));
    QCOMPARE(f.enabled("menuConnect"), !serials.isEmpty());
    if (serials.isEmpty())
        return;

    // Link opens the last bridge listed.
    f.driver.bridges.last().description = "Pedal";
    // Link opens the last listed bridge, which was just given the fixture's "Pedal" description.
    f.connection.ConnectOnClick();
    QCOMPARE(f.driver.openSerial, serials.last());
    QVERIFY(f.connection.is_linked());
    // The link is expected to run at 115200 baud without parity.
    QCOMPARE(f.driver.baudRate, 115200u);
    QCOMPARE(f.driver.parity, FT_PARITY_NONE);
    QVERIFY(f.console.lines().contains("serial number: " + serials.last()));
    // The handle printed is the one the recording driver hands out on open.
    QVERIFY(f.console.lines().contains("FT_HANDLE: 0x00001234"));
    QVERIFY(f.console.lines().contains("baud rate = 115200"));
}

void TestConnection::linkUnlinkLink()
{
    Fixture f;
    f.connection.ScanForDevices();
    // Two rounds check that unlinking restores everything the next link needs.
    for (int round = 0; round < 2; ++round) {
        f.connection.ConnectOnClick();
        QCOMPARE(f.label("lblDeviceName")->text(), "Pedal linked");
        QVERIFY(f.connection.is_linked());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
        QVERIFY(!f.enabled("menuScan") && !f.enabled("menuConnect"));
        for (const QString &name : linked_enables)
            QVERIFY2(f.enabled(name), qPrintable(name));
        for (const QString &name : editing_commands)
            QVERIFY2(f.enabled(name), qPrintable(name)); // the report was accepted

        f.connection.menuDisconnectClick();
        QCOMPARE(f.label("lblDeviceName")->text(), "Pedal");
        QVERIFY(!f.connection.is_linked());
        QVERIFY(!f.connection.Timer_USB_Read().isActive());
        QVERIFY(f.enabled("menuScan") && f.enabled("menuConnect"));
        // The firmware upgrade menu stays enabled while unlinked; every other linked control is
        // off.
        QVERIFY(f.enabled("menuFirmwareUpgradeMode"));
        for (const QString &name : linked_enables + editing_commands)
            if (name != "menuFirmwareUpgradeMode")
                QVERIFY2(!f.enabled(name), qPrintable(name));
        // Unlinking ends by turning the effect controls off.
        QVERIFY(f.hookCalls.endsWith("effect controls off"));
    }
    // Over two links and unlinks the only dialog is the one from the scan.
    QCOMPARE(f.dialogs.messages, QStringList{"Pedal found, click Link"});
}

void TestConnection::failedOpenStopsTheLink_data()
{
    QTest::addColumn<bool>("reporting");
    QTest::addColumn<QStringList>("messages");
    // With reporting on, the driver error comes first, followed by the link's own message.
    QTest::newRow("reports on") << true
                                << QStringList{"Open_USB_Device_By_Serial_Number - Device not found...",
                                               "Could not open Pedal"};
    QTest::newRow("reports off") << false << QStringList{"Could not open Pedal"};
}

void TestConnection::failedOpenStopsTheLink()
{
    QFETCH(bool, reporting);
    QFETCH(QStringList, messages);
    Fixture f;
    f.connection.ScanForDevices();
    f.dialogs.reset();
    f.link.report_usb_errors = reporting;
    // Even with the upgrade mode asked, a failed open must not reach the bootloader handshake.
    f.connection.apply(LinkInput::mode_asked);
    bool handshake = false;
    // The assignment sets the flag and returns true, so a call would both count and succeed.
    f.connection.bootloader_handshake = [&] { return handshake = true; };
    // Only the next open fails, which lets the second link attempt below succeed.
    f.driver.failNext("open", FT_DEVICE_NOT_FOUND);
    f.connection.ConnectOnClick();
    QCOMPARE(f.dialogs.messages, messages);
    QVERIFY(!handshake);
    QVERIFY(f.driver.writes.isEmpty());
    QVERIFY(!f.connection.is_linked());
    QVERIFY(!f.connection.Timer_USB_Read().isActive());
    QCOMPARE(f.label("lblDeviceName")->text(), "Pedal");
    QVERIFY(f.enabled("menuConnect") && f.enabled("menuScan") && !f.enabled("menuDisconnect"));

    // The user may link again.
    f.connection.apply(LinkInput::mode_left);
    // With the mode left, the same bridge links normally.
    f.connection.ConnectOnClick();
    QVERIFY(f.connection.is_linked());
}

void TestConnection::failedUnlinkChangesNothing()
{
    Fixture f;
    f.scanAndLink();
    // The close failure must leave the link as it was: still linked, polling and labelled.
    f.driver.failNext("close", FT_IO_ERROR);
    f.connection.menuDisconnectClick();
    QCOMPARE(f.dialogs.messages, QStringList{"FT_Close - General IO error..."});
    QVERIFY(f.connection.is_linked());
    QVERIFY(f.connection.Timer_USB_Read().isActive());
    QCOMPARE(f.label("lblDeviceName")->text(), "Pedal linked");
    QVERIFY(f.enabled("menuDisconnect") && !f.enabled("menuConnect"));
}

void TestConnection::linkWithoutStatusRequestInUpgradeMode()
{
    Fixture f;
    // The connection alone: the session's upgrade would say hello to the bootloader.
    f.connection.bootloader_handshake = nullptr;
    // At power-on mode with no handshake set, linking sends no status request at all.
    f.connection.apply(LinkInput::mode_at_power_on);
    f.connection.ScanForDevices();
    f.connection.ConnectOnClick();
    QVERIFY(f.connection.is_linked());
    // No write means no status request was sent.
    QVERIFY(f.driver.writes.isEmpty());
}

void TestConnection::bootloaderHandshakeKeepsRequestDisabled()
{
    Fixture f;
    f.connection.apply(LinkInput::mode_at_power_on);
    // A successful handshake still keeps Upload and Request disabled, while Disconnect is enabled.
    f.connection.bootloader_handshake = [] { return true; };
    f.connection.ScanForDevices();
    f.connection.ConnectOnClick();
    QVERIFY(f.connection.is_linked());
    QVERIFY(!f.enabled("btnUpload") && !f.enabled("btnRequest"));
    QVERIFY(f.enabled("menuDisconnect"));
}

void TestConnection::acceptedReport()
{
    Fixture f;
    f.scanAndLink();
    f.connection.btnRequestClick();
    // The request is the only write: bytes 0x02 0x00.
    QCOMPARE(f.driver.writes, QList<QByteArray>{QByteArray("\x02\x00", 2)});
    QCOMPARE(f.label("lblFirmwareVersion")->text(), "Device Firmware: 10");
    QCOMPARE(f.label("lblAlgorithmVersion")->text(), "Device Algorithm: 0011");
    // Effect 0 is shown as the two-digit "00".
    QCOMPARE(f.connection.device_effect_number, "00");
    // Decoders run first in fixture order, then the effect is loaded from row 0 and its window
    // opened.
    QCOMPARE(f.hookCalls, (QStringList{"footswitch@4=4", "assignments@5=5", "tuning@20=20",
                                       "bypass@22=22", "dump@23=23", "load 0", "open"}));
    for (const QString &name : editing_commands)
        QVERIFY2(f.enabled(name), qPrintable(name));
    // Live edits are resumed once the report is taken.
    QVERIFY(!f.updating);
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(f.connection.Timer_USB_Read().isActive());
    // The exchange is finished and the read timer is polling again.
    QVERIFY(!f.connection.exchange_busy());
    const QStringList &log = f.console.lines();
    // The console logs the device and target firmware plus the value count, 83 for firmware 10.
    for (const char *line : {"Firmware Version: 10", "Algorithm version: 0011", "Effect Number: 00",
                             "Current device firmware: 10", "Most recent firmware: 10",
                             "num of bytes received: 83"})
        QVERIFY2(log.contains(line), line);
}

void TestConnection::refusedReports_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("hooks");
    QTest::addColumn<QString>("algorithmLabel");
    // Firmware 8 decodes with its shorter layout, dump starting at 22, then the effect window is
    // closed.
    QTest::newRow("firmware 8")
        << statusReply(8, 0, 0x11, 0) << "A firmware upgrade is required. Upgrade to Firmware 10"
        << QStringList{"footswitch@4=4", "assignments@5=5", "tuning@20=20", "dump@22=22", "close"}
        << "Device Algorithm: 0011";
    // A stale algorithm runs all decoders, closes the window, then loads row 0 without opening it.
    QTest::newRow("algorithm 0010")
        << statusReply(10, 0, 0x10, 0)
        << "Upload the latest version of Quorvane KQ5 algorithm:\r\nUpload Quorvane KQ5 0011"
        << QStringList{"footswitch@4=4", "assignments@5=5", "tuning@20=20", "bypass@22=22",
                       "dump@23=23", "close", "load 0"}
        << "Device Algorithm: 0010";
    // Effect 12 has no entry, so the decoders run and no effect hook is called.
    QTest::newRow("effect beyond the list")
        << statusReply(10, 0, 0x11, 0x12) << "The pedal runs effect 12, which this editor does not carry."
        << QStringList{"footswitch@4=4", "assignments@5=5", "tuning@20=20", "bypass@22=22", "dump@23=23"}
        << "Device Algorithm: 0011";
}

void TestConnection::refusedReports()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(QStringList, hooks);
    QFETCH(QString, algorithmLabel);
    Fixture f;
    // Set before linking, so the report sent during the link is refused too.
    f.pedalReply = reply;
    f.scanAndLink(); // the report after linking is refused as well
    // No row selected, so any "load" entry shows a row chosen by the connection.
    f.window.effects()->setCurrentRow(-1);
    f.connection.btnRequestClick();
    QCOMPARE(f.dialogs.messages, QStringList{message});
    QCOMPARE(f.hookCalls, hooks);
    QCOMPARE(f.label("lblAlgorithmVersion")->text(), algorithmLabel);
    for (const QString &name : editing_commands)
        QVERIFY2(!f.enabled(name), qPrintable(name));
    QVERIFY(f.updating); // a refused report leaves the live edits quiet
    QVERIFY(f.connection.Timer_USB_Read().isActive());
    QVERIFY(!f.connection.exchange_busy());
}

void TestConnection::wrongLengthReplyRefused_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    const QString incomplete = QStringLiteral("Incomplete status reply from the pedal (%1 values)");
    const QString incomplete_log = QStringLiteral("Incomplete status reply: %1 values");
    // A reply cut off at 40 values.
    QTest::newRow("half a reply") << statusReply(10, 0, 0x11, 0, 40) << incomplete.arg(40) << incomplete_log.arg(40);
    // Firmware 9 needs more than 82 values; this reply lacks the bypass state.
    QTest::newRow("firmware 9 without bypass state")
        << statusReply(9, 0, 0x11, 0, 82) << incomplete.arg(82) << incomplete_log.arg(82);
    // Without any CRLF the text "10" counts as zero values.
    QTest::newRow("no line end at all") << QByteArray("10") << incomplete.arg(0) << incomplete_log.arg(0);
    // A lost LF: every value is there, but the reply never came whole.
    QByteArray lost_line_feed = statusReply(10, 0, 0x11, 0);
    // The found index is the CR before "30"; removing the next byte drops its LF, leaving
    // "29\r30\r\n". The reply is still counted as incomplete at 83.
    lost_line_feed.remove(lost_line_feed.indexOf("\r\n30\r\n") + 1, 1);
    QTest::newRow("a line feed lost") << lost_line_feed << incomplete.arg(83) << incomplete_log.arg(83);
    // A CR from the line shifts every value behind it.
    QByteArray stray_cr = statusReply(10, 0, 0x11, 0);
    // Index + 4 is the CR after "30", so the reply holds "30\r\r\n" and is counted as 84 values,
    // one too many.
    stray_cr.insert(stray_cr.indexOf("\r\n30\r\n") + 4, '\r');
    QTest::newRow("a CR inside")
        << stray_cr << QStringLiteral("Garbled status reply from the pedal (84 values, 83 expected)")
        << QStringLiteral("Status reply with 84 values, 83 expected; not taken");
    QByteArray extra_line_end = statusReply(8, 0, 0x11, 0);
    // Inserting at the CR before "30" gives "29\r\r\n30"; for firmware 8 that makes 83 values
    // against 82 expected.
    extra_line_end.insert(extra_line_end.indexOf("\r\n30\r\n"), '\r');
    QTest::newRow("firmware 8, a CR inside")
        << extra_line_end << QStringLiteral("Garbled status reply from the pedal (83 values, 82 expected)")
        << QStringLiteral("Status reply with 83 values, 82 expected; not taken");
}

void TestConnection::wrongLengthReplyRefused()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    Fixture f;
    f.scanAndLink();
    // The full report first sets the labels, so the later checks show that a refused reply changes
    // none of them.
    f.connection.btnRequestClick(); // a full report first
    f.hookCalls.clear();
    f.dialogs.reset();
    f.pedalReply = reply;
    f.connection.btnRequestClick();
    QCOMPARE(f.dialogs.messages, QStringList{message});
    QVERIFY(f.console.lines().contains(logged));
    QVERIFY(f.hookCalls.isEmpty());
    QCOMPARE(f.label("lblFirmwareVersion")->text(), "Device Firmware: 10");
    QVERIFY(!f.updating);
    QVERIFY(f.connection.Timer_USB_Read().isActive());
    QVERIFY(!f.connection.exchange_busy());
}

void TestConnection::longerReplyTaken()
{
    // The pedal sends at least its layout's values; whole lines behind them
    // are read past.
    Fixture f;
    f.scanAndLink();
    f.dialogs.reset();
    // 84 values for firmware 10, one more than its layout needs, are accepted without a dialog.
    f.pedalReply = statusReply(10, 0, 0x11, 0, 84);
    f.connection.btnRequestClick();
    QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join(" | ")));
    QCOMPARE(f.label("lblFirmwareVersion")->text(), "Device Firmware: 10");
    QVERIFY(f.console.lines().contains("num of bytes received: 84"));
}

void TestConnection::silentPedal()
{
    Fixture f;
    // A silent pedal: the request is written but nothing is queued.
    f.pedalReply.clear();
    f.connection.ScanForDevices();
    f.dialogs.reset();
    bool uiAlive = false;
    // This fires only if events keep being processed while ConnectOnClick waits.
    QTimer::singleShot(500, [&] { uiAlive = true; });
    QElapsedTimer clock;
    clock.start();
    f.connection.ConnectOnClick();
    // The link waits at least two seconds for the reply before giving up.
    QVERIFY(clock.elapsed() >= 2000);
    QVERIFY(uiAlive);
    QCOMPARE(f.dialogs.messages, QStringList{"The pedal did not answer."});
    QCOMPARE(f.label("lblFirmwareVersion")->text(), "Device Firmware:");
    // The effect controls are switched on even though no report came.
    QVERIFY(f.hookCalls == QStringList{"effect controls on"});
    QVERIFY(f.connection.is_linked());
    QVERIFY(f.connection.Timer_USB_Read().isActive());
    QVERIFY(!f.connection.exchange_busy());
}

void TestConnection::conversionErrorRestoresEditor()
{
    Fixture f;
    f.scanAndLink();
    // An algHigh of 10 makes the algorithm text "0A11", which cannot be read as a number.
    f.pedalReply = statusReply(10, 10, 0x11, 0); // algorithm "0A11"
    f.connection.btnRequestClick();
    QCOMPARE(f.dialogs.messages.last(), "'0A11' is not a valid integer value");
    QVERIFY(f.connection.Timer_USB_Read().isActive());
    QVERIFY(!f.connection.exchange_busy());
    QVERIFY(!f.updating);
    // The label keeps the unreadable text, but the read timer, exchange state and live edits are
    // restored.
    QCOMPARE(f.label("lblAlgorithmVersion")->text(), "Device Algorithm: 0A11");

    // A good reply afterwards goes through to opening the effect window.
    f.pedalReply = statusReply(10, 0, 0x11, 0);
    f.hookCalls.clear();
    f.connection.btnRequestClick();
    QVERIFY(f.hookCalls.endsWith("open"));
    QCOMPARE(f.label("lblAlgorithmVersion")->text(), "Device Algorithm: 0011");
}

void TestConnection::commandsWaitForRunningExchange()
{
    Fixture f;
    f.scanAndLink();
    // The first request waits because nothing answers; the timer below answers it late.
    f.pedalReply.clear(); // the pedal answers late, below
    bool tried = false;
    // Fires during the running exchange; every command issued here must do nothing while it is
    // busy.
    QTimer::singleShot(250, [&] {
        QVERIFY(f.connection.exchange_busy());
        f.connection.btnRequestClick();
        f.connection.menuScanClick();
        f.connection.ConnectOnClick();
        f.connection.menuDisconnectClick();
        f.connection.Timer_USB_ReadTimer();
        tried = true;
        // Queued directly rather than through onWrite, since no further request is written.
        f.driver.queueReply(statusReply(10, 0, 0x11, 0));
    });
    f.connection.btnRequestClick();
    QVERIFY(tried);
    // Only the first request was written; the request, scan, link, unlink and read-timer calls
    // issued during the exchange added nothing.
    QCOMPARE(f.driver.writes.size(), 1);
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(f.connection.is_linked());
    QVERIFY(f.hookCalls.endsWith("open"));
    QVERIFY(!f.connection.exchange_busy());
}

void TestConnection::unpluggedPedalUnlinks()
{
    Fixture f;
    f.scanAndLink();
    // From now on every read-queue poll fails, and closing reports the device gone.
    f.driver.failAlways("queue", FT_IO_ERROR);
    f.driver.failAlways("close", FT_DEVICE_NOT_FOUND);
    // Polls while processing events, letting the read timer notice the failure within two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!f.connection.is_linked(), 2000);
    // A single dialog is shown although the close also fails.
    QCOMPARE(f.dialogs.messages, QStringList{"The pedal was disconnected."});
    QVERIFY(f.console.lines().contains("The pedal was disconnected."));
    QCOMPARE(f.label("lblDeviceName")->text(), "Pedal");
    QVERIFY(!f.connection.Timer_USB_Read().isActive());
    QVERIFY(f.enabled("menuScan") && f.enabled("menuConnect") && !f.enabled("menuDisconnect"));
    // Error reporting is still on after the unlink.
    QVERIFY(f.link.report_usb_errors);
}

// The moc include is needed because TestConnection declares Q_OBJECT inside this .cpp.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
