#pragma once
// The state of the link to the pedal, in one value: whether the editor is
// linked, and where the firmware upgrade stands (no upgrade mode, the mode
// chosen and the bootloader not yet answering, the bootloader answering, the
// image being written).
//
// "Upgrade Mode" takes one of two ways into the bootloader, and the way is
// part of the state because Link behaves differently after it:
// - asked: the pedal's firmware (9 or newer) was asked to start its
//   bootloader; a Link whose hand-shake fails asks the pedal for its status.
// - power-on ("pending"): the firmware is too old, or not known yet, to be
//   asked; the user links while the pedal's bootloader runs, and a Link that
//   follows asks no status.
//
// The connection owns the state and changes it only through
// DeviceConnection::apply(), which takes one of the inputs below, looks the
// next state up in next_link_state() and refuses an input that makes no
// sense in the current state (it leaves the state as it is).
//
// The link is its own part of the state: the user may Unlink while the
// bootloader answers, and kq5ctl runs the upgrade on an open port without
// the editor's Link, so every upgrade stage exists linked and unlinked.

#include <QMetaType>

#include <cstdint>
#include <optional>

namespace quorvane {

enum class LinkState : std::uint8_t {
    unlinked,                      // nothing linked, no upgrade mode
    linked,                        // linked to the pedal's firmware
    requested,                     // upgrade mode, asked of the firmware; no bootloader yet
    requested_unlinked,
    pending,                       // upgrade mode for a firmware that cannot be asked; link at power-on
    pending_linked,
    listening,                     // the bootloader answered (mode asked of the firmware)
    listening_unlinked,
    pending_listening,             // the bootloader answered (mode taken at power-on)
    pending_listening_unlinked,
    upgrading,                     // the image is being written (mode asked of the firmware)
    upgrading_unlinked,
    pending_upgrading,             // the image is being written (mode taken at power-on)
    pending_upgrading_unlinked,
};
constexpr int link_state_count = int(LinkState::pending_upgrading_unlinked) + 1;

// What happens to the link; each names the step that causes it.
enum class LinkInput : std::uint8_t {
    opened,                // Link opened the bridge
    closed,                // Unlink, or the bridge went away
    mode_asked,            // "Upgrade Mode" with a firmware that starts its bootloader on request
    mode_at_power_on,      // "Upgrade Mode" with an older or unknown firmware
    bootloader_answered,   // a hand-shake found the bootloader
    bootloader_released,   // the bootloader's line was given up (a failed hand-shake, Go)
    transfer_started,      // "Upgrade Firmware" began writing
    transfer_ended,        // the transfer stopped (failed, stopped, or the image written and Go sent)
    mode_left,             // "Upgrade Mode" again, a refusal of the SHIFT question, or the upgrade done
};
constexpr int link_input_count = int(LinkInput::mode_left) + 1;

// The state after `input` in `state`, or nullopt when the input is refused there.
std::optional<LinkState> next_link_state(LinkState state, LinkInput input);

// What a state means to the rest of the editor.
bool is_linked(LinkState state);
// Upgrade mode is on (the "Upgrade Mode" check mark; the hot-plug and the
// quiet status requests keep off the line).
bool in_upgrade_mode(LinkState state);
// Upgrade mode was taken at power-on: Link asks no status.
bool upgrade_at_power_on(LinkState state);
// The bootloader answered and holds the line (writing included).
bool bootloader_answering(LinkState state);
bool transfer_running(LinkState state);

// The state's name as written above ("pending_listening"), for the console and tests.
const char *link_state_name(LinkState state);
const char *link_input_name(LinkInput input);

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::LinkState)
