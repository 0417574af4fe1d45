/*
 * Builds and sends DSP write messages for parameter rows. write_now and write_throttled pass
 * through the same two gates: wire_word for stepped rows and addressed for rows with no DSP
 * address. Each gate prints its own console line when it stops a write. The two paths differ only
 * in where the message goes: straight to the link, or into the throttle's slot for that dial.
 * write_prefixed skips both gates and the model.
 */
#include "parameters/DspWriter.h"

#include "parameters/EditRules.h"

#include "common/ConsoleLog.h"
#include "parameters/DialMapping.h"
#include "parameters/RowTraits.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"

namespace quorvane {

// The throttle gets throttle_parent as its QObject parent, and nothing in this class deletes it,
// so its lifetime follows that parent.
DspWriter::DspWriter(const ParameterModel &model, D2XXUnit &link, ConsoleLog &console, QTimer &timer,
                     QObject *throttle_parent)
    : m_model(model), m_link(link), m_console(console),
      m_throttle(new DialSendThrottle(link, console, timer, throttle_parent))
{
}

Message DspWriter::write_message(std::uint16_t address, std::uint32_t word)
{
    Message message(wire::dsp_write);
    message.add16(address);
    message.add32(word);
    return message;
}

std::optional<std::uint32_t> DspWriter::wire_word(ParameterRow row, std::uint32_t word) const
{
    if (row_kind(row) != RowKind::stepped)
        return word;
    const std::uint32_t steps = row_steps(row);
    const std::optional<std::uint32_t> on_wire = stepped_wire_word(word, steps);
    if (!on_wire)
        m_console.print_to_console(
            QStringLiteral("%1 set to %2, not sent: neither a step 0 to %3 nor a dial word")
                .arg(m_model.parameter_name(row), hex8(word))
                .arg(steps));
    return on_wire;
}

bool DspWriter::addressed(ParameterRow row, std::uint32_t word) const
{
    if (m_model.has_image_address(row))
        return true;
    m_console.print_to_console(no_address_text(m_model, row, word));
    return false;
}

void DspWriter::write_now(ParameterRow row, std::uint32_t word, bool logged)
{
    const std::optional<std::uint32_t> on_wire = wire_word(row, word);
    // wire_word runs first, so a stepped row with an unusable word prints only that line and never
    // reaches the address check.
    if (!on_wire || !addressed(row, word))
        return;
    const Message message = write_message(m_model.address(row), *on_wire);
    if (logged)
        m_console.print_to_console(dsp_write_log + message.hex());
    send_message(m_link, m_console, message);
}

void DspWriter::write_throttled(ParameterRow row, std::uint32_t word)
{
    const std::optional<std::uint32_t> on_wire = wire_word(row, word);
    // Each dial keeps only its latest message, so several calls before a tick send only the last
    // word.
    if (on_wire && addressed(row, word))
        m_throttle->queue(row, write_message(m_model.address(row), *on_wire));
}

void DspWriter::write_prefixed(const QString &prefix, std::uint32_t address, std::uint32_t word)
{
    // The prefix names the message by its code: two hex digits.
    Message message = Message::of_bytes(QByteArray::fromHex(prefix.toLatin1()));
    // Only the low 16 bits of the address are kept; for example, 0x12345 goes out as 0x2345.
    message.add16(std::uint16_t(address & 0xFFFF));
    message.add32(word);
    // Unlike write_now, this path always logs, and it applies no stepped translation or address
    // check.
    m_console.print_to_console(dsp_write_log + message.hex());
    send_message(m_link, m_console, message);
}

} // namespace quorvane
