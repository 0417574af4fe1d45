/*
 * Translates parameter words for the library. Names and readouts come from the effect window's
 * model and readout code, differences are found row by row in table order, and a status report's
 * words are read from the offset its firmware's layout gives.
 */
#include "library/LibraryWords.h"

#include "parameters/ParameterModel.h"
#include "parameters/Readout.h"
#include "protocol/DeviceConnection.h"
#include "protocol/WireFormat.h"

#include <QStringList>

namespace quorvane {

QString row_name(ParameterRow row)
{
    // Built once, on the first call, and shared by every later call.
    static const ParameterModel names;
    return names.parameter_name(row);
}

QString readable_word(ParameterRow row, std::uint32_t word)
{
    return parameter_readout(row, word);
}

std::vector<RowDifference> differing_rows(const ParameterWords &a, const ParameterWords &b)
{
    std::vector<RowDifference> rows;
    for (int i = 0; i < parameter_count; ++i)
        if (a[std::size_t(i)] != b[std::size_t(i)])
            rows.push_back({ParameterRow(i), a[std::size_t(i)], b[std::size_t(i)]});
    return rows;
}

QString differing_names(const ParameterWords &a, const ParameterWords &b)
{
    QStringList names;
    for (const RowDifference &d : differing_rows(a, b))
        names << row_name(d.row);
    return names.join(QStringLiteral(", "));
}

std::optional<ParameterWords> report_words(const StatusReport &report)
{
    const wire::StatusLayout layout = wire::status_layout(report.firmware);
    const std::size_t first = std::size_t(layout.words_at);
    // The report must hold four bytes for every parameter, starting at words_at.
    if (report.values.size() < first + 4 * std::size_t(parameter_count))
        return std::nullopt;
    ParameterWords words{};
    for (std::size_t i = 0; i < std::size_t(parameter_count); ++i) {
        const std::uint8_t *v = &report.values[first + 4 * i];
        // Each word is four bytes, most significant first: 00 00 01 FE gives 0x1FE, which is 510.
        words[i] = std::uint32_t(v[0]) << 24 | std::uint32_t(v[1]) << 16 | std::uint32_t(v[2]) << 8 | v[3];
    }
    return words;
}

} // namespace quorvane
