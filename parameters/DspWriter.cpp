#include "parameters/DspWriter.h"

#include "parameters/EditRules.h"

#include "common/ConsoleLog.h"
#include "parameters/DialMapping.h"
#include "parameters/RowTraits.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"

namespace quorvane {

DspWriter::DspWriter(const ParameterModel &model, D2XXUnit &link, ConsoleLog &console, QTimer &timer,
                     QObject *throttle_parent)
    : m_model(model), m_link(link), m_console(console),
      m_throttle(new DialSendThrottle(link, console, timer, throttle_parent))
{
}

QString DspWriter::write_text(std::uint16_t address, std::uint32_t word)
{
    return wire::dsp_write.code_text() + hex4(address) + hex8(word);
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
    if (!on_wire || !addressed(row, word))
        return;
    if (logged) {
        write_prefixed(wire::dsp_write.code_text(), m_model.address(row), *on_wire);
        return;
    }
    send_message(m_link, m_console, write_text(m_model.address(row), *on_wire), wire::dsp_write.size);
}

void DspWriter::write_throttled(const QObject *dial, ParameterRow row, std::uint32_t word)
{
    const std::optional<std::uint32_t> on_wire = wire_word(row, word);
    if (on_wire && addressed(row, word))
        m_throttle->queue(dial, write_text(m_model.address(row), *on_wire));
}

void DspWriter::write_prefixed(const QString &prefix, std::uint32_t address, std::uint32_t word)
{
    const QString text = prefix + hex4(address & 0xFFFF) + hex8(word);
    m_console.print_to_console(dsp_write_log + text);
    send_message(m_link, m_console, text, std::uint8_t(text.size() / 2));
}

} // namespace quorvane
