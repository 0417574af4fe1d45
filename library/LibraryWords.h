#pragma once
// The library's words in the terms of the effect window: each row's name and
// readable value, the rows where two sets of words differ, and the words a
// status report carries (what the history keeps).

#include "parameters/WordLoad.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvane {

struct StatusReport;

// "Dry", "Low Pass", ...
QString row_name(ParameterRow row);
// The effect window's readout of a word ("510", "12 / 24", "on", "+5 semitones").
QString readable_word(ParameterRow row, std::uint32_t word);

// One row where two sets of words differ.
struct RowDifference {
    ParameterRow row;
    std::uint32_t a;
    std::uint32_t b;
};
// The rows that differ, in table order.
std::vector<RowDifference> differing_rows(const ParameterWords &a, const ParameterWords &b);
// The names of the rows that differ, "Dry, Low Pass"; empty when none.
QString differing_names(const ParameterWords &a, const ParameterWords &b);

// The fifteen words of a whole status report; nullopt when it is too short
// to hold them.
std::optional<ParameterWords> report_words(const StatusReport &report);

} // namespace quorvane
