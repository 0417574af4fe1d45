/*
 * Sends composed messages. A message that is not whole is refused with a console line; otherwise
 * its bytes go to the link in one transmit. send_bypass builds the bypass message and sends it the
 * same way.
 */
#include "protocol/Sender.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/WireFormat.h"

#include <QByteArray>

namespace quorvane {

LineStatus send_message(D2XXUnit &link, ConsoleLog &console, const Message &message, bool purge_tx)
{
    if (!message.whole()) {
        // N is 0 when the message has no wire format.
        const std::uint32_t n = message.format ? message.format->size : 0;
        console.print_to_console(
            QStringLiteral("Message not sent: \"%1\" does not make %2 bytes").arg(message.hex().left(64)).arg(n));
        return LineStatus::Refused;
    }
    return link.transmit(message.bytes, purge_tx);
}

LineStatus send_bypass(D2XXUnit &link, ConsoleLog &console, bool on)
{
    Message message(wire::bypass);
    message.add8(on ? wire::bypass_on : wire::bypass_off);
    return send_message(link, console, message);
}

} // namespace quorvane
