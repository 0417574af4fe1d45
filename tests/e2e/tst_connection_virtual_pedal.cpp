// The connection against the virtual pedal in process: listing, Link,
// Request and Unlink through the link layer and the simulator's bridge, with
// the pedal's faults.

#include "StatusReportTable.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"
#include "session/PedalSession.h"
#include "simulator/SimulatorDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/StandInMainWindow.h"
#include "support/VirtualPedal.h"
#include "support/WindowByName.h"
#include "usb/D2XXUnit.h"

#include <QtTest>

using namespace quorvane;
using quorvane::test::add_status_report_rows;
using quorvane::test::editing_commands;
using quorvane::test::pedal;
using quorvane::test::pedal_name;
using quorvane::test::ScriptedDialogs;
using quorvane::test::StatusReportCase;
using quorvane::test::StandInMainWindow;

namespace {

// The virtual pedal on its in-process bridge, listed at start-up as the
// editor does; the effect window is a log of what was asked of it.
struct Rig {
    // The driver and the dialogs come before the session, which is constructed from them in
    // declaration order.
    SimulatorDriver driver;
    ScriptedDialogs dialogs;
    PedalSession session{driver, dialogs};
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    StandInMainWindow window;
    // Holds "load", "open" and "close" in the order the connection calls the effect hooks.
    QStringList effectWindow;
    // Collects the start offset of each parameter dump passed to the decoder.
    QList<int> decoderStarts;

    // The latest versions are set to the pedal's firmware 10 and algorithm 11. The effect hooks
    // only log their calls, and loading always reports success. Listing and the normal link mode
    // then follow, as at start-up.
    explicit Rig(const PedalOptions &options) : driver(options)
    {
        quorvane::test::bind_window(connection, window);
        connection.latest_algorithm_version = 11;
        connection.latest_firmware_version = 10;
        connection.effects.GetResourceFile = [this] {
            effectWindow << "load";
            return true;
        };
        connection.effects.OpenEffectWindow = [this] { effectWindow << "open"; };
        connection.effects.close_effect_window = [this] { effectWindow << "close"; };
        // Each dump must hold at least 60 bytes from its start offset. A failed QVERIFY here
        // leaves only the lambda, so that offset is not recorded.
        connection.decoders.decode_parameter_dump = [this](const std::vector<std::uint8_t> &v, int start) {
            QVERIFY(v.size() >= size_t(start + 60));
            decoderStarts << start;
        };
        connection.ListDevicesAtStartup();
        link.SetLinkSettings(link_mode_normal);
    }

    QString text(const char *label) const { return window.label(label)->text(); }
    bool enabled(const QString &name) { return quorvane::test::control_enabled(&window, name); }

    // Runs a command as a button of the editor does. Nothing may escape it:
    // a reply the editor cannot take is told in a message box, not thrown.
    void run(void (DeviceConnection::*command)())
    {
        // QFAIL records the failure and returns from run; the calling test then checks whatever
        // state is left.
        try {
            (connection.*command)();
        } catch (...) {
            QFAIL("an exception left a command");
        }
    }
};

} // namespace

class TestConnectionVirtualPedal : public QObject {
    Q_OBJECT
private slots:
    void scanLinkRequestUnlink();
    void statusReports_data();
    void statusReports();
    void conversionErrorLeavesEditorWorking();
    void unpluggedPedalUnlinks();
};

void TestConnectionVirtualPedal::scanLinkRequestUnlink()
{
    Rig r(pedal());
    QCOMPARE(r.text("lblDeviceName"), pedal_name);
    // The serial number shown after listing is the virtual pedal's own.
    QCOMPARE(quorvane::test::control_text(&r.window, "menuSerialNumber"), "Device Serial: KQ5SIM01");

    r.run(&DeviceConnection::menuScanClick);
    QCOMPARE(r.dialogs.messages, QStringList{pedal_name + " found, click Link"});
    // Clears the scan's message, so that the Link below must add none.
    r.dialogs.reset();

    r.run(&DeviceConnection::ConnectOnClick);
    QVERIFY2(r.dialogs.messages.isEmpty(), qPrintable(r.dialogs.messages.join(" | ")));
    QCOMPARE(r.text("lblDeviceName"), pedal_name + " linked");
    QCOMPARE(r.text("lblFirmwareVersion"), "Device Firmware: 10");
    QCOMPARE(r.text("lblAlgorithmVersion"), "Device Algorithm: 0011");
    // Linking selects the first effect in the list.
    QCOMPARE(r.window.effects()->currentRow(), 0);
    // The resource file is loaded before the effect window opens.
    QCOMPARE(r.effectWindow, (QStringList{"load", "open"}));
    // One parameter dump is decoded, starting at offset 23 of the reply.
    QCOMPARE(r.decoderStarts, QList<int>{23});
    for (const QString &name : editing_commands + QStringList{"btnRequest", "btnUpload", "menuDisconnect"})
        QVERIFY2(r.enabled(name), qPrintable(name));
    QVERIFY(r.connection.Timer_USB_Read().isActive());
    // Linking set the simulated line to 115200 baud.
    QCOMPARE(r.driver.model().lineSettings().baud, 115200u);

    // The tick runs quietly beside the link.
    QSignalSpy ticks(&r.connection.Timer_USB_Read(), &QTimer::timeout);
    // Waits until the read timer has fired at least three times, and the tick must not raise any
    // message.
    QTRY_VERIFY(ticks.count() >= 3);
    QVERIFY(r.dialogs.messages.isEmpty());

    // The label is blanked so that the Request must write it again.
    r.window.label("lblFirmwareVersion")->setText("Device Firmware:");
    r.run(&DeviceConnection::btnRequestClick);
    QVERIFY(r.dialogs.messages.isEmpty());
    QCOMPARE(r.text("lblFirmwareVersion"), "Device Firmware: 10");

    r.run(&DeviceConnection::menuDisconnectClick);
    QCOMPARE(r.text("lblDeviceName"), pedal_name);
    QVERIFY(!r.connection.is_linked());
    // Unlinking also closes the driver, not just the link state.
    QVERIFY(!r.driver.isOpen());
    for (const QString &name : editing_commands + QStringList{"btnRequest", "btnUpload", "menuDisconnect"})
        QVERIFY2(!r.enabled(name), qPrintable(name));

    // A second Link after Unlink succeeds, so Unlink leaves nothing behind that blocks it.
    r.run(&DeviceConnection::ConnectOnClick);
    QCOMPARE(r.text("lblDeviceName"), pedal_name + " linked");
    QVERIFY(r.dialogs.messages.isEmpty());
}

void TestConnectionVirtualPedal::statusReports_data()
{
    add_status_report_rows();
}

void TestConnectionVirtualPedal::statusReports()
{
    QFETCH(StatusReportCase, report);

    Rig r(report.options());
    // No row is selected beforehand, so any selection afterwards comes from the report.
    r.window.effects()->setCurrentRow(-1);
    r.run(&DeviceConnection::ConnectOnClick);
    expect_status_report_outcome(r, r.connection, *r.window.effects(), report);
    // The shared outcome check can fail only inside its own function, so the test stops here
    // instead of adding a second failure.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.effectWindow, report.effectWindow);
}

void TestConnectionVirtualPedal::conversionErrorLeavesEditorWorking()
{
    // The pedal reports its status with a hex letter in it, and the editor shows "'0A11' is not a
    // valid integer value".
    Rig r(pedal(10, 11, 0, "hex-letter-status"));
    r.run(&DeviceConnection::ConnectOnClick);
    QCOMPARE(r.dialogs.messages, QStringList{"'0A11' is not a valid integer value"});
    // The conversion error leaves the link, the read timer and the exchange as they were, so
    // further commands still run.
    QVERIFY(r.connection.is_linked());
    QVERIFY(r.connection.Timer_USB_Read().isActive());
    QVERIFY(!r.connection.exchange_busy());

    r.dialogs.reset();
    // Once the fault is cleared, a Request reads the algorithm and reselects the first effect.
    r.driver.model().faults().clear(PedalFault::HexLetterStatus);
    r.run(&DeviceConnection::btnRequestClick);
    QVERIFY(r.dialogs.messages.isEmpty());
    QCOMPARE(r.text("lblAlgorithmVersion"), "Device Algorithm: 0011");
    QCOMPARE(r.window.effects()->currentRow(), 0);
}

void TestConnectionVirtualPedal::unpluggedPedalUnlinks()
{
    Rig r(pedal());
    r.run(&DeviceConnection::ConnectOnClick);
    QVERIFY(r.connection.is_linked());
    r.driver.model().faults().set(PedalFault::UnplugAfter, 1); // the next byte from the editor pulls the plug
    r.run(&DeviceConnection::btnRequestClick);
    // Polls for up to 3000 ms, since the unlink follows the failed write rather than coming with
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!r.connection.is_linked(), 3000);
    // The failed write of the request is reported first; nothing waits for
    // a reply to a request that did not go out.
    QCOMPARE(r.dialogs.messages, (QStringList{"FT_Write - General IO error...",
                                              "The pedal was disconnected."}));
    QCOMPARE(r.text("lblDeviceName"), pedal_name);
    QVERIFY(r.enabled("menuScan") && r.enabled("menuConnect") && !r.enabled("menuDisconnect"));
    QVERIFY(!r.connection.Timer_USB_Read().isActive());
    // USB errors are still reported after the unplug.
    QVERIFY(r.link.report_usb_errors);
}

QTEST_MAIN(TestConnectionVirtualPedal)
#include "tst_connection_virtual_pedal.moc"
