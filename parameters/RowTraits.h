#pragma once
// What the word of each of the fifteen rows is: a dial's level, a stepped
// dial's step, a switch's on and off words, an entry of the pitch list. This
// one table is what the readouts, the DSP writes' word conversion, the write
// check, the traffic window's names and kq5ctl know of it.
//
// The trait is the wire format's (wire::WordTrait): the traffic decoder, in
// protocol, reads a DSP write's word by the trait its parameter lookup hands
// it, without knowing the rows.

#include "parameters/DialMapping.h"
#include "parameters/ParameterModel.h"
#include "protocol/WireFormat.h"

#include <array>
#include <cstdint>

namespace quorvane {

using RowKind = wire::WordKind;
using RowTraits = wire::WordTrait;

// In row order.
inline constexpr std::array<RowTraits, parameter_count> row_traits_table = {{
    {.kind = RowKind::level},                                                          // Dry
    {.kind = RowKind::level},                                                          // Sub Mix
    {.kind = RowKind::level},                                                          // -1 Oct
    {.kind = RowKind::level},                                                          // -2 Oct
    {.kind = RowKind::on_off, .on_word = wave_on_value, .off_word = wave_off_value},   // Wave
    {.kind = RowKind::stepped, .steps = low_pass_steps},                               // Low Pass
    {.kind = RowKind::stepped, .steps = high_pass_steps},                              // High Pass
    {.kind = RowKind::level},                                                          // 1st Harmonic
    {.kind = RowKind::on_off, .on_word = 1, .off_word = 0},                            // Split
    {.kind = RowKind::stepped, .steps = range_steps},                                  // Range
    {.kind = RowKind::level},                                                          // Input Level
    {.kind = RowKind::pitch, .list = harmonic_pitch_table},                            // 1st Harmonic Pitch
    {.kind = RowKind::level},                                                          // Wave Clip
    {.kind = RowKind::on_off, .on_word = 1, .off_word = 0},                            // Dominant Notes Cut
    {.kind = RowKind::on_off, .on_word = 1, .off_word = 0},                            // High Notes Cut
}};

constexpr const RowTraits &row_traits(ParameterRow row)
{
    return row_traits_table[std::size_t(row)];
}

constexpr RowKind row_kind(ParameterRow row)
{
    return row_traits(row).kind;
}

// The step count of a stepped row (Low Pass 24, High Pass 16, Range 22); 0
// for every other row.
constexpr std::uint32_t row_steps(ParameterRow row)
{
    return row_traits(row).steps;
}

// The rows the effect window turns with a dial: the levels and the stepped.
constexpr bool is_dial_row(ParameterRow row)
{
    return row_kind(row) == RowKind::level || row_kind(row) == RowKind::stepped;
}

} // namespace quorvane
