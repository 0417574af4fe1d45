#pragma once
// The Library window: the presets of the preset library, searched as the
// player types, each one's fifteen values in the effect window's terms, and
// the commands on them: load to the pedal, save the pedal's words as a new
// preset, rename, notes and tags, favourite, delete and restore, compare,
// the pedal's history, import and export of preset files.
//
// The window holds no rule about the pedal: what the pedal holds, loading
// words to it and writing a preset file are the editor's, handed in below.

#include "library/LibraryIndex.h"
#include "library/PresetLibrary.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QToolButton;

namespace quorvane {

class Dialogs;
class LibraryListModel;

namespace library_window_text {
inline const QString title = QStringLiteral("Library");
inline const QString save_title = QStringLiteral("Save Pedal As");
inline const QString rename_title = QStringLiteral("Rename Preset");
inline const QString name_label = QStringLiteral("Name:");
inline const QString no_pedal = QStringLiteral("The pedal has not reported its values yet: link it first.");
inline const QString the_pedal = QStringLiteral("The pedal now");
inline const QString choose_two = QStringLiteral("Select one preset to compare with the pedal, or two to compare "
                                                 "with each other.");
inline const QString import_title = QStringLiteral("Import Preset Files");
} // namespace library_window_text

class TformLibrary : public QWidget {
    Q_OBJECT
public:
    TformLibrary(PresetLibrary &library, Dialogs &dialogs, QWidget *parent = nullptr);

    // A library with more presets than this is read on a thread of its own
    // while the window opens (and when another program changed it), the
    // first `first_page` presets by name shown at once.
    static inline int read_on_thread_above = 5000;
    static inline int first_page = 200;
    ~TformLibrary() override;

    // What the pedal holds now; nullopt before its first status report or
    // while it is not linked.
    struct PedalNow {
        ParameterWords words{};
        QString firmware;
        QString algorithm;
    };
    std::function<std::optional<PedalNow>()> pedal_now;
    // Sends words to the pedal with the preset load's rules, under the name
    // given for the box that tells the outcome; whether it did.
    std::function<bool(const ParameterWords &words, const QString &name)> load_to_pedal;
    // Asks for a file and writes the text as "Save Preset" does.
    std::function<bool(const QString &text)> export_text;
    // Asks for a line of text (a name); empty when cancelled.
    std::function<QString(const QString &title, const QString &label, const QString &text)> ask_text;
    // Asks for the files (or the folder) to import; empty when cancelled.
    std::function<QStringList(bool folder)> choose_import;

    // Reads the library again, keeping the selection where it can.
    void reload();
    // Whether the list holds every preset (a large library is read on a
    // thread of its own while the window opens).
    bool loaded() const { return !m_loader.joinable(); }
    void select(qint64 id);
    // The preset shown (the current one of the list), or 0.
    qint64 current_id() const;
    QList<qint64> selected_ids() const;
    // Rows the list shows now.
    int shown_count() const;
    const LibraryIndex &index() const { return m_index; }

    // The commands, as their buttons run them.
    void loadToPedal();
    void savePedalAs();
    void renamePreset();
    void deletePresets();
    void setFavourite(bool on);
    void comparePresets();
    void showHistory();
    void showRecentlyDeleted();
    void importFiles(bool folder);
    void exportPreset();

    // The compare, history and Recently Deleted windows, once opened.
    QDialog *compareWindow() const { return m_compare; }
    QDialog *historyWindow() const { return m_history; }
    QDialog *deletedWindow() const { return m_deleted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void apply_search();
    void show_current();
    void changed(qint64 id, const Outcome<Done> &outcome, const QString &status);
    void save_notes();
    void save_tags();
    // Keeps the notes and tags typed for a preset.
    void save_edits(qint64 id);
    void status(const QString &text);
    void compare(const QString &a_name, const ParameterWords &a, const QString &b_name, const ParameterWords &b);
    void fill_history();
    void fill_deleted();
    void look_for_changes();
    // Reads a large library on a thread with its own connection, showing
    // the first presets meanwhile.
    void load_in_background();
    void take_loaded(const std::shared_ptr<LibraryIndex> &index, qint64 version);

    PresetLibrary &m_library;
    Dialogs &m_dialogs;
    LibraryIndex m_index;
    LibraryListModel *m_model = nullptr;
    qint64 m_version = -1;
    qint64 m_shown = 0; // the preset the details show
    bool m_show_again = false;
    QTimer *m_poll = nullptr;
    std::thread m_loader;

public:
    QLineEdit *edtSearch = nullptr;
    QComboBox *cmbSort = nullptr;
    QCheckBox *chkFavouritesFirst = nullptr;
    QListView *lstPresets = nullptr;
    QLabel *lblCount = nullptr;
    QLabel *lblName = nullptr;
    QToolButton *btnFavourite = nullptr;
    QLabel *lblDetails = nullptr;
    QLineEdit *edtTags = nullptr;
    QPlainTextEdit *edtNotes = nullptr;
    QTableWidget *tblValues = nullptr;
    QPushButton *btnLoadToPedal = nullptr;
    QPushButton *btnSavePedalAs = nullptr;
    QPushButton *btnRename = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnCompare = nullptr;
    QPushButton *btnHistory = nullptr;
    QPushButton *btnRecentlyDeleted = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnExport = nullptr;
    QLabel *lblStatus = nullptr;

private:
    QPointer<QDialog> m_compare;
    QPointer<QDialog> m_history;
    QPointer<QDialog> m_deleted;
    QTableWidget *m_compare_table = nullptr;
    QLabel *m_compare_title = nullptr;
    QTableWidget *m_history_table = nullptr;
    QLabel *m_history_title = nullptr;
    QTableWidget *m_deleted_table = nullptr;
};

} // namespace quorvane
