#pragma once
// Sending a composed message: it is checked whole, and its bytes pass the
// link's gate in one step, so no other sender can overwrite them.

#include "protocol/Message.h"
#include "usb/D2XXUnit.h"

#include <QString>

#include <cstdint>

namespace quorvane {

class ConsoleLog;

// Writes a composed message's bytes. One that is not whole (a field missing,
// or no message of the wire format) is refused: nothing is written and the
// console says "Message not sent: "HEX" does not make N bytes". While the
// pedal's bootloader holds the line the gate refuses the message and says
// why (bootloader_busy_text). With purge_tx the transmit queue is purged
// before the write.
LineStatus send_message(D2XXUnit &link, ConsoleLog &console, const Message &message, bool purge_tx = false);

// Bypass on (0D 01) or off (0D 00); no console line.
LineStatus send_bypass(D2XXUnit &link, ConsoleLog &console, bool on);

} // namespace quorvane
