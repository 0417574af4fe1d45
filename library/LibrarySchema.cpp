#include "library/LibrarySchema.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace quorvane {

namespace {

// Runs statements; the first error's text, empty when all ran.
QString run(QSqlDatabase &db, const QStringList &statements)
{
    // Statements after a failing one are not run, and the caller's transaction rolls back the ones
    // that did run.
    for (const QString &statement : statements) {
        QSqlQuery q(db);
        if (!q.exec(statement))
            return q.lastError().text();
    }
    return {};
}

QString step_1(QSqlDatabase &db)
{
    return run(db, {
        QStringLiteral("CREATE TABLE presets ("
                       " id INTEGER PRIMARY KEY,"
                       " name TEXT NOT NULL,"
                       " notes TEXT NOT NULL DEFAULT '',"
                       " tags TEXT NOT NULL DEFAULT '',"
                       " favourite INTEGER NOT NULL DEFAULT 0,"
                       " algorithm TEXT NOT NULL DEFAULT '',"
                       " created INTEGER NOT NULL,"
                       " changed INTEGER NOT NULL,"
                       " words TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE snapshots ("
                       " id INTEGER PRIMARY KEY,"
                       " time INTEGER NOT NULL,"
                       " firmware TEXT NOT NULL,"
                       " algorithm TEXT NOT NULL,"
                       " words TEXT NOT NULL)"),
    });
}

QString step_2(QSqlDatabase &db)
{
    // The columns are added before the rows are read, so the UPDATE below can fill search.
    if (const QString e = run(db, {
            QStringLiteral("CREATE TABLE preset_tags ("
                           " preset_id INTEGER NOT NULL REFERENCES presets(id) ON DELETE CASCADE,"
                           " position INTEGER NOT NULL,"
                           " tag TEXT NOT NULL,"
                           " PRIMARY KEY (preset_id, tag))"),
            QStringLiteral("ALTER TABLE presets ADD COLUMN deleted INTEGER"),
            QStringLiteral("ALTER TABLE presets ADD COLUMN search TEXT NOT NULL DEFAULT ''"),
        });
        !e.isEmpty())
        return e;

    // The tags move into their table, the search texts are made, and a name
    // that several presets had is made unique (" (2)", ...), oldest first.
    struct Row {
        qint64 id;
        QString name, notes, tags;
    };
    std::vector<Row> rows;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, name, notes, tags FROM presets ORDER BY id")))
            return q.lastError().text();
        while (q.next())
            rows.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString()});
    }
    QHash<QString, int> seen; // lower-case name -> how many so far
    QSqlQuery tag(db), update(db);
    tag.prepare(QStringLiteral("INSERT OR IGNORE INTO preset_tags (preset_id, position, tag) VALUES (?, ?, ?)"));
    update.prepare(QStringLiteral("UPDATE presets SET name = ?, search = ? WHERE id = ?"));
    for (const Row &row : rows) {
        QStringList tags;
        // A list such as "warm, ,live,warm" gives the tags warm and live in first-seen order;
        // blanks and exact repeats are dropped.
        for (const QString &t : row.tags.split(QLatin1Char(','))) {
            const QString trimmed = t.trimmed();
            if (!trimmed.isEmpty() && !tags.contains(trimmed))
                tags << trimmed;
        }
        for (int i = 0; i < tags.size(); ++i) {
            tag.addBindValue(row.id);
            tag.addBindValue(i);
            tag.addBindValue(tags[i]);
            if (!tag.exec())
                return tag.lastError().text();
        }
        QString name = row.name.trimmed().isEmpty() ? QStringLiteral("Preset") : row.name;
        const QString key = name.toLower();
        // seen counts names without regard to case. Three presets named "Amp", oldest first,
        // become "Amp", "Amp (2)" and "Amp (3)". Each new name is counted as well, so if "Amp (2)"
        // was met earlier, the second "Amp" becomes "Amp (3)".
        if (const int n = ++seen[key]; n > 1) {
            QString candidate;
            for (int k = n;; ++k) {
                candidate = QStringLiteral("%1 (%2)").arg(name).arg(k);
                if (!seen.contains(candidate.toLower()))
                    break;
            }
            seen[candidate.toLower()] = 1;
            name = candidate;
        }
        update.addBindValue(name);
        update.addBindValue(library_search_text(name, tags, row.notes));
        update.addBindValue(row.id);
        if (!update.exec())
            return update.lastError().text();
    }
    // Dropping tags and creating the unique index come last, because the index could not be built
    // while names the loop has just renamed were still duplicates.
    return run(db, {
        QStringLiteral("ALTER TABLE presets DROP COLUMN tags"),
        QStringLiteral("CREATE UNIQUE INDEX presets_live_name ON presets (name COLLATE NOCASE)"
                       " WHERE deleted IS NULL"),
        QStringLiteral("CREATE INDEX presets_words ON presets (words) WHERE deleted IS NULL"),
        QStringLiteral("CREATE INDEX presets_deleted ON presets (deleted) WHERE deleted IS NOT NULL"),
    });
}

using Step = QString (*)(QSqlDatabase &);
// Step n makes version n.
const Step steps[] = {nullptr, step_1, step_2};

} // namespace

int library_user_version(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        if (error)
            *error = q.lastError().text();
        return -1;
    }
    // A new, empty file reads as 0, so every step runs on it.
    return q.value(0).toInt();
}

QString migrate_library(QSqlDatabase &db, int target)
{
    QString error;
    int version = library_user_version(db, &error);
    if (version < 0)
        return error;
    // A target at or below the current version runs no step and succeeds.
    while (version < target) {
        const int next = version + 1;
        // steps holds one slot per version, with slot 0 unused. With two steps, a target of 3
        // stops here after version 2 has committed.
        if (next >= int(std::size(steps)))
            return QStringLiteral("no step to schema version %1").arg(next);
        QSqlQuery begin(db);
        // BEGIN IMMEDIATE takes the write lock before the step reads anything, so no other writer
        // can change rows between the step's SELECT and its UPDATEs.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return begin.lastError().text();
        QString e = steps[next](db);
        if (e.isEmpty())
            e = run(db, {QStringLiteral("PRAGMA user_version = %1").arg(next)});
        if (e.isEmpty()) {
            QSqlQuery commit(db);
            if (commit.exec(QStringLiteral("COMMIT"))) {
                version = next;
                continue;
            }
            e = commit.lastError().text();
        }
        // A failed step or a failed COMMIT is rolled back. The ROLLBACK's own result is not
        // checked, and the first error is returned.
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        return e;
    }
    return {};
}

QString library_search_text(const QString &name, const QStringList &tags, const QString &notes)
{
    // The newlines keep a term that has no newline from matching across two fields. For example,
    // "Amp", {"Warm", "Live"}, "Bright" gives "amp\nwarm, live\nbright".
    return (name + QLatin1Char('\n') + tags.join(QStringLiteral(", ")) + QLatin1Char('\n') + notes).toLower();
}

} // namespace quorvane
