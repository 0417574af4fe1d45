#pragma once
// The live presets as the Library window lists them, kept in memory so that
// a search answers at every key without asking the database: each preset's
// name, favourite mark, time of change and search text, in two orders (by
// name, and newest change first). A search keeps the presets whose name, tags
// and notes hold every word typed, in the chosen order, favourites first
// when asked. Typing on narrows the last answer instead of starting again.

#include "library/PresetLibrary.h"

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace quorvane {

enum class LibrarySort { name, time };

class LibraryIndex {
public:
    // Reads every live preset of the library (the first `limit` by name
    // when given).
    void load(const PresetLibrary &library, int limit = -1);
    // Takes one preset's present state from the library: changed, added, or
    // gone (deleted).
    void refresh(const PresetLibrary &library, qint64 id);

    // The rows shown for a search, as positions in rows().
    std::vector<int> search(const QString &text, LibrarySort sort, bool favourites_first) const;

    const QList<LibraryIndexRow> &rows() const { return m_rows; }
    int size() const { return int(m_rows.size()); }
    // The position of a preset in rows(), or -1.
    int position(qint64 id) const { return m_position.value(id, -1); }

private:
    void reorder(bool by_name);
    void forget();

    QList<LibraryIndexRow> m_rows; // by name
    QHash<qint64, int> m_position;
    std::vector<int> m_by_name;
    std::vector<int> m_by_time;
    // Every row's search text in one piece, each ended by a NUL, and where
    // each begins (one more at the end): a scan runs through memory in
    // order instead of visiting 100,000 strings of their own.
    const QByteArray &search_texts() const;
    bool row_holds_all(int row, const QByteArrayList &terms) const;
    mutable QByteArray m_texts;
    mutable std::vector<qsizetype> m_text_at;
    mutable bool m_texts_valid = false;
    // The last search: a text that goes on from it looks only at what it kept.
    mutable QByteArrayList m_last_terms;
    mutable std::vector<int> m_last_found; // by name, favourites or not
    mutable bool m_last_valid = false;
};

} // namespace quorvane
