/*
 * Drives the main window's effect list. A click loads the selected entry's resource through the
 * Catalogue. The effect window then opens if the pedal is unlinked or its reported algorithm is at
 * least the latest; otherwise the user is told to upload the latest one. Arrow keys move the
 * selection, and failures are told through Dialogs.
 */
#include "effects/EffectCatalogue.h"

#include "common/ConsoleLog.h"
#include "effects/Catalogue.h"
#include "platform/Dialogs.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"

#include <QListWidget>
#include <QWidget>

namespace quorvane {

QListWidget *EffectCatalogue::list(QListWidget *given) const
{
    // A widget passed by the caller is used before the stored list.
    return given ? given : effect_list.data();
}

bool EffectCatalogue::GetResourceFile()
{
    QListWidget *effects = list(nullptr);
    // Without a list the row is -1 and item() gives null. The name then becomes empty, and the
    // load fails with "Resource  not found".
    const int row = effects ? effects->currentRow() : -1;
    m_console.print_to_console(QStringLiteral("efx index :%1").arg(row));
    const QListWidgetItem *item = effects ? effects->item(row) : nullptr;
    m_catalogue.selected_effect_name = item ? item->text() : QString();
    m_console.print_to_console(QStringLiteral("selected effect name: ")
                               + m_catalogue.selected_effect_name);
    const QString resource_name = format_resource_name(m_catalogue.selected_effect_name);
    m_console.print_to_console(QStringLiteral("resource name: ") + resource_name);
    if (const Failed failed = m_catalogue.read_file_from_stream(resource_name)) {
        m_dialogs.message(failed->detail);
        return false;
    }
    const QString image = m_catalogue.resource_lines.value(0);
    m_console.print_to_console(QStringLiteral("filecontent (first 128 bytes): ") + image.left(256));
    return true;
}

void EffectCatalogue::close_effect_window()
{
    if (effect_window && effect_window->isVisible())
        effect_window->close();
}

void EffectCatalogue::OpenEffectWindow()
{
    if (!effect_window)
        return;
    // A visible window is closed first, so it is placed again and shown again on every call.
    close_effect_window();
    if (main_window) {
        const QRect frame = main_window->frameGeometry();
        // Placed flush with the main window's right edge: a frame at x 100 and 800 wide puts the
        // effect window at x 900, same top.
        effect_window->move(frame.left() + frame.width(), frame.top());
    }
    effect_window->show();
    effect_window->setWindowTitle(m_catalogue.selected_effect_name);
    // The settings controls are enabled only while linked, so an unlinked window can be viewed but
    // not used to send.
    if (enable_effect_controls)
        enable_effect_controls(m_connection.is_linked());
}

void EffectCatalogue::effetto_cliccato(QListWidget *, QListWidgetItem *)
{
    if (!GetResourceFile())
        return;
    if (!m_connection.is_linked()) {
        OpenEffectWindow();
        return;
    }
    bool ok = false;
    // Base 10, so a report of "0011" reads as 11.
    const int device = m_connection.device_algorithm_version.toInt(&ok, 10);
    if (!ok) {
        // Linked, but no report has named the pedal's algorithm yet.
        m_dialogs.message(QStringLiteral("'%1' is not a valid integer value")
                              .arg(m_connection.device_algorithm_version));
        return;
    }
    // For example, a device at 11 with latest 12 opens nothing and says "Upload Quorvane KQ5
    // 0012".
    if (device >= m_connection.latest_algorithm_version) {
        OpenEffectWindow();
        return;
    }
    // An effect window already open is closed before the message.
    close_effect_window();
    m_dialogs.message(QStringLiteral("Upload the latest version of Quorvane KQ5 algorithm:\r\n"
                                     "Upload Quorvane KQ5 00")
                      + QString::number(m_connection.latest_algorithm_version));
}

bool EffectCatalogue::move_up_or_down(QListWidget *Sender, int Key)
{
    QListWidget *effects = list(Sender);
    if (Key == Qt::Key_Up) {
        m_console.print_to_console(QStringLiteral("arrow up pressed"));
        // Nothing moves at the first row or with no list, yet the key still counts as handled.
        if (effects && effects->currentRow() > 0)
            effects->setCurrentRow(effects->currentRow() - 1);
        return true;
    }
    if (Key == Qt::Key_Down) {
        m_console.print_to_console(QStringLiteral("arrow down pressed"));
        // Likewise at the last row; an empty list has count - 1 of -1, so nothing moves.
        if (effects && effects->currentRow() < effects->count() - 1)
            effects->setCurrentRow(effects->currentRow() + 1);
        return true;
    }
    return false;
}

} // namespace quorvane
