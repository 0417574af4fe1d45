#include "protocol/LinkState.h"

#include <array>

namespace quorvane {

namespace {

// A state taken apart: the link, the upgrade's stage and the way into the
// bootloader. Every state is one combination; the transitions change one part.
enum class Stage : std::uint8_t { none, mode, listening, upgrading };

struct Parts {
    bool linked;
    Stage stage;
    bool power_on; // the mode was taken at power-on (meaningless without a mode)
};

constexpr std::array<Parts, link_state_count> parts_of{{
    {false, Stage::none, false},      // unlinked
    {true, Stage::none, false},       // linked
    {true, Stage::mode, false},       // requested
    {false, Stage::mode, false},      // requested_unlinked
    {false, Stage::mode, true},       // pending
    {true, Stage::mode, true},        // pending_linked
    {true, Stage::listening, false},  // listening
    {false, Stage::listening, false}, // listening_unlinked
    {true, Stage::listening, true},   // pending_listening
    {false, Stage::listening, true},  // pending_listening_unlinked
    {true, Stage::upgrading, false},  // upgrading
    {false, Stage::upgrading, false}, // upgrading_unlinked
    {true, Stage::upgrading, true},   // pending_upgrading
    {false, Stage::upgrading, true},  // pending_upgrading_unlinked
}};

constexpr const char *state_names[link_state_count] = {
    "unlinked",          "linked",
    "requested",         "requested_unlinked",
    "pending",           "pending_linked",
    "listening",         "listening_unlinked",
    "pending_listening", "pending_listening_unlinked",
    "upgrading",         "upgrading_unlinked",
    "pending_upgrading", "pending_upgrading_unlinked",
};

constexpr const char *input_names[link_input_count] = {
    "opened",          "closed",           "mode_asked",     "mode_at_power_on",    "bootloader_answered",
    "bootloader_released", "transfer_started", "transfer_ended", "mode_left",
};

Parts parts(LinkState state)
{
    return parts_of[std::size_t(state)];
}

LinkState state_of(Parts p)
{
    if (p.stage == Stage::none)
        p.power_on = false;
    for (int i = 0; i < link_state_count; ++i) {
        const Parts &q = parts_of[std::size_t(i)];
        if (q.linked == p.linked && q.stage == p.stage && q.power_on == p.power_on)
            return LinkState(i);
    }
    return LinkState::unlinked; // not reached: every combination is a state
}

} // namespace

std::optional<LinkState> next_link_state(LinkState state, LinkInput input)
{
    Parts p = parts(state);
    switch (input) {
    case LinkInput::opened:
        if (p.linked)
            return std::nullopt;
        p.linked = true;
        break;
    case LinkInput::closed:
        if (!p.linked)
            return std::nullopt;
        p.linked = false;
        break;
    case LinkInput::mode_asked:
    case LinkInput::mode_at_power_on:
        if (p.stage != Stage::none)
            return std::nullopt;
        p.stage = Stage::mode;
        p.power_on = input == LinkInput::mode_at_power_on;
        break;
    case LinkInput::bootloader_answered:
        // A hand-shake on a link opened again finds the bootloader that answered before.
        if (p.stage != Stage::mode && p.stage != Stage::listening)
            return std::nullopt;
        p.stage = Stage::listening;
        break;
    case LinkInput::bootloader_released:
        // Giving up a line that was not held changes nothing; the writing
        // ends before the line is given up.
        if (p.stage == Stage::upgrading)
            return std::nullopt;
        if (p.stage == Stage::listening)
            p.stage = Stage::mode;
        break;
    case LinkInput::transfer_started:
        if (p.stage != Stage::listening)
            return std::nullopt;
        p.stage = Stage::upgrading;
        break;
    case LinkInput::transfer_ended:
        if (p.stage != Stage::upgrading)
            return std::nullopt;
        p.stage = Stage::listening;
        break;
    case LinkInput::mode_left:
        // Not while the image is being written; leaving no mode changes nothing.
        if (p.stage == Stage::upgrading)
            return std::nullopt;
        p.stage = Stage::none;
        break;
    }
    return state_of(p);
}

bool is_linked(LinkState state)
{
    return parts(state).linked;
}

bool in_upgrade_mode(LinkState state)
{
    return parts(state).stage != Stage::none;
}

bool upgrade_at_power_on(LinkState state)
{
    return parts(state).power_on;
}

bool bootloader_answering(LinkState state)
{
    const Stage s = parts(state).stage;
    return s == Stage::listening || s == Stage::upgrading;
}

bool transfer_running(LinkState state)
{
    return parts(state).stage == Stage::upgrading;
}

const char *link_state_name(LinkState state)
{
    return state_names[std::size_t(state)];
}

const char *link_input_name(LinkInput input)
{
    return input_names[std::size_t(input)];
}

} // namespace quorvane
