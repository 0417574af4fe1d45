#pragma once
// The pedal's wire format, written once: the messages the editor sends to the
// pedal's firmware (code byte, whole size, name, what answers them), where the
// status reply holds each field for each firmware, and the bootloader's bytes.
// Every message composer, the traffic decoder, the write check and kq5ctl read
// them here. The virtual pedal keeps its own copy on purpose: a mistake here
// must not be repeated by the pedal the tests run against.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvane::wire {

// --- the firmware's messages -------------------------------------------------

// What the pedal sends back to a message.
enum class Reply : std::uint8_t {
    none,          // nothing: the state it changed is read back with a status request
    status,        // the status reply, decimal values each ended by CR LF
    upload_answer, // one line of text once the image is taken
    dump,          // a marker byte and the settings memory
};

struct FirmwareMessage {
    std::uint8_t code;  // the first byte
    std::uint32_t size; // the whole message in bytes; 0: any (an effect image gives its own)
    const char *name;   // as the traffic window names it
    Reply reply;

    // The code byte as the two hex digits that start the message's text.
    QString code_text() const;
};

inline constexpr FirmwareMessage effect_upload{0x00, 0, "Effect upload", Reply::upload_answer};
inline constexpr FirmwareMessage dsp_write{0x01, 7, "DSP write", Reply::none};
inline constexpr FirmwareMessage status_request{0x02, 2, "Status request", Reply::status};
inline constexpr FirmwareMessage store_settings{0x03, 21, "Store settings", Reply::none};
inline constexpr FirmwareMessage assign{0x04, 16, "Assign", Reply::none};
inline constexpr FirmwareMessage upgrade_request{0x05, 8, "Upgrade-mode request", Reply::none};
inline constexpr FirmwareMessage midi_channel{0x07, 2, "MIDI channel", Reply::none};
inline constexpr FirmwareMessage footswitch{0x08, 3, "Footswitch", Reply::none};
inline constexpr FirmwareMessage tuning{0x09, 3, "Tuning", Reply::none};
inline constexpr FirmwareMessage erase_settings{0x0B, 5, "Erase settings memory", Reply::none};
inline constexpr FirmwareMessage read_settings{0x0C, 6, "Read settings memory", Reply::dump};
inline constexpr FirmwareMessage bypass{0x0D, 2, "Bypass", Reply::none};
inline constexpr FirmwareMessage tuning_data{0x0E, 641, "Tuning data", Reply::none};
inline constexpr FirmwareMessage instrument{0x0F, 8, "Instrument", Reply::none};

inline constexpr std::array<const FirmwareMessage *, 14> firmware_messages = {
    &effect_upload, &dsp_write, &status_request, &store_settings, &assign, &upgrade_request, &midi_channel,
    &footswitch, &tuning, &erase_settings, &read_settings, &bypass, &tuning_data, &instrument,
};

// The message a code byte starts; nullptr for a code the firmware does not take.
const FirmwareMessage *firmware_message(std::uint8_t code);

// Fixed message bodies.
inline constexpr std::uint8_t status_request_argument = 0x00; // 02 00
inline constexpr std::uint8_t bypass_off = 0x00;              // 0D 00
inline constexpr std::uint8_t bypass_on = 0x01;               // 0D 01
inline constexpr std::uint8_t midi_omni = 0x00;               // 07 00; channels 1..16 as themselves
inline constexpr std::uint8_t midi_last_channel = 16;
// The key after 05 that makes the firmware (9 or newer) start its bootloader.
inline constexpr std::array<std::uint8_t, 7> upgrade_key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
// The instrument's seven bytes before their XOR checksum, code byte included.
inline constexpr std::array<std::uint8_t, 7> instrument_guitar_body = {0x0F, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05};
inline constexpr std::array<std::uint8_t, 7> instrument_bass_body = {0x0F, 0xBA, 0x02, 0x03, 0x04, 0x05, 0x06};
// The footswitch bytes: short press 00 bypasses, 01 changes the preset; long
// press the other way round.
inline constexpr std::uint8_t short_press_bypass = 0x00;
inline constexpr std::uint8_t short_press_preset = 0x01;
inline constexpr std::uint8_t long_press_bypass = 0x01;
inline constexpr std::uint8_t long_press_preset = 0x00;
// Assign: a slot's flag, and the 16-bit value of an empty slot.
inline constexpr std::uint8_t slot_unassigned = 0x00;
inline constexpr std::uint8_t slot_assigned_flag = 0x01;
inline constexpr std::uint16_t empty_slot_value = 0xFFFF;
// What the remote footswitch's slot value holds instead of an address.
inline constexpr std::uint16_t remote_bypass_value = 0xFFFE;
inline constexpr std::uint16_t remote_preset_value = 0xFFFD;
// The settings memory's I2C address, and the bytes after it in the erase (one
// byte, then a 16-bit word) and the read (two 16-bit words) messages.
inline constexpr std::uint8_t settings_memory_i2c = 0x50;
inline constexpr std::array<std::uint8_t, 3> erase_settings_tail = {0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 4> read_settings_tail = {0x00, 0x00, 0x00, 0x00};
// The read's answer: a marker byte, then the memory.
inline constexpr std::uint8_t dump_marker = 0xAB;
inline constexpr std::uint32_t dump_size = 1 + 16384;

// --- the words of the DSP write ----------------------------------------------

// A level 0..1023 goes to the DSP as level << 13 (0x00000000 .. 0x007FE000).
inline constexpr int level_shift = 13;
inline constexpr int max_level = 1023;
inline constexpr std::uint32_t max_level_word = std::uint32_t(max_level) << level_shift;

// The level a word spells: a whole level << 13; nothing for any other word.
std::optional<int> level_of(std::uint32_t word);

// The step 0..steps the DSP takes a level for: the nearest to
// level × steps / 1023 (never exactly a half for the editor's step counts).
std::uint32_t step_of_level(std::uint32_t level, std::uint32_t steps);

// What a parameter's word means on the DSP, by the kind of its control.
enum class WordKind : std::uint8_t {
    level,   // a dial's level word
    stepped, // a dial's level word, which the DSP takes as one of `steps` steps
    on_off,  // one word for on, one for off
    pitch,   // a word of `list`, entry i being i - (size - 1) / 2 semitones
    other,   // no meaning the editor knows
};

struct WordTrait {
    WordKind kind = WordKind::other;
    std::uint32_t steps = 0;    // stepped: steps 0..steps
    std::uint32_t on_word = 0;  // on_off
    std::uint32_t off_word = 0; // on_off
    std::span<const std::uint32_t> list{}; // pitch
};

// A word as its trait reads it on the DSP: "level 510", "step 12", "on",
// "off", "+5 semitones"; nothing for a word its trait gives no meaning (a
// stepped row's word that is no level word, a pitch not in the list...).
std::optional<QString> word_meaning(const WordTrait &trait, std::uint32_t word);

// "+5 semitones", "0 semitones", "-12 semitones".
QString semitone_text(int semitones);

// --- the status reply --------------------------------------------------------

// Firmware 9 and newer report the bypass state, one value before the words.
inline constexpr int bypass_state_firmware = 9;

// The head of every status reply, whatever its firmware: the firmware's
// number first (it tells the layout of the rest), the algorithm version as
// two values shown as four hex digits, the effect's list position as two
// decimal digits in one value's nibbles.
inline constexpr int status_firmware_at = 0;
inline constexpr int status_algorithm_at = 1;
inline constexpr int status_effect_at = 3;
inline constexpr int status_head_values = 4;
// The first value after the head, where decoding the pedal's state begins.
inline constexpr int status_first_decoded_index = status_head_values;

inline constexpr int assignment_values = 15; // five flags, five 16-bit slot values
inline constexpr int tuning_values = 2;      // the tuning, then the semitone shift
inline constexpr int status_parameter_words = 15;

// Where a firmware's status reply holds each field after the head, as
// indices of its values.
struct StatusLayout {
    int footswitch_at;
    int assignments_at; // five flags, then five 16-bit slot values, big-endian
    int tuning_at;      // the tuning, then the semitone shift (signed)
    int bypass_at;      // -1: this firmware does not report it
    int words_at;       // the fifteen 32-bit parameter words, big-endian
    int values_needed;  // a whole reply holds at least this many values

    constexpr bool has_bypass_state() const { return bypass_at >= 0; }
};

// Firmware before 9, and 9 and newer.
inline constexpr StatusLayout status_layout_without_bypass{status_first_decoded_index, 5, 20, -1, 22, 82};
inline constexpr StatusLayout status_layout_with_bypass{status_first_decoded_index, 5, 20, 22, 23, 83};

inline constexpr const StatusLayout &status_layout(int firmware)
{
    return firmware >= bypass_state_firmware ? status_layout_with_bypass : status_layout_without_bypass;
}

// The fields follow one another, and the parameter words end the reply.
static_assert(status_layout_without_bypass.assignments_at == status_first_decoded_index + 1);
static_assert(status_layout_without_bypass.tuning_at ==
              status_layout_without_bypass.assignments_at + assignment_values);
static_assert(status_layout_without_bypass.words_at == status_layout_without_bypass.tuning_at + tuning_values);
static_assert(status_layout_with_bypass.bypass_at == status_layout_with_bypass.tuning_at + tuning_values);
static_assert(status_layout_with_bypass.words_at == status_layout_with_bypass.bypass_at + 1);
static_assert(status_layout_without_bypass.values_needed ==
              status_layout_without_bypass.words_at + 4 * status_parameter_words);
static_assert(status_layout_with_bypass.values_needed ==
              status_layout_with_bypass.words_at + 4 * status_parameter_words);

// --- the bootloader ----------------------------------------------------------

namespace boot {

inline constexpr std::uint8_t sync = 0x7F;
inline constexpr std::uint8_t ack = 0x79;
inline constexpr std::uint8_t nack = 0x1F;

// Command codes; on the wire each is followed by its complement.
inline constexpr std::uint8_t get = 0x00;
inline constexpr std::uint8_t get_version = 0x01;
inline constexpr std::uint8_t get_id = 0x02;
inline constexpr std::uint8_t read_memory = 0x11;
inline constexpr std::uint8_t go = 0x21;
inline constexpr std::uint8_t write_memory = 0x31;
inline constexpr std::uint8_t erase_memory = 0x43;
inline constexpr std::uint8_t extended_erase = 0x44;
inline constexpr std::uint8_t write_protect = 0x63;
inline constexpr std::uint8_t write_unprotect = 0x73;
inline constexpr std::uint8_t readout_protect = 0x82;
inline constexpr std::uint8_t readout_unprotect = 0x92;

// A command byte and its complement, as they are written.
inline constexpr std::array<std::uint8_t, 2> command(std::uint8_t code)
{
    return {code, std::uint8_t(~code)};
}

// Erase Memory's argument for the whole flash.
inline constexpr std::array<std::uint8_t, 2> global_erase = {0xFF, 0x00};

} // namespace boot

} // namespace quorvane::wire
