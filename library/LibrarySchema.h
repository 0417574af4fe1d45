#pragma once
// The library's schema, one step for each version: step n brings a database
// of version n - 1 to version n, inside one transaction, and sets
// PRAGMA user_version to n with it. A new database goes through every step.
//
// Version 1: presets (name, notes, tags as one comma-separated text,
// favourite, algorithm, created, changed, words) and snapshots.
// Version 2: tags in a table of their own (preset_tags, dropped with their
// preset), Recently Deleted (presets.deleted), a search text per preset, a
// name that only one live preset may have, and the indexes the window and the
// import need.

#include <QString>

class QSqlDatabase;

namespace quorvane {

// The version of the database; -1 (and the error) when it cannot be read.
int library_user_version(QSqlDatabase &db, QString *error = nullptr);

// Brings the database from its version up to `target`, one step a
// transaction; the error's text, empty when done.
QString migrate_library(QSqlDatabase &db, int target);

// The search text of a preset: name, tags and notes, folded to lower case.
QString library_search_text(const QString &name, const QStringList &tags, const QString &notes);

} // namespace quorvane
