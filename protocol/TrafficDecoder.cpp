/*
 * Turns logged link traffic into one readable row per record. Pedal firmware messages are decoded
 * alone, from their code byte against the wire format's table. Replies, dumps and bootloader
 * exchanges also need the records before them. TrafficDecoder::decode walks back to the first
 * record of the same exchange and line, replays each record through feed into a shared State, and
 * caches the rows it made. The bootloader side is a small state machine that follows each
 * command's list of steps byte by byte, so a step may span records and one record may finish
 * several steps.
 */
#include "protocol/TrafficDecoder.h"

#include "protocol/WireFormat.h"

#include <QStringList>

#include <array>

namespace quorvane {

namespace {

namespace boot = wire::boot;
constexpr qsizetype dump_size = wire::dump_size;
// A status reply longer than this is no status reply.
constexpr qsizetype status_reply_cap = 2048;
// How far back the start of an exchange is looked for.
constexpr std::uint64_t exchange_walk_limit = 4096;
// Once the cached rows of one exchange pass this many, decode drops the older half.
constexpr std::size_t cache_rows_limit = 8192;

// Separates the parts of every decoded row's text.
const QString sep = QStringLiteral(" · ");

// Two uppercase hex digits of a byte, without a prefix: 0x0A gives "0A".
QString hex2(std::uint8_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    const char s[2] = {digits[v >> 4], digits[v & 15]};
    return QString::fromLatin1(s, 2);
}

// Writes "0x" and then the low `digits` nibbles, most significant first. s holds the prefix and at
// most eight digits, so digits must be 8 or fewer. Example: hex_n(0x1A, 4) gives "0x001A".
QString hex_n(std::uint32_t v, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    char s[10] = {'0', 'x'};
    for (int i = 0; i < digits; ++i)
        s[2 + i] = hex[(v >> (4 * (digits - 1 - i))) & 15];
    return QString::fromLatin1(s, 2 + digits);
}

// Reads a byte as unsigned, so the shifts in be16 and be32 never carry a sign-extended char into
// the high bits.
std::uint8_t at(const QByteArray &b, qsizetype i)
{
    return std::uint8_t(b.at(i));
}

// Big-endian: the byte at i is the high one, so bytes 12 34 give 0x1234.
std::uint16_t be16(const QByteArray &b, qsizetype i)
{
    return std::uint16_t(at(b, i) << 8 | at(b, i + 1));
}

std::uint32_t be32(const QByteArray &b, qsizetype i)
{
    return std::uint32_t(at(b, i)) << 24 | std::uint32_t(at(b, i + 1)) << 16 | std::uint32_t(at(b, i + 2)) << 8 |
           at(b, i + 3);
}

// The row for bytes that no rule recognises, e.g. "Unknown · 7 B".
DecodedTraffic unknown(qsizetype size)
{
    return {TrafficKind::Unknown, QStringLiteral("Unknown") + sep + QString::number(size) + QStringLiteral(" B")};
}

// Tags the row as Malformed and names the kind that was expected, then the reason after the
// separator.
DecodedTraffic malformed(TrafficKind kind, const QString &why)
{
    return {TrafficKind::Malformed, QStringLiteral("Malformed ") + traffic_kind_name(kind) + sep + why};
}

// Names a parameter address through the optional lookup. An absent lookup or an empty name falls
// back to "address 0x" and four digits. When trait is given it is written even then, taking what a
// default DspParameterName holds.
QString parameter_text(std::uint16_t address, const DspParameterLookup &parameter_at,
                       wire::WordTrait *trait)
{
    DspParameterName known;
    if (parameter_at)
        known = parameter_at(address);
    if (trait)
        *trait = known.trait;
    if (known.name.isEmpty())
        return QStringLiteral("address ") + hex_n(address, 4);
    return known.name;
}

// Index i names slot i; Assign reads only the first four for its controls.
const std::array<const char *, 5> slot_names = {"I", "II", "III", "IV", "V"};
// Labels for the five words of a StoreSettings message, in wire order.
const std::array<const char *, 5> stored_names = {"Input Level", "1st Harmonic Pitch", "Wave Clip",
                                                  "Dominant Notes Cut", "High Notes Cut"};

// "I–V", "I, III", "II–IV, V"... runs of three or more as a range.
QString slot_list(const std::array<bool, 5> &on)
{
    // Each run of set slots is found from i to j. A run of three or more becomes a dash range, and
    // shorter runs list each slot. Example: on, on, on, off, on gives "slots I–III, V"; on, on,
    // off, off, off gives "slots I, II".
    QStringList parts;
    for (int i = 0; i < 5;) {
        if (!on[std::size_t(i)]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < 5 && on[std::size_t(j + 1)])
            ++j;
        if (j - i >= 2) {
            parts << QString::fromLatin1(slot_names[std::size_t(i)]) + QChar(0x2013) +
                         QString::fromLatin1(slot_names[std::size_t(j)]);
        } else {
            for (int k = i; k <= j; ++k)
                parts << QString::fromLatin1(slot_names[std::size_t(k)]);
        }
        i = j + 1;
    }
    // No slot is set, so the text reads "no slots".
    if (parts.isEmpty())
        return QStringLiteral("no slots");
    // Singular only for one slot standing alone; a lone range still says "slots".
    return (parts.size() == 1 && !parts.front().contains(QChar(0x2013)) ? QStringLiteral("slot ")
                                                                         : QStringLiteral("slots ")) +
           parts.join(QStringLiteral(", "));
}

// The kind of each firmware message; its code, size and name are the wire
// format's.
struct MessageKind {
    const wire::FirmwareMessage *message;
    TrafficKind kind;
};

// Pairs each firmware message of the wire format with its traffic kind; both lookups below search
// it linearly.
constexpr std::array<MessageKind, 14> message_kinds = {{
    {&wire::effect_upload, TrafficKind::EffectUpload},
    {&wire::dsp_write, TrafficKind::DspWrite},
    {&wire::status_request, TrafficKind::StatusRequest},
    {&wire::store_settings, TrafficKind::StoreSettings},
    {&wire::assign, TrafficKind::Assign},
    {&wire::upgrade_request, TrafficKind::UpgradeRequest},
    {&wire::midi_channel, TrafficKind::MidiChannel},
    {&wire::footswitch, TrafficKind::Footswitch},
    {&wire::tuning, TrafficKind::Tuning},
    {&wire::erase_settings, TrafficKind::EraseSettings},
    {&wire::read_settings, TrafficKind::ReadSettings},
    {&wire::bypass, TrafficKind::Bypass},
    {&wire::tuning_data, TrafficKind::TuningData},
    {&wire::instrument, TrafficKind::Instrument},
}};
// Only the counts are compared: a message listed twice and another left out would still pass.
static_assert(message_kinds.size() == wire::firmware_messages.size(), "a firmware message without its kind");

// The wire format's message for a firmware kind, or nullptr for reply, bootloader and other kinds.
// traffic_kind_name and feed_firmware tell the two apart by this.
const wire::FirmwareMessage *message_of(TrafficKind kind)
{
    for (const MessageKind &m : message_kinds)
        if (m.kind == kind)
            return m.message;
    return nullptr;
}

// Matches an outgoing message's first byte against each message's code; nullptr marks an unknown
// code.
const MessageKind *kind_of(std::uint8_t code)
{
    for (const MessageKind &m : message_kinds)
        if (m.message->code == code)
            return &m;
    return nullptr;
}

// Copies a byte span from the wire format into a QByteArray, so it can be compared with record
// bytes.
QByteArray bytes_of(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Makes reply text readable on one line: CR and LF become \r and \n, printable ASCII stays, and
// every other byte becomes \x and two hex digits.
QString printable(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = std::uint8_t(c);
        if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("\\x") + hex2(u);
    }
    return out;
}

// --- the bootloader ---------------------------------------------------------

enum class Step : std::uint8_t {
    Reply,       // ACK or NACK
    Address,     // four address bytes and their XOR
    Block,       // N, N + 1 bytes, checksum (Write Memory, Write Protect)
    EraseArg,    // FF 00, or N, N + 1 page numbers, checksum
    ExtEraseArg, // two-byte N (FFFx special) and checksum, or its pages
    ReadCount,   // N and its complement
    ListData,    // N, then N + 1 bytes (Get, Get ID)
    VersionData, // three bytes (Get Version)
    ReadData,    // the N + 1 bytes read (Read Memory)
};

// One bootloader command: its code byte, its kind, and the steps that follow once the code and its
// complement have gone out. Outgoing steps and replies alternate as the list gives them.
struct BootCommand {
    std::uint8_t code;
    TrafficKind kind;
    std::vector<Step> steps; // after the command pair; replies named below
};

// Built once on first use. Each list ends in the reply that closes the command, except Read
// Memory, which ends in its data, read after the last ACK.
const std::vector<BootCommand> &boot_commands()
{
    using S = Step;
    static const std::vector<BootCommand> commands = {
        {boot::get, TrafficKind::Get, {S::Reply, S::ListData, S::Reply}},
        {boot::get_version, TrafficKind::GetVersion, {S::Reply, S::VersionData, S::Reply}},
        {boot::get_id, TrafficKind::GetId, {S::Reply, S::ListData, S::Reply}},
        {boot::read_memory, TrafficKind::ReadMemory,
         {S::Reply, S::Address, S::Reply, S::ReadCount, S::Reply, S::ReadData}},
        {boot::go, TrafficKind::Go, {S::Reply, S::Address, S::Reply}},
        {boot::write_memory, TrafficKind::WriteMemory, {S::Reply, S::Address, S::Reply, S::Block, S::Reply}},
        {boot::erase_memory, TrafficKind::EraseMemory, {S::Reply, S::EraseArg, S::Reply}},
        {boot::extended_erase, TrafficKind::ExtendedErase, {S::Reply, S::ExtEraseArg, S::Reply}},
        {boot::write_protect, TrafficKind::WriteProtect, {S::Reply, S::Block, S::Reply}},
        {boot::write_unprotect, TrafficKind::WriteUnprotect, {S::Reply, S::Reply}},
        {boot::readout_protect, TrafficKind::ReadoutProtect, {S::Reply, S::Reply}},
        {boot::readout_unprotect, TrafficKind::ReadoutUnprotect, {S::Reply, S::Reply}},
    };
    return commands;
}

// The command with this code, or nullptr. feed_bootloader only sets pending_command to a code this
// finds, so later lookups of that code do not come back null.
const BootCommand *boot_command(std::uint8_t code)
{
    for (const BootCommand &c : boot_commands())
        if (c.code == code)
            return &c;
    return nullptr;
}

// Names a step for partial rows and for NACK text. Reply falls through to "command", so in Write
// Unprotect a NACK on the second reply follows a Reply step and reads "NACK after command".
QString step_name(Step s)
{
    switch (s) {
    case Step::Address: return QStringLiteral("address");
    case Step::Block: return QStringLiteral("data");
    case Step::EraseArg:
    case Step::ExtEraseArg: return QStringLiteral("erase argument");
    case Step::ReadCount: return QStringLiteral("count");
    case Step::ListData:
    case Step::VersionData:
    case Step::ReadData: return QStringLiteral("data");
    case Step::Reply: break;
    }
    return QStringLiteral("command");
}

// XOR of bytes from `from` up to but not including `to`; 0 for an empty range.
std::uint8_t xor_of(const QByteArray &b, qsizetype from, qsizetype to)
{
    std::uint8_t x = 0;
    for (qsizetype i = from; i < to; ++i)
        x ^= at(b, i);
    return x;
}

// Adds an s unless n is 1: "1 page", "2 pages", "0 pages".
QString count_of(qsizetype n, const char *what)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(what) + (n == 1 ? QString() : QStringLiteral("s"));
}

// Shows both values only when they differ, as "checksum bad (GOT, should be WANT)".
QString checksum_text(std::uint8_t got, std::uint8_t want)
{
    if (got == want)
        return QStringLiteral("checksum ok");
    return QStringLiteral("checksum bad (") + hex2(got) + QStringLiteral(", should be ") + hex2(want) +
           QLatin1Char(')');
}

} // namespace

// Firmware kinds take the wire format's name first. The switch names the rest, and a kind with
// neither falls through to "Unknown".
QString traffic_kind_name(TrafficKind kind)
{
    if (const wire::FirmwareMessage *message = message_of(kind))
        return QString::fromLatin1(message->name);
    switch (kind) {
    case TrafficKind::StatusReply: return QStringLiteral("Status reply");
    case TrafficKind::UploadAnswer: return QStringLiteral("Upload answer");
    case TrafficKind::MemoryDump: return QStringLiteral("Memory dump");
    case TrafficKind::Sync: return QStringLiteral("Sync");
    case TrafficKind::Get: return QStringLiteral("Get");
    case TrafficKind::GetVersion: return QStringLiteral("Get Version");
    case TrafficKind::GetId: return QStringLiteral("Get ID");
    case TrafficKind::ReadMemory: return QStringLiteral("Read Memory");
    case TrafficKind::Go: return QStringLiteral("Go");
    case TrafficKind::WriteMemory: return QStringLiteral("Write Memory");
    case TrafficKind::EraseMemory: return QStringLiteral("Erase Memory");
    case TrafficKind::ExtendedErase: return QStringLiteral("Extended Erase");
    case TrafficKind::WriteProtect: return QStringLiteral("Write Protect");
    case TrafficKind::WriteUnprotect: return QStringLiteral("Write Unprotect");
    case TrafficKind::ReadoutProtect: return QStringLiteral("Readout Protect");
    case TrafficKind::ReadoutUnprotect: return QStringLiteral("Readout Unprotect");
    case TrafficKind::Ack: return QStringLiteral("ACK");
    case TrafficKind::Nack: return QStringLiteral("NACK");
    case TrafficKind::Purge: return QStringLiteral("Purge");
    case TrafficKind::Malformed: return QStringLiteral("Malformed");
    case TrafficKind::EffectUpload:
    case TrafficKind::DspWrite:
    case TrafficKind::StatusRequest:
    case TrafficKind::StoreSettings:
    case TrafficKind::Assign:
    case TrafficKind::UpgradeRequest:
    case TrafficKind::MidiChannel:
    case TrafficKind::Footswitch:
    case TrafficKind::Tuning:
    case TrafficKind::EraseSettings:
    case TrafficKind::ReadSettings:
    case TrafficKind::Bypass:
    case TrafficKind::TuningData:
    case TrafficKind::Instrument: // named by the wire format, above
    case TrafficKind::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

// A negative max_bytes shows every byte. Otherwise the rest is cut and the full size is added, so
// five bytes with max_bytes 2 show their first two and then "… (5 B)".
QString traffic_hex(const QByteArray &bytes, int max_bytes)
{
    const qsizetype shown = max_bytes < 0 ? bytes.size() : std::min<qsizetype>(bytes.size(), max_bytes);
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(shown * 3);
    for (qsizetype i = 0; i < shown; ++i) {
        if (i > 0)
            text += ' ';
        text += digits[at(bytes, i) >> 4];
        text += digits[at(bytes, i) & 15];
    }
    QString out = QString::fromLatin1(text);
    if (shown < bytes.size())
        out += QStringLiteral(" \u2026 (%1 B)").arg(bytes.size());
    return out;
}

// Decodes one outgoing firmware message alone, without the exchange around it. The first byte
// picks the message. An empty record or an unknown code is Unknown, and a length other than the
// wire format's is Malformed before any field is read.
DecodedTraffic decode_firmware_message(const QByteArray &b, const DspParameterLookup &parameter_at)
{
    if (b.isEmpty())
        return unknown(0);
    const MessageKind *shape = kind_of(at(b, 0));
    if (!shape)
        return unknown(b.size());
    const TrafficKind kind = shape->kind;
    const qsizetype size = qsizetype(shape->message->size);
    // A wire size of 0 skips this check, and the record is taken at whatever length it has.
    if (size != 0 && b.size() != size)
        return malformed(kind, QStringLiteral("%1 B, should be %2").arg(b.size()).arg(size));
    const QString name = traffic_kind_name(kind);

    switch (kind) {
    // Bulk data: only its length is shown.
    case TrafficKind::EffectUpload:
    case TrafficKind::TuningData:
        return {kind, name + sep + QString::number(b.size()) + QStringLiteral(" B")};
    // Bytes 1–2 are the big-endian parameter address and bytes 3–6 the 32-bit word.
    case TrafficKind::DspWrite: {
        wire::WordTrait trait;
        const QString parameter = parameter_text(be16(b, 1), parameter_at, &trait);
        const std::uint32_t word = be32(b, 3);
        // The word as its parameter's control means it: "Split · off", "Low
        // Pass · step 12"; a level follows its word, "0x003FC000 (level
        // 510)". A word that means nothing to its control is shown as it is.
        const std::optional<QString> meaning = wire::word_meaning(trait, word);
        QString text = name + sep + parameter + sep;
        if (!meaning)
            text += hex_n(word, 8);
        else if (trait.kind == wire::WordKind::level)
            text += hex_n(word, 8) + QStringLiteral(" (") + *meaning + QLatin1Char(')');
        else
            text += *meaning;
        return {kind, text};
    }
    // Byte 1 must be the fixed request argument; anything else is Malformed.
    case TrafficKind::StatusRequest:
        if (at(b, 1) != wire::status_request_argument)
            return malformed(kind, QStringLiteral("second byte ") + hex2(at(b, 1)));
        return {kind, name};
    // Five big-endian words from byte 1, at offsets 1, 5, 9, 13 and 17, each labelled from
    // stored_names.
    case TrafficKind::StoreSettings: {
        QString text = name;
        for (int i = 0; i < 5; ++i)
            text += sep + QString::fromLatin1(stored_names[std::size_t(i)]) + QLatin1Char(' ') +
                    hex_n(be32(b, 1 + 4 * i), 8);
        return {kind, text};
    }
    // Bytes 1–5 are slot flags, each either unassigned or assigned. Bytes 6–13 hold four control
    // addresses and bytes 14–15 the remote's value.
    case TrafficKind::Assign: {
        std::array<bool, 5> on{};
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t flag = at(b, 1 + i);
            // Any other flag value stops decoding at the first bad slot.
            if (flag != wire::slot_unassigned && flag != wire::slot_assigned_flag)
                return malformed(kind, QStringLiteral("slot flag ") + hex2(flag));
            on[std::size_t(i)] = flag == wire::slot_assigned_flag;
        }
        QString text = name + sep + slot_list(on);
        for (int i = 0; i < 4; ++i) {
            const std::uint16_t address = be16(b, 6 + 2 * i);
            text += sep + QStringLiteral("CTRL ") + QString::fromLatin1(slot_names[std::size_t(i)]) +
                    QLatin1Char(' ') +
                    (address == wire::empty_slot_value ? QStringLiteral("empty")
                                                        : parameter_text(address, parameter_at, nullptr));
        }
        const std::uint16_t remote = be16(b, 14);
        text += sep + QStringLiteral("remote ");
        // The remote holds one of three known values; any other is shown in hex, not as Malformed.
        if (remote == wire::empty_slot_value)
            text += QStringLiteral("empty");
        else if (remote == wire::remote_bypass_value)
            text += QStringLiteral("Bypass");
        else if (remote == wire::remote_preset_value)
            text += QStringLiteral("Change Preset");
        else
            text += QStringLiteral("unknown ") + hex_n(remote, 4);
        return {kind, text};
    }
    case TrafficKind::UpgradeRequest:
        // Everything after the code must equal the upgrade key byte for byte, length included.
        if (b.mid(1) != bytes_of(wire::upgrade_key))
            return malformed(kind, QStringLiteral("not the upgrade key"));
        return {kind, name};
    case TrafficKind::MidiChannel: {
        const std::uint8_t c = at(b, 1);
        // A channel byte above the last channel is Malformed. The OMNI value is shown by name,
        // other channels as numbers.
        if (c > wire::midi_last_channel)
            return malformed(kind, QStringLiteral("channel byte ") + hex2(c));
        return {kind, name + sep + (c == wire::midi_omni ? QStringLiteral("OMNI") : QString::number(c))};
    }
    case TrafficKind::Footswitch: {
        const std::uint8_t s = at(b, 1), l = at(b, 2);
        // Each press byte must be one of its two known values; both are checked before anything is
        // shown.
        if ((s != wire::short_press_bypass && s != wire::short_press_preset) ||
            (l != wire::long_press_bypass && l != wire::long_press_preset))
            return malformed(kind, QStringLiteral("press bytes ") + hex2(s) + QLatin1Char(' ') + hex2(l));
        return {kind, name + sep + QStringLiteral("short press ") +
                          (s == wire::short_press_bypass ? QStringLiteral("Bypass") : QStringLiteral("Change Preset")) +
                          sep + QStringLiteral("long press ") +
                          (l == wire::long_press_bypass ? QStringLiteral("Bypass") : QStringLiteral("Change Preset"))};
    }
    case TrafficKind::Tuning: {
        // Byte 2 is read as signed, so 0xFE shows as "shift -2" and 0x03 as "shift +3"; zero has
        // no sign.
        const int shift = std::int8_t(at(b, 2));
        return {kind, name + sep + QStringLiteral("tuning ") + QString::number(at(b, 1)) + sep +
                          QStringLiteral("shift ") + (shift > 0 ? QStringLiteral("+") : QString()) +
                          QString::number(shift)};
    }
    case TrafficKind::EraseSettings:
    case TrafficKind::ReadSettings: {
        // After the I2C address only zeros (the tails of both messages).
        for (qsizetype i = 2; i < b.size(); ++i)
            if (at(b, i) != 0)
                return malformed(kind, QStringLiteral("byte %1 is %2").arg(i).arg(hex2(at(b, i))));
        // Byte 1 is the I2C address, shown as two hex digits.
        return {kind, name + sep + QStringLiteral("I2C ") + hex_n(at(b, 1), 2)};
    }
    case TrafficKind::Bypass:
        // Only the on and off bytes are accepted.
        if (at(b, 1) != wire::bypass_on && at(b, 1) != wire::bypass_off)
            return malformed(kind, QStringLiteral("state byte ") + hex2(at(b, 1)));
        return {kind, name + sep + (at(b, 1) == wire::bypass_on ? QStringLiteral("on") : QStringLiteral("off"))};
    // The leading bytes are compared with the guitar body and then the bass body. body's length
    // comes from the guitar body and is used for both comparisons.
    case TrafficKind::Instrument: {
        QString which;
        const qsizetype body = qsizetype(wire::instrument_guitar_body.size());
        if (b.left(body) == bytes_of(wire::instrument_guitar_body))
            which = QStringLiteral("guitar");
        else if (b.left(body) == bytes_of(wire::instrument_bass_body))
            which = QStringLiteral("bass");
        else
            return malformed(kind, QStringLiteral("instrument code ") + hex2(at(b, 1)));
        // The byte right after the body is checked as the XOR of every body byte, the code byte
        // included.
        return {kind, name + sep + which + sep + checksum_text(at(b, body), xor_of(b, 0, body))};
    }
    default: break;
    }
    return unknown(b.size());
}

// --- decoding in the light of the exchange ---------------------------------

struct TrafficDecoder::State {
    // the pedal's firmware
    bool has_request = false;
    // Set from the first outgoing record only, guarded by has_request, so later messages in the
    // same exchange do not change how replies are read.
    TrafficKind request = TrafficKind::Unknown;
    QByteArray reply; // status reply or upload answer so far
    // Bytes of the memory dump counted so far, across records; dump is true while more are
    // awaited.
    qsizetype dump_received = 0;
    bool dump = false;

    // the bootloader
    const BootCommand *command = nullptr;
    bool sync = false;           // the step list is the sync's single reply
    int pending_command = -1;    // a command byte waiting for its complement
    // Index into the command's steps; it stays 0 for the sync's single reply.
    std::size_t step = 0;
    QByteArray part;             // bytes of the step in progress
    std::uint32_t address = 0;   // from the address step
    int read_count = 0;          // N + 1 of a Read Memory

    // Idle means no command and no sync in progress; a pending command byte alone still counts as
    // idle.
    bool idle() const { return !command && !sync; }
    std::size_t step_count() const { return sync ? 1 : command ? command->steps.size() : 0; }
    // Only called when not idle, since command is dereferenced without a check.
    Step current() const { return sync ? Step::Reply : command->steps[step]; }
    TrafficKind kind() const { return sync ? TrafficKind::Sync : command ? command->kind : TrafficKind::Unknown; }
    QString name() const { return traffic_kind_name(kind()); }
    // Ends the command in progress; address and read_count keep their values until a later step
    // sets them.
    void finish()
    {
        command = nullptr;
        sync = false;
        step = 0;
        part.clear();
    }
    // Moves to the next step and finishes after the last, e.g. the second ACK of Get finishes it.
    void advance()
    {
        part.clear();
        if (++step >= step_count())
            finish();
    }
};

namespace {

using State = TrafficDecoder::State;

// How many bytes the step in progress needs, given those it has; 0 while
// that cannot be told yet.
qsizetype needed(const State &s, Step step)
{
    // Fixed steps know their length up front. Counted steps need their first byte (two for
    // Extended Erase) before they can tell. Block is N, N + 1 bytes and a checksum, so N = 3 needs
    // 6 bytes. ListData has no checksum and needs N + 2.
    const QByteArray &p = s.part;
    switch (step) {
    case Step::Address: return 5;
    case Step::ReadCount: return 2;
    case Step::VersionData: return 3;
    case Step::ReadData: return s.read_count;
    case Step::Block:
    case Step::ListData:
        if (p.isEmpty())
            return 0;
        return qsizetype(at(p, 0)) + (step == Step::Block ? 3 : 2);
    case Step::EraseArg:
        if (p.isEmpty())
            return 0;
        // FF takes two bytes (FF and its 00). A list of N + 1 pages takes N + 3 bytes, counting N
        // and the checksum.
        return at(p, 0) == 0xFF ? 2 : qsizetype(at(p, 0)) + 3;
    case Step::ExtEraseArg: {
        if (p.size() < 2)
            return 0;
        const std::uint16_t n = be16(p, 0);
        // Special codes from FFF0 up take the two code bytes and a checksum. A page list takes two
        // count bytes, two bytes per page and a checksum, so n = 1 (two pages) needs 7.
        return n >= 0xFFF0 ? 3 : 2 + 2 * (qsizetype(n) + 1) + 1;
    }
    case Step::Reply: break;
    }
    // A reply is a single byte.
    return 1;
}

// Builds the row for a step whose bytes are all in. It keeps what later steps need: the address
// for the Write Memory and Read Memory rows, and the read count for ReadData's length.
DecodedTraffic complete_step(State &s, Step step)
{
    const QByteArray &p = s.part;
    const TrafficKind kind = s.kind();
    const QString name = s.name();
    switch (step) {
    case Step::Address: {
        // Four address bytes, big-endian, then their XOR as the check byte.
        s.address = be32(p, 0);
        return {kind, name + sep + QStringLiteral("address ") + hex_n(s.address, 8) + sep +
                          checksum_text(at(p, 4), xor_of(p, 0, 4))};
    }
    case Step::Block: {
        // N is one less than the byte count, so N = 0 means one byte. The last byte is the XOR of
        // all the bytes before it, N included.
        const qsizetype n = qsizetype(at(p, 0)) + 1;
        const QString sum = checksum_text(at(p, p.size() - 1), xor_of(p, 0, p.size() - 1));
        if (kind == TrafficKind::WriteMemory)
            return {kind, name + sep + hex_n(s.address, 8) + sep + QString::number(n) + QStringLiteral(" B") + sep +
                              sum};
        // Write Protect's block counts sectors rather than data bytes.
        return {kind, name + sep + count_of(n, "sector") + sep + sum};
    }
    case Step::EraseArg:
        // A global erase sends FF and then 00. A second byte other than 00 is still shown as a
        // global erase, with the checksum noted as bad.
        if (at(p, 0) == 0xFF)
            return {kind, name + sep + (at(p, 1) == 0x00 ? QStringLiteral("global erase")
                                                         : QStringLiteral("global erase, ") +
                                                               checksum_text(at(p, 1), 0x00))};
        return {kind, name + sep + count_of(qsizetype(at(p, 0)) + 1, "page") + sep +
                          checksum_text(at(p, p.size() - 1), xor_of(p, 0, p.size() - 1))};
    case Step::ExtEraseArg: {
        const std::uint16_t n = be16(p, 0);
        const QString sum = checksum_text(at(p, p.size() - 1), xor_of(p, 0, p.size() - 1));
        // The special codes FFFD to FFFF are named; the others from FFF0 up are shown as reserved.
        if (n == 0xFFFF)
            return {kind, name + sep + QStringLiteral("mass erase") + sep + sum};
        if (n == 0xFFFE)
            return {kind, name + sep + QStringLiteral("bank 1 erase") + sep + sum};
        if (n == 0xFFFD)
            return {kind, name + sep + QStringLiteral("bank 2 erase") + sep + sum};
        if (n >= 0xFFF0)
            return {kind, name + sep + QStringLiteral("reserved code ") + hex_n(n, 4) + sep + sum};
        return {kind, name + sep + count_of(qsizetype(n) + 1, "page") + sep + sum};
    }
    case Step::ReadCount: {
        // N + 1 bytes will be read: N = 0xFF gives 256, the size ReadData then waits for. The
        // check byte is N's complement.
        s.read_count = int(at(p, 0)) + 1;
        return {kind, name + sep + hex_n(s.address, 8) + sep + QString::number(s.read_count) + QStringLiteral(" B") +
                          sep + checksum_text(at(p, 1), std::uint8_t(at(p, 0) ^ 0xFF))};
    }
    case Step::ListData:
        // For Get, byte 1 holds the version as two nibbles, 0x31 reading "3.1", and the bytes
        // after it are the supported command codes. Get ID shows the bytes after N as one hex
        // string.
        if (kind == TrafficKind::Get) {
            QString text = name + sep + QStringLiteral("version ") + QString::number(at(p, 1) >> 4) +
                           QLatin1Char('.') + QString::number(at(p, 1) & 15) + sep + QStringLiteral("commands");
            for (qsizetype i = 2; i < p.size(); ++i)
                text += QLatin1Char(' ') + hex2(at(p, i));
            return {kind, text};
        } else {
            QString text = name + sep + QStringLiteral("product ID ");
            for (qsizetype i = 1; i < p.size(); ++i)
                text += hex2(at(p, i));
            return {kind, text};
        }
    case Step::VersionData:
        // Byte 0 is the version in nibbles, and bytes 1–2 are the option bytes.
        return {kind, name + sep + QStringLiteral("version ") + QString::number(at(p, 0) >> 4) + QLatin1Char('.') +
                          QString::number(at(p, 0) & 15) + sep + QStringLiteral("option bytes ") + hex2(at(p, 1)) +
                          QLatin1Char(' ') + hex2(at(p, 2))};
    case Step::ReadData:
        return {kind, name + sep + QStringLiteral("data ") + QString::number(p.size()) + QStringLiteral(" B")};
    case Step::Reply: break;
    }
    // Reply steps are never completed here; feed_bootloader handles them itself.
    return unknown(p.size());
}

// Describes a step still short of bytes. Block is counted in data bytes: with N = 3 and three
// bytes in, the row reads "data (2 of 4 B)"; with all four data bytes in but no checksum, it reads
// "data 4 B". Other steps count all their bytes and leave out "of" while the total is unknown.
DecodedTraffic partial_step(const State &s, Step step)
{
    const qsizetype need = needed(s, step);
    if (step == Step::Block) {
        // Counted in data bytes, without the count and the checksum.
        const qsizetype n = qsizetype(at(s.part, 0)) + 1;
        if (s.part.size() == 1)
            return {s.kind(), s.name() + sep + QStringLiteral("count ") + QString::number(n) + QStringLiteral(" B")};
        const qsizetype have = std::min(s.part.size() - 1, n);
        if (have == n)
            return {s.kind(), s.name() + sep + QStringLiteral("data ") + QString::number(n) + QStringLiteral(" B")};
        return {s.kind(), s.name() + sep + QStringLiteral("data (") + QString::number(have) + QStringLiteral(" of ") +
                              QString::number(n) + QStringLiteral(" B)")};
    }
    QString text = s.name() + sep + step_name(step) + QStringLiteral(" (") + QString::number(s.part.size());
    if (need > 0)
        text += QStringLiteral(" of ") + QString::number(need);
    return {s.kind(), text + QStringLiteral(" B)")};
}

// Feeds one bootloader record; the events it completed, or the step it
// left in progress.
DecodedTraffic feed_bootloader(State &s, const TrafficRecord &r)
{
    // Events completed in this record are joined into one row at the end. Each run of stray bytes
    // between them becomes one Unknown event.
    std::vector<DecodedTraffic> events;
    qsizetype unknown_bytes = 0;
    auto flush_unknown = [&] {
        if (unknown_bytes > 0)
            events.push_back(unknown(unknown_bytes));
        unknown_bytes = 0;
    };
    const bool out = r.direction == TrafficDirection::Out;
    const qsizetype size = r.bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = std::uint8_t(r.bytes.at(i));
        // The byte after a command code must be the code's bitwise complement, so the two XOR to
        // FF, before the command starts. Any other byte is Malformed and the command is dropped,
        // leaving the decoder idle.
        if (out && s.pending_command >= 0) {
            const auto code = std::uint8_t(s.pending_command);
            s.pending_command = -1;
            if (b == std::uint8_t(~code)) {
                flush_unknown();
                s.command = boot_command(code);
                s.step = 0;
                s.part.clear();
                events.push_back({s.command->kind, traffic_kind_name(s.command->kind)});
                continue;
            }
            flush_unknown();
            events.push_back(malformed(boot_command(code)->kind,
                                       QStringLiteral("complement ") + hex2(b) + QStringLiteral(", should be ") +
                                           hex2(std::uint8_t(~code))));
            continue;
        }
        // While idle, only an outgoing sync byte or command code starts anything, and every other
        // byte is Unknown. A command code only waits here for its complement.
        if (s.idle()) {
            if (out && b == boot::sync) {
                flush_unknown();
                s.sync = true;
                s.step = 0;
                events.push_back({TrafficKind::Sync, traffic_kind_name(TrafficKind::Sync)});
            } else if (out && boot_command(b)) {
                s.pending_command = b;
            } else {
                ++unknown_bytes;
            }
            continue;
        }
        const Step step = s.current();
        // Which side sends each step: address, blocks, erase arguments and the read count go out,
        // while list, version and read data come in.
        const bool step_is_out = step == Step::Address || step == Step::Block || step == Step::EraseArg ||
                                 step == Step::ExtEraseArg || step == Step::ReadCount;
        // Replies come in; an outgoing byte here is Unknown and leaves the step waiting.
        if (step == Step::Reply) {
            if (out) {
                ++unknown_bytes;
                continue;
            }
            flush_unknown();
            if (b == boot::ack) {
                events.push_back({TrafficKind::Ack, QStringLiteral("ACK")});
                s.advance();
            } else if (b == boot::nack) {
                // Which part of the command was refused.
                QString after = QStringLiteral("sync");
                // For a sync the refused part is the sync itself. Otherwise it is the step before
                // this reply, or the command at step 0.
                if (!s.sync)
                    after = s.step == 0 ? QStringLiteral("command") : step_name(s.command->steps[s.step - 1]);
                events.push_back({TrafficKind::Nack, QStringLiteral("NACK after ") + after});
                s.finish();
            } else {
                // Neither ACK nor NACK: the byte is Unknown and the command is abandoned, so the
                // next byte is read as idle traffic.
                ++unknown_bytes;
                s.finish();
            }
            continue;
        }
        // A byte from the wrong side does not count towards the step.
        if (out != step_is_out) {
            ++unknown_bytes;
            continue;
        }
        // A step whose length is known takes its bytes in one go.
        qsizetype need = needed(s, step);
        // While the length is unknown, one byte is taken, enough to learn it; after that, up to
        // the rest of the step from this record. Example: a record of 03, four data bytes and a
        // checksum takes 1 byte, then the remaining 5.
        const qsizetype take = need > s.part.size() ? std::min(need - s.part.size(), size - i) : 1;
        s.part.append(r.bytes.constData() + i, take);
        // The loop's ++i adds the last one.
        i += take - 1;
        need = needed(s, step);
        if (need > 0 && s.part.size() >= need) {
            flush_unknown();
            events.push_back(complete_step(s, step));
            s.advance();
        }
    }
    flush_unknown();

    // No event completed, so the row shows what is waiting: a command byte without its complement,
    // or a partial step. Failing both, the whole record is Unknown.
    if (events.empty()) {
        if (s.pending_command >= 0) {
            const TrafficKind kind = boot_command(std::uint8_t(s.pending_command))->kind;
            return {kind, traffic_kind_name(kind) + sep + QStringLiteral("command byte")};
        }
        if (!s.idle() && !s.part.isEmpty())
            return partial_step(s, s.current());
        return unknown(r.bytes.size());
    }
    // The row takes the first event's kind, and the later events' texts are joined after it with
    // sep.
    DecodedTraffic row = events.front();
    for (std::size_t i = 1; i < events.size(); ++i)
        row.text += sep + events[i].text;
    return row;
}

// Parses the whole reply received so far, not just the latest record. value stays -1 until a digit
// starts a number, so an empty line is Malformed. Example: "12\r\n3" gives one value, 12, with 3
// pending, and reads "(part) · 1 values so far".
DecodedTraffic status_reply(const QByteArray &reply)
{
    const QString name = traffic_kind_name(TrafficKind::StatusReply);
    std::vector<int> values;
    int value = -1;
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const char c = reply.at(i);
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            // Checked after each digit, so "256" fails as its third digit is added.
            if (value > 255)
                return malformed(TrafficKind::StatusReply, QStringLiteral("a number above 255"));
        } else if (c == '\r' && i + 1 < reply.size() && reply.at(i + 1) == '\n' && value >= 0) {
            values.push_back(value);
            value = -1;
            ++i;
        } else if (c == '\r' && i + 1 == reply.size() && value >= 0) {
            break; // its line feed is still on the way
        } else {
            return malformed(TrafficKind::StatusReply,
                             QStringLiteral("byte ") + hex2(std::uint8_t(c)) + QStringLiteral(" at %1").arg(i));
        }
    }
    if (!reply.endsWith("\r\n"))
        return {TrafficKind::StatusReply, name + QStringLiteral(" (part)") + sep + QString::number(values.size()) +
                                              QStringLiteral(" values so far")};
    QString text = name + sep + QString::number(values.size()) + QStringLiteral(" values");
    // The summary fields appear only once the head values are in.
    if (values.size() >= std::size_t(wire::status_head_values))
        text += sep + QStringLiteral("firmware ") + QString::number(values[wire::status_firmware_at]) + sep +
                QStringLiteral("algorithm ") + hex2(std::uint8_t(values[wire::status_algorithm_at])) +
                hex2(std::uint8_t(values[wire::status_algorithm_at + 1])) + sep + QStringLiteral("effect ") +
                hex2(std::uint8_t(values[wire::status_effect_at]));
    return {TrafficKind::StatusReply, text};
}

// Outgoing records decode alone; incoming ones are read by what the exchange's first request
// expects.
DecodedTraffic feed_firmware(State &s, const TrafficRecord &r, const DspParameterLookup &parameter_at)
{
    if (r.direction == TrafficDirection::Out) {
        DecodedTraffic row = decode_firmware_message(r.bytes, parameter_at);
        if (!s.has_request) {
            s.has_request = true;
            s.request = row.kind;
        }
        return row;
    }
    // A dump starts only when nothing has been received yet and the first incoming byte is the
    // dump marker. Once it has started, every following incoming record counts toward it until
    // dump_size is reached.
    if (s.dump || (s.dump_received == 0 && s.reply.isEmpty() && !r.bytes.isEmpty() && at(r.bytes, 0) == wire::dump_marker)) {
        const bool first = !s.dump;
        s.dump = true;
        s.dump_received += r.bytes.size();
        // More bytes than a dump holds: the count is abandoned and this record is Unknown.
        // dump_received keeps its total, so no later record starts a dump again.
        if (s.dump_received > dump_size) {
            s.dump = false;
            return unknown(r.bytes.size());
        }
        if (s.dump_received == dump_size)
            s.dump = false;
        return {TrafficKind::MemoryDump, traffic_kind_name(TrafficKind::MemoryDump) + sep +
                                             QString::number(s.dump_received) + QStringLiteral(" of ") +
                                             QString::number(dump_size) + QStringLiteral(" B") +
                                             (first ? QString() : QStringLiteral(" (continued)"))};
    }
    const wire::FirmwareMessage *request = message_of(s.request);
    const wire::Reply expected = request ? request->reply : wire::Reply::none;
    // Status replies accumulate up to status_reply_cap. A record that would pass the cap is
    // Unknown and is not added, so the reply stays as it was.
    if (expected == wire::Reply::status && s.reply.size() + r.bytes.size() <= status_reply_cap) {
        s.reply += r.bytes;
        return status_reply(s.reply);
    }
    // The answer also accumulates in reply, but the row shows only this record's bytes.
    if (expected == wire::Reply::upload_answer && s.reply.size() + r.bytes.size() <= status_reply_cap) {
        s.reply += r.bytes;
        return {TrafficKind::UploadAnswer,
                traffic_kind_name(TrafficKind::UploadAnswer) + sep + QLatin1Char('"') + printable(r.bytes) +
                    QLatin1Char('"')};
    }
    return unknown(r.bytes.size());
}

} // namespace

// Appends exactly one row per record, so rows[k] belongs to record first + k.
void TrafficDecoder::feed(const TrafficRecord &record)
{
    if (record.direction == TrafficDirection::Purge) {
        // A purge changes nothing of what the bytes around it mean.
        const bool tx = !record.bytes.isEmpty() && (at(record.bytes, 0) & 2);
        m_cache.rows.push_back({TrafficKind::Purge, traffic_kind_name(TrafficKind::Purge) + sep +
                                                        (tx ? QStringLiteral("transmit queue")
                                                            : QStringLiteral("receive queue"))});
        return;
    }
    // Purge returns early and leaves State untouched; every other record goes to the bootloader or
    // firmware decoder by its line.
    State &s = *m_cache.state;
    m_cache.rows.push_back(record.line == TrafficLine::Bootloader ? feed_bootloader(s, record)
                                                                  : feed_firmware(s, record, parameter_at));
}

// Decodes record `number` in the light of its exchange. Rows are cached for one run of records
// that share exchange and line. A hit returns the cached row, a record past the cache's end feeds
// the records in between, and anything else rebuilds. A header that cannot be read gives Unknown
// with empty text.
DecodedTraffic TrafficDecoder::decode(std::uint64_t number)
{
    TrafficRecord head;
    if (!m_log.header(number, head))
        return {TrafficKind::Unknown, {}};
    Cache &c = m_cache;
    // The cache is reused only while its first record is still in the log. A number below it,
    // including one dropped by trimming, forces a rebuild.
    const bool same = c.valid && c.exchange == head.exchange && c.line == head.line && number >= c.first &&
                      m_log.holds(c.first);
    if (same && number < c.first + c.rows.size())
        return c.rows[std::size_t(number - c.first)];
    if (!same) {
        std::uint64_t first = number;
        TrafficRecord before;
        // Walks back while the previous record belongs to the same exchange and line. It stops at
        // most exchange_walk_limit records before number and never goes before the log's first.
        while (first > m_log.first() && number - first < exchange_walk_limit && m_log.header(first - 1, before) &&
               before.exchange == head.exchange && before.line == head.line)
            --first;
        // The fresh State starts idle, as at the exchange's start.
        c = Cache{};
        c.valid = true;
        c.exchange = head.exchange;
        c.line = head.line;
        c.first = first;
        c.state = std::make_shared<State>();
    }
    // Feeds each record from the cache's end up to number, so rows.back() is number's row.
    for (std::uint64_t n = c.first + c.rows.size(); n <= number; ++n) {
        m_log.record(n, m_scratch);
        feed(m_scratch);
    }
    DecodedTraffic row = c.rows.back();
    // Past cache_rows_limit the older half goes and first moves up by as many, keeping rows[k] for
    // record first + k.
    if (c.rows.size() > cache_rows_limit) {
        const std::size_t drop = c.rows.size() / 2;
        c.rows.erase(c.rows.begin(), c.rows.begin() + std::ptrdiff_t(drop));
        c.first += drop;
    }
    return row;
}

} // namespace quorvane
