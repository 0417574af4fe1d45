#pragma once
// The pedal's MIDI receive channel: "07" and the channel byte, 00 for OMNI.

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

class ConsoleLog;
class D2XXUnit;

// 0x00 for "OMNI", 0x01..0x10 for the channels 1 to 16; nothing for any
// other caption.
std::optional<std::uint8_t> midi_channel_byte(const QString &caption);

// Logs and sends the channel a caption names; false (with a console line)
// for a caption that names none, or when the message did not go out.
bool send_midi_channel(D2XXUnit &link, ConsoleLog &console, const QString &caption);

} // namespace quorvane
