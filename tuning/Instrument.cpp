#include "tuning/Instrument.h"

#include "common/ConsoleLog.h"
#include "platform/Dialogs.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"
#include "common/Preferences.h"
#include "usb/D2XXUnit.h"

#include <QDir>

namespace quorvane {

Message instrument_message(std::uint8_t instrument_code)
{
    // The body starts with the message's code; the checksum XORs all of it.
    std::span<const std::uint8_t> body;
    switch (instrument_code) {
    case instrument_guitar:
        body = wire::instrument_guitar_body;
        break;
    case instrument_bass:
        body = wire::instrument_bass_body;
        break;
    default:
        return {};
    }
    Message message(wire::instrument);
    message.add(body.subspan(1));
    std::uint8_t checksum = 0;
    for (const std::uint8_t byte : body)
        checksum ^= byte;
    message.add8(checksum);
    return message;
}

void InstrumentSelector::setChecks(bool guitar, bool bass)
{
    if (show_choice)
        show_choice(guitar, bass);
}

bool InstrumentSelector::apply_preference(const QString &value)
{
    if (value == QLatin1String("GUITAR")) {
        instrument_code = instrument_guitar;
        setChecks(true, false);
    } else if (value == QLatin1String("BASS")) {
        instrument_code = instrument_bass;
        setChecks(false, true);
    } else {
        return false;
    }
    return true;
}

void InstrumentSelector::choose(std::uint8_t code, const QString &word)
{
    if (m_link.refuses_writers()) {
        // The menu item toggled its own check mark: show the choice in force.
        setChecks(instrument_code == instrument_guitar, instrument_code == instrument_bass);
        return;
    }
    instrument_code = code;
    setChecks(code == instrument_guitar, code == instrument_bass);
    const QString path = QDir(m_product_folder).filePath(instrument_file_name);
    const QString error = write_preference_text(path, word);
    if (!error.isEmpty()) {
        // The choice is shown but could not be kept: say so and send nothing.
        m_dialogs.message(error);
        return;
    }
    ChangeInstrument();
}

void InstrumentSelector::menuGuitarClick()
{
    choose(instrument_guitar, QStringLiteral("GUITAR"));
}

void InstrumentSelector::menuBassClick()
{
    choose(instrument_bass, QStringLiteral("BASS"));
}

void InstrumentSelector::ChangeInstrument()
{
    const Message message = instrument_message(instrument_code);
    if (message.empty())
        return; // no instrument chosen yet: there is nothing to send
    m_console.print_to_console(QStringLiteral("checksum byte: ") + hex2(std::uint8_t(message.bytes.back())));
    if (m_dialogs.confirm(instrument_question) == Answer::No)
        return;
    m_console.print_to_console(message.hex());
    send_message(m_link, m_console, message);
}

} // namespace quorvane
