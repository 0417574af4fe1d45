/*
 * Turns a MIDI channel caption into the pedal's one-byte channel value and sends it as a two-byte
 * message, logging the caption before checking it.
 */
#include "tuning/MidiChannelMessage.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"

namespace quorvane {

std::optional<std::uint8_t> midi_channel_byte(const QString &caption)
{
    if (caption == QLatin1String("OMNI"))
        return wire::midi_omni;
    bool ok = false;
    // Base 10 keeps a leading zero from changing how a caption such as "09" is read; it gives 9.
    const int channel = caption.toInt(&ok, 10);
    // Parsed values outside 1 to wire::midi_last_channel, including 0, are refused, so the OMNI
    // byte can only come from the "OMNI" caption.
    if (!ok || channel < 1 || channel > wire::midi_last_channel)
        return std::nullopt;
    return std::uint8_t(channel);
}

bool send_midi_channel(D2XXUnit &link, ConsoleLog &console, const QString &caption)
{
    console.print_without_scroll(QStringLiteral("Midi channel: ") + caption);
    const auto channel = midi_channel_byte(caption);
    if (!channel) {
        console.print_to_console(QStringLiteral("\"%1\" is no MIDI channel").arg(caption));
        return false;
    }
    Message message(wire::midi_channel);
    message.add8(*channel);
    console.print_to_console(message.hex());
    // Only LineStatus::Ok counts as sent; the hex line is logged whatever the outcome.
    return send_message(link, console, message) == LineStatus::Ok;
}

} // namespace quorvane
