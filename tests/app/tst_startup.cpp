// Start-up: the windows, the main window's controls, menus and timers as the
// user first sees them, the device listing, the console key and the Info menu.

#include "EditorRig.h"

#include "app/TformMain.h"
#include "common/ConsoleLog.h"
#include "console/TformPrint.h"
#include "effects/Catalogue.h"
#include "protocol/DeviceConnection.h"
#include "app/Looks.h"
#include "app/MidiChannel.h"
#include "update/UpdateService.h"
#include "usb/D2XXUnit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QtTest>

using namespace quorvane;
using quorvane::test::EditorRig;

namespace {

// A menu item by name: an action, or the action of a submenu.
QAction *item(TformMain &form, const QString &name)
{
    // A QMenu is looked up first, so a submenu such as menuLook or menuInstrument yields its
    // menuAction, which carries the text, enabled state and visibility the parent menu shows.
    // Otherwise the lookup falls back to a plain QAction of that name. When neither exists the
    // result is null, and callers report the missing name through QVERIFY2.
    if (auto *menu = form.findChild<QMenu *>(name))
        return menu->menuAction();
    return form.findChild<QAction *>(name);
}

// Lists a menu's entries in order by object name. A submenu entry reports the submenu's name
// rather than its action's name. A separator or any unnamed action gives an empty string, which is
// why the Settings list below expects "" between menuInstrument and menuConfirmWrites.
QStringList itemNames(QMenu *menu)
{
    QStringList names;
    for (QAction *action : menu->actions())
        names << (action->menu() ? action->menu()->objectName() : action->objectName());
    return names;
}

} // namespace

// Every test slot builds its own EditorRig and starts a fresh editor, so no window, timer or
// console line carries over from one test to the next. Each _data slot feeds rows to the slot of
// the same name, following the QtTest convention.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs private slots in declaration order, so the picture is taken first even though
    // its definition comes last in the file.
    void settingsMenuPicture();
    void windowsAreCreatedInOrderAndOnlyTheMainWindowShows();
    void mainWindowIsFixedAtItsSize();
    void controlsStartAsLaidOut_data();
    void controlsStartAsLaidOut();
    void menusHoldTheirItemsInOrder();
    void menuItemsStartInTheirState_data();
    void menuItemsStartInTheirState();
    void editorVersionItemShowsTwoBlanks_data();
    void editorVersionItemShowsTwoBlanks();
    void deviceListingSetsLink_data();
    void deviceListingSetsLink();
    void listingFailureIsReportedAndStartUpGoesOn();
    void effectListAndNewestVersions();
    void timersAndVersionRequest();
    void versionCheckTimerFiresOnce();
    void consoleKey_data();
    void consoleKey();
    void infoMenuLogsTheVersionEachTime();
    void closingTheMainWindowEndsTheProgram();
    void resourceNames_data();
    void resourceNames();
    void missingResourceRaisesTheResourceError();
    void rendersBothWindows();
};

// editor.windows() is expected to hold the windows in the order they were created. The main window
// must come first.
void TestStartup::windowsAreCreatedInOrderAndOnlyTheMainWindowShows()
{
    EditorRig rig;
    Editor &editor = rig.start();
    QStringList names, captions;
    for (QWidget *window : editor.windows()) {
        names << window->objectName();
        captions << window->windowTitle();
    }
    // Names and captions are compared as whole lists, so a reordered, missing or extra window
    // fails the test rather than passing unnoticed.
    QCOMPARE(names, (QStringList{"TformMain", "TformFirmwareUpgrade", "TformPrint",
                                 "TformFXsettings", "TformNewVersionMsg", "TformUpdateUpdater"}));
    QCOMPARE(captions, (QStringList{"Quorvane Editor", "Firmware Upgrade", "Debug Console", "Form1",
                                    "New Version", "UpdateUpdater"}));
    QCOMPARE(editor.windows().first(), &editor.mainWindow());

    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor.mainWindow()));
    // After editor.show() only the main window may be visible; every other window is created
    // hidden.
    for (QWidget *window : editor.windows())
        QCOMPARE(window->isVisible(), window == &editor.mainWindow());

    // Start-up logs nothing, asks nothing and links nothing.
    QCOMPARE(editor.console().count(), 0);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(rig.dialogs.questions.isEmpty());
    // A bare start leaves the connection idle: it is not linked, not in bootloader mode and has no
    // upgrade pending.
    QVERIFY(!editor.connection().is_linked());
    QVERIFY(!editor.connection().bootloader_mode());
    QVERIFY(!editor.connection().upgrade_mode_pending());
}

// Checks the main window's size, position and title-bar buttons after it is shown.
void TestStartup::mainWindowIsFixedAtItsSize()
{
    EditorRig rig;
    Editor &editor = rig.start();
    editor.show();
    TformMain &form = editor.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(388, 226)); // widened so a linked bridge's name fits
    // A minimum size equal to the maximum size means the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.pos(), QPoint(37, 31));
    QCOMPARE(form.menuBar()->geometry(), QRect(0, 0, 388, 24));
    // The central widget takes what the 24-pixel menu bar leaves: 226 - 24 = 202 pixels of height,
    // starting at y = 24.
    QCOMPARE(form.centralWidget()->geometry(), QRect(0, 24, 388, 202));
    // Maximize is removed from the title bar while minimize stays, which fits a window of fixed
    // size.
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

// The y values are measured from the form's top-left corner and so include the 24-pixel menu bar.
// For example, lblDeviceName at y = 32 sits 8 pixels into the central widget.
void TestStartup::controlsStartAsLaidOut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry"); // in the window's client area
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<qreal>("pointSize");

    QTest::newRow("lblDeviceName") << "lblDeviceName" << "No device found" << QRect(9, 32, 208, 17) << true << 11.0;
    QTest::newRow("lblFirmwareVersion") << "lblFirmwareVersion" << "Device Firmware:" << QRect(9, 48, 208, 20) << true << 11.0;
    QTest::newRow("lblAlgorithmVersion") << "lblAlgorithmVersion" << "Device Algorithm:" << QRect(9, 66, 208, 17) << true << 11.0;
    QTest::newRow("lblStatus") << "lblStatus" << "Status: " << QRect(9, 84, 174, 17) << true << 11.0;
    // All action buttons start disabled, because no device is linked yet. The labels and the
    // effect list start enabled.
    QTest::newRow("btnUpload") << "btnUpload" << "Upload Selected" << QRect(9, 103, 80, 33) << false << 11.0;
    QTest::newRow("btnRequest") << "btnRequest" << "Request" << QRect(97, 103, 86, 33) << false << 11.0;
    QTest::newRow("btnSaveParameters") << "btnSaveParameters" << "Save Parameters" << QRect(8, 144, 81, 33) << false << 11.0;
    QTest::newRow("btnAssign") << "btnAssign" << "Assign" << QRect(97, 144, 86, 33) << false << 11.0;
    // The bottom row of buttons is 2 pixels shorter (31 instead of 33) and uses a 10.5-point font
    // instead of 11.
    QTest::newRow("btnSetFootswitchMode") << "btnSetFootswitchMode" << "Set Footswitch Mode" << QRect(9, 185, 80, 31) << false << 10.5;
    QTest::newRow("btnSetTuning") << "btnSetTuning" << "Set Tuning" << QRect(97, 185, 86, 31) << false << 10.5;
    // The list has no text of its own; the empty text column is never read for it, because the
    // list is neither a label nor a button.
    QTest::newRow("lstEffects") << "lstEffects" << "" << QRect(225, 32, 154, 168) << true << 11.0;
}

void TestStartup::controlsStartAsLaidOut()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);
    QFETCH(qreal, pointSize);

    EditorRig rig;
    Editor &editor = rig.start();
    editor.show();
    TformMain &form = editor.mainWindow();
    auto *widget = form.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // mapTo translates the widget's origin into form coordinates, so nested widgets are compared
    // in one coordinate space whatever their parent is.
    QCOMPARE(QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size()), geometry);
    QCOMPARE(widget->isEnabled(), enabled);
    QVERIFY(widget->isVisible());
    QCOMPARE(widget->font().pointSizeF(), pointSize);
    // Only labels and buttons have their text compared. Every other kind of widget skips the text
    // column.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
}

// Checks the menu bar, each menu's entries by object name and in order, and the Look and MIDI
// channel menus filled at start-up.
void TestStartup::menusHoldTheirItemsInOrder()
{
    EditorRig rig;
    TformMain &form = rig.start().mainWindow();
    QStringList bar, titles;
    // Each menu-bar entry is read as a submenu: its object name goes into one list and its visible
    // title into the other.
    for (QAction *action : form.menuBar()->actions()) {
        bar << action->menu()->objectName();
        titles << action->text();
    }
    QCOMPARE(bar, (QStringList{"menuFile", "menuConnection", "menuSettings", "menuFirmwareUpgrade",
                               "menuInfo"}));
    QCOMPARE(titles, (QStringList{"File", "Connection", "Settings", "Firmware Upgrade", "Info"}));
    QCOMPARE(itemNames(form.menuFile),
             (QStringList{"menuLoadPreset", "menuSavePreset", "menuLibrary", "menuLoadAlgorithmFromFile"}));
    QCOMPARE(itemNames(form.menuConnection),
             (QStringList{"menuScan", "menuConnect", "menuDisconnect"}));
    QCOMPARE(itemNames(form.menuSettings),
             (QStringList{"menuLook", "menuMIDI", "menuUploadTuningsData", "menuReportUSBErrors",
                          "menuInstrument", "", "menuConfirmWrites", "menuVerifyAfterWriting",
                          "menuFollowPlugging"}));
    QCOMPARE(itemNames(form.menuMIDI), QStringList{"menuMIDIchannel"});
    QCOMPARE(itemNames(form.menuInstrument), (QStringList{"menuGuitar", "menuBass"}));
    QCOMPARE(itemNames(form.menuFirmwareUpgrade),
             (QStringList{"menuFirmwareUpgradeMode", "menuStartFirmwareUpgrade",
                          "menuEraseSettings"}));
    QCOMPARE(itemNames(form.menuInfo),
             (QStringList{"menuSupport", "menuAppVersion", "menuNewAppVersion", "menuUpdateNow",
                          "menuShowUpdateMsg", "menuSerialNumber"}));

    // The menus built at start-up: looks 0 to 6, and OMNI then channels 1 to 16.
    QStringList looks, channels;
    for (QAction *action : form.menuLook->actions())
        looks << action->text();
    // The channel entries are plain items, not checkable ones. Any marking of the current channel
    // is therefore not done through the check state.
    for (QAction *action : form.menuMIDIchannel->actions()) {
        channels << action->text();
        QVERIFY(!action->isCheckable());
    }
    QCOMPARE(looks, (QStringList{"0", "1", "2", "3", "4", "5", "6"}));
    QStringList expectedChannels{"OMNI"};
    for (int channel = 1; channel <= 16; ++channel)
        expectedChannels << QString::number(channel);
    QCOMPARE(channels, expectedChannels);
    // Each of look_items[0] to look_items[6] must point to the very same QAction as the menu entry
    // at that index, not to a copy.
    for (int look = 0; look <= 6; ++look)
        QCOMPARE(rig.editor->looks().look_items[look].data(), form.menuLook->actions().at(look));
    // A slot exists at index 7 but is never filled, because the menu holds only seven looks.
    QVERIFY(rig.editor->looks().look_items[7].isNull());
    QCOMPARE(rig.editor->midiChannels().channel_items.size(), 17);
}

// Each row gives an item's text, whether it is enabled, and whether it is checkable and checked on
// a first start.
void TestStartup::menuItemsStartInTheirState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");

    // A first start: the preferences are their defaults and no bridge is listed.
    QTest::newRow("menuLoadPreset") << "menuLoadPreset" << "Load Preset" << false << false << false;
    QTest::newRow("menuSavePreset") << "menuSavePreset" << "Save Preset" << false << false << false;
    QTest::newRow("menuLoadAlgorithmFromFile") << "menuLoadAlgorithmFromFile" << "Load Effect From File" << false << false << false;
    QTest::newRow("menuScan") << "menuScan" << "Scan" << true << false << false;
    QTest::newRow("menuConnect") << "menuConnect" << "Link" << false << false << false;
    QTest::newRow("menuDisconnect") << "menuDisconnect" << "Unlink" << false << false << false;
    QTest::newRow("menuLook") << "menuLook" << "Look" << true << false << false;
    QTest::newRow("menuMIDI") << "menuMIDI" << "MIDI" << false << false << false;
    QTest::newRow("menuMIDIchannel") << "menuMIDIchannel" << "Channel" << true << false << false;
    QTest::newRow("menuUploadTuningsData") << "menuUploadTuningsData" << "Upload Tuning Data" << false << false << false;
    // Report USB Errors is the one Settings option that starts checked. The other three checkable
    // options start unchecked.
    QTest::newRow("menuReportUSBErrors") << "menuReportUSBErrors" << "Report USB Errors" << true << true << true;
    QTest::newRow("menuConfirmWrites") << "menuConfirmWrites" << "Confirm Writes" << true << true << false;
    QTest::newRow("menuVerifyAfterWriting") << "menuVerifyAfterWriting" << "Verify Firmware After Writing" << true
                                            << true << false;
    QTest::newRow("menuFollowPlugging") << "menuFollowPlugging" << "Follow Plugging" << true << true << false;
    QTest::newRow("menuInstrument") << "menuInstrument" << "Instrument" << false << false << false;
    // Guitar and Bass are both checkable; on a first start only Guitar is checked.
    QTest::newRow("menuGuitar") << "menuGuitar" << "Guitar" << true << true << true;
    QTest::newRow("menuBass") << "menuBass" << "Bass" << true << true << false;
    QTest::newRow("menuFirmwareUpgradeMode") << "menuFirmwareUpgradeMode" << "Upgrade Mode" << true << true << false;
    QTest::newRow("menuStartFirmwareUpgrade") << "menuStartFirmwareUpgrade" << "Start Firmware Upgrade" << false << false << false;
    QTest::newRow("menuEraseSettings") << "menuEraseSettings" << "Erase Settings" << false << false << false;
    QTest::newRow("menuSupport") << "menuSupport" << "Support" << true << false << false;
    // The text matches the "release" row of editorVersionItemShowsTwoBlanks, with two spaces after
    // the colon.
    QTest::newRow("menuAppVersion") << "menuAppVersion" << "Editor Version:  1.13" << false << false << false;
    QTest::newRow("menuNewAppVersion") << "menuNewAppVersion" << "New version available:" << false << false << false;
    QTest::newRow("menuUpdateNow") << "menuUpdateNow" << "Update Now" << false << false << false;
    // Show Update Message starts checked, in agreement with show_update_message being true in
    // effectListAndNewestVersions.
    QTest::newRow("menuShowUpdateMsg") << "menuShowUpdateMsg" << "Show Update Message" << true << true << true;
    QTest::newRow("menuSerialNumber") << "menuSerialNumber" << "Device Serial: " << false << false << false;
}

void TestStartup::menuItemsStartInTheirState()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);

    EditorRig rig;
    TformMain &form = rig.start().mainWindow();
    // item() lets submenus such as menuLook and menuInstrument be checked through the same calls
    // as plain actions.
    QAction *action = item(form, name);
    QVERIFY2(action, qPrintable(name));
    QCOMPARE(action->text(), text);
    QCOMPARE(action->isEnabled(), enabled);
    QVERIFY(action->isVisible());
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(action->isChecked(), checked);
}

void TestStartup::editorVersionItemShowsTwoBlanks_data()
{
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("itemText");
    QTest::addColumn<QString>("appVersion");
    QTest::newRow("release") << "1.13.0.0" << "Editor Version:  1.13" << "1.13";
    QTest::newRow("no version") << "" << "Editor Version:  " << "";
}

void TestStartup::editorVersionItemShowsTwoBlanks()
{
    QFETCH(QString, fileVersion);
    QFETCH(QString, itemText);
    QFETCH(QString, appVersion);
    EditorRig rig;
    // The version is set before start(), because the item text and app_version are taken from it
    // during start-up.
    rig.shell.version = fileVersion;
    Editor &editor = rig.start();
    QCOMPARE(editor.mainWindow().menuAppVersion->text(), itemText);
    QCOMPARE(editor.updates().app_version, appVersion);
}

// Each row lists the serials of the bridges the driver stub reports, followed by what start-up
// should show and store for them.
void TestStartup::deviceListingSetsLink_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("serialItem");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("linkEnabled");

    QTest::newRow("no bridge") << QStringList{} << "No device found" << "Device Serial: " << ""
                               << false;
    QTest::newRow("one bridge") << QStringList{"FT5A1"} << "Pedal FT5A1" << "Device Serial: FT5A1"
                                << "FT5A1" << true;
    // With two bridges, the label and the remembered serial come from the last one listed. The
    // serial item, however, joins all serials with no separator: "FT5A1" + "FT9Z2" gives "Device
    // Serial: FT5A1FT9Z2".
    QTest::newRow("two bridges: the last wins")
        << QStringList{"FT5A1", "FT9Z2"} << "Pedal FT9Z2" << "Device Serial: FT5A1FT9Z2" << "FT9Z2"
        << true;
}

void TestStartup::deviceListingSetsLink()
{
    QFETCH(QStringList, serials);
    QFETCH(QString, label);
    QFETCH(QString, serialItem);
    QFETCH(QString, remembered);
    QFETCH(bool, linkEnabled);

    EditorRig rig;
    // Each bridge's description is "Pedal " followed by its serial, so the row's label shows which
    // bridge's description won.
    for (const QString &serial : serials)
        rig.driver.bridges.append({serial, QStringLiteral("Pedal ") + serial});
    Editor &editor = rig.start();
    TformMain &form = editor.mainWindow();
    QCOMPARE(form.lblDeviceName->text(), label);
    QCOMPARE(form.menuSerialNumber->text(), serialItem);
    QCOMPARE(editor.connection().device_serial_number, remembered);
    QCOMPARE(form.menuConnect->isEnabled(), linkEnabled);
    // Listing is all: nothing is opened until the user chooses Link.
    QVERIFY(!editor.connection().is_linked());
    // The driver stub is never opened and the read timer stays stopped. Listing at start-up only
    // enables Link.
    QVERIFY(!rig.driver.isOpen);
    QVERIFY(!form.Timer_USB_Read->isActive());
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(editor.console().count(), 0);
    // The normal line settings are stored for the coming link.
    QCOMPARE(editor.link().link_baud_rate, 115200u);
    QCOMPARE(editor.link().link_parity, FT_PARITY_NONE);
}

// A failure in the device-count call is shown to the user and then start-up continues.
void TestStartup::listingFailureIsReportedAndStartUpGoesOn()
{
    EditorRig rig;
    rig.driver.bridges.append({QStringLiteral("FT5A1"), QStringLiteral("Pedal")});
    // Only the next "count" call fails, with FT_IO_ERROR. The bridge added just above is therefore
    // never listed.
    rig.driver.failNext(QStringLiteral("count"), FT_IO_ERROR);
    Editor &editor = rig.start();
    // The message names the failing call and gives the error's text. It is the only dialog raised.
    QCOMPARE(rig.dialogs.messages, QStringList{"GetFTDeviceCount - General IO error..."});
    QCOMPARE(editor.mainWindow().lblDeviceName->text(), QString("No device found"));
    QVERIFY(!editor.mainWindow().menuConnect->isEnabled());
    // The effect list and the newest firmware version are still loaded after the failure, which
    // shows start-up went on past the listing.
    QCOMPARE(editor.mainWindow().lstEffects->count(), 1);
    QCOMPARE(editor.connection().latest_firmware_version, 10);
}

// Checks the values start-up loads with no device present: one catalogue line, which also fills
// the list, and the newest and device versions.
void TestStartup::effectListAndNewestVersions()
{
    EditorRig rig;
    Editor &editor = rig.start();
    TformMain &form = editor.mainWindow();
    QCOMPARE(form.lstEffects->count(), 1);
    QCOMPARE(form.lstEffects->item(0)->text(), QString("Quorvane KQ5 0011"));
    QCOMPARE(editor.catalogue().resource_lines, QStringList{"Quorvane KQ5 0011"});
    QCOMPARE(editor.connection().latest_algorithm_version, 11);
    QCOMPARE(editor.connection().latest_firmware_version, 10);
    // The device firmware version reads "0" because no device has been linked.
    QCOMPARE(editor.connection().device_firmware_version, QString("0"));
    QVERIFY(editor.updates().show_update_message);
}

// Checks the three timers' intervals and which of them runs, and the address used for the editor
// version request.
void TestStartup::timersAndVersionRequest()
{
    EditorRig rig;
    Editor &editor = rig.start(QStringLiteral("http://127.0.0.1:8123"));
    TformMain &form = editor.mainWindow();
    // Intervals are in milliseconds. The USB read timer (50 ms) and the upload check timer (5000
    // ms) stay stopped until a link exists. Only the 1000 ms web version timer runs from start-up.
    QCOMPARE(form.Timer_USB_Read->interval(), 50);
    QCOMPARE(form.UploadCheckTimer->interval(), 5000);
    QCOMPARE(form.TimerCheckWebVersion->interval(), 1000);
    QVERIFY(!form.Timer_USB_Read->isActive());
    QVERIFY(!form.UploadCheckTimer->isActive());
    QVERIFY(form.TimerCheckWebVersion->isActive());
    // address() joins the server given to start() with the path constant, placing a single slash
    // between them.
    QCOMPARE(editor.updates().address(UpdateService::kEditorVersionPath),
             QString("http://127.0.0.1:8123/download/quorvane-editor-version.php"));

    // Without a server of its own the editor asks the maker's.
    EditorRig plain;
    // Passing an empty server makes serverAddress() fall back to the QUORVANE_UPDATE_SERVER value
    // fixed at build time.
    QCOMPARE(plain.start(QString()).updates().serverAddress(),
             QStringLiteral(QUORVANE_UPDATE_SERVER));
}

void TestStartup::versionCheckTimerFiresOnce()
{
    EditorRig rig;
    TformMain &form = rig.start().mainWindow();
    QSignalSpy ticks(form.TimerCheckWebVersion, &QTimer::timeout);
    // The wait of up to 3000 ms allows well beyond the 1000 ms interval. wait() returns at the
    // first timeout, so the check that follows is what shows the timer will not fire again.
    QVERIFY(ticks.wait(3000));
    QCOMPARE(ticks.count(), 1);
    // Stopped by its own tick: nothing is left to fire again.
    QVERIFY(!form.TimerCheckWebVersion->isActive());
}

// Only the exact combination Ctrl+Shift+P opens the console. The other rows drop one modifier or
// change the key.
void TestStartup::consoleKey_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Ctrl+Shift+P") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_P) << true;
    QTest::newRow("P") << int(Qt::NoModifier) << int(Qt::Key_P) << false;
    QTest::newRow("Ctrl+P") << int(Qt::ControlModifier) << int(Qt::Key_P) << false;
    QTest::newRow("Shift+P") << int(Qt::ShiftModifier) << int(Qt::Key_P) << false;
    QTest::newRow("Ctrl+Shift+O") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_O) << false;
}

void TestStartup::consoleKey()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(bool, opens);

    EditorRig rig;
    Editor &editor = rig.start();
    editor.show();
    TformMain &form = editor.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Wherever the focus is in the main window: on the window and on the list.
    for (QWidget *target : {static_cast<QWidget *>(&form), static_cast<QWidget *>(form.lstEffects)}) {
        editor.consoleWindow().hide();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(editor.consoleWindow().isVisible(), opens);
    }

    // FormKeyDown takes the key code by reference. When it handles the key it returns true and
    // clears the code. For Ctrl+Shift+P it returns true and code becomes 0; for plain P it returns
    // false and code stays Qt::Key_P.
    int code = key;
    QCOMPARE(form.FormKeyDown(code, Qt::KeyboardModifiers(modifiers)), opens);
    QCOMPARE(code, opens ? 0 : key);
}

// Each opening of the Info menu adds one line to the console log, even though the console stays
// hidden.
void TestStartup::infoMenuLogsTheVersionEachTime()
{
    EditorRig rig;
    Editor &editor = rig.start();
    editor.show();
    TformMain &form = editor.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (int opened = 1; opened <= 2; ++opened) {
        // The menu is popped up just below the 24-pixel menu bar, at the window's left edge, as a
        // click on its title would place it.
        form.menuInfo->popup(form.mapToGlobal(QPoint(0, 24)));
        QTRY_VERIFY(form.menuInfo->isVisible());
        form.menuInfo->hide();
        // After the n-th opening the log holds exactly n lines, so the version is logged on every
        // opening and not only on the first.
        QCOMPARE(editor.console().count(), opened);
    }
    QCOMPARE(editor.console().lines(),
             (QStringList{"current app version: 1.13", "current app version: 1.13"}));
    // Logging does not bring the console window up.
    QVERIFY(!editor.consoleWindow().isVisible());
}

// Only the main window carries Qt::WA_QuitOnClose, so closing it ends the program while closing
// any other window does not.
void TestStartup::closingTheMainWindowEndsTheProgram()
{
    EditorRig rig;
    Editor &editor = rig.start();
    editor.show();
    editor.consoleWindow().show();
    QVERIFY(editor.mainWindow().testAttribute(Qt::WA_QuitOnClose));
    for (QWidget *window : editor.windows())
        if (window != &editor.mainWindow())
            QVERIFY2(!window->testAttribute(Qt::WA_QuitOnClose), qPrintable(window->objectName()));

    // Closing the console only hides it; the log goes on filling.
    editor.console().print_to_console(QStringLiteral("before"));
    // close() returns true but leaves the console window alive and merely hidden. Printing
    // afterwards still appends to the same log.
    QVERIFY(editor.consoleWindow().close());
    QVERIFY(!editor.consoleWindow().isVisible());
    editor.console().print_to_console(QStringLiteral("while hidden"));
    QCOMPARE(editor.console().lines(), (QStringList{"before", "while hidden"}));
}

// Each row maps a catalogue entry to a resource name, and that name to the resource path found for
// it.
void TestStartup::resourceNames_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("resourceName");
    QTest::addColumn<QString>("found");
    QTest::newRow("catalogue entry") << "Quorvane KQ5 0011" << "Quorvane_KQ5_0011" << ":/QUORVANE_KQ5_0011";
    // This row shows the replacements: '-' and ' ' become '_', '+' becomes "plus", and the lone
    // capital X becomes "mult". The lower-case x is kept as is. No resource carries the result, so
    // nothing is found.
    QTest::newRow("replacements") << "A-B C+D X x" << "A_B_CplusD_mult_x" << "";
    // Resources are matched whatever the case and are returned under their upper-case path, for
    // example "octave" gives ":/OCTAVE".
    QTest::newRow("catalogue, any case") << "octave" << "octave" << ":/OCTAVE";
    QTest::newRow("firmware, any case") << "Firmware_10" << "Firmware_10" << ":/FIRMWARE_10";
    // "FIRMWARE_1" finds nothing even though FIRMWARE_10 exists, so a name must match in full and
    // not just as a prefix.
    QTest::newRow("no prefix match") << "FIRMWARE_1" << "FIRMWARE_1" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestStartup::resourceNames()
{
    QFETCH(QString, entry);
    QFETCH(QString, resourceName);
    QFETCH(QString, found);
    // format_resource_name and find_resource are used on their own here, without starting an
    // editor.
    QCOMPARE(format_resource_name(entry), resourceName);
    QCOMPARE(find_resource(resourceName), found);
}

// read_file_from_stream returns a Failed that tests false on success. A failure carries a detail
// naming the resource.
void TestStartup::missingResourceRaisesTheResourceError()
{
    Catalogue catalogue;
    // The lower-case name loads, because resource lookup ignores case. The resource comes in as
    // one line of 9088 characters.
    QVERIFY(!catalogue.read_file_from_stream(QStringLiteral("quorvane_kq5_0011")));
    QCOMPARE(catalogue.resource_lines.size(), 1);
    QCOMPARE(catalogue.resource_lines.first().size(), 9088);
    const Failed failed = catalogue.read_file_from_stream(QStringLiteral("Quorvane_KQ5_0099"));
    QVERIFY(failed);
    QCOMPARE(failed->detail, QString("Resource Quorvane_KQ5_0099 not found"));
    // The lines of the last good load stay.
    QCOMPARE(catalogue.resource_lines.first().size(), 9088);
}

// Grabs both windows after filling the console, so both must render to a non-null image.
void TestStartup::rendersBothWindows()
{
    EditorRig rig;
    rig.driver.bridges.append({QStringLiteral("FT5A1"), QStringLiteral("Quorvane KQ5")});
    Editor &editor = rig.start();
    editor.show();
    editor.consoleWindow().show();
    for (int i = 0; i < 60; ++i)
        editor.console().print_to_console(QStringLiteral("%1: %2").arg(i).arg(i * 7 % 256, 2, 16, QLatin1Char('0')).toUpper());
    QVERIFY(QTest::qWaitForWindowExposed(&editor.consoleWindow()));
    const QImage main = editor.mainWindow().grab().toImage();
    const QImage console = editor.consoleWindow().grab().toImage();
    QVERIFY(!main.isNull());
    QVERIFY(!console.isNull());
    // Set QUORVANE_SCREENSHOTS to a folder to look at them.
    const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOTS");
    // The images are written out only when the variable names a folder. Otherwise the test only
    // checks that grabbing works.
    if (!folder.isEmpty()) {
        QVERIFY(main.save(folder + "/main-window.png"));
        QVERIFY(console.save(folder + "/console-window.png"));
    }
}

// The main window with its Settings menu open, our three choices at its
// end. Kept beside the build (settings-menu.png) for the documentation.
void TestStartup::settingsMenuPicture()
{
    EditorRig rig;
    Editor &editor = rig.start();
    TformMain &form = editor.mainWindow();
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMenu *menu = form.menuSettings;
    // The Settings menu is popped up under its own title in the menu bar, where a click on the
    // title would place it.
    const QRect item = form.menuBar()->actionGeometry(menu->menuAction());
    menu->popup(form.menuBar()->mapToGlobal(item.bottomLeft()));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The menu's offset from the window's top-left corner, in global coordinates, locates the
    // menu's grab on the canvas.
    const QPoint offset = menu->pos() - form.mapToGlobal(QPoint(0, 0));
    QCOMPARE(menu->actions().last(), form.menuFollowPlugging);

    // The canvas is large enough to hold both the window and the menu, which can extend past the
    // window's right or bottom edge. Each side takes the larger of the two extents.
    const QSize size(qMax(form.width(), offset.x() + menu->width()), qMax(form.height(), offset.y() + menu->height()));
    // The pixmap is twice the logical size with a device pixel ratio of 2, giving a sharper image
    // at the same logical layout. The transparent fill leaves any area outside the window and the
    // menu see-through.
    QPixmap pixmap(size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it is destroyed and painting has ended before the
        // pixmap is saved.
        QPainter painter(&pixmap);
        painter.drawPixmap(0, 0, form.grab());
        painter.drawPixmap(offset, menu->grab());
    }
    // The menu is hidden after it has been grabbed, so it is not left open.
    menu->hide();
    const QString dir = qEnvironmentVariable("QUORVANE_BINARY_DIR");
    if (!dir.isEmpty())
        QVERIFY(pixmap.save(dir + QStringLiteral("/settings-menu.png")));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file rather than
// in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
