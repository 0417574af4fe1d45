/*
 * Holds the live presets' rows in name order, a hash from id to position, and a newest-first time
 * order, all rebuilt by reorder. load takes rows the library has already sorted. refresh patches
 * one row, and re-sorts only when the row's name changes or the row comes or goes. search is const
 * but fills two mutable caches: every row's search text joined into one buffer on first use, and
 * the last terms with their matches. Each change to the rows calls forget, which drops both
 * caches, so neither can describe rows that have since changed.
 */
#include "library/LibraryIndex.h"

#include "library/LibrarySchema.h"


#include <algorithm>
#include <cstring>

namespace quorvane {

namespace {

// Whether every term of `before` is within a term of `now` at the same
// place: then whatever `now` finds, `before` found too.
bool narrows(const QByteArrayList &before, const QByteArrayList &now)
{
    // For example, ["gu"] followed by ["gui", "amp"] narrows, because any row holding gui holds
    // gu. ["amp"] followed by ["gu"] does not narrow.
    if (before.size() > now.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (!now[i].contains(before[i]))
            return false;
    return true;
}

} // namespace

void LibraryIndex::forget()
{
    m_last_valid = false;
    m_last_found.clear();
    m_texts_valid = false;
}

const QByteArray &LibraryIndex::search_texts() const
{
    if (m_texts_valid)
        return m_texts;
    // Rows "amp" and "gui" give "amp\0gui\0" with m_text_at {0, 4, 8}. The last entry lets any
    // row's end be read as the next row's start.
    qsizetype total = 0;
    for (const LibraryIndexRow &row : m_rows)
        total += row.search.size() + 1;
    m_texts.clear();
    m_texts.reserve(total);
    m_text_at.clear();
    m_text_at.reserve(std::size_t(m_rows.size()) + 1);
    for (const LibraryIndexRow &row : m_rows) {
        m_text_at.push_back(m_texts.size());
        m_texts += row.search;
        m_texts += '\0';
    }
    m_text_at.push_back(m_texts.size());
    m_texts_valid = true;
    return m_texts;
}

bool LibraryIndex::row_holds_all(int row, const QByteArrayList &terms) const
{
    // Needs search_texts() to have run since the last forget(), since it reads m_texts and
    // m_text_at directly. The length leaves out the NUL, so a term is only found inside its own
    // row.
    const char *text = m_texts.constData() + m_text_at[std::size_t(row)];
    const auto length = std::size_t(m_text_at[std::size_t(row) + 1] - m_text_at[std::size_t(row)] - 1);
    for (const QByteArray &term : terms)
        if (!::memmem(text, length, term.constData(), std::size_t(term.size())))
            return false;
    return true;
}

void LibraryIndex::load(const PresetLibrary &library, int limit)
{
    m_rows = library.index_rows(limit);
    // index_rows already returns the rows by name without regard to case, so they are not sorted
    // again here.
    reorder(false);
}

void LibraryIndex::refresh(const PresetLibrary &library, qint64 id)
{
    const std::optional<LibraryPreset> p = library.preset(id);
    const int at = position(id);
    // A row that is gone, or is now deleted, leaves the index. A row the index never held is
    // simply not added.
    if (!p || p->deleted.isValid()) {
        if (at < 0)
            return;
        m_rows.removeAt(at);
        reorder(true);
        return;
    }
    LibraryIndexRow row{p->id, p->name, p->favourite, p->changed.toMSecsSinceEpoch(),
                        library_search_text(p->name, p->tags, p->notes).toUtf8()};
    if (at >= 0 && m_rows[at].name == row.name) {
        // In place: the order by name stands; by time it is the newest now.
        m_rows[at] = std::move(row);
        // rotate moves this row's entry to the front of the time order and shifts the entries
        // before it back by one. The name is unchanged, so m_position stays correct.
        const auto it = std::find(m_by_time.begin(), m_by_time.end(), at);
        if (it != m_by_time.end())
            std::rotate(m_by_time.begin(), it, it + 1);
        forget();
        return;
    }
    if (at >= 0)
        m_rows[at] = std::move(row);
    else
        m_rows.append(std::move(row));
    // A new or renamed row can land anywhere in the name order, so every position is rebuilt.
    reorder(true);
}

void LibraryIndex::reorder(bool by_name)
{
    forget();
    const int n = int(m_rows.size());
    if (by_name) {
        // The rows are kept by name, as the library reads them.
        std::vector<QString> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            keys[std::size_t(i)] = m_rows[i].name.toLower();
        std::vector<int> order(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            order[std::size_t(i)] = i;
        // The indices are sorted over lower-case keys computed once, then the rows are moved.
        // Because the sort is stable, equal names keep their earlier order.
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
        QList<LibraryIndexRow> sorted;
        sorted.reserve(n);
        for (const int i : order)
            sorted.append(std::move(m_rows[i]));
        m_rows = std::move(sorted);
    }
    m_position.clear();
    m_position.reserve(n);
    m_by_name.resize(std::size_t(n));
    m_by_time.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        m_position.insert(m_rows[i].id, i);
        m_by_name[std::size_t(i)] = m_by_time[std::size_t(i)] = i;
    }
    // Rows changed at the same millisecond keep their name order.
    std::stable_sort(m_by_time.begin(), m_by_time.end(),
                     [this](int a, int b) { return m_rows[a].changed_ms > m_rows[b].changed_ms; });
}

std::vector<int> LibraryIndex::search(const QString &text, LibrarySort sort, bool favourites_first) const
{
    QByteArrayList terms;
    for (const QString &term : library_search_terms(text))
        terms << term.toUtf8();

    // The rows that match, by name: from the last answer when the text only
    // went on from it, else from all.
    const QByteArray &texts = search_texts();
    std::vector<int> found;
    // Reusing the last answer is only correct while no row has changed; forget clears m_last_valid
    // to ensure this.
    if (m_last_valid && narrows(m_last_terms, terms)) {
        found.reserve(m_last_found.size());
        for (const int i : m_last_found)
            if (row_holds_all(i, terms))
                found.push_back(i);
    } else if (terms.isEmpty()) {
        found.resize(std::size_t(m_rows.size()));
        for (int i = 0; i < int(m_rows.size()); ++i)
            found[std::size_t(i)] = i;
    } else {
        // The first word found through all the texts at once; the row it
        // falls in is then asked for the other words, and the search goes
        // on from the next row.
        const QByteArray &first = terms.first();
        const char *begin = texts.constData();
        const char *end = begin + texts.size();
        const char *from = begin;
        while (from < end) {
            const void *hit = ::memmem(from, std::size_t(end - from), first.constData(), std::size_t(first.size()));
            if (!hit)
                break;
            const qsizetype at = static_cast<const char *>(hit) - begin;
            // upper_bound finds the first row that starts after the hit, and the row before it
            // holds the hit. With {0, 4, 8}, a hit at 5 gives 2 - 1, which is row 1.
            const int row = int(std::upper_bound(m_text_at.begin(), m_text_at.end(), at) - m_text_at.begin()) - 1;
            if (row_holds_all(row, terms))
                found.push_back(row);
            // The scan jumps to the next row's start, so a row holding the first term twice is
            // added only once.
            from = begin + m_text_at[std::size_t(row) + 1];
        }
    }
    // The answer is saved before any sort, so the next, narrower search filters it in name order.
    m_last_terms = terms;
    m_last_found = found;
    m_last_valid = true;

    std::vector<int> shown;
    shown.reserve(found.size());
    if (sort == LibrarySort::time) {
        // Newest first: the order by time, kept where found.
        std::vector<char> keep(m_rows.size(), 0);
        for (const int i : found)
            keep[std::size_t(i)] = 1;
        for (const int i : m_by_time)
            if (keep[std::size_t(i)])
                shown.push_back(i);
    } else {
        shown = std::move(found);
    }
    if (favourites_first)
        std::stable_partition(shown.begin(), shown.end(), [this](int i) { return m_rows[i].favourite; });
    return shown;
}

} // namespace quorvane
