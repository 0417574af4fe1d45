/*
 * Maps what the device connection, the effect upload and the firmware upgrade report onto the main
 * window's commands and labels, leaving out every control that is null. The constructor subscribes
 * to the connection's link state, link events, status reports, device name and serial listings,
 * and gives the connection two callbacks that read and move the effect list. Link state changes
 * enable or disable whole groups of commands, and link events refine that, for example by enabling
 * the writing commands only after a report is accepted. hold_senders saves each sender's enabled
 * state in a fixed order and reads it back in the same order on release.
 */
#include "app/MainControls.h"

#include "effects/EffectUpload.h"
#include "firmware/UpgradeProcedure.h"
#include "protocol/DeviceConnection.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <initializer_list>

namespace quorvane {

namespace {

// Null entries are skipped, so a partly filled MainWindowControls can be passed in.
template <class Control> void enable(std::initializer_list<Control *> controls, bool on)
{
    for (Control *c : controls)
        if (c)
            c->setEnabled(on);
}

void show(QLabel *label, const QString &text)
{
    if (label)
        label->setText(text);
}

} // namespace

MainControls::MainControls(const MainWindowControls &controls, DeviceConnection &connection,
                           QObject *parent)
    : QObject(parent), m_c(controls)
{
    connect(&connection, &DeviceConnection::linkStateChanged, this, &MainControls::on_link_state);
    connect(&connection, &DeviceConnection::linkEvent, this, &MainControls::on_link_event);
    connect(&connection, &DeviceConnection::statusReported, this, &MainControls::on_status_report);
    connect(&connection, &DeviceConnection::deviceNameChanged, this,
            [this](const QString &name) { show(m_c.device_name, name); });
    connect(&connection, &DeviceConnection::serialListed, this, [this](const QString &serial) {
        // Each listed serial is appended to the item's current text, so repeated listings
        // accumulate.
        if (m_c.serial_number)
            m_c.serial_number->setText(m_c.serial_number->text() + serial);
    });
    // Held through QPointer, so once the list is destroyed the count is 0 and selecting does
    // nothing.
    QPointer<QListWidget> list = m_c.effects;
    connection.effects.carried_effects = [list] { return list ? list->count() : 0; };
    connection.effects.select_effect = [list](int position) {
        if (list)
            list->setCurrentRow(position);
    };
}

void MainControls::follow(EffectUpload &upload)
{
    connect(&upload, &EffectUpload::statusChanged, this, [this](const QString &text) { show(m_c.status, text); });
}

void MainControls::wire(UpgradeHooks &hooks)
{
    // The hooks keep QPointers, so they do nothing after the controls are destroyed.
    QPointer<QAction> start = m_c.start_upgrade;
    QPointer<QPushButton> request = m_c.request;
    QPointer<QPushButton> upload = m_c.upload;
    hooks.set_start_upgrade_enabled = [start](bool on) {
        if (start)
            start->setEnabled(on);
    };
    hooks.set_request_upload_enabled = [request, upload](bool on) {
        enable<QPushButton>({request.data(), upload.data()}, on);
    };
}

void MainControls::show_status(const QString &text)
{
    // An empty text shows the bare "Status: " prefix, while the tooltip takes the text as given.
    show(m_c.status, text.isEmpty() ? QStringLiteral("Status: ") : text);
    if (m_c.status)
        m_c.status->setToolTip(text);
}

void MainControls::on_link_event(LinkEvent event)
{
    const MainWindowControls &c = m_c;
    switch (event) {
    case LinkEvent::device_listed:
        enable<QAction>({c.link}, true);
        break;
    case LinkEvent::device_gone:
        enable<QAction>({c.link}, false);
        break;
    case LinkEvent::linked: // the link state has set the commands
        break;
    case LinkEvent::bootloader_holds:
        // The bootloader holds the line: nothing meant for the firmware.
        enable<QPushButton>({c.upload, c.request}, false);
        break;
    // The writing commands, MIDI and tuning upload wait for an accepted report rather than for the
    // link itself; unlinking disables them again in on_link_state.
    case LinkEvent::report_accepted:
        enable<QPushButton>({c.assign, c.save_parameters, c.footswitch_mode, c.set_tuning}, true);
        enable<QAction>({c.midi, c.upload_tunings}, true);
        break;
    case LinkEvent::unlinked: // the link state has set the commands
        break;
    }
}

void MainControls::on_link_state(LinkState state, LinkState previous)
{
    const MainWindowControls &c = m_c;
    // The check mark is touched only when the state moves into or out of upgrade mode.
    if (m_c.upgrade_mode && in_upgrade_mode(state) != in_upgrade_mode(previous)) {
        // Checked by the handler's outcome, not by the menu item itself.
        m_c.upgrade_mode->setCheckable(true);
        m_c.upgrade_mode->setChecked(in_upgrade_mode(state));
    }
    // Enabling changes only when linked-ness flips, so moving between two linked states leaves the
    // commands alone.
    if (is_linked(state) == is_linked(previous))
        return;
    if (is_linked(state)) {
        enable<QAction>({c.upgrade_mode, c.unlink, c.load_preset, c.save_preset, c.load_effect_file,
                         c.erase_settings, c.instrument},
                        true);
        enable<QPushButton>({c.upload, c.request}, true);
        enable<QAction>({c.scan, c.link}, false);
    } else {
        enable<QAction>({c.scan, c.link}, true);
        enable<QAction>({c.unlink, c.midi, c.upload_tunings, c.erase_settings, c.load_preset,
                         c.save_preset, c.load_effect_file, c.instrument},
                        false);
        enable<QPushButton>({c.upload, c.request, c.assign, c.save_parameters, c.footswitch_mode,
                             c.set_tuning},
                            false);
    }
}

void MainControls::on_status_report(const StatusReport &report)
{
    show(m_c.firmware_version, QStringLiteral("Device Firmware: ") + report.firmware_version);
    show(m_c.algorithm_version, QStringLiteral("Device Algorithm: ") + report.algorithm_version);
}

QList<QWidget *> MainControls::main_senders() const
{
    QList<QWidget *> senders;
    for (QWidget *w : std::initializer_list<QWidget *>{m_c.upload, m_c.request, m_c.assign, m_c.save_parameters,
                                                      m_c.footswitch_mode, m_c.set_tuning})
        if (w)
            senders.append(w);
    return senders;
}

QList<QAction *> MainControls::main_sender_items() const
{
    QList<QAction *> items;
    for (QAction *a : {m_c.upload_tunings, m_c.erase_settings, m_c.load_preset, m_c.load_effect_file, m_c.midi,
                       m_c.instrument})
        if (a)
            items.append(a);
    return items;
}

void MainControls::hold_senders(bool on, bool linked, const QList<QWidget *> &others,
                                const std::function<void(bool)> &effect_controls)
{
    const QList<QWidget *> widgets = main_senders();
    const QList<QAction *> actions = main_sender_items();
    if (on) {
        // A second hold while one is active is ignored, which keeps the states saved by the first;
        // a release while nothing is held does nothing either.
        if (m_senders_held)
            return;
        m_senders_held = true;
        m_sender_states.clear();
        // States are stored widgets first, then others, then actions; the release reads them back
        // by position, so it must pass the same others list as the hold.
        for (QWidget *w : widgets + others) {
            m_sender_states.append(w->isEnabled());
            w->setEnabled(false);
        }
        for (QAction *a : actions) {
            m_sender_states.append(a->isEnabled());
            a->setEnabled(false);
        }
        if (effect_controls)
            effect_controls(false);
        return;
    }
    if (!m_senders_held)
        return;
    m_senders_held = false;
    qsizetype k = 0;
    for (QWidget *w : widgets)
        w->setEnabled(m_sender_states.value(k++) && linked);
    for (QWidget *w : others)
        w->setEnabled(m_sender_states.value(k++));
    for (QAction *a : actions)
        a->setEnabled(m_sender_states.value(k++) && linked);
    // The effect window's controls follow the link, not a saved state.
    if (effect_controls)
        effect_controls(linked);
}

} // namespace quorvane
