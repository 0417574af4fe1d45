/*
 * Reads the DSP write's 32-bit words for the traffic decoder and finds a firmware message by its
 * code byte. firmware_message searches the fixed table of messages in order. A word becomes a
 * level, a step, on or off, or a semitone shift according to its trait, and a word that fits none
 * of these gives nothing.
 */
#include "protocol/WireFormat.h"

#include "protocol/Codec.h"

namespace quorvane::wire {

QString FirmwareMessage::code_text() const
{
    return hex2(code);
}

const FirmwareMessage *firmware_message(std::uint8_t code)
{
    for (const FirmwareMessage *m : firmware_messages)
        if (m->code == code)
            return m;
    return nullptr;
}

std::optional<int> level_of(std::uint32_t word)
{
    // The word must not exceed the top level and must have its low 13 bits clear; 0x003FC000
    // passes and gives 0x3FC000 >> 13 = 510.
    if (word > max_level_word || (word & ((1u << level_shift) - 1)) != 0)
        return std::nullopt;
    return int(word >> level_shift);
}

std::uint32_t step_of_level(std::uint32_t level, std::uint32_t steps)
{
    // Adding half the divisor before dividing rounds to the nearest step: level 510 with 24 steps
    // gives (24480 + 1023) / 2046 = 12.
    return (level * steps * 2 + max_level) / (2 * max_level);
}

QString semitone_text(int semitones)
{
    // Only a positive count gets a "+" added; a negative count carries its own minus sign, and 0
    // has none.
    return QStringLiteral("%1%2 semitones").arg(semitones > 0 ? QStringLiteral("+") : QString()).arg(semitones);
}

std::optional<QString> word_meaning(const WordTrait &trait, std::uint32_t word)
{
    switch (trait.kind) {
    case WordKind::level:
        if (const std::optional<int> level = level_of(word))
            return QStringLiteral("level %1").arg(*level);
        return std::nullopt;
    case WordKind::stepped:
        if (const std::optional<int> level = level_of(word))
            return QStringLiteral("step %1").arg(step_of_level(std::uint32_t(*level), trait.steps));
        return std::nullopt;
    case WordKind::on_off:
        if (word == trait.on_word)
            return QStringLiteral("on");
        if (word == trait.off_word)
            return QStringLiteral("off");
        return std::nullopt;
    case WordKind::pitch:
        for (std::size_t i = 0; i < trait.list.size(); ++i)
            if (trait.list[i] == word)
                return semitone_text(int(i) - int(trait.list.size() - 1) / 2);
        return std::nullopt;
    case WordKind::other:
        break;
    }
    return std::nullopt;
}

} // namespace quorvane::wire
