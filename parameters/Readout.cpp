/*
 * Turns a row's parameter word into display text, using the row's trait kind. Stepped rows show
 * "step / max", pitch and on/off rows use wire::word_meaning with a fallback, and other words show
 * as hex.
 */
#include "parameters/Readout.h"

#include "parameters/DialMapping.h"
#include "protocol/Codec.h"

namespace quorvane {

QString parameter_readout(ParameterRow row, std::uint32_t word)
{
    const RowTraits &traits = row_traits(row);
    switch (traits.kind) {
    case RowKind::stepped:
        return QStringLiteral("%1 / %2").arg(word_to_step(word, traits.steps)).arg(traits.steps);
    case RowKind::pitch:
        return wire::word_meaning(traits, word).value_or(QStringLiteral("not in the pitch list"));
    case RowKind::on_off:
        return wire::word_meaning(traits, word).value_or(QStringLiteral("0x") + hex8(word));
    case RowKind::other:
        return QStringLiteral("0x") + hex8(word);
    case RowKind::level:
        break;
    }
    // Level rows show the word shifted right by dial_word_shift.
    return QString::number(word >> dial_word_shift);
}

QString word_hint(std::uint32_t word)
{
    return QStringLiteral("Word: 0x") + hex8(word);
}

} // namespace quorvane
