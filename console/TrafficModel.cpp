/*
 * Presents a TrafficLog as a six-column table whose rows are record numbers. Unfiltered, rows map
 * straight onto the window [m_first, m_end) of numbers the model has announced. Filtered, m_rows
 * holds the passing numbers in ascending order, and rows already dropped are skipped by advancing
 * m_rows_front rather than erasing. refresh() must be called to pull in what the log gained or
 * lost; it does nothing while paused. Decoding is cached for one number, because a view asks for
 * several columns of the same row in a row.
 */
#include "console/TrafficModel.h"

#include "protocol/TrafficExport.h"

#include <QColor>
#include <QFontDatabase>

#include <algorithm>

namespace quorvane {

namespace {

// The hex column shows this many bytes of a record; exports show them all.
constexpr int hex_shown = 48;

} // namespace

TrafficModel::TrafficModel(const TrafficLog &log, QObject *parent)
    : QAbstractTableModel(parent), m_log(log), m_decoder(log)
{
    // The window starts as whatever the log holds right now.
    m_first = m_log.first();
    m_end = m_log.end();
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    if (parent.isValid())
        return 0;
    // Rows before m_rows_front were dropped by refresh but not yet compacted away, so they are not
    // counted.
    if (filtered())
        return int(m_rows.size() - m_rows_front);
    return int(m_end - m_first);
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

std::uint64_t TrafficModel::number_at(int row) const
{
    // Unfiltered, row r is record m_first + r; for example, with m_first = 100, row 5 is record
    // 105.
    if (filtered())
        return m_rows[m_rows_front + std::size_t(row)];
    return m_first + std::uint64_t(row);
}

const DecodedTraffic &TrafficModel::decoded(std::uint64_t number) const
{
    // A one-entry cache. The Kind and Decoded cells of one row, and passes() followed by data(),
    // decode a record only once.
    if (number != m_last_number) {
        m_last = m_decoder.decode(number);
        m_last_number = number;
    }
    return m_last;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::uint64_t number = number_at(index.row());
    TrafficRecord head;
    // The ring may already have dropped this record. In that case only the Decoded cell says so,
    // and no colours are given.
    const bool held = m_log.header(number, head);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        if (!held)
            return index.column() == ColDecoded ? QStringLiteral("(no longer held)") : QVariant();
        switch (index.column()) {
        case ColNumber: return QString::number(number);
        case ColTime: return traffic_time_text(head.time_us);
        case ColDirection:
            switch (head.direction) {
            case TrafficDirection::Out: return QStringLiteral("\u2192 out");
            case TrafficDirection::In: return QStringLiteral("\u2190 in");
            // Purge, and any value not handled above, falls through to the purge text.
            case TrafficDirection::Purge: break;
            }
            return QStringLiteral("\u2715 purge");
        case ColKind: return traffic_kind_name(decoded(number).kind);
        case ColDecoded: return decoded(number).text;
        case ColHex: {
            TrafficRecord r;
            m_log.record(number, r);
            // A tooltip shows up to 1024 bytes, while the cell itself shows hex_shown.
            return traffic_hex(r.bytes, role == Qt::ToolTipRole ? 1024 : hex_shown);
        }
        default: break;
        }
        return {};
    }
    if (role == Qt::TextAlignmentRole && (index.column() == ColNumber || index.column() == ColTime))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole && index.column() == ColHex)
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (role == Qt::ForegroundRole && held && index.column() == ColDirection)
        return head.direction == TrafficDirection::Out  ? QColor(0x1f, 0x6f, 0xd0)
               : head.direction == TrafficDirection::In ? QColor(0x1a, 0x8a, 0x3a)
                                                        : QColor(0x80, 0x80, 0x80);
    if (role == Qt::ForegroundRole && held && index.column() == ColKind) {
        const TrafficKind kind = decoded(number).kind;
        if (kind == TrafficKind::Unknown || kind == TrafficKind::Malformed || kind == TrafficKind::Nack)
            return QColor(0xc0, 0x30, 0x30);
    }
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColNumber: return QStringLiteral("#");
    case ColTime: return QStringLiteral("Time (ms)");
    case ColDirection: return QStringLiteral("Direction");
    case ColKind: return QStringLiteral("Kind");
    case ColDecoded: return QStringLiteral("Decoded");
    case ColHex: return QStringLiteral("Hex");
    default: break;
    }
    return {};
}

// Cheapest checks come first. A record the ring no longer holds never passes. Decoding is skipped
// when neither kind nor text is set. The text is matched case-insensitively against the decoded
// text, then the kind's name, and only then the hex of the whole record, which needs the full
// bytes fetched.
bool TrafficModel::passes(std::uint64_t number)
{
    TrafficRecord head;
    if (!m_log.header(number, head))
        return false;
    if (m_direction && head.direction != *m_direction)
        return false;
    if (!m_kind && m_text.isEmpty())
        return true;
    const DecodedTraffic &d = decoded(number);
    if (m_kind && d.kind != *m_kind)
        return false;
    if (m_text.isEmpty())
        return true;
    if (d.text.contains(m_text, Qt::CaseInsensitive) ||
        traffic_kind_name(d.kind).contains(m_text, Qt::CaseInsensitive))
        return true;
    TrafficRecord r;
    m_log.record(number, r);
    return traffic_hex(r.bytes).contains(m_text, Qt::CaseInsensitive);
}

void TrafficModel::rebuild()
{
    m_rows.clear();
    m_rows_front = 0;
    if (!filtered())
        return;
    // Records the log dropped since m_first are skipped. The scan stops at m_end, not the log's
    // current end; newer records come in through refresh().
    for (std::uint64_t n = std::max(m_first, m_log.first()); n < m_end; ++n)
        if (passes(n))
            m_rows.push_back(n);
}

void TrafficModel::set_filter(std::optional<TrafficKind> kind, std::optional<TrafficDirection> direction,
                              const QString &text)
{
    beginResetModel();
    m_kind = kind;
    m_direction = direction;
    // Trimmed, so text of only spaces filters like no text at all.
    m_text = text.trimmed();
    rebuild();
    endResetModel();
}

void TrafficModel::set_paused(bool paused)
{
    m_paused = paused;
    // Unpausing catches up at once with everything held back.
    if (!paused)
        refresh();
}

void TrafficModel::refresh()
{
    if (m_paused)
        return;
    const std::uint64_t first = m_log.first();
    const std::uint64_t end = m_log.end();
    // Nothing was added or dropped, so nothing is announced.
    if (first == m_first && end == m_end)
        return;
    if (!filtered()) {
        // Let go what the ring dropped, then take in what came.
        if (first > m_first) {
            // Rows announced but now dropped. For example, with m_first = 100, m_end = 150 and
            // first = 120, rows 0 to 19 go. If first has passed m_end, every row goes.
            const std::uint64_t gone = std::min(first, m_end) - m_first;
            if (gone > 0) {
                beginRemoveRows({}, 0, int(gone) - 1);
                m_first += gone;
                endRemoveRows();
            }
            // When the ring dropped past m_end, the window restarts at first and is empty, so the
            // insert below counts from there.
            m_first = std::max(m_first, first);
            if (m_end < m_first)
                m_end = m_first;
        }
        if (end > m_end) {
            // New rows are appended after the last announced one. For example, with m_first = 120,
            // m_end = 150 and end = 160, rows 30 to 39 are inserted.
            beginInsertRows({}, int(m_end - m_first), int(end - m_first) - 1);
            m_end = end;
            endInsertRows();
        }
        // Invalidates the decode cache so the next request decodes afresh.
        m_last_number = UINT64_MAX;
        return;
    }
    std::size_t gone = 0;
    // m_rows is ascending, so counting stops at the first number the log still holds.
    while (m_rows_front + gone < m_rows.size() && m_rows[m_rows_front + gone] < first)
        ++gone;
    if (gone > 0) {
        beginRemoveRows({}, 0, int(gone) - 1);
        m_rows_front += gone;
        endRemoveRows();
    }
    // Compact now and then, not on every refresh.
    if (m_rows_front > 4096 && m_rows_front > m_rows.size() / 2) {
        m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(m_rows_front));
        m_rows_front = 0;
    }
    m_first = first;
    std::vector<std::uint64_t> fresh;
    // Only numbers not examined before are tested; any that were dropped before being seen are
    // skipped.
    for (std::uint64_t n = std::max(m_end, first); n < end; ++n)
        if (passes(n))
            fresh.push_back(n);
    m_end = end;
    if (!fresh.empty()) {
        // Taken before the insert, so it is the first new row.
        const int row = rowCount();
        beginInsertRows({}, row, row + int(fresh.size()) - 1);
        m_rows.insert(m_rows.end(), fresh.begin(), fresh.end());
        endInsertRows();
    }
}

std::vector<std::uint64_t> TrafficModel::shown_numbers() const
{
    // The numbers in the order currently shown, whether filtered or not.
    std::vector<std::uint64_t> out;
    const int rows = rowCount();
    out.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row)
        out.push_back(number_at(row));
    return out;
}

std::vector<std::uint64_t> TrafficModel::all_numbers() const
{
    std::vector<std::uint64_t> out;
    // Every held number in the window, ignoring the filter.
    for (std::uint64_t n = std::max(m_first, m_log.first()); n < m_end; ++n)
        out.push_back(n);
    return out;
}

// One row as tab-separated text with the whole hex. It is empty when the ring no longer holds the
// record.
QString TrafficModel::row_text(int row) const
{
    const std::uint64_t number = number_at(row);
    TrafficRecord r;
    if (!m_log.record(number, r))
        return {};
    return QString::number(number) + QLatin1Char('\t') + traffic_time_text(r.time_us) + QLatin1Char('\t') +
           traffic_direction_text(r.direction) + QLatin1Char('\t') + traffic_kind_name(decoded(number).kind) +
           QLatin1Char('\t') + decoded(number).text + QLatin1Char('\t') + traffic_hex(r.bytes);
}

} // namespace quorvane
