// The editor's part of the preset library: the "Library" item of the File
// menu, the Library window on the editor's pedal, and the pedal's history
// fed from every status report.

#include "app/Editor.h"

#include "app/TformMain.h"
#include "common/ConsoleLog.h"
#include "library/HistoryFeed.h"
#include "library/PresetLibrary.h"
#include "library/TformLibrary.h"
#include "parameters/WordLoad.h"
#include "platform/Dialogs.h"
#include "presets/PresetFiles.h"
#include "protocol/DeviceConnection.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace quorvane {

namespace {

const QString library_item_name = QStringLiteral("menuLibrary");

} // namespace

// Puts the "Library" item just before the File menu's load-algorithm item and connects it even
// when it is disabled; with no library path it stops here, so neither the status-report hook nor
// the deferred opening is set up.
void Editor::wire_library()
{
    auto *item = new QAction(TformLibrary::tr("Library"), m_main.get());
    item->setObjectName(library_item_name);
    m_main->menuFile->insertAction(m_main->menuLoadAlgorithmFromFile, item);
    item->setEnabled(!m_library_path.isEmpty());
    QObject::connect(item, &QAction::triggered, m_main.get(), [this] { openLibrary(); });
    if (m_library_path.isEmpty())
        return;
    // The history starts with the first status report: the library is opened then.
    QObject::connect(&connection(), &DeviceConnection::statusReported, m_main.get(), [this] {
        // The flag is set by the first attempt, whether it succeeded or not, so later status
        // reports skip the call once opening has been tried.
        if (!m_library_opened)
            library();
    });
    // Opened once the main window is up, so that what opening has to tell
    // comes after the window.
    QTimer::singleShot(0, m_main.get(), [this] { library(); });
}

PresetLibrary *Editor::library()
{
    // The flag is set before opening, so a database that cannot be read is tried once and its
    // message is shown once; after that, and with no path, this returns whatever m_library holds,
    // possibly null.
    if (!m_library_opened && !m_library_path.isEmpty()) {
        m_library_opened = true;
        auto library = std::make_unique<PresetLibrary>();
        const PresetLibrary::Opening opened = library->open(m_library_path);
        if (!opened.message.isEmpty()) {
            console().print_to_console(opened.message);
            m_dialogs.message(opened.message);
        }
        // Only a readable database is kept and starts the history feed; otherwise the local object
        // is dropped and the result stays null.
        if (opened.readable) {
            m_library = std::move(library);
            feed_history(*m_library, connection(), m_main.get(), [this](const QString &failure) {
                console().print_to_console(QStringLiteral("History not kept: ") + failure);
            });
        }
    }
    return m_library.get();
}

TformLibrary &Editor::libraryWindow()
{
    if (!m_library_window) {
        // Dereferences library(), so this expects an opened library; openLibrary checks that
        // before asking.
        m_library_window = std::make_unique<TformLibrary>(*library(), m_dialogs);
        TformLibrary &w = *m_library_window;
        w.setAttribute(Qt::WA_QuitOnClose, false);
        w.pedal_now = [this]() -> std::optional<TformLibrary::PedalNow> {
            // No pedal is offered while unlinked or while the connection's firmware version still
            // reads "0".
            if (!connection().is_linked() || connection().device_firmware_version == QLatin1String("0"))
                return std::nullopt;
            return TformLibrary::PedalNow{words_of(parameters()), connection().device_firmware_version,
                                          connection().device_algorithm_version};
        };
        w.load_to_pedal = [this](const ParameterWords &words, const QString &name) {
            if (!connection().is_linked()) {
                m_dialogs.message(library_window_text::no_pedal);
                return false;
            }
            // All parameter_count words are copied and counted as present, so the whole set is
            // loaded.
            PresetWords preset;
            preset.present = parameter_count;
            for (int i = 0; i < parameter_count; ++i)
                preset.words[std::size_t(i)] = words[std::size_t(i)];
            return m_presets->load_words(preset, [&name](const PresetApplied &applied) {
                QString text = QStringLiteral("Loaded to the pedal: ") + name;
                // When some assigned words were skipped, the skipped-assignment note for that
                // count is appended after the preset's name.
                if (applied.assigned > 0)
                    text += preset_text::assigned_skipped(applied.assigned);
                return text;
            });
        };
        w.export_text = [this](const QString &text) { return m_presets->write_preset_file(text); };
    }
    return *m_library_window;
}

void Editor::openLibrary()
{
    if (!library())
        return; // opening has said why
    TformLibrary &w = libraryWindow();
    w.show();
    w.raise();
    w.activateWindow();
}

} // namespace quorvane
