#pragma once
// What the effect window shows of a parameter word, as text: the dials'
// readouts (also their accessible descriptions) and the word itself in hex
// for their tooltips.

#include "parameters/ParameterModel.h"
#include "parameters/RowTraits.h"

#include <QString>

#include <cstdint>

namespace quorvane {

// A dial's readout of `word`, by the row's trait: the level (word >> 13) of a
// level row, "n / max" of a stepped one, where n is the step the word stands
// for. The rows that have no dial read as the pitch in semitones ("+5
// semitones", or "not in the pitch list"), or "on" / "off" for the switches
// and boxes (any other word as hex).
QString parameter_readout(ParameterRow row, std::uint32_t word);

// "Word: 0x003FC000".
QString word_hint(std::uint32_t word);

} // namespace quorvane
