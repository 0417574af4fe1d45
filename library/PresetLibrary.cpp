/*
 * Keeps the preset library in an SQLite database through Qt SQL, under a connection name unique to
 * each instance. open() creates the folder, turns on WAL, checks integrity and migrates the
 * schema. It sets an unreadable file aside, and falls back to reading a file it cannot write as it
 * stands. Every change goes through in_transaction, which refuses when the library is closed or
 * read-only, takes the write lock, runs the work and commits; the Transaction guard rolls back
 * when the work fails. Presets are soft-deleted with a time, and snapshots of the pedal's words
 * skip a repeat of the last one and are trimmed to the history cap.
 */
#include "library/PresetLibrary.h"

#include "library/LibrarySchema.h"
#include "presets/PresetFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <atomic>

namespace quorvane {

namespace {

// The editor's program name: its data folder is named after it.
const QString editor_application_name = QStringLiteral("quorvane-editor");
// Presets imported in one transaction: short enough that the editor and
// kq5ctl never wait long for each other.
constexpr int import_batch = 256;

// SQLite's result codes that Qt reports as the native error code.
enum SqliteCode {
    sqlite_busy = 5,
    sqlite_locked = 6,
    sqlite_readonly = 8,
    sqlite_ioerr = 10,
    sqlite_corrupt = 11,
    sqlite_full = 13,
    sqlite_cantopen = 14,
    sqlite_notadb = 26,
};

// The native code may carry extended bits above the low byte, and masking leaves the primary code:
// 266 & 0xFF is 10, which is sqlite_ioerr. A text that is not a number gives 0, which open()
// counts as other trouble.
int primary_code(const QSqlError &error)
{
    return error.nativeErrorCode().toInt() & 0xFF;
}

// An empty text as the empty text, not SQL's NULL.
QString text_value(const QString &text)
{
    // The columns written through this are NOT NULL, so binding a null QString as it is would make
    // the statement fail.
    return text.isNull() ? QStringLiteral("") : text;
}

qint64 ms_of(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

QDateTime time_of(const QVariant &ms)
{
    // A NULL time, such as deleted on a live preset, becomes an invalid QDateTime;
    // deleted.isValid() is how callers tell a deleted preset from a live one. Stored times are UTC
    // milliseconds.
    return ms.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

QString words_text(const ParameterWords &words)
{
    return preset_text_of(words);
}

ParameterWords words_from_text(const QString &text)
{
    // A word the text lacks or cannot parse becomes 0, so the result always holds every parameter.
    const PresetWords parsed = parse_preset_text(text);
    ParameterWords words{};
    for (int i = 0; i < parameter_count; ++i)
        words[std::size_t(i)] = parsed.words[std::size_t(i)].value_or(0);
    return words;
}

// Columns of a preset row, in the order preset_from() reads them.
const QString preset_columns = QStringLiteral(
    "p.id, p.name, p.notes, p.favourite, p.algorithm, p.created, p.changed, p.deleted, p.words,"
    " (SELECT group_concat(tag, char(31)) FROM"
    "  (SELECT tag FROM preset_tags t WHERE t.preset_id = p.id ORDER BY position))");

LibraryPreset preset_from(const QSqlQuery &q)
{
    LibraryPreset p;
    p.id = q.value(0).toLongLong();
    p.name = q.value(1).toString();
    p.notes = q.value(2).toString();
    p.favourite = q.value(3).toInt() != 0;
    p.algorithm = q.value(4).toString();
    p.created = time_of(q.value(5));
    p.changed = time_of(q.value(6));
    p.deleted = time_of(q.value(7));
    p.text = q.value(8).toString();
    // Tags arrive joined by char(31) in position order. A preset with no tags gives NULL, which is
    // an empty string here, and is left with no tags rather than one empty tag.
    const QString tags = q.value(9).toString();
    if (!tags.isEmpty())
        p.tags = tags.split(QChar(31));
    return p;
}

LibrarySnapshot snapshot_from(const QSqlQuery &q)
{
    LibrarySnapshot s;
    s.id = q.value(0).toLongLong();
    s.time = time_of(q.value(1));
    s.firmware = q.value(2).toString();
    s.algorithm = q.value(3).toString();
    s.text = q.value(4).toString();
    return s;
}

const QString snapshot_columns = QStringLiteral("id, time, firmware, algorithm, words");

// Qt keys database connections by name across the whole process, so each PresetLibrary takes its
// own numbered name. The counter is atomic, so instances made on different threads still get
// different numbers.
std::atomic<int> connection_counter{0};

} // namespace

ParameterWords LibraryPreset::words() const
{
    return words_from_text(text);
}

ParameterWords LibrarySnapshot::words() const
{
    return words_from_text(text);
}

QString library_default_path()
{
    // The environment variable, when it is set and not empty, overrides the default.
    const QString chosen = qEnvironmentVariable(library_environment);
    if (!chosen.isEmpty())
        return chosen;
    // The editor's AppDataLocation, asked under the editor's name so that
    // kq5ctl finds the same folder.
    QString folder;
    if (QCoreApplication::applicationName() == editor_application_name) {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    } else {
        const QString own = QCoreApplication::applicationName();
        // The application name is swapped only for this call and then put back, so the calling
        // program keeps its own name everywhere else.
        QCoreApplication::setApplicationName(editor_application_name);
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCoreApplication::setApplicationName(own);
    }
    return folder + QLatin1Char('/') + library_file_name;
}

QString ImportSummary::text() const
{
    auto count = [](int n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    // For example, 1 imported, no duplicates and 2 refused give "Imported 1 preset, skipped 0
    // files as duplicates, refused 2 files." This is followed by one line per refused file with
    // its file name and reason, then the failure, if any.
    QString text = QStringLiteral("Imported %1, skipped %2 as duplicates, refused %3.")
                       .arg(count(imported, "preset", "presets"), count(duplicates, "file", "files"),
                            count(int(refused.size()), "file", "files"));
    for (const Refusal &r : refused)
        text += QStringLiteral("\n%1: %2").arg(QFileInfo(r.file).fileName(), r.reason);
    if (!failure.isEmpty())
        text += QLatin1Char('\n') + failure;
    return text;
}

QStringList library_search_terms(const QString &search)
{
    // For example, "  Warm  AMP" gives ["warm", "amp"]. A blank search gives no terms, and
    // library_matches then answers true for every preset.
    return search.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool library_matches(const QString &haystack, const QStringList &terms)
{
    // These are plain substring tests on a text that is already lower case, so the order of the
    // terms does not matter.
    for (const QString &term : terms)
        if (!haystack.contains(term))
            return false;
    return true;
}

QStringList library_tags(const QString &typed)
{
    QStringList tags;
    for (const QString &t : typed.split(QLatin1Char(','))) {
        // simplified also collapses inner runs of spaces, so " Warm ,warm,live   set" gives
        // ["Warm", "live set"]. When a tag repeats in another case, the first spelling is kept.
        const QString trimmed = t.simplified();
        if (!trimmed.isEmpty() && !tags.contains(trimmed, Qt::CaseInsensitive))
            tags << trimmed;
    }
    return tags;
}

// One change: BEGIN IMMEDIATE (the write lock at once, waiting for it up to
// the busy timeout), then COMMIT, or ROLLBACK when anything failed.
struct PresetLibrary::Transaction {
    QSqlDatabase db;
    bool begun = false;
    bool done = false;
    QString error;
    // database(connection, false) returns the already open handle without opening it again. begun
    // is false when the statement fails, including when the write lock is not free within the busy
    // timeout.
    explicit Transaction(const QString &connection) : db(QSqlDatabase::database(connection, false))
    {
        QSqlQuery q(db);
        begun = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!begun)
            error = q.lastError().text();
    }
    bool commit()
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("COMMIT"))) {
            error = q.lastError().text();
            // A failed COMMIT leaves done false, so the destructor rolls the change back.
            return false;
        }
        done = true;
        return true;
    }
    ~Transaction()
    {
        // Runs only for a transaction that began and did not commit, and the ROLLBACK's result is
        // not checked.
        if (begun && !done) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("ROLLBACK"));
        }
    }
};

PresetLibrary::PresetLibrary() : PresetLibrary(Options{}) {}

PresetLibrary::PresetLibrary(Options options)
    : m_options(options), m_connection(QStringLiteral("quorvane-library-%1").arg(++connection_counter))
{
}

PresetLibrary::~PresetLibrary()
{
    close();
}

void PresetLibrary::close()
{
    // The handle is released in the inner block before removeDatabase, because Qt expects no
    // QSqlDatabase to refer to a connection when it is removed.
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    // Closing always leaves the library unwritable until a later open() makes it writable again.
    m_writable = false;
}

bool PresetLibrary::is_open() const
{
    // database(..., false) asks without opening, so a closed connection stays closed.
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

int PresetLibrary::schema_version() const
{
    if (!is_open())
        return -1;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    return library_user_version(db);
}

QString PresetLibrary::open_connection(const QString &path, bool read_only)
{
    // Closing first drops any connection still registered under this instance's name before
    // addDatabase makes a new one.
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (read_only) {
        // A folder that cannot be written cannot hold the WAL's index either:
        // the file is read as it stands.
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        // immutable=1 tells SQLite the file will not change, so it takes no locks and needs no
        // -shm file. QSQLITE_OPEN_URI makes the driver read the name as that URI.
        url.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(url.toString());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    } else {
        db.setDatabaseName(path);
    }
    if (!db.open()) {
        m_last_error = db.lastError().text();
        return m_last_error;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_options.busy_timeout_ms));
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    return {};
}

PresetLibrary::Opening PresetLibrary::open(const QString &path)
{
    Opening result;
    m_path = path;
    const QFileInfo info(path);
    // The folder is made first so a new library file can be created in it; if mkpath fails, the
    // open below fails.
    QDir().mkpath(info.absolutePath());

    // What went wrong, by SQLite's code: an unreadable database is set
    // aside, a read-only one is read as it stands, a busy one is left alone.
    enum class Trouble { none, unreadable, read_only, other };
    QString why;
    // Stores the error's text in why and sorts it by primary code. Not a database and corrupt mean
    // unreadable, read-only and cannot-open mean read_only, and any other code means other.
    auto trouble_of = [&](const QSqlError &error) {
        why = error.text();
        switch (primary_code(error)) {
        case sqlite_notadb:
        case sqlite_corrupt: return Trouble::unreadable;
        case sqlite_readonly:
        case sqlite_cantopen: return Trouble::read_only;
        default: return Trouble::other;
        }
    };

    auto try_open = [&]() -> Trouble {
        // A connection that will not open at all is treated as read-only, so the read-only
        // fallback below gets a try.
        if (const QString e = open_connection(path, false); !e.isEmpty()) {
            why = e;
            return Trouble::read_only;
        }
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return trouble_of(q.lastError());
        const bool wal = q.next() && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        // finish releases the statement so q can be reused for max_page_count further down.
        q.finish();
        if (!wal) {
            why = QStringLiteral("it cannot be written in WAL mode");
            return Trouble::read_only;
        }
        QSqlQuery check(db);
        if (!check.exec(m_options.full_check ? QStringLiteral("PRAGMA integrity_check")
                                             : QStringLiteral("PRAGMA quick_check")))
            return trouble_of(check.lastError());
        QStringList problems;
        while (check.next())
            problems << check.value(0).toString();
        // A healthy database answers with exactly one row, "ok". Otherwise the first three
        // problems go into why.
        if (problems != QStringList{QStringLiteral("ok")}) {
            why = QStringLiteral("integrity check: ") + problems.mid(0, 3).join(QStringLiteral("; "));
            return Trouble::unreadable;
        }
        QString version_error;
        const int version = library_user_version(db, &version_error);
        if (version < 0) {
            why = version_error;
            return Trouble::unreadable;
        }
        // A newer schema is read but never migrated back: the result is readable, with writable
        // left false.
        if (version > library_schema_version) {
            result.readable = true;
            result.message = library_text::newer.arg(version).arg(library_schema_version);
            return Trouble::none;
        }
        if (version < library_schema_version) {
            // When the migration fails, a BEGIN IMMEDIATE probe separates a lock or permission
            // problem from a failure of the step itself. A lock or permission problem is sorted by
            // trouble_of, so a read-only file takes the read-only path. A failure of the step is
            // reported as other, with the migration's error.
            if (const QString e = migrate_library(db, library_schema_version); !e.isEmpty()) {
                QSqlQuery probe(db);
                if (!probe.exec(QStringLiteral("BEGIN IMMEDIATE")))
                    return trouble_of(probe.lastError());
                probe.exec(QStringLiteral("ROLLBACK"));
                why = e;
                return Trouble::other;
            }
        }
        // max_page_count caps how many pages the file may grow to. A write past the cap fails with
        // SQLite's full error.
        if (m_options.page_limit > 0)
            q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(m_options.page_limit));
        result.readable = true;
        result.writable = true;
        return Trouble::none;
    };

    Trouble trouble = try_open();
    // An unreadable file is renamed aside and a new library opened in its place. A retry that ends
    // in read-only or other trouble is handled by the branches below.
    if (trouble == Trouble::unreadable) {
        const QString reason = why;
        // The connection is closed before the rename so it no longer holds the file.
        close();
        QString moved_to;
        if (const QString e = set_aside_file(reason, moved_to); !e.isEmpty()) {
            result.message = library_text::set_aside_failed.arg(reason, e);
            return result;
        }
        result.set_aside = moved_to;
        trouble = try_open();
        // A clean retry returns here, without the purge of deleted presets that a normal open
        // runs.
        if (trouble == Trouble::none) {
            result.message = library_text::set_aside.arg(reason, QDir::toNativeSeparators(moved_to));
            m_writable = result.writable;
            return result;
        }
    }
    // The file is then read as it stands, provided it exists and its version can be read.
    // Otherwise the connection is dropped. Either way, the message gives the reason.
    if (trouble == Trouble::read_only) {
        const QString reason = why;
        close();
        if (QFileInfo::exists(path) && open_connection(path, true).isEmpty()) {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (library_user_version(db) >= 0) {
                result.readable = true;
                result.message = library_text::read_only.arg(reason);
                return result;
            }
        }
        close();
        result.message = library_text::read_only.arg(reason);
        return result;
    }
    // Other trouble, including a busy lock, leaves the file untouched and the library closed.
    if (trouble == Trouble::other) {
        close();
        result.message = library_text::cannot_open.arg(why);
        return result;
    }
    m_writable = result.writable;
    // Every writable open clears presets deleted longer ago than recently_deleted_days, and the
    // outcome is not checked.
    if (m_writable)
        purge_deleted();
    return result;
}

// Skips WAL, the checks and the migration. The connection serves reads, and every change is
// refused because m_writable is false.
bool PresetLibrary::open_reader(const QString &path)
{
    m_path = path;
    m_writable = false;
    return open_connection(path, false).isEmpty();
}

QString PresetLibrary::set_aside_file(const QString &, QString &moved_to)
{
    const QFileInfo info(m_path);
    // The file is renamed beside itself as <base>.unreadable-<stamp>.<suffix>. While that name
    // exists, -2, -3 and so on are added after the stamp.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString target;
    for (int n = 1;; ++n) {
        target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".unreadable-") +
                 stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QLatin1Char('.') + info.suffix();
        if (!QFileInfo::exists(target))
            break;
    }
    QFile file(m_path);
    // If the main file cannot be moved, nothing is moved, and open() reports this error together
    // with the reason.
    if (!file.rename(target))
        return file.errorString();
    // The database's journal goes with it.
    for (const char *side : {"-wal", "-shm"})
        if (QFileInfo::exists(m_path + QLatin1String(side)))
            QFile::rename(m_path + QLatin1String(side), target + QLatin1String(side));
    moved_to = target;
    return {};
}

Outcome<Done> PresetLibrary::refuse_unless_writable() const
{
    // Closed is checked before read-only, so a closed library always reports that it is not open.
    if (!is_open())
        return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::not_open));
    if (!m_writable)
        return library_failure(FailureCause::refused, library_text::not_changed.arg(QStringLiteral("it is read-only")));
    return Done{};
}

Outcome<Done> PresetLibrary::in_transaction(const std::function<Outcome<Done>()> &work)
{
    if (Outcome<Done> refused = refuse_unless_writable(); !refused)
        return refused;
    // The work runs between BEGIN IMMEDIATE and COMMIT and must not call in_transaction itself,
    // because SQLite refuses a BEGIN inside an open transaction. Helpers such as update_search and
    // write_tags therefore run inside their caller's transaction.
    Transaction t(m_connection);
    if (!t.begun) {
        m_last_error = t.error;
        return library_failure(FailureCause::io, library_text::not_changed.arg(t.error));
    }
    Outcome<Done> done = work();
    if (!done)
        return done; // rolled back
    if (!t.commit()) {
        m_last_error = t.error;
        return library_failure(FailureCause::io, library_text::not_changed.arg(t.error));
    }
    return done;
}

namespace {

// A failed statement as the failure of the change it was part of.
Failure failed(const QSqlQuery &q, QString &last_error)
{
    // Stores the statement's error in last_error for the caller and wraps it as an io failure.
    last_error = q.lastError().text();
    return library_failure(FailureCause::io, library_text::not_changed.arg(last_error));
}

Outcome<Done> write_tags(QSqlDatabase &db, qint64 id, const QStringList &tags, QString &last_error)
{
    // Tags are replaced whole: the old rows go, and the list is written again with positions 0, 1,
    // 2 and so on. INSERT OR IGNORE drops an exact repeat, which the primary key would otherwise
    // refuse.
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("DELETE FROM preset_tags WHERE preset_id = ?"));
    clear.addBindValue(id);
    if (!clear.exec())
        return failed(clear, last_error);
    QSqlQuery add(db);
    add.prepare(QStringLiteral("INSERT OR IGNORE INTO preset_tags (preset_id, position, tag) VALUES (?, ?, ?)"));
    for (int i = 0; i < tags.size(); ++i) {
        add.addBindValue(id);
        add.addBindValue(i);
        add.addBindValue(tags[i]);
        if (!add.exec())
            return failed(add, last_error);
    }
    return Done{};
}

} // namespace

QString PresetLibrary::free_name(const QString &name) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // Looks only at live presets and ignores case, as the unique index does. With "Amp" and "amp
    // (2)" live, "AMP" gives "AMP (3)".
    q.prepare(QStringLiteral("SELECT 1 FROM presets WHERE deleted IS NULL AND name = ? COLLATE NOCASE LIMIT 1"));
    auto taken = [&q](const QString &candidate) {
        q.addBindValue(candidate);
        // A query that fails counts as not taken.
        const bool found = q.exec() && q.next();
        // finish resets the prepared statement so the next candidate can be bound.
        q.finish();
        return found;
    };
    if (!taken(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

Outcome<qint64> PresetLibrary::save(const NewPreset &preset)
{
    // Leading and trailing spaces are dropped before the name is checked and stored.
    const QString name = preset.name.trimmed();
    if (name.isEmpty())
        return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::no_name));
    qint64 id = 0;
    const Outcome<Done> done = in_transaction([&]() -> Outcome<Done> {
        // A name already taken, in any case, refuses the save rather than choosing "Name (2)". The
        // check runs inside the transaction, so no other writer can take the name between the
        // check and the insert.
        if (free_name(name) != name)
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::name_taken.arg(name)));
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO presets (name, notes, favourite, algorithm, created, changed, words,"
                                 " search) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        const qint64 now = ms_of(QDateTime::currentDateTimeUtc());
        // Tags are normalised by joining them with commas and passing them through library_tags,
        // so a tag that holds a comma splits in two.
        const QStringList tags = library_tags(preset.tags.join(QLatin1Char(',')));
        q.addBindValue(name);
        q.addBindValue(text_value(preset.notes));
        q.addBindValue(preset.favourite ? 1 : 0);
        q.addBindValue(text_value(preset.algorithm));
        q.addBindValue(now);
        q.addBindValue(now);
        q.addBindValue(words_text(preset.words));
        q.addBindValue(library_search_text(name, tags, preset.notes));
        if (!q.exec())
            return failed(q, m_last_error);
        // id is set only here, and returned only once the transaction has committed.
        id = q.lastInsertId().toLongLong();
        return write_tags(db, id, tags, m_last_error);
    });
    if (!done)
        return done.failure();
    return id;
}

// Runs inside the caller's transaction and reads back the uncommitted name, tags and notes through
// preset(). It also stamps changed, which moves the preset to the top of the time order.
Outcome<Done> PresetLibrary::update_search(qint64 id)
{
    const std::optional<LibraryPreset> p = preset(id);
    if (!p)
        return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE presets SET search = ?, changed = ? WHERE id = ?"));
    q.addBindValue(library_search_text(p->name, p->tags, p->notes));
    q.addBindValue(ms_of(QDateTime::currentDateTimeUtc()));
    q.addBindValue(id);
    if (!q.exec())
        return failed(q, m_last_error);
    return Done{};
}

Outcome<Done> PresetLibrary::rename(qint64 id, const QString &new_name)
{
    const QString name = new_name.trimmed();
    if (name.isEmpty())
        return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::no_name));
    return in_transaction([&]() -> Outcome<Done> {
        const std::optional<LibraryPreset> p = preset(id);
        if (!p || p->deleted.isValid())
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
        // An exactly identical name changes nothing, not even the changed time.
        if (p->name == name)
            return Done{};
        // Another preset's name is taken; the same name in another case is not.
        if (p->name.compare(name, Qt::CaseInsensitive) != 0 && free_name(name) != name)
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::name_taken.arg(name)));
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE presets SET name = ? WHERE id = ?"));
        q.addBindValue(name);
        q.addBindValue(id);
        if (!q.exec())
            return failed(q, m_last_error);
        return update_search(id);
    });
}

Outcome<Done> PresetLibrary::set_notes(qint64 id, const QString &notes)
{
    return in_transaction([&]() -> Outcome<Done> {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE presets SET notes = ? WHERE id = ? AND deleted IS NULL"));
        q.addBindValue(text_value(notes));
        q.addBindValue(id);
        if (!q.exec())
            return failed(q, m_last_error);
        // No affected row means there is no such preset or it is deleted. Both cases refuse as
        // gone, and the transaction rolls back.
        if (q.numRowsAffected() != 1)
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
        return update_search(id);
    });
}

Outcome<Done> PresetLibrary::set_tags(qint64 id, const QStringList &tags)
{
    return in_transaction([&]() -> Outcome<Done> {
        // A deleted preset still has its row, so without this check its tags would be rewritten.
        const std::optional<LibraryPreset> p = preset(id);
        if (!p || p->deleted.isValid())
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (Outcome<Done> written = write_tags(db, id, library_tags(tags.join(QLatin1Char(','))), m_last_error);
            !written)
            return written;
        return update_search(id);
    });
}

Outcome<Done> PresetLibrary::set_favourite(qint64 id, bool favourite)
{
    // Unlike notes and tags, the favourite mark leaves the changed time and the search text as
    // they were.
    return in_transaction([&]() -> Outcome<Done> {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE presets SET favourite = ? WHERE id = ? AND deleted IS NULL"));
        q.addBindValue(favourite ? 1 : 0);
        q.addBindValue(id);
        if (!q.exec())
            return failed(q, m_last_error);
        if (q.numRowsAffected() != 1)
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
        return Done{};
    });
}

Outcome<Done> PresetLibrary::remove(qint64 id)
{
    return in_transaction([&]() -> Outcome<Done> {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        // Deleting only stamps the time; the row and its tags stay until purge_deleted removes
        // them. A second remove affects no row and refuses as gone.
        q.prepare(QStringLiteral("UPDATE presets SET deleted = ? WHERE id = ? AND deleted IS NULL"));
        q.addBindValue(ms_of(QDateTime::currentDateTimeUtc()));
        q.addBindValue(id);
        if (!q.exec())
            return failed(q, m_last_error);
        if (q.numRowsAffected() != 1)
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
        return Done{};
    });
}

Outcome<QString> PresetLibrary::restore(qint64 id)
{
    QString name;
    const Outcome<Done> done = in_transaction([&]() -> Outcome<Done> {
        const std::optional<LibraryPreset> p = preset(id);
        // Only a deleted preset can be restored.
        if (!p || !p->deleted.isValid())
            return library_failure(FailureCause::refused, library_text::not_changed.arg(library_text::gone));
        // The old name may have been taken since the deletion, in which case "Amp" comes back as
        // "Amp (2)".
        name = free_name(p->name);
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE presets SET deleted = NULL, name = ? WHERE id = ?"));
        q.addBindValue(name);
        q.addBindValue(id);
        if (!q.exec())
            return failed(q, m_last_error);
        // A preset that keeps its old name also keeps its search text and its changed time.
        return name == p->name ? Outcome<Done>(Done{}) : update_search(id);
    });
    if (!done)
        return done.failure();
    return name;
}

Outcome<int> PresetLibrary::purge_deleted(const QDateTime &now)
{
    int purged = 0;
    const Outcome<Done> done = in_transaction([&]() -> Outcome<Done> {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        // A preset is purged once its deletion is more than recently_deleted_days before now. Its
        // preset_tags rows go with it through ON DELETE CASCADE, which foreign_keys = ON enables.
        q.prepare(QStringLiteral("DELETE FROM presets WHERE deleted IS NOT NULL AND deleted < ?"));
        q.addBindValue(ms_of(now.addDays(-recently_deleted_days)));
        if (!q.exec())
            return failed(q, m_last_error);
        purged = q.numRowsAffected();
        return Done{};
    });
    if (!done)
        return done.failure();
    return purged;
}

// Finds a preset by id, whether it is live or deleted.
std::optional<LibraryPreset> PresetLibrary::preset(qint64 id) const
{
    if (!is_open())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM presets p WHERE p.id = ?").arg(preset_columns));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return preset_from(q);
}

std::optional<LibraryPreset> PresetLibrary::find(const QString &name) const
{
    if (!is_open())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM presets p WHERE p.deleted IS NULL AND p.name = ? COLLATE NOCASE")
                  .arg(preset_columns));
    // The name is trimmed and compared without regard to case, among live presets only.
    q.addBindValue(name.trimmed());
    if (!q.exec() || !q.next())
        return std::nullopt;
    return preset_from(q);
}

QList<LibraryPreset> PresetLibrary::presets(const QString &search) const
{
    QList<LibraryPreset> found;
    if (!is_open())
        return found;
    const QStringList terms = library_search_terms(search);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Every live preset is read and filtered here. search is read as column 10, right after the
    // ten preset_columns.
    if (!q.exec(QStringLiteral("SELECT %1, p.search FROM presets p WHERE p.deleted IS NULL"
                               " ORDER BY p.name COLLATE NOCASE")
                    .arg(preset_columns)))
        return found;
    while (q.next())
        if (library_matches(q.value(10).toString(), terms))
            found.append(preset_from(q));
    return found;
}

QList<LibraryPreset> PresetLibrary::recently_deleted() const
{
    QList<LibraryPreset> found;
    if (!is_open())
        return found;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The most recent deletion comes first.
    if (!q.exec(QStringLiteral("SELECT %1 FROM presets p WHERE p.deleted IS NOT NULL ORDER BY p.deleted DESC")
                    .arg(preset_columns)))
        return found;
    while (q.next())
        found.append(preset_from(q));
    return found;
}

int PresetLibrary::preset_count() const
{
    // A closed library or a failing count gives 0.
    if (!is_open())
        return 0;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM presets WHERE deleted IS NULL")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

QList<LibraryIndexRow> PresetLibrary::index_rows(int limit) const
{
    QList<LibraryIndexRow> rows;
    if (!is_open())
        return rows;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One text a row (id, favourite, time, name, search): a hundred
    // thousand rows are read in a fraction of the time five columns take.
    q.prepare(QStringLiteral("SELECT id || ' ' || favourite || ' ' || changed || ' ' || name || char(31) || search"
                             " FROM presets WHERE deleted IS NULL ORDER BY name COLLATE NOCASE LIMIT ?"));
    // SQLite reads a negative LIMIT as no limit, so a limit of -1 reads every live preset.
    q.addBindValue(limit);
    if (!q.exec())
        return rows;
    // Without a limit, reserving needs the count, which costs one more query.
    rows.reserve(limit >= 0 ? limit : preset_count());
    while (q.next()) {
        const QString line = q.value(0).toString();
        // Only the first three spaces split the fields, because the name can hold spaces and ends
        // at char(31). For example, "12 1 5 Warm Amp" + char(31) + "amp\n\n" gives id 12,
        // favourite set, changed 5 and name "Warm Amp".
        const qsizetype a = line.indexOf(QLatin1Char(' '));
        const qsizetype b = line.indexOf(QLatin1Char(' '), a + 1);
        const qsizetype c = line.indexOf(QLatin1Char(' '), b + 1);
        const qsizetype d = line.indexOf(QChar(31), c + 1);
        // A line missing any separator is skipped.
        if (a < 0 || b < 0 || c < 0 || d < 0)
            continue;
        LibraryIndexRow row;
        row.id = QStringView(line).left(a).toLongLong();
        // Any favourite value other than "0" counts as set.
        row.favourite = QStringView(line).mid(a + 1, b - a - 1) != QLatin1String("0");
        row.changed_ms = QStringView(line).mid(b + 1, c - b - 1).toLongLong();
        row.name = line.mid(c + 1, d - c - 1);
        row.search = QStringView(line).mid(d + 1).toUtf8();
        rows.append(std::move(row));
    }
    return rows;
}

// A directory gives its *.txt files, sorted by name without regard to case, but not its
// subfolders. Any other path, even one that does not exist, is passed on and refused when it is
// read.
QStringList PresetLibrary::preset_files_in(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            files << path;
            continue;
        }
        const QDir dir(path);
        for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::IgnoreCase))
            files << dir.filePath(name);
    }
    return files;
}

ImportSummary PresetLibrary::import_paths(const QStringList &paths, const std::function<bool(int, int)> &progress)
{
    ImportSummary summary;
    const QStringList files = preset_files_in(paths);
    const int total = int(files.size());
    // Refused before any file is read, with every count left at 0.
    if (Outcome<Done> refused = refuse_unless_writable(); !refused) {
        summary.failure = refused.error();
        return summary;
    }
    struct Read {
        QString file;
        QString text;
    };
    // Each batch commits on its own. For example, 600 files make batches of 256, 256 and 88, and
    // progress hears 256, 512 and 600.
    for (int start = 0; start < total; start += import_batch) {
        // The files are read and checked before the batch's transaction.
        QList<Read> batch;
        for (int i = start; i < std::min(total, start + import_batch); ++i) {
            const QString &file = files[i];
            const PresetFiles::ReadResult read = PresetFiles::read_preset_from(file);
            if (read.outcome != PresetFiles::ReadResult::read) {
                summary.refused.append({file, read.error});
                continue;
            }
            const PresetWords words = parse_preset_text(read.text);
            QString reason;
            // Refusal reasons are tried in order: no valid line, then fewer values than
            // parameter_count, then lines that are not eight hex digits.
            if (words.valid() == 0)
                reason = QStringLiteral("not a preset file");
            else if (words.present < parameter_count)
                reason = QStringLiteral("holds %1 of %2 values").arg(words.present).arg(parameter_count);
            else if (words.rejected() > 0)
                reason = QStringLiteral("%1 of %2 lines are not eight hex digits")
                             .arg(words.rejected())
                             .arg(parameter_count);
            if (!reason.isEmpty()) {
                summary.refused.append({file, reason});
                continue;
            }
            ParameterWords w{};
            for (int k = 0; k < parameter_count; ++k)
                w[std::size_t(k)] = *words.words[std::size_t(k)];
            // The words are stored in words_text's form, so a file that differs only in layout
            // matches a stored preset as a duplicate.
            batch.append({file, words_text(w)});
        }
        int imported = 0, duplicates = 0;
        const Outcome<Done> done = in_transaction([&]() -> Outcome<Done> {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            QSqlQuery same(db), add(db);
            same.prepare(QStringLiteral("SELECT 1 FROM presets WHERE deleted IS NULL AND words = ? LIMIT 1"));
            add.prepare(QStringLiteral("INSERT INTO presets (name, notes, favourite, algorithm, created, changed,"
                                       " words, search) VALUES (?, '', 0, '', ?, ?, ?, ?)"));
            const qint64 now = ms_of(QDateTime::currentDateTimeUtc());
            for (const Read &r : std::as_const(batch)) {
                // A duplicate is any live preset with the same words text, whatever its name;
                // deleted presets do not count.
                same.addBindValue(r.text);
                if (!same.exec())
                    return failed(same, m_last_error);
                const bool duplicate = same.next();
                same.finish();
                if (duplicate) {
                    ++duplicates;
                    continue;
                }
                QString base = QFileInfo(r.file).completeBaseName().trimmed();
                if (base.isEmpty())
                    base = QStringLiteral("Preset");
                // free_name runs on the same connection, so it sees this batch's own inserts. Two
                // files called Amp.txt in one import become "Amp" and "Amp (2)".
                const QString name = free_name(base);
                add.addBindValue(name);
                add.addBindValue(now);
                add.addBindValue(now);
                add.addBindValue(r.text);
                // Imported presets have no tags or notes, so their search text is the lower-case
                // name followed by two newlines.
                add.addBindValue(library_search_text(name, {}, {}));
                if (!add.exec())
                    return failed(add, m_last_error);
                ++imported;
            }
            return Done{};
        });
        // A failed batch stops the import. The batches before it stay committed, and their presets
        // are counted.
        if (!done) {
            summary.failure = done.error();
            return summary;
        }
        summary.imported += imported;
        summary.duplicates += duplicates;
        // progress returning false stops the import after this batch, whose presets are kept.
        if (progress && !progress(std::min(total, start + import_batch), total))
            break;
    }
    return summary;
}

Outcome<Done> PresetLibrary::export_preset(qint64 id, const QString &file_name) const
{
    const std::optional<LibraryPreset> p = preset(id);
    // preset() also finds deleted presets, so they can be exported too; the stored text is written
    // unchanged.
    if (!p)
        return library_failure(FailureCause::refused, library_text::gone);
    if (const QString error = write_preset_to(file_name, p->text); !error.isEmpty())
        return library_failure(FailureCause::io, error);
    return Done{};
}

Outcome<bool> PresetLibrary::record_snapshot(const ParameterWords &words, const QString &firmware,
                                             const QString &algorithm, const QDateTime &time)
{
    bool added = false;
    const QString text = words_text(words);
    const Outcome<Done> done = in_transaction([&]() -> Outcome<Done> {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        {
            QSqlQuery last(db);
            // Only the newest snapshot is compared, so A, B, A keeps all three while A, A keeps
            // one.
            if (!last.exec(QStringLiteral("SELECT words FROM snapshots ORDER BY id DESC LIMIT 1")))
                return failed(last, m_last_error);
            const bool same = last.next() && last.value(0).toString() == text;
            last.finish();
            // An unchanged set commits an empty transaction and returns false.
            if (same)
                return Done{};
        }
        QSqlQuery add(db);
        add.prepare(QStringLiteral("INSERT INTO snapshots (time, firmware, algorithm, words) VALUES (?, ?, ?, ?)"));
        add.addBindValue(ms_of(time));
        add.addBindValue(text_value(firmware));
        add.addBindValue(text_value(algorithm));
        add.addBindValue(text);
        if (!add.exec())
            return failed(add, m_last_error);
        QSqlQuery trim(db);
        // Keeps the history_cap newest. With a cap of 3 and ids 1 to 5, the row at offset 3
        // counting down from 5 is id 2, so ids 1 and 2 go. With fewer rows the subquery gives
        // NULL, and nothing is deleted.
        trim.prepare(QStringLiteral("DELETE FROM snapshots WHERE id <= (SELECT id FROM snapshots"
                                    " ORDER BY id DESC LIMIT 1 OFFSET ?)"));
        // A cap below 1 is treated as 1.
        trim.addBindValue(std::max(1, m_options.history_cap));
        if (!trim.exec())
            return failed(trim, m_last_error);
        added = true;
        return Done{};
    });
    if (!done)
        return done.failure();
    return added;
}

QList<LibrarySnapshot> PresetLibrary::history(int limit) const
{
    QList<LibrarySnapshot> found;
    if (!is_open())
        return found;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Newest first; a negative limit gives every snapshot.
    q.prepare(QStringLiteral("SELECT %1 FROM snapshots ORDER BY id DESC LIMIT ?").arg(snapshot_columns));
    q.addBindValue(limit);
    if (!q.exec())
        return found;
    while (q.next())
        found.append(snapshot_from(q));
    return found;
}

std::optional<LibrarySnapshot> PresetLibrary::snapshot(qint64 id) const
{
    if (!is_open())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM snapshots WHERE id = ?").arg(snapshot_columns));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return snapshot_from(q);
}

int PresetLibrary::snapshot_count() const
{
    if (!is_open())
        return 0;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM snapshots")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

qint64 PresetLibrary::data_version() const
{
    if (!is_open())
        return -1;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace quorvane
