/*
 * Erases the pedal's stored settings. The menu handler asks the user to confirm the warning from
 * hints. It then builds one message carrying the settings memory's address as a byte, sends it
 * over the link and logs its bytes to the console.
 */
#include "firmware/SettingsErase.h"

#include "common/HintsUnit.h"
#include "common/ConsoleLog.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "protocol/Sender.h"
#include "protocol/Codec.h"
#include "protocol/TimeLimits.h"
#include "protocol/WireFormat.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvane {

QString erase_settings_warning()
{
    return hints::erase_settings_warning;
}

bool SettingsErase::EraseEEPROM(const QString &i2cAddr)
{
    if (m_link.refuses_writers())
        return false;
    static const QRegularExpression two_hex_digits(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    // Only exactly two hex digits pass. "A0" and "a0" are accepted, while "A" or "0A0" are refused
    // with a message before any message is built.
    if (!two_hex_digits.match(i2cAddr).hasMatch()) {
        m_dialogs.message(
            QStringLiteral("Erase not sent: \"%1\" is no memory address of two hex digits.").arg(i2cAddr));
        return false;
    }
    Message message(wire::erase_settings);
    // The address goes out as one byte. "A0" parses in base 16 to 160, and two hex digits never
    // exceed FF, so it always fits.
    message.add8(std::uint8_t(i2cAddr.toUInt(nullptr, 16)));
    message.add(wire::erase_settings_tail);
    m_console.print_to_console(QStringLiteral("erase message: ") + message.hex());
    const LineStatus sent = send_message(m_link, m_console, message, true);
    pause_ms(pauses::after_command_ms);
    // The pause runs even when sending failed. Only an Ok line status counts as success.
    return sent == LineStatus::Ok;
}

bool SettingsErase::menuEraseSettingsClick()
{
    if (m_link.refuses_writers())
        return false;
    if (m_dialogs.confirm(erase_settings_warning()) == Answer::No)
        return false;
    return EraseEEPROM(hex2(wire::settings_memory_i2c));
}

} // namespace quorvane
