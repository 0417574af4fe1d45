// Preferences: folders and files on first start, exact matching of what the
// files hold, the two menu toggles, and the fallbacks when folders or files
// misbehave. Every case runs against a temporary documents folder.

#include "EditorRig.h"

#include "common/Preferences.h"
#include "firmware/UpgradeProcedure.h"
#include "parameters/WriteConfirmation.h"
#include "app/TformMain.h"
#include "protocol/DeviceConnection.h"
#include "tuning/Instrument.h"
#include "update/UpdateService.h"
#include "usb/D2XXUnit.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QtTest>

using namespace quorvane;
using quorvane::test::EditorRig;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as the marker "<missing>", so a comparison with expected
    // bytes fails visibly instead of passing against an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so a test can plant a product file before the editor has
    // created any folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure, QVERIFY returns from this helper only; the failure is still recorded for the
    // calling test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesFoldersAndDefaults();
    void startUpReadsWhatTheFilesHold_data();
    void startUpReadsWhatTheFilesHold();
    void decodesTheFileText_data();
    void decodesTheFileText();
    void togglesWriteOnlyExistingFiles_data();
    void togglesWriteOnlyExistingFiles();
    void additionsAreRememberedChoices_data();
    void additionsAreRememberedChoices();
    void bridgesAreListedOnlyByScanUntilFollowPlugging();
    void withoutDocumentsFolderTheWorkingFolderIsUsed();
    void folderFailuresAreShownAndStartUpGoesOn();
};

// Runs on a home whose documents folder does not exist yet, so everything checked here was made by
// start-up itself.
void TestPreferences::firstStartCreatesFoldersAndDefaults()
{
    EditorRig rig;
    QVERIFY(!QFileInfo::exists(rig.shell.documents));
    Editor &editor = rig.start();
    QVERIFY(QFileInfo(rig.shell.documents + "/Velsk").isDir());
    QVERIFY(QFileInfo(rig.shell.documents + "/Velsk/Quorvane KQ5").isDir());
    QCOMPARE(contents(rig.productFile("ShowMessageVersionAtStartup.txt")), QByteArray("YES"));
    QCOMPARE(contents(rig.productFile("ReportUSBErrors.txt")), QByteArray("YES"));
    QCOMPARE(contents(rig.productFile("Instrument.txt")), QByteArray("GUITAR"));
    // Our additions are off until chosen.
    QCOMPARE(contents(rig.productFile("ConfirmWrites.txt")), QByteArray("NO"));
    QCOMPARE(contents(rig.productFile("VerifyAfterWriting.txt")), QByteArray("NO"));
    QCOMPARE(contents(rig.productFile("FollowPlugging.txt")), QByteArray("NO"));
    QVERIFY(!QFileInfo::exists(rig.shell.documents + "/Velsk/style.txt"));
    // Exactly six entries: the six files checked above and nothing else; the style file is checked
    // absent one level up.
    QCOMPARE(QDir(rig.shell.documents + "/Velsk/Quorvane KQ5").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 6);

    TformMain &form = editor.mainWindow();
    QVERIFY(editor.updates().show_update_message);
    QVERIFY(form.menuShowUpdateMsg->isChecked());
    QVERIFY(form.menuReportUSBErrors->isChecked());
    QVERIFY(editor.link().report_usb_errors);
    // 0xFF goes with the guitar mark; the data rows below pair 0xBA with the bass mark and 0 with
    // neither.
    QCOMPARE(editor.instrument().instrument_code, std::uint8_t(0xFF));
    QVERIFY(form.menuGuitar->isChecked());
    QVERIFY(!form.menuBass->isChecked());
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(rig.driver.writes.isEmpty()); // nothing is sent at start-up
}

// Each row plants one file holding exact bytes, and the other columns give the state expected
// afterwards. Matching is exact and differs by file: the report and confirm switches are on only
// for exact "YES", while the update message is off only for exact "NO". "yes", "NO\r\n" or an
// empty file therefore leave each switch at its own fallback.
void TestPreferences::startUpReadsWhatTheFilesHold_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("showMessage");  // show_update_message and its check mark
    QTest::addColumn<bool>("reportErrors"); // the report switch and its check mark
    QTest::addColumn<int>("instrument");
    QTest::addColumn<bool>("guitar");
    QTest::addColumn<bool>("bass");
    QTest::addColumn<bool>("confirmWrites"); // the write check and its check mark

    const QString show = "ShowMessageVersionAtStartup.txt", report = "ReportUSBErrors.txt",
                  instrument = "Instrument.txt", confirm = "ConfirmWrites.txt";
    QTest::newRow("report YES") << report << QByteArray("YES") << true << true << 0xFF << true << false << false;
    QTest::newRow("report NO") << report << QByteArray("NO") << true << false << 0xFF << true << false << false;
    QTest::newRow("report yes") << report << QByteArray("yes") << true << false << 0xFF << true << false << false;
    QTest::newRow("report YES+LF") << report << QByteArray("YES\n") << true << false << 0xFF << true << false << false;
    QTest::newRow("report empty") << report << QByteArray("") << true << false << 0xFF << true << false << false;
    QTest::newRow("show NO") << show << QByteArray("NO") << false << true << 0xFF << true << false << false;
    QTest::newRow("show no") << show << QByteArray("no") << true << true << 0xFF << true << false << false;
    QTest::newRow("show NO+CRLF") << show << QByteArray("NO\r\n") << true << true << 0xFF << true << false << false;
    // A byte-order mark is dropped before matching, so a marked "NO" still counts as "NO".
    QTest::newRow("show NO, UTF-8 mark") << show << QByteArray("\xEF\xBB\xBFNO") << false << true << 0xFF << true << false << false;
    // The length is given explicitly because the UTF-16 bytes hold zeros, which would end a C
    // string early.
    QTest::newRow("show NO, UTF-16 mark") << show << QByteArray("\xFF\xFEN\0O\0", 6) << false << true << 0xFF << true << false << false;
    QTest::newRow("instrument BASS") << instrument << QByteArray("BASS") << true << true << 0xBA << false << true << false;
    // The instrument also matches exactly: "Bass", a trailing space or undecodable bytes give code
    // 0 with neither mark checked.
    QTest::newRow("instrument Bass") << instrument << QByteArray("Bass") << true << true << 0 << false << false << false;
    QTest::newRow("instrument GUITAR ") << instrument << QByteArray("GUITAR ") << true << true << 0 << false << false << false;
    // Bytes that are not UTF-8 are decoded as Latin-1, as decodesTheFileText shows, so this text
    // never equals "BASS".
    QTest::newRow("instrument not UTF-8") << instrument << QByteArray("B\xC1SS") << true << true << 0 << false << false << false;
    QTest::newRow("confirm NO") << confirm << QByteArray("NO") << true << true << 0xFF << true << false << false;
    QTest::newRow("confirm yes") << confirm << QByteArray("yes") << true << true << 0xFF << true << false << false;
    QTest::newRow("confirm YES") << confirm << QByteArray("YES") << true << true << 0xFF << true << false << true;
}

void TestPreferences::startUpReadsWhatTheFilesHold()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, held);
    QFETCH(bool, showMessage);
    QFETCH(bool, reportErrors);
    QFETCH(int, instrument);
    QFETCH(bool, guitar);
    QFETCH(bool, bass);
    QFETCH(bool, confirmWrites);

    // A fresh rig for each row: only the row's file is planted before start-up, and every other
    // file is created with its default.
    EditorRig rig;
    write(rig.productFile(file), held);
    Editor &editor = rig.start();
    TformMain &form = editor.mainWindow();
    QCOMPARE(editor.updates().show_update_message, showMessage);
    QCOMPARE(form.menuShowUpdateMsg->isChecked(), showMessage);
    QCOMPARE(editor.link().report_usb_errors, reportErrors);
    QCOMPARE(form.menuReportUSBErrors->isChecked(), reportErrors);
    QCOMPARE(int(editor.instrument().instrument_code), instrument);
    QCOMPARE(form.menuGuitar->isChecked(), guitar);
    QCOMPARE(form.menuBass->isChecked(), bass);
    QCOMPARE(form.menuConfirmWrites->isChecked(), confirmWrites);
    QCOMPARE(editor.writeConfirmation().enabled, confirmWrites);
    // Reading never rewrites an existing file.
    QCOMPARE(contents(rig.productFile(file)), held);
}

void TestPreferences::decodesTheFileText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("GUITAR") << "GUITAR";
    QTest::newRow("UTF-8") << QByteArray("Gr\xC3\xBC\xC3\x9F") << QString::fromUtf8("Grüß");
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBFYES") << "YES";
    // Explicit length 8, since the big-endian UTF-16 bytes contain zeros.
    QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0Y\0E\0S", 8) << "YES";
    // Bytes that fail as UTF-8 fall back to Latin-1, one character per byte.
    QTest::newRow("not UTF-8: Latin-1") << QByteArray("Y\xC9S") << QString::fromLatin1("Y\xC9S");
    QTest::newRow("empty") << QByteArray() << "";
}

void TestPreferences::decodesTheFileText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decode_preference_text(bytes), text);
}

namespace {
// Passed through the data table as int, then switched on in in_force to read the running state
// that belongs to each addition.
enum Addition { confirm_writes, verify_firmware, follow_plugging };

// Whether the running editor does the addition's work now.
bool in_force(Editor &editor, int addition)
{
    switch (addition) {
    case confirm_writes:
        return editor.writeConfirmation().enabled;
    case verify_firmware:
        return editor.upgrade().verify_after_writing();
    // The default branch covers follow_plugging and any other value.
    default:
        return editor.hotPlug().running();
    }
}
} // namespace

void TestPreferences::additionsAreRememberedChoices_data()
{
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("addition");
    QTest::newRow("Confirm Writes") << "menuConfirmWrites" << "ConfirmWrites.txt" << int(confirm_writes);
    QTest::newRow("Verify Firmware After Writing") << "menuVerifyAfterWriting" << "VerifyAfterWriting.txt"
                                                   << int(verify_firmware);
    QTest::newRow("Follow Plugging") << "menuFollowPlugging" << "FollowPlugging.txt" << int(follow_plugging);
}

// Unlike the two toggles in togglesWriteOnlyExistingFiles, these take effect in the running editor
// at once and recreate a deleted file.
void TestPreferences::additionsAreRememberedChoices()
{
    QFETCH(QString, itemName);
    QFETCH(QString, file);
    QFETCH(int, addition);
    const auto inForce = [addition](Editor &e) { return in_force(e, addition); };
    EditorRig rig;
    // A long poll means hot plug can be running when chosen without listing bridges during the
    // test.
    rig.hot_plug_poll_ms = 60000; // running, but never looking during the test
    Editor &editor = rig.start();
    QAction *item = editor.mainWindow().findChild<QAction *>(itemName);
    QVERIFY(item);
    // The item must sit in the Settings menu itself, not merely exist somewhere in the window.
    QVERIFY(editor.mainWindow().menuSettings->actions().contains(item));
    const QString path = rig.productFile(file);
    QVERIFY(!item->isChecked());
    QVERIFY(!inForce(editor));

    // A click takes effect at once and is written down.
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(inForce(editor));
    QCOMPARE(contents(path), QByteArray("YES"));
    // So is a toggle without a click (what an accessibility client does).
    item->toggle();
    QVERIFY(!inForce(editor));
    QCOMPARE(contents(path), QByteArray("NO"));
    // A deleted file is written again: the choice is remembered.
    QVERIFY(QFile::remove(path));
    // With the file removed, the toggle back on writes "YES" again.
    item->toggle();
    QCOMPARE(contents(path), QByteArray("YES"));

    // The next start takes the choice from the file and writes nothing.
    rig.editor.reset();
    // The file is back-dated two days so the check after restart can tell whether start-up rewrote
    // it; a time close to now would not show that.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The file is opened read-write so its time can be set; the inner block closes it before
        // the editor starts.
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    Editor &again = rig.start();
    QVERIFY(again.mainWindow().findChild<QAction *>(itemName)->isChecked());
    QVERIFY(inForce(again));
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), old);
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// Each "count" call on the recording driver counts as one listing of bridges.
void TestPreferences::bridgesAreListedOnlyByScanUntilFollowPlugging()
{
    EditorRig rig;
    rig.hot_plug_poll_ms = 10;
    Editor &editor = rig.start();
    const auto listings = [&rig] { return rig.driver.calls.count(QStringLiteral("count")); };
    QCOMPARE(listings(), 1); // start-up
    QTest::qWait(100);
    // With a 10 ms poll, 100 ms with no new listing shows that hot plug does not run until it is
    // chosen.
    QCOMPARE(listings(), 1);
    editor.mainWindow().menuScan->trigger();
    QCOMPARE(listings(), 2);
    QTest::qWait(100);
    QCOMPARE(listings(), 2);

    // Chosen: the bridges are looked at every poll, now and after a restart.
    editor.mainWindow().menuFollowPlugging->trigger();
    // At least five listings within QTRY's timeout show the 10 ms poll now repeats.
    QTRY_VERIFY(listings() >= 5);
    rig.editor.reset();
    // The calls are cleared so the count after restart starts from zero; the restarted editor
    // follows plugging because it reads the file the trigger wrote.
    rig.driver.calls.clear();
    rig.start();
    QTRY_VERIFY(listings() >= 5);
}

void TestPreferences::togglesWriteOnlyExistingFiles_data()
{
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("file");
    QTest::newRow("Show Update Message") << "menuShowUpdateMsg" << "ShowMessageVersionAtStartup.txt";
    QTest::newRow("Report USB Errors") << "menuReportUSBErrors" << "ReportUSBErrors.txt";
}

// The contrasting case: these toggles write their file, but the running editor keeps the value it
// read at start-up.
void TestPreferences::togglesWriteOnlyExistingFiles()
{
    QFETCH(QString, itemName);
    QFETCH(QString, file);
    EditorRig rig;
    Editor &editor = rig.start();
    TformMain &form = editor.mainWindow();
    QAction *item = form.findChild<QAction *>(itemName);
    QVERIFY(item);
    const QString path = rig.productFile(file);

    item->trigger(); // the mark goes off
    QVERIFY(!item->isChecked());
    QCOMPARE(contents(path), QByteArray("NO"));
    item->trigger(); // and on again
    QVERIFY(item->isChecked());
    QCOMPARE(contents(path), QByteArray("YES"));

    // Neither choice changes the running editor; both wait for the next start.
    QVERIFY(editor.updates().show_update_message);
    QVERIFY(editor.link().report_usb_errors);

    // A deleted file is neither written nor recreated.
    QVERIFY(QFile::remove(path));
    // With the file gone, the check mark still flips, but nothing is written and no message is
    // shown.
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(rig.dialogs.messages.isEmpty());

    // The next start recreates it with its default.
    rig.editor.reset();
    // Start-up creates any missing product file with its default, as on a first start.
    rig.start();
    QCOMPARE(contents(path), QByteArray("YES"));
}

void TestPreferences::withoutDocumentsFolderTheWorkingFolderIsUsed()
{
    EditorRig rig;
    // An empty documents path makes start-up use the current working folder instead.
    rig.shell.documents.clear();
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    rig.start();
    // The working folder is restored before any comparison, so a failing check cannot leave later
    // tests in the temporary folder.
    QDir::setCurrent(before);
    QCOMPARE(contents(work.filePath("Velsk/Quorvane KQ5/Instrument.txt")), QByteArray("GUITAR"));
    QCOMPARE(contents(work.filePath("Velsk/Quorvane KQ5/ReportUSBErrors.txt")), QByteArray("YES"));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestPreferences::folderFailuresAreShownAndStartUpGoesOn()
{
    EditorRig rig;
    // A file where the maker folder belongs: neither folder can be made.
    write(rig.shell.documents + "/Velsk", "not a folder");
    Editor &editor = rig.start();
    // Two messages, in order: one for the maker folder, one for the product subfolder beneath it.
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY2(rig.dialogs.messages.at(0).startsWith("Error creating folder: "),
             qPrintable(rig.dialogs.messages.at(0)));
    QVERIFY2(rig.dialogs.messages.at(1).startsWith("Error creating subfolder: "),
             qPrintable(rig.dialogs.messages.at(1)));
    // The message carries text after its prefix, presumably the reason the folder could not be
    // made.
    QVERIFY(rig.dialogs.messages.at(0).size() > QString("Error creating folder: ").size());

    // The defaults hold for this run and every later step has run.
    TformMain &form = editor.mainWindow();
    QVERIFY(editor.updates().show_update_message);
    QVERIFY(editor.link().report_usb_errors);
    QVERIFY(form.menuGuitar->isChecked());
    // These values come from start-up steps that run after the folders, showing that a folder
    // failure does not cut start-up short.
    QCOMPARE(form.lstEffects->count(), 1);
    QCOMPARE(editor.connection().latest_algorithm_version, 11);
    QCOMPARE(editor.connection().latest_firmware_version, 10);
    QCOMPARE(form.menuMIDIchannel->actions().size(), 17);

    // The toggles have no file to write and say nothing.
    form.menuShowUpdateMsg->trigger();
    // Still two messages: a toggle with no file to write adds none.
    QCOMPARE(rig.dialogs.messages.size(), 2);
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
