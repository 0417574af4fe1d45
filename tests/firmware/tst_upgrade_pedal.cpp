// End to end against the virtual pedal: the connection, the upgrade procedure
// and the upgrade window together, from Upgrade Mode to the pedal reporting
// its new firmware, and through every failure the pedal can inject.

#include "common/ConsoleLog.h"
#include "firmware/TformFirmwareUpgrade.h"
#include "firmware/UpgradeProcedure.h"
#include "protocol/DeviceConnection.h"
#include "session/PedalSession.h"
#include "simulator/SimulatorDriver.h"
#include "support/ScriptedDialogs.h"
#include "usb/D2XXUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quorvane;
using namespace quorvane::test;

namespace {

// A USB socket: the virtual pedal plugged into it can be pulled out and
// another plugged in.
class Socket : public BridgeDriver {
public:
    // Reassigning the unique_ptr destroys the previously plugged simulator, so whatever it held
    // goes with it. The unplug row of failureThenRetry relies on this, and then calls bridge_lost
    // so the connection drops the old link.
    void plug(const PedalOptions &options) { pedal = std::make_unique<SimulatorDriver>(options); }
    std::unique_ptr<SimulatorDriver> pedal;

    // Each BridgeDriver call is forwarded to whichever simulator is plugged at the moment of the
    // call, so plug must run before any of them.
    FT_STATUS listDeviceCount(std::uint32_t &c) override { return pedal->listDeviceCount(c); }
    FT_STATUS listSerialNumber(std::uint32_t i, char *b) override { return pedal->listSerialNumber(i, b); }
    FT_STATUS listDescription(std::uint32_t i, char *b) override { return pedal->listDescription(i, b); }
    FT_STATUS openBySerialNumber(const char *s, FT_HANDLE &h) override { return pedal->openBySerialNumber(s, h); }
    FT_STATUS close(FT_HANDLE h) override { return pedal->close(h); }
    FT_STATUS setBaudRate(FT_HANDLE h, std::uint32_t b) override { return pedal->setBaudRate(h, b); }
    FT_STATUS setDataCharacteristics(FT_HANDLE h, std::uint8_t w, std::uint8_t s, std::uint8_t p) override
    {
        return pedal->setDataCharacteristics(h, w, s, p);
    }
    FT_STATUS purge(FT_HANDLE h, std::uint32_t m) override { return pedal->purge(h, m); }
    FT_STATUS getQueueStatus(FT_HANDLE h, std::uint32_t &c) override { return pedal->getQueueStatus(h, c); }
    FT_STATUS read(FT_HANDLE h, std::uint8_t *b, std::uint32_t n, std::uint32_t &r) override
    {
        return pedal->read(h, b, n, r);
    }
    FT_STATUS write(FT_HANDLE h, const std::uint8_t *b, std::uint32_t n, std::uint32_t &w) override
    {
        return pedal->write(h, b, n, w);
    }
};

// Members are built in declaration order. socket and dialogs must exist before session takes them,
// and link, console, connection and procedure are references into that session.
struct Rig {
    Socket socket;
    ScriptedDialogs dialogs;
    PedalSession session{socket, dialogs};
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    UpgradeProcedure &procedure = session.upgrade;
    TformFirmwareUpgrade window;

    // plug comes first because ListDevicesAtStartup enumerates through the socket, which forwards
    // to the pedal. window.follow ties the window to the procedure before any test drives it.
    explicit Rig(const PedalOptions &options)
    {
        socket.plug(options);
        link.SetLinkSettings(link_mode_normal);
        window.follow(procedure);
        connection.ListDevicesAtStartup();
    }
    // Goes through the socket on every call, so after a replug it returns the newly plugged
    // pedal's model.
    PedalModel &pedal() { return socket.pedal->model(); }
    // QStringList::contains compares whole entries, so hex must be an entire logged frame. "0D 01"
    // matches only the entry "recv 0D 01", never a longer frame that starts with those bytes.
    bool pedalReceived(const QString &hex) const
    {
        return socket.pedal->model().log().contains(QStringLiteral("recv ") + hex);
    }

    void linkUp()
    {
        // A QVERIFY failing here returns only from this helper. The test is already marked failed
        // but its caller carries on.
        connection.ConnectOnClick();
        QVERIFY(connection.is_linked());
    }
    // Upgrade Mode on a pedal with firmware 9 or newer, answered Yes.
    void enterUpgradeMode()
    {
        // Resetting before queueing the single Yes keeps earlier questions and messages out of the
        // comparison. The reset at the end gives later checks an empty message list.
        dialogs.reset();
        dialogs.answers.enqueue(Answer::Yes);
        procedure.menuFirmwareUpgradeModeClick();
        QCOMPARE(dialogs.messages, QStringList{bootloader_connected_text});
        QVERIFY(procedure.pedal_in_bootloader());
        dialogs.reset();
    }
    bool upgradeTo(const QString &item)
    {
        // Opens the window first. setCurrentText on the list selects the item with that text; if
        // no item matches, the current selection stays as it is. The result is whatever the
        // upgrade button's handler returns.
        procedure.menuStartFirmwareUpgradeClick();
        window.cmbFirmwareChoose()->setCurrentText(item);
        return procedure.btnUpgradeFirmwareClick();
    }
    void expectFirmware(int version)
    {
        // Checks both sides: the simulated pedal runs the given firmware on a line without parity.
        // The host also has that version, no bootloader or pending flags, its read timer running
        // again and the window hidden.
        QCOMPARE(pedal().mode(), PedalModel::Mode::Firmware);
        QCOMPARE(pedal().firmwareVersion(), version);
        QCOMPARE(connection.device_firmware_version, QString::number(version));
        QCOMPARE(link.link_parity, FT_PARITY_NONE);
        QCOMPARE(int(pedal().lineSettings().parity), 0);
        QVERIFY(!connection.bootloader_mode());
        QVERIFY(!connection.upgrade_mode_pending());
        QVERIFY(!procedure.pedal_in_bootloader());
        QVERIFY(connection.Timer_USB_Read().isActive());
        QVERIFY(!window.isVisible());
    }
};

} // namespace

// Each _data slot supplies the rows for the test slot of the same name. QFETCH reads them there.
class TestUpgradePedal : public QObject {
    Q_OBJECT
private slots:
    void upgradeModeWithCurrentFirmware();
    void upgradeModeAnsweredNo();
    void upgradeModeBeforeAnyReport();
    void toFirmware8AndBack();
    void failureThenRetry_data();
    void failureThenRetry();
    void nackAtTheEnd_data();
    void nackAtTheEnd();
    void listIsClosedDuringTheTransfer();
    void joinsABootloaderSynchronisedBefore();
};

void TestUpgradePedal::upgradeModeWithCurrentFirmware()
{
    // Firmware 10 accepts the upgrade-mode request. One Yes answer produces exactly one question
    // and one message. After this, the host's link parity is even.
    Rig rig({.firmware = 10});
    rig.linkUp();
    QCOMPARE(rig.connection.device_firmware_version, QStringLiteral("10"));
    rig.dialogs.reset();
    rig.dialogs.answers.enqueue(Answer::Yes);
    rig.procedure.menuFirmwareUpgradeModeClick();
    QCOMPARE(rig.dialogs.questions, QStringList{upgrade_mode_question});
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_connected_text});
    QVERIFY(rig.pedalReceived("0D 01"));
    QVERIFY(rig.pedalReceived("05 00 01 02 03 04 05 06"));
    QCOMPARE(rig.pedal().mode(), PedalModel::Mode::Bootloader);
    QCOMPARE(rig.link.link_parity, FT_PARITY_EVEN);
    // A count of zero shows the pedal saw no line errors across the change of settings.
    QCOMPARE(rig.pedal().lineErrorCount(), 0);
    QVERIFY(rig.console.lines().contains(QStringLiteral("received Byte: 79")));
}

void TestUpgradePedal::upgradeModeAnsweredNo()
{
    // Answering No still sends the first frame but never the second. The pedal stays in its
    // firmware with the line left without parity.
    Rig rig({.firmware = 9});
    rig.linkUp();
    rig.dialogs.reset();
    rig.dialogs.answers.enqueue(Answer::No);
    rig.procedure.menuFirmwareUpgradeModeClick();
    QVERIFY(rig.pedalReceived("0D 01"));
    QVERIFY(!rig.pedalReceived("05 00 01 02 03 04 05 06"));
    QCOMPARE(rig.pedal().mode(), PedalModel::Mode::Firmware);
    QVERIFY(!rig.procedure.upgrade_mode_checked());
    QVERIFY(!rig.connection.bootloader_mode());
    QCOMPARE(rig.link.link_parity, FT_PARITY_NONE);
    // The pedal still answers its firmware's status request.
    rig.connection.RequestDeviceStatus();
    QCOMPARE(rig.connection.device_firmware_version, QStringLiteral("9"));
}

void TestUpgradePedal::upgradeModeBeforeAnyReport()
{
    // With no link yet, the click asks nothing and sends nothing, as the empty question list and
    // receive log show. It only leaves the connection in bootloader mode with upgrade mode
    // pending.
    Rig rig({.firmware = 7, .bootloader = true}); // held in upgrade mode at power-on
    rig.procedure.menuFirmwareUpgradeModeClick();
    QVERIFY(rig.dialogs.questions.isEmpty());
    QVERIFY(rig.connection.bootloader_mode());
    QVERIFY(rig.connection.upgrade_mode_pending());
    QVERIFY(rig.pedal().log().filter(QStringLiteral("recv")).isEmpty());

    // Linking then reports bootloader_linked_text. Because the mode was pending, the "02 00" frame
    // is not sent to the pedal.
    rig.linkUp();
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_linked_text});
    QVERIFY(!rig.pedalReceived("02 00"));
    QCOMPARE(rig.pedal().mode(), PedalModel::Mode::Bootloader);

    QVERIFY(rig.upgradeTo(QStringLiteral("Firmware_10")));
    rig.expectFirmware(10);
}

void TestUpgradePedal::toFirmware8AndBack()
{
    Rig rig({.firmware = 10});
    rig.linkUp();
    rig.enterUpgradeMode();
    QVERIFY(rig.upgradeTo(QStringLiteral("Firmware_8")));
    QCOMPARE(rig.dialogs.messages.first(), upgrade_complete_text);
    rig.expectFirmware(8);
    // The written flash must equal the simulator's built-in image, and the progress bar is back at
    // zero after success.
    QVERIFY(rig.pedal().flashMatchesBuiltInImage());
    QCOMPARE(rig.window.ProgressBar1()->value(), 0);
    QVERIFY(!rig.procedure.upgrade_mode_checked());

    // Firmware 8 has no upgrade-mode request: the user holds the pedal in
    // upgrade mode while powering it, then links again.
    rig.procedure.menuFirmwareUpgradeModeClick();
    // The click is recorded as pending only. Disconnecting, then powerCycle(true), brings the
    // pedal up in its bootloader, as the next link's message shows.
    QVERIFY(rig.connection.upgrade_mode_pending());
    rig.connection.menuDisconnectClick();
    QVERIFY(!rig.connection.is_linked());
    rig.pedal().powerCycle(true);
    rig.dialogs.reset();
    rig.linkUp();
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_linked_text});
    rig.dialogs.reset();
    QVERIFY(rig.upgradeTo(QStringLiteral("Firmware_10")));
    rig.expectFirmware(10);
    QVERIFY(rig.pedal().flashMatchesBuiltInImage());
}

void TestUpgradePedal::failureThenRetry_data()
{
    // step is the text expected right after upgrade_failed_prefix. The unplug row expects only
    // "chunk " because the chunk that fails depends on where the 8000-byte cut falls.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("step");
    QTest::newRow("nack at chunk 20") << "nack" << "chunk 20 at address 0x08001400, data: the bootloader answered NOT ACK";
    QTest::newRow("silent from chunk 20") << "silent" << "chunk 20 at address 0x08001400";
    QTest::newRow("unplugged mid-transfer") << "unplug" << "chunk ";
    // Written and answered ACK throughout, but not stored as sent.
    QTest::newRow("chunk 20 stored wrong") << "corrupt"
                                           << "verify chunk 20 at address 0x08001400: the pedal's flash differs "
                                              "from the image at 0x08001480: read back ";
    QTest::newRow("read back refused") << "nack-read"
                                       << "verify chunk 0 at address 0x08000000, read command: the pedal refused "
                                          "to read the chunk back (NOT ACK)";
}

void TestUpgradePedal::failureThenRetry()
{
    QFETCH(QString, fault);
    QFETCH(QString, step);

    Rig rig({.firmware = 10});
    rig.linkUp();
    rig.enterUpgradeMode();
    rig.procedure.client().command_limits = {300, 300, 300, 1};
    // The read-back is a choice; these rows make it where they need it.
    rig.procedure.setVerifyAfterWriting(fault == "corrupt" || fault == "nack-read");
    if (fault == "nack") {
        rig.pedal().faults().set(PedalFault::NackAt, NackPoint{NackPoint::Step::Chunk, 20});
    } else if (fault == "silent") {
        QObject::connect(rig.window.ProgressBar1(), &QProgressBar::valueChanged, &rig.window,
                         [&rig, once = true](int value) mutable {
                             if (value == 20 && once)
                                 rig.pedal().faults().set(PedalFault::Silent);
                             once = once && value != 20;
                         });
    } else if (fault == "corrupt") {
        rig.pedal().faults().set(PedalFault::CorruptBlock, 20); // the Write Memory of chunk 20
    } else if (fault == "nack-read") {
        rig.pedal().faults().set(PedalFault::NackRead);
    } else {
        // The count is of bytes since this pedal was plugged in, so the cut lands partway through
        // the chunk transfer.
        rig.pedal().faults().set(PedalFault::UnplugAfter, 8000); // bytes since the pedal was plugged in
    }

    // After a failure, exactly one message is shown. Neither the "21 DE" frame nor the version
    // record is sent, and the pedal stays in its bootloader.
    QVERIFY(!rig.upgradeTo(QStringLiteral("Firmware_10")));
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().startsWith(upgrade_failed_prefix + step),
             qPrintable(rig.dialogs.messages.first()));
    QVERIFY(!rig.dialogs.messages.contains(upgrade_complete_text));
    QVERIFY(!rig.pedalReceived("21 DE"));
    QVERIFY(!rig.pedalReceived("08 01 FC 00 F5")); // the version record's address
    QCOMPARE(rig.pedal().mode(), PedalModel::Mode::Bootloader);
    // The bar stops strictly between 0 and its maximum. The window stays open with its button
    // enabled and the read timer stopped, ready for a retry.
    const int stoppedAt = rig.window.ProgressBar1()->value();
    QVERIFY(stoppedAt > 0 && stoppedAt < rig.window.ProgressBar1()->maximum());
    QVERIFY(rig.window.isVisible());
    QVERIFY(rig.window.btnUpgradeFirmware()->isEnabled());
    QVERIFY(!rig.connection.Timer_USB_Read().isActive());
    QVERIFY(rig.connection.bootloader_mode());

    rig.dialogs.reset();
    // Only Silent and NackRead are cleared. The nack and corrupt rows retry with their faults
    // still set and are still expected to succeed.
    if (fault == "silent") {
        rig.pedal().faults().clear(PedalFault::Silent);
    } else if (fault == "nack-read") {
        rig.pedal().faults().clear(PedalFault::NackRead);
    } else if (fault == "unplug") {
        // Plugged in again: with its flash half written the pedal comes up
        // in its bootloader. The window is closed and the link made again.
        QVERIFY(rig.window.close());
        rig.socket.plug({.firmware = 10, .bootloader = true});
        rig.connection.bridge_lost();
        rig.dialogs.reset();
        rig.linkUp();
        QCOMPARE(rig.dialogs.messages.join("|"), bootloader_linked_text);
        QVERIFY(!rig.pedalReceived("02 00"));
        rig.dialogs.reset();
    }
    const bool retried = rig.upgradeTo(QStringLiteral("Firmware_10"));
    // On failure, the messages and the last 12 entries of the pedal's log are printed.
    QVERIFY2(retried, qPrintable(rig.dialogs.messages.join("|") + rig.pedal().log().mid(rig.pedal().log().size() - 12).join("\n")));
    QCOMPARE(rig.dialogs.messages.first(), upgrade_complete_text);
    rig.expectFirmware(10);
    QVERIFY(rig.pedal().flashMatchesBuiltInImage());
}

void TestUpgradePedal::nackAtTheEnd_data()
{
    // messages is the exact list of dialogs expected, in order.
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("version record") << int(NackPoint::Step::Version)
                                    << QStringList{upgrade_failed_prefix +
                                                   "version record: the bootloader answered NOT ACK"};
    // The image and its record are written before Go: the user has been told
    // so, and then that the start failed.
    QTest::newRow("go") << int(NackPoint::Step::Go)
                        << QStringList{upgrade_complete_text,
                                       upgrade_failed_prefix + "start: the bootloader answered NOT ACK"};
}

void TestUpgradePedal::nackAtTheEnd()
{
    QFETCH(int, step);
    QFETCH(QStringList, messages);
    Rig rig({.firmware = 10});
    rig.linkUp();
    rig.enterUpgradeMode();
    // The NackPoint carries only a step here, with no chunk number.
    rig.pedal().faults().set(PedalFault::NackAt, NackPoint{NackPoint::Step(step)});

    QVERIFY(!rig.upgradeTo(QStringLiteral("Firmware_9")));
    QCOMPARE(rig.dialogs.messages, messages);
    // Left for a retry: the pedal in its bootloader, the mode on, the window
    // open with its button and list, the line still the bootloader's.
    QCOMPARE(rig.pedal().mode(), PedalModel::Mode::Bootloader);
    QVERIFY(rig.connection.bootloader_mode());
    QVERIFY(rig.procedure.pedal_in_bootloader());
    // The link must keep even parity and the bootloader's hold on the line, so the retry needs no
    // new Upgrade Mode.
    QVERIFY(rig.link.bootloader_holds_line());
    QCOMPARE(rig.link.link_parity, FT_PARITY_EVEN);
    QVERIFY(rig.window.isVisible());
    QVERIFY(rig.window.btnUpgradeFirmware()->isEnabled());
    QVERIFY(rig.window.cmbFirmwareChoose()->isEnabled());
    QVERIFY(!rig.connection.Timer_USB_Read().isActive());

    rig.dialogs.reset();
    QVERIFY(rig.upgradeTo(QStringLiteral("Firmware_9")));
    rig.expectFirmware(9);
    QVERIFY(rig.pedal().flashMatchesBuiltInImage());
}

void TestUpgradePedal::listIsClosedDuringTheTransfer()
{
    Rig rig({.firmware = 10});
    rig.linkUp();
    rig.enterUpgradeMode();
    bool closed = false;
    // When the bar reaches 20, the slot records whether both list and button are disabled, then
    // changes the selection to Firmware_8 anyway.
    QObject::connect(rig.window.ProgressBar1(), &QProgressBar::valueChanged, &rig.window, [&](int value) {
        if (value != 20)
            return;
        closed = !rig.window.cmbFirmwareChoose()->isEnabled() && !rig.window.btnUpgradeFirmware()->isEnabled()
;
        // Picked anyway, while Firmware_10 is being written.
        rig.window.cmbFirmwareChoose()->setCurrentText(QStringLiteral("Firmware_8"));
    });
    // The pedal still ends on version 10, with the list showing Firmware_10 and enabled again
    // after the transfer.
    QVERIFY(rig.upgradeTo(QStringLiteral("Firmware_10")));
    QVERIFY(closed);
    // The record matches the image that was written.
    rig.expectFirmware(10);
    QVERIFY(rig.pedal().flashMatchesBuiltInImage());
    QCOMPARE(rig.window.cmbFirmwareChoose()->currentText(), QStringLiteral("Firmware_10"));
    QVERIFY(rig.window.cmbFirmwareChoose()->isEnabled());
}

void TestUpgradePedal::joinsABootloaderSynchronisedBefore()
{
    // A host synchronised the bootloader and went away (a failed upgrade, an
    // editor restarted since): it now takes 0x7F as a command.
    Rig rig({.firmware = 7, .bootloader = true});
    // The simulated pedal is set up directly, with no host link, then fed a single 0x7F. It must
    // answer 0x79.
    rig.pedal().setBaudRate(115200);
    rig.pedal().setDataCharacteristics(8, 0, 2);
    rig.pedal().receive(QByteArray(1, '\x7F'));
    // QTRY_VERIFY keeps processing events until the reply appears or the default timeout passes.
    // takeOutput drains the reply so the host's later link starts from an empty queue.
    QTRY_VERIFY(rig.pedal().bytesAvailable() > 0);
    QCOMPARE(rig.pedal().takeOutput(), QByteArray(1, '\x79'));

    rig.procedure.menuFirmwareUpgradeModeClick();
    QVERIFY(rig.connection.upgrade_mode_pending());
    // Set as in failureThenRetry, here before the link is made.
    rig.procedure.client().command_limits = {300, 300, 300, 1};
    rig.linkUp();
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_linked_text});
    // The console must show already_listening_text, and the procedure counts the pedal as in its
    // bootloader without a new synchronisation.
    QVERIFY(rig.console.lines().contains(already_listening_text));
    QVERIFY(rig.procedure.pedal_in_bootloader());

    rig.dialogs.reset();
    QVERIFY(rig.upgradeTo(QStringLiteral("Firmware_10")));
    rig.expectFirmware(10);
}

// QTEST_MAIN supplies main(). The .moc include is needed because a Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(TestUpgradePedal)
#include "tst_upgrade_pedal.moc"
