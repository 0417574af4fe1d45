// The upgrade as the user runs it, with the real upgrade window offscreen and
// the virtual pedal behind the recording driver: entering the mode, the
// hand-shake, the upgrade and its read-back, its failures and the retry,
// leaving the mode, and "Verify after writing" kept between runs.

// EditorRig leaves the editor's time limits at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "app/EditorRig.h"
#include "common/ConsoleLog.h"
#include "common/Preferences.h"
#include "firmware/SettingsErase.h"
#include "firmware/TformFirmwareUpgrade.h"
#include "firmware/UpgradeProcedure.h"
#include "protocol/Codec.h"
#include "session/PedalSession.h"
#include "support/Hex.h"
#include "support/RecordedPedal.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedDialogs.h"
#include "usb/D2XXUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>


using namespace quorvane;
using namespace quorvane::test;

namespace {

QByteArray builtin_image(const QString &name)
{
    QFile f(QStringLiteral(":/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A pedal held in upgrade mode when it was switched on: its bootloader waits
// for the editor, whatever the editor knows of its firmware.
PedalOptions held_in_upgrade_mode()
{
    PedalOptions o;
    o.bootloader = true;
    return o;
}

// Holds the whole editor side for one test. Members are built in declaration order, so `session`
// needs `driver` and `dialogs` above it. The references and `procedure` bind to parts of
// `session`, so they must stay below it. `pedal` is built in the constructor's initialiser list,
// on the same driver.
struct Rig {
    RecordingDriver driver;
    ScriptedDialogs dialogs;
    PedalSession session{driver, dialogs};
    // These are aliases into `session`, not separate objects. What the procedure does to `link` or
    // `connection` is what `session` sees.
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    // Firmware 10 runs and restarts into its bootloader on the upgrade-mode request.
    RecordedPedal pedal;
    // `procedure` is declared after `session` because it takes references to `session`'s link,
    // console and connection. Moving it above `session` would hand it members that are not yet
    // built.
    UpgradeProcedure procedure{link, console, dialogs, connection};
    TformFirmwareUpgrade window;

    // These flags are written only by the hooks and the tick slot. Their starting values are what
    // a test sees when no hook fired. For example, `requestUpload` stays true in
    // `handshakeWithoutReply`, and `tick` stays true until something turns the tick off.
    bool checked = false, startEnabled = false, requestUpload = true, tick = true;
    QStringList events; // hook calls in order
    // Counts `request_status` calls: one after a finished upgrade, none after a failed one.
    int statusRequests = 0;
    // Records whether the connection was still in bootloader mode at the moment status was asked
    // for.
    bool modeDuringStatus = false;

    explicit Rig(const PedalOptions &options = {}) : pedal(driver, options)
    {
        // A single bridge with serial "SN1" is offered, and the next line opens it by that serial.
        driver.bridges = {{QStringLiteral("SN1"), QStringLiteral("KQ5")}};
        link.Open_USB_Device_By_Serial_Number(QStringLiteral("SN1"));
        // Sets the line up as the editor does for the running firmware. `FT_PARITY_NONE` is what
        // the tests later expect back once upgrade mode is left.
        link.SetLinkSettings(link_mode_normal);
        link.SetFTBaudRate();
        link.SetFTDataCharacteristics();
        // Linked, and the pedal reported firmware 10. The tick finds the
        // exchange busy whenever the procedure waits for the pedal, as in
        // the editor.
        connection.device_firmware_version = QStringLiteral("10");
        // The version is set before the link is declared opened, so the connection starts out
        // knowing firmware 10. Tests that need another report overwrite `device_firmware_version`
        // after construction.
        connection.apply(LinkInput::opened);
        // Gives the procedure the connection's own guard. `oneExchangeAtATime` swaps in a
        // standalone `ExchangeGuard` to hold it from outside.
        procedure.setExchangeGuard(&connection.exchange);
        // Mirrors the reception tick into `tick` and logs "tick:1" or "tick:0", so tests can check
        // both its last state and when it changed.
        QObject::connect(&connection, &DeviceConnection::receptionTickChanged, &connection, [this](bool on) {
            tick = on;
            events << QStringLiteral("tick:%1").arg(on);
        });
        QObject::connect(&connection, &DeviceConnection::linkStateChanged, &connection,
                         [this](LinkState state, LinkState previous) {
                             // Link state changes that keep the same side of upgrade mode are
                             // ignored. This leaves `checked` acting like the menu's check mark,
                             // logged as "checked:1" or "checked:0".
                             if (in_upgrade_mode(state) == in_upgrade_mode(previous))
                                 return;
                             checked = in_upgrade_mode(state);
                             events << QStringLiteral("checked:%1").arg(checked);
                         });
        // The window tracks the procedure from here on. It updates its progress bar, its
        // visibility and the procedure's chosen image when the combo box changes.
        window.follow(procedure);
        // Short reply limits keep failing tests quick. The timeout text in `handshakeWithoutReply`
        // quotes 100 ms.
        procedure.client().command_limits = {100, 100, 100, 1};
        UpgradeHooks &h = procedure.hooks;
        h.set_start_upgrade_enabled = [this](bool on) { startEnabled = on; events << QStringLiteral("start:%1").arg(on); };
        h.set_request_upload_enabled = [this](bool on) { requestUpload = on; events << QStringLiteral("request:%1").arg(on); };
        // The mode is sampled inside the hook rather than afterwards. This lets `fullUpgrade`
        // prove status was asked before the line left bootloader mode.
        h.request_status = [this] {
            ++statusRequests;
            modeDuringStatus = connection.bootloader_mode();
            events << QStringLiteral("status");
        };
        // Whatever setup wrote is dropped, so `written()` starts with the test's own actions.
        driver.writes.clear();
    }

    const PedalBootloader &boot() const { return pedal.bootloader(); }
    // Returns the pedal's whole flash. Tests compare only `left(image.size())`, because the
    // version record lives further up.
    QByteArray flash() { return pedal.model().flash(); }

    // Gives one entry per driver write, as spaced hex. A frame such as "08 00 C6 00 CE" can then
    // be found with `indexOf` or counted with `count`.
    QStringList written() const
    {
        QStringList out;
        for (const QByteArray &w : driver.writes)
            out << spaced(w);
        return out;
    }

    // Upgrade Mode with a current pedal, answered Yes: the pedal is then in
    // its bootloader, ready for the upgrade.
    void enterBootloader()
    {
        // The queued Yes answers `upgrade_mode_question` for firmware 10. The click then goes
        // through the firmware's request and the bootloader handshake.
        dialogs.answers.enqueue(Answer::Yes);
        procedure.menuFirmwareUpgradeModeClick();
        QVERIFY(procedure.pedal_in_bootloader());
        // Writes, dialogs and events from entering the mode are cleared. Later assertions then see
        // only what the next step produces, for example only `upgrade_complete_text` in
        // `messages`.
        driver.writes.clear();
        dialogs.reset();
        events.clear();
    }

    void openWindowWith(const QString &item)
    {
        // Opening the window first selects the newest image. Setting the combo text afterwards
        // changes `firmware_version` and `firmware_resource_name` through `window.follow`.
        procedure.menuStartFirmwareUpgradeClick();
        QVERIFY(window.isVisible());
        window.cmbFirmwareChoose()->setCurrentText(item);
    }
};

} // namespace

class TestUpgradeProcedure : public QObject {
    Q_OBJECT
private slots:
    void upgradeModeAsksThePedal();
    void upgradeModeAnsweredNo();
    void upgradeModeWithOlderFirmware_data();
    void upgradeModeWithOlderFirmware();
    void handshakeWithoutReply();
    void uncheckingSendsNothingAndRestoresTheLine();
    void windowSelectsTheNewestImage();
    void fullUpgrade_data();
    void fullUpgrade();
    void failureThenRetry_data();
    void failureThenRetry();
    void verifyFailureThenRetry_data();
    void verifyFailureThenRetry();
    void windowCannotCloseDuringTransfer();
    void unknownImageIsRefusedBeforeErase();
    void otherSendersAreRefusedInBootloader();
    void oneExchangeAtATime();
};

void TestUpgradeProcedure::upgradeModeAsksThePedal()
{
    Rig rig;
    rig.dialogs.answers.enqueue(Answer::Yes);
    rig.procedure.menuFirmwareUpgradeModeClick();

    // A Yes goes on past the firmware's "0D 01" request: three writes in all, ending in a single
    // 7F synchronisation byte. The pedal's one reply is logged as "received Byte: 79".
    QCOMPARE(rig.written(), (QStringList{"0D 01", "05 00 01 02 03 04 05 06", "7F"}));
    QCOMPARE(rig.dialogs.questions, QStringList{upgrade_mode_question});
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_connected_text});
    // After entering, the line runs with even parity for the bootloader.
    QCOMPARE(rig.driver.parity, FT_PARITY_EVEN);
    QCOMPARE(rig.console.lines().filter(QStringLiteral("received Byte: ")), QStringList{"received Byte: 79"});
    QVERIFY(rig.checked);
    QVERIFY(rig.connection.bootloader_mode());
    QVERIFY(!rig.connection.upgrade_mode_pending());
    QVERIFY(rig.startEnabled);
    // Start Upgrade is enabled and Request Upload is disabled while the bootloader is up.
    QVERIFY(!rig.requestUpload);
    QVERIFY(rig.procedure.pedal_in_bootloader());
    // The reception tick was off while the answer was awaited, then back as it was.
    QVERIFY(rig.events.contains("tick:0"));
    QVERIFY(rig.tick);
}

void TestUpgradeProcedure::upgradeModeAnsweredNo()
{
    Rig rig;
    rig.dialogs.answers.enqueue(Answer::No);
    rig.procedure.menuFirmwareUpgradeModeClick();
    // On No, only the firmware request went out. Mode, parity and the start button all stay as
    // before, and no message is shown.
    QCOMPARE(rig.written(), QStringList{"0D 01"});
    QVERIFY(!rig.checked);
    QVERIFY(!rig.connection.bootloader_mode());
    QVERIFY(!rig.connection.upgrade_mode_pending());
    QVERIFY(!rig.startEnabled);
    QCOMPARE(rig.link.link_parity, FT_PARITY_NONE);
    QCOMPARE(rig.driver.parity, FT_PARITY_NONE);
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestUpgradeProcedure::upgradeModeWithOlderFirmware_data()
{
    QTest::addColumn<QString>("reported");
    // All three reports take the same path: with no usable version of 10, the click does not ask
    // the firmware. "x" shows that an unparsable version counts like an old one.
    QTest::newRow("no report yet") << "0";
    QTest::newRow("firmware 8") << "8";
    QTest::newRow("unreadable") << "x";
}

void TestUpgradeProcedure::upgradeModeWithOlderFirmware()
{
    QFETCH(QString, reported);
    Rig rig(held_in_upgrade_mode());
    rig.connection.device_firmware_version = reported;
    rig.procedure.menuFirmwareUpgradeModeClick();
    // With an older or unknown version, the click only checks the mode and marks it pending.
    // Nothing is written and nothing is asked until `BootloaderLinkHandshake` runs.
    QVERIFY(rig.driver.writes.isEmpty());
    QVERIFY(rig.dialogs.questions.isEmpty());
    QVERIFY(rig.checked);
    QVERIFY(rig.connection.bootloader_mode());
    QVERIFY(rig.connection.upgrade_mode_pending());

    // Link then runs the bootloader branch: 0x7F alone, even parity.
    QVERIFY(rig.procedure.BootloaderLinkHandshake());
    QCOMPARE(rig.written(), QStringList{"7F"});
    QCOMPARE(rig.driver.parity, FT_PARITY_EVEN);
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_linked_text});
    QVERIFY(rig.startEnabled);
    QVERIFY(!rig.requestUpload);
}

void TestUpgradeProcedure::handshakeWithoutReply()
{
    Rig rig;
    // `Silent` makes the pedal answer nothing, so the first 7F goes unanswered.
    rig.pedal.faults().set(PedalFault::Silent);
    rig.dialogs.answers.enqueue(Answer::Yes); // SHIFT held
    rig.dialogs.answers.enqueue(Answer::No);  // no upgrade was interrupted
    rig.procedure.menuFirmwareUpgradeModeClick();
    // It gave up on the second silence, within the reply limits it was
    // given, after two synchronisation bytes and nothing else.
    QCOMPARE(rig.procedure.client().last_reply.status, LineStatus::TimedOut);
    QVERIFY(rig.console.lines().contains(
        QStringLiteral("bootloader step failed: synchronisation: no reply from the bootloader within 100 ms")));
    // One retry of the synchronisation byte after the first silence, then nothing more. Hence
    // exactly two 7F writes after the firmware frames.
    QCOMPARE(rig.written(), (QStringList{"0D 01", "05 00 01 02 03 04 05 06", "7F", "7F"}));
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_failed_text});
    QCOMPARE(rig.dialogs.questions, (QStringList{upgrade_mode_question, resync_interrupted_question}));
    // The handshake failed, so Start Upgrade stays off and Request Upload stays on. Yet
    // `bootloader_mode()` is still true, so the next click on the menu leaves the mode rather than
    // entering it.
    QVERIFY(!rig.startEnabled);
    QVERIFY(rig.requestUpload);
    QVERIFY(!rig.procedure.pedal_in_bootloader());
    QVERIFY(rig.connection.bootloader_mode());
    // A single received-byte line with nothing after the colon: the log records that no byte came.
    QCOMPARE(rig.console.lines().filter(QStringLiteral("received Byte: ")), QStringList{"received Byte: "});

    // Leaving the mode puts the firmware's line back at once.
    rig.driver.writes.clear();
    // The second click, made while the mode is still on, only leaves it. It writes nothing and
    // puts the line back to no parity.
    rig.procedure.menuFirmwareUpgradeModeClick();
    QVERIFY(rig.driver.writes.isEmpty());
    QCOMPARE(rig.driver.parity, FT_PARITY_NONE);
    QVERIFY(!rig.connection.bootloader_mode());
}

void TestUpgradeProcedure::uncheckingSendsNothingAndRestoresTheLine()
{
    Rig rig(held_in_upgrade_mode());
    // Version "0" with the pedal held in its bootloader takes the deferred path, so the handshake
    // is run by hand next.
    rig.connection.device_firmware_version = QStringLiteral("0");
    rig.procedure.menuFirmwareUpgradeModeClick();
    QVERIFY(rig.procedure.BootloaderLinkHandshake());
    rig.driver.writes.clear();
    rig.dialogs.reset();

    // Unchecking sends no bytes and asks nothing. It clears the pending flag, re-enables Request
    // Upload and restores no parity on both `link` and `driver`.
    rig.procedure.menuFirmwareUpgradeModeClick();
    QVERIFY(rig.driver.writes.isEmpty());
    QVERIFY(rig.dialogs.questions.isEmpty());
    QVERIFY(!rig.checked);
    QVERIFY(!rig.connection.bootloader_mode());
    QVERIFY(!rig.connection.upgrade_mode_pending());
    QVERIFY(!rig.startEnabled);
    QVERIFY(rig.requestUpload);
    QVERIFY(!rig.procedure.pedal_in_bootloader());
    QCOMPARE(rig.link.link_parity, FT_PARITY_NONE);
    QCOMPARE(rig.driver.parity, FT_PARITY_NONE);
}

void TestUpgradeProcedure::windowSelectsTheNewestImage()
{
    Rig rig;
    rig.enterBootloader();
    rig.procedure.menuStartFirmwareUpgradeClick();
    // Opening the upgrade window turns the reception tick off. It stays off until the window
    // closes or the upgrade finishes.
    QVERIFY(!rig.tick);
    QCOMPARE(rig.window.cmbFirmwareChoose()->currentText(), QStringLiteral("Firmware_10"));
    QCOMPARE(rig.procedure.firmware_version, 10);
    // The last two console lines report the chosen version in decimal and then its resource name.
    QCOMPARE(rig.console.lines().mid(rig.console.count() - 2),
             (QStringList{"Firmware Version(DEC): 10", "Firmware_10"}));

    // Choosing in the combo box updates the procedure at once through the window, with both
    // version and resource name taken from the item.
    rig.window.cmbFirmwareChoose()->setCurrentText(QStringLiteral("Firmware_8"));
    QCOMPARE(rig.procedure.firmware_version, 8);
    QCOMPARE(rig.procedure.firmware_resource_name, QStringLiteral("Firmware_8"));

    // Closing the window turns the reception tick back on; opening again
    // selects the newest image again.
    QVERIFY(rig.window.close());
    QVERIFY(rig.tick);
    rig.procedure.menuStartFirmwareUpgradeClick();
    QCOMPARE(rig.window.cmbFirmwareChoose()->currentText(), QStringLiteral("Firmware_10"));
    QCOMPARE(rig.procedure.firmware_version, 10);
}

void TestUpgradeProcedure::fullUpgrade_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<int>("maximum"); // of the progress bar
    // Firmware_8 is 50720 bytes, sent in chunks of 0x100, as the chunk addresses in the failure
    // messages show. 50720 / 256 = 198.1, so 199 chunks. Verify adds one read-back step per chunk,
    // doubling the maximum to 398.
    QTest::newRow("verified") << true << 2 * 199;
    QTest::newRow("not verified") << false << 199;
}

void TestUpgradeProcedure::fullUpgrade()
{
    QFETCH(bool, verify);
    QFETCH(int, maximum);
    Rig rig;
    rig.enterBootloader();
    rig.openWindowWith(QStringLiteral("Firmware_8"));
    // Verify after writing starts off in a fresh rig. Each row then turns it on or leaves it off.
    QVERIFY(!rig.procedure.verify_after_writing()); // off until chosen
    rig.procedure.setVerifyAfterWriting(verify);
    rig.link.report_usb_errors = true;
    QSignalSpy progress(&rig.procedure, &UpgradeProcedure::progress);
    QSignalSpy finished(&rig.procedure, &UpgradeProcedure::finished);
    QSignalSpy failed(&rig.procedure, &UpgradeProcedure::failed);

    QVERIFY(rig.procedure.btnUpgradeFirmwareClick());
    // The procedure reports; the window follows.
    QCOMPARE(finished.size(), 1);
    QVERIFY(failed.isEmpty());
    // The last progress signal gives the final step as maximum − 1 out of maximum: 198 of 199
    // without verify, 397 of 398 with it.
    QCOMPARE(progress.last(), (QVariantList{maximum - 1, maximum})); // the last of 199 chunks
    const QByteArray image = builtin_image(QStringLiteral("FIRMWARE_8"));
    // The size check also catches `builtin_image` returning an empty array when the resource is
    // absent.
    QCOMPARE(image.size(), 50720);
    QCOMPARE(rig.flash().left(image.size()), image);
    QCOMPARE(rig.pedal.recordedVersion(), 8);
    // `goAddress()` being set shows the pedal was told to start the new image. `nackCount()` at
    // zero shows no frame was refused on the way.
    QVERIFY(rig.boot().goAddress());
    QCOMPARE(rig.boot().nackCount(), 0);
    QCOMPARE(rig.dialogs.messages, QStringList{upgrade_complete_text});
    QVERIFY(rig.console.lines().contains("Firmware num of bytes: 50720"));

    // Verified: every chunk read back after the last one was written and
    // before the version record. Not verified: no Read Memory at all.
    const QStringList sent = rig.written();
    // Chunk 198 starts at 0x08000000 + 198 × 0x100 = 0x0800C600. Its four address bytes lead this
    // frame, and CE is the XOR of the four (08 ^ 00 ^ C6 ^ 00).
    const qsizetype lastChunk = sent.indexOf("08 00 C6 00 CE"); // its write; its read-back comes later
    // The version record goes to 0x0801FC00, well past the image's end at 0x0800C620. Its final
    // byte F5 is again the XOR of the four address bytes.
    const qsizetype record = sent.indexOf("08 01 FC 00 F5");
    QVERIFY(lastChunk >= 0 && record > lastChunk);
    QCOMPARE(sent.count("11 EE"), verify ? 199 : 0);
    // Every read-back lies between the last chunk's write and the record. The whole image is
    // written before any of it is read back, and verification finishes before the record is
    // written.
    QCOMPARE(sent.mid(lastChunk, record - lastChunk).count("11 EE"), verify ? 199 : 0);
    QCOMPARE(rig.console.lines().contains("Verified 50720 bytes in 199 chunks"), verify);
    QCOMPARE(rig.console.lines().contains("Verify after writing is off: the image will not be read back"), !verify);

    // Back to the firmware's line, status asked while the mode was still on.
    QCOMPARE(rig.driver.parity, FT_PARITY_NONE);
    QCOMPARE(rig.statusRequests, 1);
    QVERIFY(rig.modeDuringStatus);
    QVERIFY(rig.link.report_usb_errors);
    QVERIFY(rig.tick);
    QVERIFY(!rig.window.isVisible());
    // The progress bar is reset to 0 but keeps the maximum of the run that just ended.
    QCOMPARE(rig.window.ProgressBar1()->value(), 0);
    QCOMPARE(rig.window.ProgressBar1()->maximum(), maximum);
    QVERIFY(rig.window.btnUpgradeFirmware()->isEnabled());
    QVERIFY(!rig.checked);
    QVERIFY(!rig.startEnabled);
    QVERIFY(!rig.connection.bootloader_mode());
    QVERIFY(!rig.connection.upgrade_mode_pending());
    QVERIFY(rig.requestUpload);
    QVERIFY(!rig.procedure.pedal_in_bootloader());
    // The status request comes after the line is back and before the menus.
    QCOMPARE(rig.events.indexOf("status") < rig.events.indexOf("checked:0"), true);
}

void TestUpgradeProcedure::failureThenRetry_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("progress");

    // Chunk n starts at 0x08000000 + n × 0x100, so chunk 3 is at 0x08000300. The progress column
    // is the number of chunks written before the failure, here 3.
    QTest::newRow("nack at chunk 3")
        << "nack" << "Firmware upgrade failed: chunk 3 at address 0x08000300, data: the bootloader answered NOT ACK" << 3;
    QTest::newRow("silence at chunk 3")
        << "silent" << "Firmware upgrade failed: chunk 3 at address 0x08000300, data: no reply from the bootloader within 100 ms" << 3;
    // Pulled out while chunk 2's answer was on its way.
    QTest::newRow("unplugged after chunk 2")
        << "unplug" << "Firmware upgrade failed: chunk 2 at address 0x08000200, data: the link to the pedal failed" << 2;
}

void TestUpgradeProcedure::failureThenRetry()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, progress);

    Rig rig;
    rig.enterBootloader();
    rig.openWindowWith(QStringLiteral("Firmware_10"));
    rig.link.report_usb_errors = true;
    if (fault == "nack")
        rig.pedal.faults().set(PedalFault::NackAtWrite, 3);
    if (fault == "silent")
        rig.pedal.faults().set(PedalFault::SilentAtWrite, 3);
    if (fault == "unplug") {
        // The existing `onWrite` is kept and called first, so the recorded pedal still receives
        // every byte. `pulled` makes the failure switch happen once. From then on, every write and
        // queue call fails with `FT_IO_ERROR`.
        auto feed = rig.driver.onWrite;
        rig.driver.onWrite = [&rig, feed, pulled = false](const QByteArray &bytes) mutable {
            feed(bytes);
            if (!pulled && rig.boot().writeCount() == 3) {
                pulled = true;
                rig.driver.failAlways(QStringLiteral("write"), FT_IO_ERROR);
                rig.driver.failAlways(QStringLiteral("queue"), FT_IO_ERROR);
            }
        };
    }
    QSignalSpy failed(&rig.procedure, &UpgradeProcedure::failed);
    QSignalSpy finished(&rig.procedure, &UpgradeProcedure::finished);

    // A failed upgrade returns false. It emits `failed` with the stage ("write") and a detail, and
    // the dialog shows that detail after the "Firmware upgrade failed: " prefix.
    QVERIFY(!rig.procedure.btnUpgradeFirmwareClick());
    QCOMPARE(rig.dialogs.messages, QStringList{message});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("write"));
    QCOMPARE("Firmware upgrade failed: " + failed.first().at(1).toString(), message);
    QVERIFY(finished.isEmpty());
    QVERIFY(!rig.boot().goAddress());
    // All three rows stop with the pedal having counted three writes.
    QCOMPARE(rig.boot().writeCount(), 3);
    QCOMPARE(rig.statusRequests, 0);
    QCOMPARE(rig.window.ProgressBar1()->value(), progress);
    QVERIFY(rig.window.isVisible());
    QVERIFY(rig.window.btnUpgradeFirmware()->isEnabled());
    QVERIFY(rig.link.report_usb_errors);
    // The window stays open for a retry, so the tick stays off. The line keeps even parity and the
    // bootloader flags stay set, so the same button can be pressed again.
    QVERIFY(!rig.tick);
    QVERIFY(rig.connection.bootloader_mode());
    QVERIFY(rig.procedure.pedal_in_bootloader());
    QCOMPARE(rig.driver.parity, FT_PARITY_EVEN);
    // No version record went out after the failed chunk.
    QVERIFY(!rig.written().contains("07"));

    // Fault gone (for an unplugged pedal: plugged in again, its bootloader
    // fresh); the same button succeeds.
    if (fault == "unplug") {
        // Clearing the forced failures and power-cycling the pedal stands for plugging it back in,
        // with its bootloader starting fresh.
        rig.driver.failAlways(QStringLiteral("write"), FT_OK);
        rig.driver.failAlways(QStringLiteral("queue"), FT_OK);
        rig.pedal.model().powerCycle();
    } else {
        // Both write faults are cleared whichever was set. Clearing one that was never set has no
        // effect on the retry.
        rig.pedal.faults().clear(PedalFault::NackAtWrite);
        rig.pedal.faults().clear(PedalFault::SilentAtWrite);
        if (fault == "silent") {
            // A silent bootloader came back fresh after a restart.
            rig.pedal.model().powerCycle();
        }
    }
    rig.dialogs.reset();
    rig.driver.writes.clear();
    QVERIFY(rig.procedure.btnUpgradeFirmwareClick());
    // The retry begins again with the 7F synchronisation byte, so it does not rely on the
    // bootloader state left by the failed run.
    QCOMPARE(rig.driver.writes.first(), bytes("7F"));
    QCOMPARE(rig.dialogs.messages, QStringList{upgrade_complete_text});
    const QByteArray image = builtin_image(QStringLiteral("FIRMWARE_10"));
    QCOMPARE(rig.flash().left(image.size()), image);
    QCOMPARE(rig.pedal.recordedVersion(), 10);
    QVERIFY(rig.boot().goAddress());
    QCOMPARE(rig.driver.parity, FT_PARITY_NONE);
    QVERIFY(!rig.window.isVisible());
}

void TestUpgradeProcedure::verifyFailureThenRetry_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    // Firmware_10 is 51472 bytes, and 51472 / 256 = 201.06, so 202 chunks. With verify the
    // progress maximum is 2 × 202 = 404.
    QTest::addColumn<int>("progress"); // of 2 * 202

    // Written whole and answered ACK throughout, chunk 3 holds one wrong byte.
    const QByteArray image = builtin_image(QStringLiteral("FIRMWARE_10"));
    // `QByteArray::at` returns `char`, which may be signed. The cast makes the byte format as two
    // hex digits in the expected message.
    const auto written = std::uint8_t(image.at(0x380));
    // Offset 0x380 lies in chunk 3 (0x300 to 0x3FF). The pedal stores that byte with its lowest
    // bit flipped, so the read-back is `written ^ 0x01`. Progress reaches 202 writes plus 3
    // verified chunks, 205.
    QTest::newRow("chunk 3 stored wrong")
        << "corrupt-block=3"
        << QStringLiteral("Firmware upgrade failed: verify chunk 3 at address 0x08000300: the pedal's flash "
                          "differs from the image at 0x08000380: read back %1 where the image has %2")
               .arg(hex2(written ^ 0x01), hex2(written))
        << 202 + 3;
    // A refused read stops at the first read-back, chunk 0. Progress therefore sits at 202, all
    // writes and no verified chunk.
    QTest::newRow("read back refused")
        << "nack-read"
        << "Firmware upgrade failed: verify chunk 0 at address 0x08000000, read command: the pedal refused to read "
           "the chunk back (NOT ACK)"
        << 202;
}

void TestUpgradeProcedure::verifyFailureThenRetry()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, progress);

    Rig rig;
    rig.enterBootloader();
    // Verify is turned on before the window opens. `fullUpgrade` turns it on after opening, so
    // both orders are covered.
    rig.procedure.setVerifyAfterWriting(true);
    rig.openWindowWith(QStringLiteral("Firmware_10"));
    // The row's text sets the pedal's fault. `parse` returns false on text it does not know, which
    // fails the test here rather than later.
    QVERIFY(rig.pedal.faults().parse(fault, nullptr));
    QSignalSpy failed(&rig.procedure, &UpgradeProcedure::failed);
    QSignalSpy finished(&rig.procedure, &UpgradeProcedure::finished);

    QVERIFY(!rig.procedure.btnUpgradeFirmwareClick());
    QCOMPARE(rig.dialogs.messages, QStringList{message});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("verify"));
    QCOMPARE(upgrade_failed_prefix + failed.first().at(1).toString(), message);
    QVERIFY(finished.isEmpty());
    // The image went out whole, but neither its version record nor Go
    // followed: the record stays erased, so no firmware starts from it.
    QCOMPARE(rig.boot().writeCount(), 202);
    QVERIFY(!rig.written().contains("08 01 FC 00 F5"));
    QCOMPARE(rig.pedal.recordedVersion(), 0xFF);
    QVERIFY(!rig.boot().goAddress());
    QVERIFY(!rig.pedal.model().log().contains(QStringLiteral("recv 21 DE")));
    QCOMPARE(rig.statusRequests, 0);
    // Left for a retry, as after a failed write.
    QCOMPARE(rig.window.ProgressBar1()->value(), progress);
    // The window keeps the doubled maximum, stays open with its button enabled, and the line stays
    // in bootloader parity, just as after a failed write.
    QCOMPARE(rig.window.ProgressBar1()->maximum(), 2 * 202);
    QVERIFY(rig.window.isVisible());
    QVERIFY(rig.window.btnUpgradeFirmware()->isEnabled());
    QVERIFY(rig.connection.bootloader_mode());
    QVERIFY(rig.procedure.pedal_in_bootloader());
    QCOMPARE(rig.driver.parity, FT_PARITY_EVEN);

    // The retry starts clean: erase, write and read back again. A block
    // stored wrong strikes once since power-on; the refusal is taken away.
    rig.pedal.faults().clear(PedalFault::NackRead);
    rig.dialogs.reset();
    rig.driver.writes.clear();
    // The erase count is taken before the retry, so the check shows exactly one new erase. This
    // holds whichever row ran.
    const int erases = rig.boot().eraseCount();
    QVERIFY(rig.procedure.btnUpgradeFirmwareClick());
    QCOMPARE(rig.dialogs.messages, QStringList{upgrade_complete_text});
    QCOMPARE(rig.boot().eraseCount(), erases + 1);
    QCOMPARE(rig.written().count("11 EE"), 202);
    QVERIFY(rig.console.lines().contains("Verified 51472 bytes in 202 chunks"));
    // The flash now matches the image up to and including offset 0x380, where the stored-wrong
    // byte sat.
    QCOMPARE(rig.flash().left(0x380 + 1), builtin_image(QStringLiteral("FIRMWARE_10")).left(0x380 + 1));
    QVERIFY(rig.pedal.model().flashMatchesBuiltInImage());
    QCOMPARE(rig.pedal.recordedVersion(), 10);
    QVERIFY(rig.boot().goAddress());
}

void TestUpgradeProcedure::windowCannotCloseDuringTransfer()
{
    Rig rig;
    rig.enterBootloader();
    rig.openWindowWith(QStringLiteral("Firmware_9"));
    bool tried = false, closed = true, modeClickRefused = false;
    auto feed = rig.driver.onWrite;
    // Runs inside a write once the pedal has counted ten writes, in the middle of the transfer. It
    // tries to close the window and to toggle upgrade mode, and records the outcome of each.
    rig.driver.onWrite = [&](const QByteArray &b) {
        feed(b);
        if (!tried && rig.boot().writeCount() == 10) {
            tried = true;
            closed = rig.window.close();
            const int before = rig.dialogs.messages.size();
            rig.procedure.menuFirmwareUpgradeModeClick();
            // `value(before)` gives an empty string when no new message came. In that case the
            // check is false instead of reading out of range.
            modeClickRefused = rig.dialogs.messages.value(before) == transfer_running_text && rig.connection.bootloader_mode();
        }
    };
    QVERIFY(rig.procedure.btnUpgradeFirmwareClick());
    QVERIFY(tried);
    QVERIFY(!closed);
    QVERIFY(modeClickRefused);
    // Either the tick never came back on, or it came back only after the status request, never
    // during the transfer.
    QVERIFY(!rig.events.contains("tick:1") || rig.events.indexOf("tick:1") > rig.events.indexOf("status"));
    QCOMPARE(rig.pedal.recordedVersion(), 9);
}

void TestUpgradeProcedure::unknownImageIsRefusedBeforeErase()
{
    Rig rig;
    rig.enterBootloader();
    rig.procedure.menuStartFirmwareUpgradeClick();
    // The image name is given straight to the procedure, bypassing the combo box. The version 99
    // is taken from the name even though no such resource exists.
    rig.procedure.FirmwareSelect(QStringLiteral("Firmware_99"));
    QCOMPARE(rig.procedure.firmware_version, 99);
    // The refusal comes before anything is written, so no erase is counted and the pedal's flash
    // is untouched.
    QVERIFY(!rig.procedure.btnUpgradeFirmwareClick());
    QVERIFY(rig.driver.writes.isEmpty());
    QCOMPARE(rig.boot().eraseCount(), 0);
    QCOMPARE(rig.dialogs.messages,
             QStringList{"Firmware upgrade failed: image: the editor carries no firmware image \"Firmware_99\""});
}

void TestUpgradeProcedure::otherSendersAreRefusedInBootloader()
{
    Rig rig;
    // Before the mode is entered, the link accepts other writers.
    QVERIFY(!rig.link.refuses_writers());
    rig.enterBootloader();
    rig.dialogs.reset();
    QVERIFY(rig.link.refuses_writers());
    QCOMPARE(rig.dialogs.messages, QStringList{bootloader_busy_text});

    // `SettingsErase` shares the same link. While the bootloader holds the line, its erase request
    // writes nothing.
    SettingsErase erase(rig.link, rig.console, rig.dialogs);
    erase.EraseEEPROM(QStringLiteral("50"));
    QVERIFY(rig.driver.writes.isEmpty());

    rig.procedure.menuFirmwareUpgradeModeClick(); // leave
    // Leaving the mode lifts the refusal again.
    QVERIFY(!rig.link.refuses_writers());
}

void TestUpgradeProcedure::oneExchangeAtATime()
{
    Rig rig;
    ExchangeGuard guard;
    // A standalone guard replaces the connection's, so the test can hold it from outside.
    rig.procedure.setExchangeGuard(&guard);
    {
        // Another exchange waits for its reply: neither the mode nor the
        // upgrade starts one of their own.
        auto other = guard.hold();
        rig.procedure.menuFirmwareUpgradeModeClick();
        QVERIFY(!rig.checked);
        QVERIFY(rig.driver.writes.isEmpty());
    }
    // No bootloader on the line: not started, and why.
    QVERIFY(!rig.procedure.btnUpgradeFirmwareClick());
    QVERIFY(rig.procedure.start_refusal);
    QCOMPARE(rig.procedure.start_refusal->cause, FailureCause::refused);
    QVERIFY(rig.procedure.start_refusal->detail.contains(QStringLiteral("choose Upgrade Mode first")));
    rig.enterBootloader();
    rig.openWindowWith(QStringLiteral("Firmware_7"));
    {
        // With the bootloader up but another exchange holding the guard, the upgrade is still
        // refused and nothing is written.
        auto other = guard.hold();
        QVERIFY(!rig.procedure.btnUpgradeFirmwareClick());
        QVERIFY(rig.driver.writes.isEmpty());
        QVERIFY(rig.procedure.start_refusal);
    }
    // The transfer holds the guard while it runs.
    bool busyDuringTransfer = false;
    auto feed = rig.driver.onWrite;
    // Samples the guard at every write the transfer makes. One busy sample shows the transfer took
    // the guard itself.
    rig.driver.onWrite = [&](const QByteArray &b) {
        feed(b);
        busyDuringTransfer = busyDuringTransfer || guard.exchange_busy();
    };
    QVERIFY(rig.procedure.btnUpgradeFirmwareClick());
    // A successful start clears `start_refusal`, and the guard is free again once the transfer
    // ends.
    QVERIFY(!rig.procedure.start_refusal);
    QVERIFY(busyDuringTransfer);
    QVERIFY(!guard.exchange_busy());
}

QTEST_MAIN(TestUpgradeProcedure)
#include "tst_upgrade_procedure.moc"
