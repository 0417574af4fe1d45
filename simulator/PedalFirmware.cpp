/*
 * Simulates the pedal's firmware. receive gathers host bytes into a message whose length
 * messageLength reads from its first byte, and message acts on each complete one: it changes the
 * live settings, writes the I2C memories 0x50 and 0x51, or hands replies to the outlet with send
 * times in microseconds. In memory 0x50 the settings block, the stored assignable words and the
 * tuning data each count only when their mark byte holds kMark; start and a 0x50 erase rebuild the
 * live settings from that memory through loadSettingsFromMemory. loadEffect checks an image and
 * keeps its seventeen field addresses, which turn DSP write addresses into parameter rows. Faults
 * in the options can drop, split, delay, shorten or pollute what the pedal sends.
 */
#include "simulator/PedalFirmware.h"

#include "simulator/PedalData.h"

#include <algorithm>

namespace quorvane {

using pedal::be16;
using pedal::be32;
using pedal::hex;
using pedal::put16;
using pedal::put32;
using pedal::xorOf;

namespace {

// Settings memory (I2C 0x50) layout; an erased memory reads 0xFF everywhere.
constexpr int kAlgorithmAt = 0x0000;   // 2 bytes, one decimal digit per nibble
constexpr int kImageLengthAt = 0x0002; // 2 bytes
constexpr int kEffectAt = 0x0004;
// loadSettingsFromMemory reads the block from 0x10 to 0x23 only while this byte holds kMark, and
// storeSettings sets the mark each time it writes that block.
constexpr int kSettingsMarkAt = 0x000F; // kMark when the block below is valid
constexpr int kFootswitchAt = 0x0010;
constexpr int kSlotFlagsAt = 0x0011;   // 5 bytes
constexpr int kSlotAddressesAt = 0x0016; // 5 x 2 bytes
constexpr int kTuningAt = 0x0020;
constexpr int kSemitonesAt = 0x0021;
constexpr int kInstrumentAt = 0x0022;
constexpr int kMidiAt = 0x0023;
constexpr int kWordsMarkAt = 0x002F;
constexpr int kWordsAt = 0x0030;       // 5 x 4 bytes: the stored assignable words
constexpr int kTuningMarkAt = 0x00FF;
constexpr int kTuningDataAt = 0x0100;  // 640 bytes
// Because the image starts here, loadEffect rejects any image longer than 16384 - 0x400 = 15360
// bytes.
constexpr int kImageAt = 0x0400;       // the effect image, up to the end
constexpr std::uint8_t kMark = 0xA5;
constexpr int kTuningDataSize = 640;

// Stray bytes follow the status reply this long after its last byte.
constexpr qint64 kStrayAfterStatusUs = 20000;

// Effect image header.
constexpr int kImageHeader = 37;
// After the 37-byte header come the tag at 37, the algorithm at 41 and the program length at 43.
// loadEffect requires that length to equal size - 47, the 37 + 8 header bytes plus the 2-byte
// checksum.
constexpr int kProgramHeader = 8;

// Parameter table rows whose report is a step number, and their step counts.
constexpr int kLowPass = 5, kHighPass = 6, kRange = 9;

// The live words on every start, 0x50 erase and accepted upload. Rows 5 and 9 hold step numbers
// directly, because the status reply reports those rows as steps.
constexpr std::array<std::uint32_t, 15> kDefaultWords = {
    0x00400000, 0x00400000, 0x00400000, 0x00000000, // Dry, Sub Mix, -1 Oct, -2 Oct
    0x00400000, 24,         0x00000000, 0x00000000, // Wave (on), Low Pass (step), High Pass, 1st Harmonic
    0x00000000, 11,                                 // Split, Range (step)
    0x00400000, 0x00400000, 0x00400000, 0x00000000, 0x00000000, // Input Level .. High Notes Cut
};

// The step that a dial word stands for: the nearest step to level * steps / 1023.
std::uint32_t wordToStep(std::uint32_t word, std::uint32_t steps)
{
    // Shifting out the 13 low bits gives a level. 0x00800000 gives 1024, which is clamped to 1023.
    const std::uint32_t level = std::min<std::uint32_t>(word >> 13, 1023);
    // Rounds level * steps / 1023 to the nearest step, with halves going up. Level 512 with 24
    // steps gives 25599 / 2046 = 12, and level 1023 gives 50127 / 2046 = 24.
    return (level * steps * 2 + 1023) / 2046;
}

// The pedal's own pitch table for "1st Harmonic Pitch": -12 to +12 semitones.
constexpr std::array<std::uint32_t, 25> kPitchWords = {
    0x00200000, 0x0022AAA8, 0x00255558, 0x00280000, 0x002AAAA8, 0x002D5558, 0x00300000,
    0x0032AAA8, 0x00355558, 0x00380000, 0x003AAAA8, 0x003D5558, 0x00400000, 0x00455558,
    0x004AAAA8, 0x00500000, 0x00555558, 0x005AAAA8, 0x00600000, 0x00655558, 0x006AAAA8,
    0x00700000, 0x00755558, 0x007AAAA8, 0x00800000,
};

// The steps of a stepped row, 0 for any other.
std::uint32_t stepsOf(int row)
{
    // A result of 0 tells the 0x01 handler to keep the received word unchanged.
    return row == kLowPass ? 24 : row == kHighPass ? 16 : row == kRange ? 22 : 0;
}

// Whether a control of the row could have made this word.
bool wellFormed(int row, std::uint32_t word)
{
    // Rows not named below are levels or dial words. Those must have their 13 low bits clear and
    // be at most 0x00800000, so 0x00402000 passes and 0x00400001 fails.
    switch (row) {
    case 4: // Wave
        return word == 0x00400000 || word == 0x00600000;
    case 8:  // Split
    case 13: // Dominant Notes Cut
    case 14: // High Notes Cut
        return word <= 1;
    case 11: // 1st Harmonic Pitch
        return std::find(kPitchWords.begin(), kPitchWords.end(), word) != kPitchWords.end();
    default: // a level, or a step's dial word
        return (word & 0x1FFF) == 0 && word <= 0x00800000;
    }
}

} // namespace

// Both memories start erased, filled with 0xFF, as in a new pedal.
PedalFirmware::PedalFirmware(const PedalOptions &options, PedalOutlet &outlet)
    : m_options(options), m_outlet(outlet)
{
    m_memory50 = QByteArray(memory_size, char(0xFF));
    m_memory51 = QByteArray(memory_size, char(0xFF));
    if (options.algorithm != 0) {
        const QByteArray image = pedal::builtInEffectImage(options.algorithm);
        // When there is no built-in image, or the image fails loadEffect's checks, only the
        // algorithm number is written. start then reports that algorithm with no field addresses,
        // so every DSP write finds no parameter.
        if (image.isEmpty() || !loadEffect(image, true))
            put16(m_memory50, kAlgorithmAt, pedal::toDigits(options.algorithm)); // number only, no program
    }
    // loadSettingsFromMemory reads this byte back with tens in the high nibble and units in the
    // low one, so 0x23 reads as 23.
    m_memory50[kEffectAt] = char(pedal::toDigits(options.effect) & 0xFF);
}

// Resets the DSP write count that DropDspWrite compares against and drops any partial message. It
// also dates the last byte at `at`, so the first gap check measures from the start.
void PedalFirmware::start(int version, qint64 at)
{
    m_version = version;
    m_dspWrites = 0;
    m_message.clear();
    m_lastByteAt = at;
    loadSettingsFromMemory();
    m_outlet.note(QStringLiteral("firmware %1 running, algorithm %2")
                      .arg(m_version)
                      .arg(m_algorithm, 4, 16, QChar('0')));
}

// The words start from the defaults and the fields are cleared, so a memory without a valid image
// leaves no parameter addresses.
void PedalFirmware::loadSettingsFromMemory()
{
    m_settings = Settings{};
    m_settings.words = kDefaultWords;
    m_fields.clear();
    const std::uint16_t algorithm = be16(m_memory50, kAlgorithmAt);
    // An erased word, 0xFFFF, means no algorithm.
    m_algorithm = algorithm == 0xFFFF ? 0 : algorithm;
    const std::uint8_t effect = std::uint8_t(m_memory50[kEffectAt]);
    m_effect = effect == 0xFF ? 0 : (effect >> 4) * 10 + (effect & 0x0F);
    if (m_algorithm != 0) {
        const int length = be16(m_memory50, kImageLengthAt);
        // An erased length, or one that runs past the memory, skips the image. Otherwise
        // loadEffect checks it again without writing it back.
        if (length != 0xFFFF && kImageAt + length <= memory_size)
            loadEffect(m_memory50.mid(kImageAt, length), false);
    }
    // Without the mark, the Settings defaults remain: slot addresses 0xFFFF and instrument 0xFF.
    if (std::uint8_t(m_memory50[kSettingsMarkAt]) == kMark) {
        m_settings.footswitchMode = std::uint8_t(m_memory50[kFootswitchAt]);
        for (int k = 0; k < 5; ++k) {
            m_settings.slotFlags[k] = std::uint8_t(m_memory50[kSlotFlagsAt + k]);
            m_settings.slotAddresses[k] = be16(m_memory50, kSlotAddressesAt + 2 * k);
        }
        m_settings.tuning = std::uint8_t(m_memory50[kTuningAt]);
        m_settings.semitones = std::int8_t(m_memory50[kSemitonesAt]);
        m_settings.instrument = std::uint8_t(m_memory50[kInstrumentAt]);
        m_settings.midiChannel = std::uint8_t(m_memory50[kMidiAt]);
    }
    if (std::uint8_t(m_memory50[kWordsMarkAt]) == kMark) {
        for (int i = 0; i < 5; ++i)
            m_settings.words[10 + i] = be32(m_memory50, kWordsAt + 4 * i);
    }
}

// Writes the settings block and its mark but never the assignable words, which only message 0x03
// stores. Each command that changes a setting calls this so the change survives the next start.
void PedalFirmware::storeSettings()
{
    m_memory50[kSettingsMarkAt] = char(kMark);
    m_memory50[kFootswitchAt] = char(m_settings.footswitchMode);
    for (int k = 0; k < 5; ++k) {
        m_memory50[kSlotFlagsAt + k] = char(m_settings.slotFlags[k]);
        put16(m_memory50, kSlotAddressesAt + 2 * k, m_settings.slotAddresses[k]);
    }
    m_memory50[kTuningAt] = char(m_settings.tuning);
    m_memory50[kSemitonesAt] = char(m_settings.semitones);
    m_memory50[kInstrumentAt] = char(m_settings.instrument);
    m_memory50[kMidiAt] = char(m_settings.midiChannel);
}

// All 0xFFFFFFFF while the words mark is missing, which tells words never stored apart from stored
// zeros.
std::array<std::uint32_t, 5> PedalFirmware::storedWords() const
{
    std::array<std::uint32_t, 5> out{};
    if (std::uint8_t(m_memory50[kWordsMarkAt]) != kMark)
        out.fill(0xFFFFFFFF);
    else
        for (int i = 0; i < 5; ++i)
            out[size_t(i)] = be32(m_memory50, kWordsAt + 4 * i);
    return out;
}

QByteArray PedalFirmware::tuningData() const
{
    // Empty until a 0x0E message has set the tuning mark.
    if (std::uint8_t(m_memory50[kTuningMarkAt]) != kMark)
        return {};
    return m_memory50.mid(kTuningDataAt, kTuningDataSize);
}

QByteArray PedalFirmware::settingsMemory(std::uint8_t i2cAddress) const
{
    // Any address other than 0x51 reads memory 0x50.
    return i2cAddress == 0x51 ? m_memory51 : m_memory50;
}

bool PedalFirmware::loadEffect(const QByteArray &image, bool store)
{
    const int size = int(image.size());
    // The smallest image is 37 + 8 + 2 = 47 bytes.
    if (size < kImageHeader + kProgramHeader + 2 || kImageAt + size > memory_size)
        return false;
    // Byte 0 is the upload command, and bytes 1 and 2 must give the whole image length.
    if (image[0] != 0 || be16(image, 1) != size)
        return false;
    if (image.mid(kImageHeader, 4) != "KQ5A" || be16(image, kImageHeader + 6) != size - 47)
        return false;
    std::uint16_t sum = 0;
    // A 16-bit wrapping sum of every byte from the program header up to the last two, compared
    // with those two bytes read big-endian.
    for (int i = kImageHeader; i < size - 2; ++i)
        sum = std::uint16_t(sum + std::uint8_t(image[i]));
    if (sum != be16(image, size - 2))
        return false;
    // Only a fully checked image reaches this point. A rejected one leaves m_algorithm and
    // m_fields as they were.
    m_algorithm = be16(image, kImageHeader + 4);
    m_fields.clear();
    // Bytes 3 to 36 hold seventeen addresses, which fill the 37-byte header exactly.
    for (int i = 0; i < 17; ++i)
        m_fields << be16(image, 3 + 2 * i);
    // Storing the image lets loadSettingsFromMemory find it again after the next start.
    if (store) {
        put16(m_memory50, kAlgorithmAt, m_algorithm);
        put16(m_memory50, kImageLengthAt, std::uint16_t(size));
        m_memory50.replace(kImageAt, size, image);
    }
    return true;
}

int PedalFirmware::parameterForAddress(std::uint16_t address) const
{
    // Fields in image order: nine plain parameters, Range, two unused, five assignable.
    for (int i = 0; i < int(m_fields.size()); ++i) {
        // Fields 10 and 11 never match. The first matching index wins when addresses repeat.
        if (m_fields[i] != address || i == 10 || i == 11)
            continue;
        // Indices 0 to 9 become rows 0 to 9, and 12 to 16 become rows 10 to 14, so index 13
        // becomes row 11, "1st Harmonic Pitch".
        return i < 10 ? i : i - 2;
    }
    return -1;
}

bool PedalFirmware::isAssignableAddress(std::uint16_t address) const
{
    // Only fields 12 to 16, the five assignable ones, can be slot targets.
    for (int i = 12; i < int(m_fields.size()); ++i)
        if (m_fields[i] == address)
            return true;
    return false;
}

void PedalFirmware::ignore(const QByteArray &m, const QString &why)
{
    ++m_ignored;
    m_outlet.note(QStringLiteral("ignored (%1): %2").arg(why, hex(m)));
}

void PedalFirmware::lineError()
{
    if (!m_message.isEmpty())
        ignore(m_message, QStringLiteral("broken by a line error"));
    m_message.clear();
}

// Returns 0 for an unknown first byte. For an upload it returns 3 until the length field has
// arrived, then that field but never less than 3, so 00 01 2F waits for 303 bytes.
int PedalFirmware::messageLength() const
{
    switch (std::uint8_t(m_message[0])) {
    case 0x00:
        return m_message.size() < 3 ? 3 : std::max<int>(3, be16(m_message, 1));
    case 0x01: return 7;
    case 0x02: return 2;
    case 0x03: return 21;
    case 0x04: return 16;
    case 0x05: return 8;
    case 0x07: return 2;
    case 0x08: return 3;
    case 0x09: return 3;
    case 0x0B: return 5;
    case 0x0C: return 6;
    case 0x0D: return 2;
    case 0x0E: return 1 + kTuningDataSize;
    case 0x0F: return 8;
    default: return 0;
    }
}

PedalFirmware::Request PedalFirmware::receive(std::uint8_t b, qint64 at)
{
    // `at` is in microseconds. A pause of more than 100 ms since the last byte drops the partial
    // message before this byte starts a new one.
    if (!m_message.isEmpty() && at - m_lastByteAt > qint64(message_gap_ms) * 1000) {
        ignore(m_message, QStringLiteral("incomplete"));
        m_message.clear();
    }
    m_lastByteAt = at;
    m_message.append(char(b));
    const int length = messageLength();
    if (length == 0) {
        ignore(m_message, QStringLiteral("unknown message"));
        m_message.clear();
        return Request::None;
    }
    if (m_message.size() < length)
        return Request::None;
    // A length field of 0, 1 or 2 makes messageLength return 3, so such an upload completes at
    // three bytes and is dropped here.
    if (m_message[0] == 0 && be16(m_message, 1) < 3) {
        ignore(m_message, QStringLiteral("upload length below 3"));
        m_message.clear();
        return Request::None;
    }
    // The message is copied and cleared before dispatch, so the next byte always starts a fresh
    // message.
    const QByteArray m = m_message;
    m_message.clear();
    Request request = Request::None;
    message(m, at, request);
    return request;
}

void PedalFirmware::answerUpload(const QByteArray &m, qint64 reply)
{
    const bool ok = loadEffect(m, true);
    QByteArray answer;
    if (ok) {
        // As at start, the words go back to the defaults and the stored assignable words are
        // applied again. The settings block is left alone.
        m_settings.words = kDefaultWords;
        if (std::uint8_t(m_memory50[kWordsMarkAt]) == kMark)
            for (int i = 0; i < 5; ++i)
                m_settings.words[size_t(10 + i)] = be32(m_memory50, kWordsAt + 4 * i);
        answer = QStringLiteral("Upload OK %1\r\n").arg(m_algorithm, 4, 16, QChar('0')).toLatin1();
    } else {
        ++m_ignored;
        answer = QByteArrayLiteral("Upload Error\r\n");
    }
    const PedalFaults &f = m_options.faults;
    // Writing the image into the settings memory takes its time.
    qint64 when = reply + (m_options.paced ? qint64(m.size()) / 64 * 5000 : 0);
    when += f.number(PedalFault::LateUpload, 0) * 1000;
    const qint64 gapMs = f.number(PedalFault::SplitUpload);
    // A negative SplitUpload number means the fault is off, and the answer goes out whole.
    if (gapMs < 0) {
        m_outlet.send(answer, when);
        return;
    }
    // Cut in the middle of the text, not at its line end.
    const qsizetype half = answer.size() / 2;
    const qint64 end = m_outlet.send(answer.left(half), when);
    m_outlet.note(QStringLiteral("fault: upload answer split, %1 ms apart").arg(gapMs));
    // When the outlet returns a negative end, the second half is also timed at `when`.
    m_outlet.send(answer.mid(half), end < 0 ? when : end + gapMs * 1000);
}

void PedalFirmware::sendStatus(qint64 reply)
{
    const PedalFaults &f = m_options.faults;
    const Pieces split = f.pieces(PedalFault::SplitStatus);
    const QList<int> values = statusValues();
    const int count = int(values.size());
    // In pieces that end at line ends, as evenly as the lines allow.
    const int pieces = split.count >= 2 ? std::min(split.count, std::max(count, 1)) : 1;
    if (pieces > 1)
        m_outlet.note(QStringLiteral("fault: status reply in %1 pieces, %2 ms apart").arg(pieces).arg(split.gapMs));
    qint64 at = reply;
    qint64 end = -1;
    for (int p = 0, i = 0; p < pieces; ++p) {
        QByteArray text;
        // The first count % pieces pieces take one extra value. Firmware 9 gives 83 values, so
        // three pieces hold 28, 28 and 27.
        for (int n = count / pieces + (p < count % pieces ? 1 : 0); n > 0; --n, ++i)
            text += QByteArray::number(values[i]) + "\r\n";
        if (end >= 0)
            at = end + qint64(split.gapMs) * 1000;
        end = m_outlet.send(text, at);
    }
    const QByteArray stray = f.bytes(PedalFault::Stray);
    // Stray bytes go 20 ms after the last piece, and only when the outlet returned a real end
    // time.
    if (!stray.isEmpty() && end >= 0) {
        m_outlet.note(QStringLiteral("fault: stray bytes after the status reply"));
        m_outlet.send(stray, end + kStrayAfterStatusUs);
    }
}

void PedalFirmware::message(const QByteArray &m, qint64 at, Request &request)
{
    const std::uint8_t cmd = std::uint8_t(m[0]);
    auto u8 = [&](int i) { return std::uint8_t(m[i]); };
    auto zeros = [&](int from) {
        for (int i = from; i < m.size(); ++i)
            if (m[i] != 0)
                return false;
        return true;
    };
    // The firmware answers after it has had a moment to work, on a paced line.
    const qint64 reply = at + (m_options.paced ? 2000 : 0);
    m_outlet.note(QStringLiteral("recv ") + hex(m));

    switch (cmd) {
    case 0x00: // effect image upload
        return answerUpload(m, reply);
    case 0x01: {
        const std::uint16_t address = be16(m, 1);
        const int row = parameterForAddress(address);
        if (row < 0)
            return ignore(m, QStringLiteral("no parameter at this address"));
        // The count covers only writes to known addresses. The write whose zero-based count equals
        // the fault's number is lost once.
        if (m_dspWrites++ == m_options.faults.number(PedalFault::DropDspWrite))
            return m_outlet.note(QStringLiteral("fault: DSP write lost: ") + hex(m));
        std::uint32_t word = be32(m, 3);
        // A malformed word is still applied, as a DSP would apply it, and is counted.
        if (!wellFormed(row, word)) {
            ++m_malformed;
            m_outlet.note(QStringLiteral("malformed DSP word, kept: ") + hex(m));
        }
        // The DSP reads a stepped row's dial word as the nearest step.
        if (const std::uint32_t steps = stepsOf(row))
            word = wordToStep(word, steps);
        m_settings.words[size_t(row)] = word;
        return;
    }
    case 0x02:
        if (u8(1) != 0)
            return ignore(m, QStringLiteral("malformed status request"));
        return sendStatus(reply);
    // Nothing is checked. The five words go to live rows 10 to 14 and to memory, and the words
    // mark is set.
    case 0x03:
        for (int i = 0; i < 5; ++i) {
            const std::uint32_t word = be32(m, 1 + 4 * i);
            m_settings.words[size_t(10 + i)] = word;
            put32(m_memory50, kWordsAt + 4 * i, word);
        }
        m_memory50[kWordsMarkAt] = char(kMark);
        return;
    // Every flag and address is checked before any slot changes, so a rejected message leaves all
    // five slots as they were.
    case 0x04:
        for (int k = 0; k < 5; ++k)
            if (u8(1 + k) > 1)
                return ignore(m, QStringLiteral("slot flag not 0 or 1"));
        for (int k = 0; k < 5; ++k) {
            const std::uint16_t address = be16(m, 6 + 2 * k);
            // The addresses 0xFFFF, 0xFFFE and 0xFFFD pass without being looked up in the effect's
            // fields.
            if (address != 0xFFFF && address != 0xFFFE && address != 0xFFFD && !isAssignableAddress(address))
                return ignore(m, QStringLiteral("slot address %1 is no assignable parameter of this effect")
                                     .arg(address, 4, 16, QChar('0')));
        }
        for (int k = 0; k < 5; ++k) {
            m_settings.slotFlags[size_t(k)] = u8(1 + k);
            m_settings.slotAddresses[size_t(k)] = be16(m, 6 + 2 * k);
        }
        storeSettings();
        return;
    case 0x05:
        // Only these exact bytes are accepted. receive returns the request, and the firmware
        // itself changes nothing.
        if (m != QByteArray::fromHex("0500010203040506"))
            return ignore(m, QStringLiteral("malformed upgrade-mode request"));
        if (m_version < 9)
            return ignore(m, QStringLiteral("upgrade-mode request needs firmware 9"));
        request = Request::UpgradeMode;
        return;
    case 0x07:
        // Channels 0 to 16 are accepted.
        if (u8(1) > 16)
            return ignore(m, QStringLiteral("MIDI channel above 16"));
        m_settings.midiChannel = u8(1);
        storeSettings();
        return;
    case 0x08:
        if (u8(1) > 1 || u8(2) > 1)
            return ignore(m, QStringLiteral("footswitch press not 0 or 1"));
        // Two press bytes, each 0 or 1, give a mode from 0 to 3. 08 01 00 gives 2.
        m_settings.footswitchMode = std::uint8_t(2 * u8(1) + u8(2));
        storeSettings();
        return;
    case 0x09: {
        // Bytes 0xFB to 0x03 read as -5 to +3 semitones. The tuning byte must be at most 8.
        const std::int8_t semitones = std::int8_t(u8(2));
        if (u8(1) > 8 || semitones < -5 || semitones > 3)
            return ignore(m, QStringLiteral("tuning or semitone shift out of range"));
        m_settings.tuning = u8(1);
        m_settings.semitones = semitones;
        storeSettings();
        return;
    }
    case 0x0B:
        if ((u8(1) != 0x50 && u8(1) != 0x51) || !zeros(2))
            return ignore(m, QStringLiteral("malformed erase"));
        // Erasing 0x51 touches only that memory. Erasing 0x50 also rebuilds the live settings,
        // which clears the algorithm, the effect and every stored setting.
        if (u8(1) == 0x51) {
            m_memory51.fill(char(0xFF));
            return;
        }
        m_memory50.fill(char(0xFF));
        loadSettingsFromMemory();
        m_outlet.note(QStringLiteral("settings memory erased"));
        return;
    case 0x0C:
        if ((u8(1) != 0x50 && u8(1) != 0x51) || !zeros(2))
            return ignore(m, QStringLiteral("malformed memory read"));
        // Reading the memory over its bus takes a while before the dump starts.
        m_outlet.send(QByteArray(1, char(0xAB)) + settingsMemory(u8(1)), reply + (m_options.paced ? 400000 : 0));
        return;
    case 0x0D:
        if (u8(1) > 1)
            return ignore(m, QStringLiteral("bypass not 0 or 1"));
        // Bypass is live only. It is never stored and resets on every start.
        m_settings.bypass = u8(1) == 1;
        return;
    case 0x0E:
        // messageLength fixes the message at 641 bytes, so exactly 640 bytes of tuning data are
        // replaced.
        m_memory50.replace(kTuningDataAt, kTuningDataSize, m.mid(1));
        m_memory50[kTuningMarkAt] = char(kMark);
        return;
    case 0x0F: {
        const QByteArray guitar = QByteArray::fromHex("0FFF0102030405");
        const QByteArray bass = QByteArray::fromHex("0FBA0203040506");
        const QByteArray body = m.left(7);
        // The first seven bytes must equal one of the two fixed bodies, and byte 7 must be their
        // XOR. The instrument kept is byte 1.
        if ((body != guitar && body != bass) || xorOf(body) != u8(7))
            return ignore(m, QStringLiteral("malformed instrument"));
        m_settings.instrument = u8(1);
        storeSettings();
        return;
    }
    default:
        return ignore(m, QStringLiteral("unknown message"));
    }
}

QList<int> PedalFirmware::statusValues() const
{
    QList<int> v;
    // The order is: version, algorithm high and low bytes, effect digits, footswitch mode, five
    // flags, then five addresses as high and low bytes.
    v << m_version << (m_algorithm >> 8) << (m_algorithm & 0xFF)
      << (pedal::toDigits(m_effect) & 0xFF) << m_settings.footswitchMode;
    for (std::uint8_t flag : m_settings.slotFlags)
        v << flag;
    for (std::uint16_t address : m_settings.slotAddresses)
        v << (address >> 8) << (address & 0xFF);
    v << m_settings.tuning << std::uint8_t(m_settings.semitones);
    // Only firmware 9 and later send bypass, which moves every later value by one place.
    if (m_version >= 9)
        v << (m_settings.bypass ? 1 : 0);
    for (int row = 0; row < 15; ++row) {
        const std::uint32_t word = m_settings.words[size_t(row)];
        // Each of the fifteen words goes as four bytes, most significant first.
        v << int(word >> 24) << int((word >> 16) & 0xFF) << int((word >> 8) & 0xFF) << int(word & 0xFF);
    }
    const PedalFaults &f = m_options.faults;
    if (f.has(PedalFault::HexLetterStatus))
        v[1] = 10;
    const qint64 shortStatus = f.number(PedalFault::ShortStatus);
    // ShortStatus cuts the reply to that many values. A negative number, or one not below the
    // length, leaves the reply whole.
    if (shortStatus >= 0 && shortStatus < v.size())
        v = v.mid(0, shortStatus);
    return v;
}

} // namespace quorvane
