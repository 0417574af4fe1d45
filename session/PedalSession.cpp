#include "session/PedalSession.h"

namespace quorvane {

PedalSession::PedalSession(BridgeDriver &driver, Dialogs &dialogs)
    : link(driver, dialogs), connection(link, console, dialogs)
{
    link.log = [this](const QString &line) { console.print_to_console(line); };
    decoding.attach(connection);
    m_throttle_timer.setObjectName(QStringLiteral("Timer1"));
}

void PedalSession::carry_builtin_effects()
{
    if (const Failed failed = catalogue.read_file_from_stream(QStringLiteral("octave")))
        console.print_to_console(failed->detail);
    connection.effects.carried_effects = [this] { return int(catalogue.resource_lines.size()); };
    decoding.effect_image_at = [this](int position) {
        return builtin_effect_image(catalogue.resource_lines.value(position));
    };
    // The first entry is the newest algorithm.
    connection.latest_algorithm_version = entry_algorithm(catalogue.resource_lines.value(0)).value_or(0);
}

bool PedalSession::open_line(const Bridge &bridge)
{
    connection.device_serial_number = bridge.serial;
    connection.device_description = bridge.description;
    link.SetLinkSettings(link_mode_normal);
    m_line_open = connection.LinkDevice();
    return m_line_open;
}

std::optional<QList<PedalSession::Bridge>> PedalSession::bridges()
{
    const D2XXUnit::BridgeListing listing = link.list_bridges();
    if (listing.status != FT_OK)
        return std::nullopt;
    QList<Bridge> found;
    for (const D2XXUnit::ListedBridge &bridge : listing.bridges)
        if (bridge.status == FT_OK)
            found.append({bridge.serial, bridge.description});
    return found;
}

} // namespace quorvane
