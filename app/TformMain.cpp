/*
 * Builds the editor's main window from its designer form and connects each control to a handler,
 * most of which pass the command on to one of the Editor's modules. The constructor first copies
 * the form's widgets into public members. It then hands the labels, buttons and menu items to
 * MainControls by role, so that the connection and the upgrade can enable and relabel them. Last
 * it calls wire and then FormCreate. FormCreate reads the preference files, lists devices, fills
 * the effect list from the catalogue and records the newest algorithm and firmware versions on the
 * connection. Key presses anywhere in this window pass through eventFilter for the console
 * shortcut and the effect list's moves, and closing first asks the editor.
 */
#include "app/TformMain.h"

#include "ui_TformMain.h"

#include "app/Editor.h"
#include "app/MainControls.h"
#include "widgets/FormFont.h"
#include "common/Preferences.h"
#include "common/ConsoleLog.h"
#include "console/TformPrint.h"
#include "effects/Catalogue.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectUpload.h"
#include "firmware/FirmwareImages.h"
#include "platform/Dialogs.h"
#include "protocol/Codec.h"
#include "presets/PresetFiles.h"
#include "firmware/SettingsErase.h"
#include "parameters/Assignments.h"
#include "session/PedalSession.h"
#include "parameters/WriteConfirmation.h"
#include "firmware/UpgradeProcedure.h"
#include "protocol/DeviceConnection.h"
#include "tuning/Instrument.h"
#include "app/Looks.h"
#include "app/MidiChannel.h"
#include "tuning/Tunings.h"
#include "update/UpdateService.h"
#include "usb/D2XXUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include <exception>

namespace quorvane {

// The editor is held by reference, so it must outlive the window; the form object is owned through
// the unique_ptr.
TformMain::TformMain(Editor &editor, QWidget *parent)
    : QMainWindow(parent), m_editor(editor), ui(std::make_unique<Ui::TformMain>())
{
    // setupUi must run first: every member copied below is null until it has created the widgets.
    ui->setupUi(this);

    // Plain aliases to widgets that setupUi placed in this window's child tree, under the names
    // the rest of the editor uses.
    lblDeviceName = ui->lblDeviceName;
    lblFirmwareVersion = ui->lblFirmwareVersion;
    lblAlgorithmVersion = ui->lblAlgorithmVersion;
    lblStatus = ui->lblStatus;
    btnUpload = ui->btnUpload;
    btnRequest = ui->btnRequest;
    btnSaveParameters = ui->btnSaveParameters;
    btnAssign = ui->btnAssign;
    btnSetFootswitchMode = ui->btnSetFootswitchMode;
    btnSetTuning = ui->btnSetTuning;
    lstEffects = ui->lstEffects;
    menuFile = ui->menuFile;
    menuConnection = ui->menuConnection;
    menuSettings = ui->menuSettings;
    menuFirmwareUpgrade = ui->menuFirmwareUpgrade;
    menuInfo = ui->menuInfo;
    menuLook = ui->menuLook;
    menuMIDI = ui->menuMIDI;
    menuMIDIchannel = ui->menuMIDIchannel;
    menuInstrument = ui->menuInstrument;
    menuLoadPreset = ui->menuLoadPreset;
    menuSavePreset = ui->menuSavePreset;
    menuLoadAlgorithmFromFile = ui->menuLoadAlgorithmFromFile;
    menuScan = ui->menuScan;
    menuConnect = ui->menuConnect;
    menuDisconnect = ui->menuDisconnect;
    menuUploadTuningsData = ui->menuUploadTuningsData;
    menuReportUSBErrors = ui->menuReportUSBErrors;
    menuConfirmWrites = ui->menuConfirmWrites;
    menuVerifyAfterWriting = ui->menuVerifyAfterWriting;
    menuFollowPlugging = ui->menuFollowPlugging;
    menuGuitar = ui->menuGuitar;
    menuBass = ui->menuBass;
    menuFirmwareUpgradeMode = ui->menuFirmwareUpgradeMode;
    menuStartFirmwareUpgrade = ui->menuStartFirmwareUpgrade;
    menuEraseSettings = ui->menuEraseSettings;
    menuSupport = ui->menuSupport;
    menuAppVersion = ui->menuAppVersion;
    menuNewAppVersion = ui->menuNewAppVersion;
    menuUpdateNow = ui->menuUpdateNow;
    menuShowUpdateMsg = ui->menuShowUpdateMsg;
    menuSerialNumber = ui->menuSerialNumber;

    // A fixed, non-resizable window with a minimise but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    menuBar()->setFixedHeight(24);
    // Five menus share the bar: keep the looks' padding from pushing "Info" out.
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar::item { padding: 3px 5px; }"));
    // 354 × 226 would cut a linked bridge's name; the labels' column is
    // wider by what the effect list moved right.
    setFixedSize(388, 226);
    move(37, 31);

    // Each control gets its font itself: under a style sheet fonts do not
    // pass from parent to child.
    for (QWidget *control : centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        use_form_font(control, 11);
    // These two replace the size 11 that the loop above gave every direct child, so they must come
    // after it.
    use_form_font(btnSetFootswitchMode, 10.5);
    use_form_font(btnSetTuning, 10.5);

    // The window only points at timers owned by the connection, the session and the update
    // service. Timer_USB_Read is const, so it can be read but not started or stopped through this
    // pointer.
    Timer_USB_Read = &editor.connection().Timer_USB_Read();
    UploadCheckTimer = &editor.session().upload_check_timer();
    TimerCheckWebVersion = &editor.updates().TimerCheckWebVersion;
    TimerCheckWebVersion->setObjectName(QStringLiteral("TimerCheckWebVersion"));
    // What the connection and the upgrade report, shown in this window.
    MainWindowControls roles;
    roles.device_name = lblDeviceName;
    roles.firmware_version = lblFirmwareVersion;
    roles.algorithm_version = lblAlgorithmVersion;
    roles.status = lblStatus;
    roles.effects = lstEffects;
    roles.scan = menuScan;
    roles.link = menuConnect;
    roles.unlink = menuDisconnect;
    roles.serial_number = menuSerialNumber;
    roles.upgrade_mode = menuFirmwareUpgradeMode;
    roles.start_upgrade = menuStartFirmwareUpgrade;
    roles.load_preset = menuLoadPreset;
    roles.save_preset = menuSavePreset;
    roles.load_effect_file = menuLoadAlgorithmFromFile;
    roles.erase_settings = menuEraseSettings;
    // The instrument and MIDI entries are submenus, so their menuAction is passed: the item that
    // stands for the whole submenu in its parent menu.
    roles.instrument = menuInstrument->menuAction();
    roles.midi = menuMIDI->menuAction();
    roles.upload_tunings = menuUploadTuningsData;
    roles.upload = btnUpload;
    roles.request = btnRequest;
    roles.assign = btnAssign;
    roles.save_parameters = btnSaveParameters;
    roles.footswitch_mode = btnSetFootswitchMode;
    roles.set_tuning = btnSetTuning;
    // Built only after every role is filled. The upgrade's hooks are then wired to the same
    // object, so upgrade progress reaches the same labels and items as the connection's state.
    m_controls = new MainControls(roles, editor.connection(), this);
    m_controls->wire(editor.upgrade().hooks);
    // The update service fills these three Info items with the running version, a newer version
    // and the update command.
    editor.updates().setMenuItems(menuAppVersion, menuNewAppVersion, menuUpdateNow);
    // The instrument module keeps this lambda and calls it to set both marks. The QPointer guards
    // turn the call into nothing for an item that has already been destroyed.
    editor.instrument().show_choice = [guitar = QPointer<QAction>(menuGuitar),
                                       bass = QPointer<QAction>(menuBass)](bool on_guitar, bool on_bass) {
        if (guitar)
            guitar->setChecked(on_guitar);
        if (bass)
            bass->setChecked(on_bass);
    };

    // wire runs before FormCreate, so start-up code that sets a mark without wanting its handler
    // must block signals, as load_startup_preferences does for the three toggled items.
    wire();
    FormCreate();
}

TformMain::~TformMain() = default;

// Makes each connection once; a second call would connect every slot again, and each click would
// then run its handler twice.
void TformMain::wire()
{
    connect(btnUpload, &QPushButton::clicked, this, &TformMain::btnUploadClick);
    connect(btnRequest, &QPushButton::clicked, this, &TformMain::btnRequestClick);
    connect(btnSaveParameters, &QPushButton::clicked, this, &TformMain::btnSaveParametersClick);
    connect(btnAssign, &QPushButton::clicked, this, &TformMain::btnAssignClick);
    connect(btnSetFootswitchMode, &QPushButton::clicked, this,
            &TformMain::btnSetFootswitchModeClick);
    connect(btnSetTuning, &QPushButton::clicked, this, &TformMain::btnSetTuningClick);
    connect(lstEffects, &QListWidget::itemClicked, this, &TformMain::effetto_cliccato);
    // This object filter and the application-wide one installed below both send key presses to
    // eventFilter before the list sees them, so move_up_or_down can take over a key.
    lstEffects->installEventFilter(this);

    connect(menuLoadPreset, &QAction::triggered, this, &TformMain::menuLoadPresetClick);
    connect(menuSavePreset, &QAction::triggered, this, &TformMain::menuSavePresetClick);
    connect(menuLoadAlgorithmFromFile, &QAction::triggered, this,
            &TformMain::menuLoadAlgorithmFromFileClick);
    connect(menuScan, &QAction::triggered, this, &TformMain::menuScanClick);
    connect(menuConnect, &QAction::triggered, this, &TformMain::ConnectOnClick);
    connect(menuDisconnect, &QAction::triggered, this, &TformMain::menuDisconnectClick);
    connect(menuUploadTuningsData, &QAction::triggered, this,
            &TformMain::menuUploadTuningsDataClick);
    // Self-checking items: the mark has toggled before the handler runs.
    connect(menuReportUSBErrors, &QAction::triggered, this, &TformMain::menuReportUSBErrorsClick);
    connect(menuShowUpdateMsg, &QAction::triggered, this, &TformMain::menuShowUpdateMsgClick);
    // Toggled, not triggered: an accessibility toggle changes the mark
    // without a trigger. Start-up sets the marks with these signals blocked.
    connect(menuConfirmWrites, &QAction::toggled, this, &TformMain::menuConfirmWritesClick);
    connect(menuVerifyAfterWriting, &QAction::toggled, this, &TformMain::menuVerifyAfterWritingClick);
    connect(menuFollowPlugging, &QAction::toggled, this, &TformMain::menuFollowPluggingClick);
    // Items whose handlers set their marks themselves: undo the toolkit's toggle.
    auto handlerChecked = [this](QAction *item, void (TformMain::*handler)()) {
        connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
            item->setChecked(!checked);
            (this->*handler)();
        });
    };
    handlerChecked(menuGuitar, &TformMain::menuGuitarClick);
    handlerChecked(menuBass, &TformMain::menuBassClick);
    handlerChecked(menuFirmwareUpgradeMode, &TformMain::menuFirmwareUpgradeModeClick);
    connect(menuStartFirmwareUpgrade, &QAction::triggered, this,
            &TformMain::menuStartFirmwareUpgradeClick);
    connect(menuEraseSettings, &QAction::triggered, this, &TformMain::menuEraseSettingsClick);
    // Info is a menu, not an item, so this runs each time the menu is about to open and prints the
    // version to the console.
    connect(menuInfo, &QMenu::aboutToShow, this, &TformMain::menuInfoClick);
    connect(menuSupport, &QAction::triggered, this, &TformMain::menuSupportClick);
    connect(menuUpdateNow, &QAction::triggered, this, &TformMain::menuUpdateNowClick);

    connect(UploadCheckTimer, &QTimer::timeout, this, &TformMain::UploadCheckTimerTimer);

    // The console key works wherever the focus is inside this window.
    qApp->installEventFilter(this);
}

// The order matters. The folders exist before any preference is read, the USB error mark reaches
// the link before devices are listed, and the device label that ListDevicesAtStartup fills decides
// whether Link is enabled.
void TformMain::FormCreate()
{
    Preferences &preferences = m_editor.preferences();
    D2XXUnit &link = m_editor.link();

    preferences.create_maker_folder(maker_folder_name);
    preferences.create_product_subfolder(maker_folder_name, product_folder_name);
    load_startup_preferences();
    // The link takes the mark as it stands after the preferences were loaded, before any device is
    // listed.
    link.report_usb_errors = menuReportUSBErrors->isChecked();
    m_editor.connection().ListDevicesAtStartup();
    link.SetLinkSettings(link_mode_normal);
    // Both an empty label and the "No device found" text mean there is nothing to link to, so Link
    // starts disabled.
    const QString device = lblDeviceName->text();
    if (device.isEmpty() || device == QLatin1String("No device found"))
        menuConnect->setEnabled(false);

    // All six command buttons, the MIDI menu and the tunings upload start disabled. They are
    // enabled elsewhere, through MainControls, which holds the same controls by role.
    for (QPushButton *button :
         {btnRequest, btnAssign, btnSaveParameters, btnUpload, btnSetFootswitchMode, btnSetTuning})
        button->setEnabled(false);
    menuMIDI->setEnabled(false);
    menuUploadTuningsData->setEnabled(false);

    // Cleared first so the list holds only the catalogue's lines. When the read fails, the list
    // stays empty and the failure's detail is shown as a message.
    lstEffects->clear();
    Catalogue &catalogue = m_editor.catalogue();
    if (const Failed failed = catalogue.read_file_from_stream(QStringLiteral("octave")))
        m_editor.dialogs().message(failed->detail);
    else
        lstEffects->addItems(catalogue.resource_lines);

    // The version request is addressed, its one-shot timer switched on, and
    // the editor's own version shown in the Info menu.
    m_editor.updates().prepare_at_startup();

    build_look_menu();
    load_look();
    build_midi_channel_menu();

    // The first entry is the newest algorithm.
    const QString entry = lstEffects->count() > 0 ? lstEffects->item(0)->text() : QString();
    // An empty list gives an empty entry. If entry_algorithm finds no version in the entry, its
    // error is shown and latest_algorithm_version keeps its earlier value.
    if (const std::optional<int> newest = entry_algorithm(entry))
        m_editor.connection().latest_algorithm_version = *newest;
    else
        m_editor.dialogs().message(entry_algorithm_error(entry));
    // The last element of firmware_versions is taken as the newest; back() needs the list to be
    // non-empty.
    m_editor.connection().latest_firmware_version = firmware_versions.back();
}

// Reads each setting's file and compares its text with YES or NO. It sets the menu marks and the
// editor state that depend on them, in the order listed below.
void TformMain::load_startup_preferences()
{
    Preferences &preferences = m_editor.preferences();

    bool &show_update_message = m_editor.updates().show_update_message;
    const QString show = preferences.read_preference_file(show_message_file, QStringLiteral("YES"));
    // Only the exact texts YES and NO change the flag; any other text keeps its current value, and
    // the mark below then follows whatever the flag holds.
    if (show == QLatin1String("YES"))
        show_update_message = true;
    else if (show == QLatin1String("NO"))
        show_update_message = false;
    menuShowUpdateMsg->setChecked(show_update_message);

    const QString report =
        preferences.read_preference_file(report_usb_errors_file, QStringLiteral("YES"));
    // Any text other than YES leaves USB error reporting unchecked.
    menuReportUSBErrors->setChecked(report == QLatin1String("YES"));

    // Our additions stay off unless their file holds "YES"; setting the
    // marks from the files writes nothing back.
    for (auto [item, file] : {std::pair{menuConfirmWrites, confirm_writes_file},
                              std::pair{menuVerifyAfterWriting, verify_after_writing_file},
                              std::pair{menuFollowPlugging, follow_plugging_file}}) {
        // Without the blocker, each setChecked would fire toggled and run its handler, which
        // applies the choice and writes the file back; apply_additions applies all three together
        // afterwards.
        const QSignalBlocker quiet(item);
        item->setChecked(preferences.read_preference_file(file, QStringLiteral("NO")) == QLatin1String("YES"));
    }
    apply_additions();

    // "GUITAR" or "BASS" sets the instrument and its check marks; anything
    // else changes nothing. Nothing is sent at start-up.
    m_editor.instrument().apply_preference(
        preferences.read_preference_file(instrument_file, QStringLiteral("GUITAR")));
}

void TformMain::build_look_menu()
{
    m_editor.looks().build_look_menu(menuLook);
}

void TformMain::load_look()
{
    m_editor.looks().load_look();
}

void TformMain::build_midi_channel_menu()
{
    m_editor.midiChannels().build_midi_channel_menu(menuMIDIchannel);
}

bool TformMain::FormKeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // Shift and Control must both be held, and other modifiers are not checked, so
    // Ctrl+Alt+Shift+P also matches.
    if (Key == 0x50 && Shift.testFlag(Qt::ShiftModifier) && Shift.testFlag(Qt::ControlModifier)) {
        // The console is shown only if the editor has already created it; otherwise the key is
        // still consumed and nothing appears.
        if (TformPrint *console = m_editor.consoleWindowIfCreated())
            console->show();
        Key = 0;
        return true;
    }
    return false;
}

// Through the application-wide filter this sees key presses for every widget. It acts only on
// widgets whose top-level window is this one and leaves every other window's keys alone.
bool TformMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (widget->window() == this) {
            // A copy of the key: FormKeyDown and move_up_or_down may set it to zero, but the event
            // itself is never changed. Consuming the key is signalled only by returning true.
            int key = keyEvent->key();
            if (FormKeyDown(key, keyEvent->modifiers()))
                return true;
            // The effect list's moves apply only to presses sent to the list itself; a true return
            // stops the list's own handling of the key.
            if (watched == lstEffects && move_up_or_down(key, keyEvent->modifiers()))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TformMain::menuInfoClick()
{
    m_editor.console().print_to_console(QStringLiteral("current app version: ") +
                                        m_editor.updates().app_version);
}

// The item toggles itself, so isChecked already gives the new choice that is written to the file.
void TformMain::menuShowUpdateMsgClick()
{
    m_editor.preferences().write_existing_preference(
        show_message_file, menuShowUpdateMsg->isChecked() ? QStringLiteral("YES")
                                                          : QStringLiteral("NO"));
}

void TformMain::menuReportUSBErrorsClick()
{
    m_editor.preferences().write_existing_preference(
        report_usb_errors_file, menuReportUSBErrors->isChecked() ? QStringLiteral("YES")
                                                                 : QStringLiteral("NO"));
}

// Used at start-up after the marks were set with signals blocked; it passes each mark to its
// module and writes no file.
void TformMain::apply_additions()
{
    m_editor.writeConfirmation().enabled = menuConfirmWrites->isChecked();
    m_editor.upgrade().setVerifyAfterWriting(menuVerifyAfterWriting->isChecked());
    m_editor.follow_plugging(menuFollowPlugging->isChecked());
}

// Writes YES or NO, following the mark, into the named file under the product folder: the same
// texts that load_startup_preferences compares against.
void TformMain::remember_addition(const QString &file_name, QAction *item)
{
    Preferences &preferences = m_editor.preferences();
    preferences.write_text_file(preferences.product_file(file_name),
                                item->isChecked() ? QStringLiteral("YES") : QStringLiteral("NO"));
}

// Reached through toggled, so the mark is already the new one; the module is updated before the
// file is written.
void TformMain::menuConfirmWritesClick()
{
    m_editor.writeConfirmation().enabled = menuConfirmWrites->isChecked();
    remember_addition(confirm_writes_file, menuConfirmWrites);
}

void TformMain::menuVerifyAfterWritingClick()
{
    // A running transfer keeps the choice it started with.
    m_editor.upgrade().setVerifyAfterWriting(menuVerifyAfterWriting->isChecked());
    remember_addition(verify_after_writing_file, menuVerifyAfterWriting);
}

void TformMain::menuFollowPluggingClick()
{
    m_editor.follow_plugging(menuFollowPlugging->isChecked());
    remember_addition(follow_plugging_file, menuFollowPlugging);
}

// Commands whose behaviour the connection, effect, parameter, preset, tuning,
// firmware and update modules provide.
void TformMain::btnUploadClick()
{
    m_editor.effectUpload().btnUploadClick();
}

void TformMain::btnSaveParametersClick()
{
    m_editor.assignments().btnSaveParametersClick();
}

void TformMain::btnAssignClick()
{
    // The assignments module's result message is turned into a WrittenState and passed to
    // confirm_written together with the text used for assignments.
    m_editor.confirm_written(WrittenState::of_message(m_editor.assignments().btnAssignClick(),
                                                      confirm_text::assign));
}

void TformMain::btnSetFootswitchModeClick()
{
    m_editor.confirm_written(WrittenState::of_message(m_editor.assignments().btnSetFootswitchModeClick(),
                                                      confirm_text::footswitch));
}

void TformMain::effetto_cliccato(QListWidgetItem *Item)
{
    // The list is passed along, so the catalogue module reads the clicked entry and changes the
    // list itself.
    m_editor.effectCatalogue().effetto_cliccato(lstEffects, Item);
}

// The modifiers are ignored; only the key decides.
bool TformMain::move_up_or_down(int &Key, Qt::KeyboardModifiers)
{
    return m_editor.effectCatalogue().move_up_or_down(lstEffects, Key);
}

void TformMain::menuLoadPresetClick()
{
    m_editor.presets().load_preset();
}

void TformMain::menuSavePresetClick()
{
    m_editor.presets().save_preset();
}
void TformMain::menuLoadAlgorithmFromFileClick()
{
    m_editor.effectUpload().menuLoadAlgorithmFromFileClick();
}

// The upload module handles the upload check's ticks itself.
void TformMain::UploadCheckTimerTimer() {}

void TformMain::btnRequestClick()
{
    m_editor.connection().btnRequestClick();
}

void TformMain::menuScanClick()
{
    m_editor.connection().menuScanClick();
}

void TformMain::ConnectOnClick()
{
    m_editor.connection().ConnectOnClick();
}

void TformMain::menuDisconnectClick()
{
    m_editor.connection().menuDisconnectClick();
}

void TformMain::menuEraseSettingsClick()
{
    m_editor.settingsErase().menuEraseSettingsClick();
}

void TformMain::menuSupportClick()
{
    m_editor.updates().menuSupportClick();
}

void TformMain::menuUpdateNowClick()
{
    m_editor.updates().menuUpdateNowClick();
}

void TformMain::menuLookClickItem(QAction *Sender)
{
    m_editor.looks().menuLookClickItem(Sender);
}

void TformMain::menuMIDIchannelsClickItem(QAction *Sender)
{
    m_editor.midiChannels().menuMIDIchannelsClickItem(Sender);
}

void TformMain::menuUploadTuningsDataClick()
{
    m_editor.tunings().menuUploadTuningsDataClick();
}

void TformMain::btnSetTuningClick()
{
    m_editor.confirm_written(WrittenState::of_message(m_editor.tunings().btnSetTuningClick(),
                                                      confirm_text::tuning));
}

void TformMain::menuGuitarClick()
{
    m_editor.instrument().menuGuitarClick();
}

void TformMain::menuBassClick()
{
    m_editor.instrument().menuBassClick();
}

void TformMain::menuFirmwareUpgradeModeClick()
{
    m_editor.upgrade().menuFirmwareUpgradeModeClick();
}

void TformMain::menuStartFirmwareUpgradeClick()
{
    m_editor.upgrade().menuStartFirmwareUpgradeClick();
}

void TformMain::closeEvent(QCloseEvent *event)
{
    // When may_quit refuses, ignore() keeps the window open. Otherwise the base handler accepts
    // the event and the window closes.
    if (!m_editor.may_quit()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace quorvane
