#include "app/Editor.h"

#include "app/EditorApplication.h"
#include "common/Preferences.h"
#include "app/TformMain.h"
#include "platform/Dialogs.h"
#include "common/ConsoleLog.h"
#include "console/TformPrint.h"
#include "effects/Catalogue.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectUpload.h"
#include "firmware/SettingsErase.h"
#include "firmware/TformFirmwareUpgrade.h"
#include "firmware/UpgradeProcedure.h"
#include "parameters/Assignments.h"
#include "parameters/ParameterModel.h"
#include "parameters/RowTraits.h"
#include "parameters/TformFXsettings.h"
#include "parameters/WriteConfirmation.h"
#include "library/PresetLibrary.h"
#include "library/TformLibrary.h"
#include "presets/PresetFiles.h"
#include "protocol/DeviceConnection.h"
#include "protocol/HotPlug.h"
#include "tuning/Instrument.h"
#include "app/Looks.h"
#include "app/MainControls.h"
#include "app/MidiChannel.h"
#include "tuning/Tunings.h"
#include "update/TformNewVersionMsg.h"
#include "update/UpdateService.h"
#include "usb/D2XXUnit.h"

#include <QFile>
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace quorvane {

namespace {

// A window that another part of the editor fills in; it has its place in the
// creation order, its name and its caption.
std::unique_ptr<QWidget> make_window(const char *name, const char *caption)
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QLatin1String(name));
    window->setWindowTitle(QLatin1String(caption));
    return window;
}

} // namespace

Editor::Editor(const EditorDeps &deps)
    : m_driver(deps.driver), m_dialogs(deps.dialogs), m_shell(deps.shell),
      m_update_server(deps.update_server), m_limits(deps.limits), m_hot_plug_poll_ms(deps.hot_plug_poll_ms),
      m_traffic(std::make_unique<TrafficLog>()),
      m_session(std::make_unique<PedalSession>(deps.driver, deps.dialogs)),
      m_preferences(std::make_unique<Preferences>(deps.shell, deps.dialogs)),
      m_updates(std::make_unique<UpdateService>(console(), deps.dialogs, deps.shell)),
      m_looks(std::make_unique<Looks>(deps.dialogs)),
      m_midi(std::make_unique<MidiChannelMenu>(link(), console()))
{
    // The gate to the wire logs to the console (the session wired that)
    // and, before any exchange, sends the dial writes still waiting in the
    // effect window's throttle.
    link().traffic = m_traffic.get();
    link().before_request = [this] {
        if (m_fx_settings)
            m_fx_settings->flush_dial_writes();
    };
    // Every bound of every exchange comes from the one table.
    session().apply_limits(m_limits);
    m_looks->setMakerFolder(m_preferences->maker_folder());
    instrument().setProductFolder(m_preferences->product_folder());
    m_updates->allow_plain_loopback = deps.allow_plain_http_loopback;
    if (!m_updates->setServerAddress(m_update_server))
        m_update_server = m_updates->serverAddress();
    m_updates->setPreferenceFile(m_preferences->product_file(show_message_file));
    // Errors that escape a handler are shown through this editor's dialogs.
    if (EditorApplication *app = editorApplication())
        app->setErrorDialogs(&m_dialogs);

    // The write check, like the firmware read-back and hot-plug, is off
    // until the main window's start-up reads its preference.
    m_hot_plug = std::make_unique<HotPlug>(link(), connection(), console());
    m_confirmation = std::make_unique<WriteConfirmation>(parameters(), connection(), link(), console(),
                                                         m_dialogs);

    m_main = std::make_unique<TformMain>(*this);
    m_windows.append(m_main.get());

    m_firmware_upgrade = std::make_unique<TformFirmwareUpgrade>();
    m_windows.append(m_firmware_upgrade.get());
    m_firmware_upgrade->follow(upgrade());

    m_print = std::make_unique<TformPrint>(console(), link());
    m_windows.append(m_print.get());
    // The memory read holds the exchange while the pedal gathers its dump.
    m_print->exchange = &connection().exchange;
    // The traffic window names a DSP write's parameter by the addresses the
    // current effect image gave, and its word by the row's trait.
    m_print->parameter_names = [this](std::uint16_t address) {
        DspParameterName known;
        for (int i = 0; i < parameter_count; ++i) {
            const auto row = ParameterRow(i);
            if (!parameters().has_image_address(row) || parameters().address(row) != address)
                continue;
            known.name = parameters().parameter_name(row);
            known.trait = row_traits(row);
            break;
        }
        return known;
    };
    // While the pedal gathers its memory dump the editor responds, but its
    // commands that write to the pedal are held, as the frozen wait held them.
    QObject::connect(m_print.get(), &TformPrint::memoryReadStarted, m_print.get(), [this] {
        m_main->controls().hold_senders(true, connection().is_linked(), {},
                                        [this](bool on) { m_fx_settings->enable_effect_controls(on); });
    });
    QObject::connect(m_print.get(), &TformPrint::memoryReadWaited, m_print.get(), [this] {
        m_main->controls().hold_senders(false, connection().is_linked(), {},
                                        [this](bool on) { m_fx_settings->enable_effect_controls(on); });
    });
    QObject::connect(m_print.get(), &TformPrint::eraseEepromRequested, m_print.get(),
                     [this](const QString &address) { settingsErase().EraseEEPROM(address); });

    m_fx_settings = std::make_unique<TformFXsettings>(*m_session, m_dialogs);
    m_windows.append(m_fx_settings.get());
    m_fx_settings->current_effect_image = [this] {
        return builtin_effect_image(catalogue().selected_effect_name);
    };
    m_fx_settings->effect_image_at = [this](int position) -> std::optional<EffectImage> {
        const QListWidgetItem *item = m_main->lstEffects->item(position);
        if (!item)
            return std::nullopt;
        return builtin_effect_image(item->text());
    };
    m_fx_settings->attach(connection());

    // "Assign", "Set Footswitch Mode" and "Save Parameters" send the effect
    // window's choices; never to the pedal's bootloader.
    m_assignments = std::make_unique<Assignments>(session());
    m_assignments->btnAssign = m_main->btnAssign;

    // The effect list opens the effect window; the status report does too.
    m_effect_catalogue = std::make_unique<EffectCatalogue>(catalogue(), console(), m_dialogs,
                                                           connection());
    m_effect_catalogue->main_window = m_main.get();
    m_effect_catalogue->effect_list = m_main->lstEffects;
    m_effect_catalogue->effect_window = m_fx_settings.get();
    m_effect_catalogue->enable_effect_controls = [this](bool on) {
        m_fx_settings->enable_effect_controls(on);
    };
    connection().effects.GetResourceFile = [this] { return m_effect_catalogue->GetResourceFile(); };
    connection().effects.OpenEffectWindow = [this] { m_effect_catalogue->OpenEffectWindow(); };

    m_main->controls().follow(effectUpload());
    effectUpload().selected_effect_name = [this] { return catalogue().selected_effect_name; };
    effectUpload().format_resource_name = [](const QString &entry) {
        return format_resource_name(entry);
    };
    // An image that cannot be loaded is told, and nothing is sent.
    effectUpload().load_image = [this](const QString &resource_name) {
        if (const Failed failed = catalogue().read_file_from_stream(resource_name)) {
            m_dialogs.message(failed->detail);
            return QString();
        }
        return catalogue().resource_lines.value(0);
    };

    // Preset files: the session brings a load's words in, the effect window
    // shows them and the changed ones go to the pedal.
    m_presets = std::make_unique<PresetFiles>(parameters(), console(), m_dialogs, *m_preferences);
    m_presets->bring_in = [this](const PresetWords &preset) { return session().load_words(preset.words); };
    m_presets->refuse_to_send = [this] { return link().refuses_writers(); };

    // Writes the pedal does not answer are checked against its status: a
    // preset load (one undoable step), an A/B switch, and the main window's
    // "Assign", "Set Footswitch Mode" and "Set Tuning".
    m_confirmation->show_status = [this](const QString &text) { m_main->controls().show_status(text); };
    m_confirmation->send_word = [this](ParameterRow row, std::uint32_t word) { session().send_word(row, word); };
    auto confirm_words = [this](const QString &what, const std::vector<std::pair<ParameterRow, std::uint32_t>> &words) {
        WrittenState written;
        written.what = what;
        written.words = words;
        confirm_written(written);
    };
    m_presets->loaded = [this, confirm_words](const PresetApplied &applied) {
        m_fx_settings->history().record_load(history_text::load_preset, applied);
        confirm_words(confirm_text::preset, applied.changed);
    };
    m_fx_settings->history().words_written = confirm_words;
    m_library_path = deps.library_path;
    wire_library();

    m_new_version = std::make_unique<TformNewVersionMsg>();
    m_windows.append(m_new_version.get());
    m_updates->setNoticeWindow(m_new_version.get());

    m_update_updater = make_window("TformUpdateUpdater", "UpdateUpdater");
    m_windows.append(m_update_updater.get());

    // While the pedal's bootloader holds the line, everything that would send
    // to its firmware is disabled (and the link refuses it anyway).
    upgrade().hooks.bootloader_listening = [this](bool on) { bootloader_listening(on); };
    upgrade().hooks.transfer_running = [this](bool on) {
        if (!on)
            transfer_ended();
    };

    // Closing the main window ends the program, whatever else is open.
    for (QWidget *window : std::as_const(m_windows))
        if (window != m_main.get())
            window->setAttribute(Qt::WA_QuitOnClose, false);
}

Editor::~Editor()
{
    // The session outlives the windows: the upgrade lets go of them first.
    upgrade().hooks.bootloader_listening = nullptr;
    upgrade().hooks.transfer_running = nullptr;
    m_library_window.reset();
    if (EditorApplication *app = editorApplication(); app && app->errorDialogs() == &m_dialogs)
        app->setErrorDialogs(nullptr);
}

void Editor::bootloader_listening(bool on)
{
    m_main->controls().hold_senders(on, connection().is_linked(),
                                    {m_print->btnReadEEPROM, m_print->btnEraseEeprom},
                                    [this](bool enable) { m_fx_settings->enable_effect_controls(enable); });
}

bool Editor::may_quit()
{
    if (!upgrade().transfer_running())
        return true;
    if (m_dialogs.confirm(quit_during_upgrade_question) == Answer::No)
        return false;
    m_quit_after_transfer = true;
    upgrade().stop_transfer();
    return false;
}

void Editor::transfer_ended()
{
    // The transfer's own handler is still unwinding: act once it has.
    if (m_quit_after_transfer)
        QTimer::singleShot(0, m_main.get(), [this] { quit_after_stopped_transfer(); });
    else if (!m_main->isVisible())
        QTimer::singleShot(0, m_main.get(), [] { QCoreApplication::quit(); });
}

void Editor::quit_after_stopped_transfer()
{
    m_quit_after_transfer = false;
    // The pedal stays in its bootloader; the editor's line goes back to the
    // firmware's settings and the port is closed, so that the next start
    // finds it free.
    upgrade().leave_upgrade_mode();
    if (connection().is_linked())
        connection().menuDisconnectClick();
    console().print_to_console(QStringLiteral("Quit during the firmware upgrade: the pedal waits in its bootloader"));
    for (QWidget *window : std::as_const(m_windows))
        if (window != m_main.get())
            window->close();
    m_main->close();
}

void Editor::follow_plugging(bool on)
{
    if (on && m_hot_plug_poll_ms > 0) {
        if (!m_hot_plug->running())
            m_hot_plug->start(m_hot_plug_poll_ms);
    } else {
        m_hot_plug->stop();
    }
}

void Editor::confirm_written(const WrittenState &written)
{
    m_confirmation->confirm(written);
}

QWidget &Editor::fxSettingsWindow()
{
    return *m_fx_settings;
}

void Editor::show()
{
    m_main->show();
}

} // namespace quorvane
