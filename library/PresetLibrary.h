#pragma once
// The preset library: every preset a player keeps, with its name, notes,
// tags and favourite mark, and the history of what the pedal held, in one
// SQLite database (Qt SQL's QSQLITE driver).
//
// The database is opened in WAL mode with foreign keys on and a busy
// timeout, so that the editor and kq5ctl can use it at the same time; every
// change is one short transaction (BEGIN IMMEDIATE), whole or not at all.
// Its schema carries its version in PRAGMA user_version and is brought up to
// date one step at a time (library/LibrarySchema.cpp).
//
// A database that cannot be read, or fails its integrity check, is moved
// aside under a dated name and a new one is started; opening says where it
// went, once. A library that cannot be written (a read-only folder, a full
// disk) is still read, and every change is refused with a message that says
// why, changing nothing.
//
// Each PresetLibrary is a connection of its own (its own connection name), so
// that several may live in one process or on several threads.

#include "library/LibraryOutcome.h"
#include "parameters/WordLoad.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvane {

// The schema this editor writes; library/LibrarySchema.cpp holds each step.
inline constexpr int library_schema_version = 2;
// Snapshots kept in the history; the oldest go first.
inline constexpr int library_history_cap = 10000;
// How long a deleted preset can be restored.
inline constexpr int recently_deleted_days = 30;
// The database's file name in the editor's data folder.
inline const QString library_file_name = QStringLiteral("library.sqlite3");
// Overrides where the editor and kq5ctl find the database (a file path).
inline constexpr const char *library_environment = "QUORVANE_LIBRARY";

namespace library_text {
inline const QString set_aside = QStringLiteral("The preset library could not be read (%1). It was set aside as "
                                                "\"%2\" and a new, empty library was started.");
inline const QString set_aside_failed = QStringLiteral("The preset library could not be read (%1), and it could "
                                                       "not be set aside: %2");
inline const QString read_only = QStringLiteral("The preset library is read-only (%1): it is shown, but nothing "
                                                "can be saved, changed or deleted in it.");
inline const QString cannot_open = QStringLiteral("The preset library could not be opened: %1");
inline const QString newer = QStringLiteral("The preset library was written by a newer version of the editor "
                                            "(schema %1, this one knows %2): it is shown, but not changed.");
inline const QString not_changed = QStringLiteral("The preset library could not be changed: %1. Nothing was "
                                                  "changed.");
inline const QString not_open = QStringLiteral("the preset library is not open");
inline const QString no_name = QStringLiteral("a preset needs a name");
inline const QString name_taken = QStringLiteral("a preset named \"%1\" exists already");
inline const QString no_preset = QStringLiteral("no preset \"%1\" in the library");
inline const QString gone = QStringLiteral("the preset is no longer in the library");
inline const QString not_fifteen = QStringLiteral("a preset holds fifteen words");
} // namespace library_text

// The editor's data folder (QStandardPaths::AppDataLocation of the editor,
// also when asked from kq5ctl), and the database in it; the environment
// variable QUORVANE_LIBRARY names another database file.
QString library_default_path();

// A preset as the library keeps it.
struct LibraryPreset {
    qint64 id = 0;
    QString name;
    QString notes;
    QStringList tags;
    bool favourite = false;
    QString algorithm;  // the effect algorithm it was made on (four hex digits), or empty
    QDateTime created;  // UTC
    QDateTime changed;  // UTC
    QDateTime deleted;  // when it went to Recently Deleted; invalid while it is live
    QString text;       // the fifteen words as the preset file holds them
    ParameterWords words() const;
};

// What a new preset is made of.
struct NewPreset {
    QString name;
    QString notes;
    QStringList tags;
    bool favourite = false;
    QString algorithm;
    ParameterWords words{};
};

// What the pedal held at one status report.
struct LibrarySnapshot {
    qint64 id = 0;
    QDateTime time;     // UTC
    QString firmware;   // decimal
    QString algorithm;  // four hex digits
    QString text;       // the fifteen words, as a preset file holds them
    ParameterWords words() const;
};

// One live preset as the Library window's list and search see it.
struct LibraryIndexRow {
    qint64 id = 0;
    QString name;
    bool favourite = false;
    qint64 changed_ms = 0;
    QByteArray search; // name, tags and notes, folded to lower case, in UTF-8
};

// What an import did: one summary for the whole.
struct ImportSummary {
    int imported = 0;
    int duplicates = 0;
    struct Refusal {
        QString file;
        QString reason;
    };
    QList<Refusal> refused;
    QString failure; // set when the library refused to change: the rest was not imported
    // "Imported 3 presets, skipped 1 duplicate, refused 1 file."
    QString text() const;
};

class PresetLibrary {
public:
    struct Options {
        int history_cap = library_history_cap;
        int busy_timeout_ms = 5000;
        // Pages the database may grow to (0: no limit). A full disk, on demand.
        int page_limit = 0;
        // The full integrity check at open (otherwise the quicker quick_check).
        bool full_check = true;
    };

    PresetLibrary();
    explicit PresetLibrary(Options options);
    ~PresetLibrary();
    PresetLibrary(const PresetLibrary &) = delete;
    PresetLibrary &operator=(const PresetLibrary &) = delete;

    // How opening went. `message` is what to tell the user, once (a
    // database set aside, a read-only library, one that cannot be opened);
    // empty when all is well.
    struct Opening {
        bool readable = false;
        bool writable = false;
        QString set_aside; // where a database that could not be read went
        QString message;
    };
    Opening open(const QString &path);
    // Opens a library that another connection has opened (and checked) for
    // reading only, on the thread that calls it: no check, no migration.
    bool open_reader(const QString &path);
    void close();

    bool is_open() const;
    bool writable() const { return m_writable; }
    const QString &path() const { return m_path; }
    int schema_version() const;

    // Presets.
    Outcome<qint64> save(const NewPreset &preset);
    Outcome<Done> rename(qint64 id, const QString &name);
    Outcome<Done> set_notes(qint64 id, const QString &notes);
    Outcome<Done> set_tags(qint64 id, const QStringList &tags);
    Outcome<Done> set_favourite(qint64 id, bool favourite);
    // Moves a preset to Recently Deleted.
    Outcome<Done> remove(qint64 id);
    // Brings a preset back from Recently Deleted; its name, or the name it
    // was given when another preset has taken its own.
    Outcome<QString> restore(qint64 id);
    // Drops what has been in Recently Deleted longer than 30 days before `now`.
    Outcome<int> purge_deleted(const QDateTime &now = QDateTime::currentDateTimeUtc());

    std::optional<LibraryPreset> preset(qint64 id) const;
    // A live preset by name, in any case.
    std::optional<LibraryPreset> find(const QString &name) const;
    // Every live preset (or those matching `search`), by name.
    QList<LibraryPreset> presets(const QString &search = {}) const;
    QList<LibraryPreset> recently_deleted() const;
    int preset_count() const;
    // The live presets as the window's list needs them, by name (case
    // folded as SQLite's NOCASE folds it).
    QList<LibraryIndexRow> index_rows(int limit = -1) const;

    // Reads preset files into the library: folders are searched for *.txt
    // (not their subfolders). A file whose fifteen words a preset holds
    // already is skipped as a duplicate; a file that is no preset is refused
    // with the reason. Each preset is named after its file (made unique
    // with " (2)", ...). `progress` is told after each batch (done, total) and
    // may answer false to stop there.
    ImportSummary import_paths(const QStringList &paths,
                               const std::function<bool(int, int)> &progress = {});
    static QStringList preset_files_in(const QStringList &paths);

    // Writes a preset as a preset file, byte for byte what "Save Preset"
    // writes of the same words; the error's text when it could not.
    Outcome<Done> export_preset(qint64 id, const QString &file_name) const;

    // History. A snapshot is added only when the words differ from the last
    // one's; true when one was added. The oldest beyond the cap are dropped.
    Outcome<bool> record_snapshot(const ParameterWords &words, const QString &firmware,
                                  const QString &algorithm,
                                  const QDateTime &time = QDateTime::currentDateTimeUtc());
    // Newest first; at most `limit` (all when negative).
    QList<LibrarySnapshot> history(int limit = -1) const;
    std::optional<LibrarySnapshot> snapshot(qint64 id) const;
    int snapshot_count() const;

    // Changes whenever another connection (kq5ctl, another window) has
    // committed a change since the last call: the window refreshes then.
    qint64 data_version() const;

    // A name not taken by a live preset: `name`, or "name (2)", "name (3)", ...
    QString free_name(const QString &name) const;

    // The connection's last SQL error (for the console).
    QString last_error() const { return m_last_error; }

private:
    struct Transaction;
    Outcome<Done> refuse_unless_writable() const;
    Outcome<Done> in_transaction(const std::function<Outcome<Done>()> &work);
    Outcome<Done> update_search(qint64 id);
    QString open_connection(const QString &path, bool read_only);
    QString check_and_migrate();
    QString set_aside_file(const QString &reason, QString &moved_to);

    Options m_options;
    QString m_connection;
    QString m_path;
    bool m_writable = false;
    mutable QString m_last_error;
};

// The words a search text asks for: its words, folded to lower case.
QStringList library_search_terms(const QString &search);
// Whether a row's search text holds every term.
bool library_matches(const QString &haystack, const QStringList &terms);
// Tags as typed ("bass, dub  live") as the library keeps them: trimmed,
// without empty ones or repeats.
QStringList library_tags(const QString &typed);

} // namespace quorvane
