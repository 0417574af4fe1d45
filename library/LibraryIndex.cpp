#include "library/LibraryIndex.h"

#include "library/LibrarySchema.h"

#include <algorithm>

namespace quorvane {

void LibraryIndex::load(const PresetLibrary &library)
{
    m_rows = library.index_rows();
    reorder();
}

void LibraryIndex::refresh(const PresetLibrary &library, qint64 id)
{
    const std::optional<LibraryPreset> p = library.preset(id);
    const int at = position(id);
    if (!p || p->deleted.isValid()) {
        if (at >= 0)
            m_rows.removeAt(at);
    } else {
        LibraryIndexRow row{p->id, p->name, p->favourite, p->changed.toMSecsSinceEpoch(),
                            library_search_text(p->name, p->tags, p->notes)};
        if (at >= 0)
            m_rows[at] = row;
        else
            m_rows.append(row);
    }
    reorder();
}

void LibraryIndex::reorder()
{
    m_position.clear();
    m_position.reserve(m_rows.size());
    const int n = int(m_rows.size());
    std::vector<QString> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        m_position.insert(m_rows[i].id, i);
        keys[std::size_t(i)] = m_rows[i].name.toLower();
    }
    m_by_name.resize(std::size_t(n));
    m_by_time.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        m_by_name[std::size_t(i)] = m_by_time[std::size_t(i)] = i;
    std::sort(m_by_name.begin(), m_by_name.end(), [&keys](int a, int b) {
        return keys[std::size_t(a)] < keys[std::size_t(b)];
    });
    std::sort(m_by_time.begin(), m_by_time.end(), [this, &keys](int a, int b) {
        const qint64 ta = m_rows[a].changed_ms, tb = m_rows[b].changed_ms;
        return ta != tb ? ta > tb : keys[std::size_t(a)] < keys[std::size_t(b)];
    });
}

std::vector<int> LibraryIndex::search(const QString &text, LibrarySort sort, bool favourites_first) const
{
    const QStringList terms = library_search_terms(text);
    const std::vector<int> &order = sort == LibrarySort::name ? m_by_name : m_by_time;
    std::vector<int> shown;
    shown.reserve(order.size());
    auto pass = [&](int favourite) {
        for (const int i : order) {
            const LibraryIndexRow &row = m_rows[i];
            if (favourite >= 0 && int(row.favourite) != favourite)
                continue;
            if (library_matches(row.search, terms))
                shown.push_back(i);
        }
    };
    if (favourites_first) {
        pass(1);
        pass(0);
    } else {
        pass(-1);
    }
    return shown;
}

} // namespace quorvane
