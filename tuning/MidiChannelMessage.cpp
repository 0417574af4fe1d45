#include "tuning/MidiChannelMessage.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"

namespace quorvane {

std::optional<QString> midi_channel_byte_text(const QString &caption)
{
    if (caption == QLatin1String("OMNI"))
        return hex2(wire::midi_omni);
    bool ok = false;
    const int channel = caption.toInt(&ok, 10);
    if (!ok || channel < 1 || channel > wire::midi_last_channel)
        return std::nullopt;
    return hex2(channel);
}

bool send_midi_channel(D2XXUnit &link, ConsoleLog &console, const QString &caption)
{
    console.print_without_scroll(QStringLiteral("Midi channel: ") + caption);
    const auto channel = midi_channel_byte_text(caption);
    if (!channel) {
        console.print_to_console(QStringLiteral("\"%1\" is no MIDI channel").arg(caption));
        return false;
    }
    const QString text = wire::midi_channel.code_text() + *channel;
    console.print_to_console(text);
    return send_message(link, console, text, wire::midi_channel.size) == LineStatus::Ok;
}

} // namespace quorvane
