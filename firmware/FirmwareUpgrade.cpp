/*
 * Drives the microcontroller's serial bootloader for a firmware upgrade. It loads a built-in
 * image, cuts it into 256-byte chunks, and sends the handshake or resynchronisation, global erase,
 * Write Memory for each chunk, optional Read Memory verification, the version record and Go. Every
 * byte goes through `m_session`; without a session, each step fails before anything is sent. Each
 * step returns false at the first reply that is not the expected ACK, having stored "step: reason"
 * in `failure` through fail(). SplitFirmwareInChunks must run before writing or verifying, because
 * both walk `firmware_chunks` and `num_of_chunks` and share `stop_requested` and `progress`.
 */
#include "firmware/FirmwareUpgrade.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "platform/Wait.h"
#include "usb/D2XXUnit.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace quorvane {

// Whole seconds are shown in seconds and anything else in milliseconds: 40000 gives "40 s", 250
// gives "250 ms", 1500 gives "1500 ms".
QString describe_timeout(int timeout_ms)
{
    if (timeout_ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(timeout_ms / 1000);
    return QStringLiteral("%1 ms").arg(timeout_ms);
}

// The commands the upgrade sends, each with its complement.
static constexpr auto erase_command = wire::boot::command(wire::boot::erase_memory);
static constexpr auto write_command = wire::boot::command(wire::boot::write_memory);
static constexpr auto read_command = wire::boot::command(wire::boot::read_memory);
static constexpr auto go_command = wire::boot::command(wire::boot::go);

// One byte as hex text, the same encoding as a chunk's console hex; used for N, checksums and
// differing bytes.
static QString hex_byte(std::uint8_t value)
{
    return encode_hex_text(&value, 1);
}

// Built-in resources are found without regard to case.
static QString find_builtin_resource(const QString &name)
{
    // An empty name returns an empty path without scanning, so LoadFirmwareImage fails for it.
    if (name.isEmpty())
        return {};
    const QDir root(QStringLiteral(":/"));
    // Only files directly under the resource root are searched; the first case-insensitive match
    // wins.
    for (const QString &entry : root.entryList(QDir::Files)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return root.filePath(entry);
    }
    return {};
}

bool FirmwareUpgrade::LoadFirmwareImage(const QString &name)
{
    const QString path = find_builtin_resource(name);
    QFile file(path);
    // The empty-path test comes first, so no open is tried on an empty name. On failure
    // firmware_image and its size are left as they were.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("image"),
                    QStringLiteral("the editor carries no firmware image \"%1\"").arg(name));
    setFirmwareImage(file.readAll());
    m_console.print_to_console(QStringLiteral("Firmware num of bytes: %1").arg(firmware_num_of_bytes));
    return true;
}

void FirmwareUpgrade::setFirmwareImage(const QByteArray &image)
{
    firmware_image = image;
    // The size is narrowed to 32 bits; SplitFirmwareInChunks recomputes it from the image anyway.
    firmware_num_of_bytes = std::uint32_t(image.size());
}

QString FirmwareUpgrade::image_fit_problem() const
{
    const std::uint64_t size = std::uint64_t(firmware_image.size());
    if (size == 0)
        return QStringLiteral("the image is empty");
    // Ceiling division: 1000 bytes need (1000 + 255) / 256 = 4 chunks, so at most 512 × 256 =
    // 131072 bytes pass this test.
    const std::uint64_t chunks = (size + firmware_chunk_size - 1) / firmware_chunk_size;
    if (chunks > firmware_max_chunks)
        return QStringLiteral("the image needs %1 chunks of 256 bytes, more than %2")
            .arg(chunks)
            .arg(firmware_max_chunks);
    // This bound is tighter than the chunk limit: 0x0801FC00 − 0x08000000 = 130048 bytes (508
    // chunks) still fit, while 130049 bytes fail.
    if (flash_start_address + size > version_record_address)
        return QStringLiteral("the image of %1 bytes would reach the version record at 0x%2")
            .arg(size)
            .arg(hex8(version_record_address));
    return {};
}

const BootloaderReply &FirmwareUpgrade::BootloaderWaitAck(const ReplyLimits &limits)
{
    if (!m_session) {
        // last_reply is still updated, so callers reading it see the refusal instead of an older
        // answer.
        last_reply = {LineStatus::Refused, {}};
        return last_reply;
    }
    const LineReply reply = m_session->read_reply(1, limits);
    last_reply.bytes = reply.bytes;
    last_reply.status = reply.status;
    // A single NACK byte turns Ok into Nack. Any other byte keeps Ok, so is_ack() is true only for
    // the ACK byte itself.
    if (reply.ok() && reply.bytes.at(0) == char(wire::boot::nack))
        last_reply.status = LineStatus::Nack;
    m_console.print_to_console(QStringLiteral("num of bytes received: %1").arg(reply.bytes.size()));
    m_console.print_without_scroll(QStringLiteral("received: ") +
                                   QString::fromLatin1(reply.bytes.toHex().toUpper()));
    if (last_reply.is_ack())
        m_console.print_without_scroll(QStringLiteral("ACK"));
    else if (last_reply.is_nack())
        m_console.print_without_scroll(QStringLiteral("NOT ACK"));
    return last_reply;
}

bool FirmwareUpgrade::fail(const QString &step, const QString &reason)
{
    // Overwrites any earlier reason, so `failure` holds the latest one. Returning false lets
    // callers write `return fail(...)`.
    failure = step + QStringLiteral(": ") + reason;
    m_console.print_to_console(QStringLiteral("bootloader step failed: ") + failure);
    return false;
}

bool FirmwareUpgrade::expect_ack(const QString &step, const ReplyLimits &limits)
{
    const BootloaderReply &reply = BootloaderWaitAck(limits);
    // Ok with a byte other than ACK reports that byte in hex. A timeout reports the first-byte
    // bound of the limits used. IoFailed, Overflow and Malformed share the link-failure text below
    // the switch.
    switch (reply.status) {
    case LineStatus::Ok:
        if (reply.is_ack())
            return true;
        return fail(step, QStringLiteral("the bootloader answered %1 instead of ACK")
                              .arg(QString::fromLatin1(reply.bytes.toHex().toUpper())));
    case LineStatus::Nack:
        return fail(step, QStringLiteral("the bootloader answered NOT ACK"));
    case LineStatus::TimedOut:
        return fail(step, QStringLiteral("no reply from the bootloader within ") +
                              describe_timeout(limits.first_byte_ms));
    case LineStatus::Refused:
        return fail(step, QStringLiteral("the line to the bootloader is not held by the upgrade"));
    case LineStatus::IoFailed:
    case LineStatus::Overflow:
    case LineStatus::Malformed:
        break;
    }
    return fail(step, QStringLiteral("the link to the pedal failed"));
}

void FirmwareUpgrade::discard_stray()
{
    if (m_session)
        m_session->discard_stray();
}

bool FirmwareUpgrade::write_block(const QByteArray &bytes, const QString &step)
{
    if (!m_session)
        return fail(step, QStringLiteral("the line to the bootloader is not held by the upgrade"));
    if (m_session->transmit(bytes) != LineStatus::Ok)
        return fail(step, QStringLiteral("the link to the pedal failed while sending"));
    return true;
}

bool FirmwareUpgrade::write_bytes(std::initializer_list<std::uint8_t> bytes, const QString &step)
{
    // The listed bytes are copied into one buffer and sent in a single transmit.
    return write_block(QByteArray(reinterpret_cast<const char *>(std::data(bytes)),
                                  qsizetype(bytes.size())),
                       step);
}

bool FirmwareUpgrade::write_one_by_one(std::initializer_list<std::uint8_t> bytes, const QString &step)
{
    // Each byte goes out in its own transmit; the first one that fails stops the rest.
    for (std::uint8_t b : bytes) {
        if (!write_bytes({b}, step))
            return false;
    }
    return true;
}

bool FirmwareUpgrade::SplitFirmwareInChunks()
{
    // Recomputed from the image itself, so a direct assignment to firmware_image is counted
    // correctly too.
    firmware_num_of_bytes = std::uint32_t(firmware_image.size());
    if (const QString problem = image_fit_problem(); !problem.isEmpty())
        return fail(QStringLiteral("image"), problem);

    // Example: 1000 bytes give 3 full chunks and 232 left over, and then num_of_chunks becomes 4.
    // The console shows 3 because it is printed before the increment. 768 bytes give 3 chunks with
    // a remainder of 0.
    num_of_chunks = firmware_num_of_bytes / firmware_chunk_size;
    num_of_bytes_last_chunk = firmware_num_of_bytes % firmware_chunk_size;
    m_console.print_to_console(QStringLiteral("num of chunks: %1").arg(num_of_chunks));
    m_console.print_to_console(QStringLiteral("num of bytes last chunk: %1").arg(num_of_bytes_last_chunk));
    if (num_of_bytes_last_chunk > 0)
        ++num_of_chunks;

    firmware_chunks.clear();
    firmware_chunks.reserve(num_of_chunks);
    for (std::uint32_t k = 0; k < num_of_chunks; ++k) {
        FirmwareChunk chunk;
        // mid() gives at most 256 bytes, so only the last chunk can be shorter.
        chunk.data = firmware_image.mid(qsizetype(k * firmware_chunk_size), firmware_chunk_size);
        chunk.hex = encode_hex_text(reinterpret_cast<const std::uint8_t *>(chunk.data.constData()),
                                    std::uint32_t(chunk.data.size()));
        // The remainder printed here is 0 when the image is a multiple of 256, even though the
        // last chunk is then full.
        if (k == num_of_chunks - 1)
            m_console.print_to_console(
                QStringLiteral("num of bytes last chunk: %1").arg(num_of_bytes_last_chunk));
        m_console.print_without_scroll(QStringLiteral("chunk from string %1: ").arg(k));
        m_console.print_without_scroll(chunk.hex);
        m_console.print_to_console(QStringLiteral("chunk %1 size: %2").arg(k).arg(chunk.data.size()));
        m_console.print_without_scroll(QString());
        m_console.print_without_scroll(QString());
        firmware_chunks.push_back(std::move(chunk));
    }
    return true;
}

bool FirmwareUpgrade::BootloaderEraseAll()
{
    const QString step = QStringLiteral("erase");
    m_console.print_without_scroll(QStringLiteral("Start Erase Command"));
    discard_stray();
    // Order matters: command pair, ACK, erase pair, ACK. The final ACK is awaited under
    // erase_limits, not command_limits.
    return write_bytes({erase_command[0], erase_command[1]}, step) &&
           expect_ack(step, command_limits) &&
           write_bytes({wire::boot::global_erase[0], wire::boot::global_erase[1]}, step) &&
           expect_ack(step, erase_limits);
}

bool FirmwareUpgrade::BootloaderWriteCommand(const QString &step)
{
    m_console.print_to_console(QStringLiteral("SEND WRITE COMMAND"));
    discard_stray();
    if (!write_one_by_one({write_command[0], write_command[1]}, step) ||
        !expect_ack(step + QStringLiteral(", write command"), command_limits))
        return false;

    // The address is the one the caller set in bootloader_address: the current chunk's address, or
    // the version record's.
    const std::uint32_t a = bootloader_address;
    const std::uint8_t checksum = calc_address_checksum(a);
    m_console.print_to_console(QStringLiteral("SEND ADDRESS + CHECKSUM"));
    m_console.print_to_console(QStringLiteral("Address: ") + hex8(a));
    m_console.print_to_console(QStringLiteral("address checksum: ") + hex_byte(checksum));
    // Four address bytes, most significant first, then their XOR; 0x08000100 gives 08 ^ 00 ^ 01 ^
    // 00 = 0x09.
    return write_bytes({std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8),
                        std::uint8_t(a), checksum},
                       step) &&
           expect_ack(step + QStringLiteral(", address"), command_limits);
}

bool FirmwareUpgrade::BootloaderWriteFirmware()
{
    m_console.print_without_scroll(QStringLiteral("Start Write Command"));
    m_console.print_without_scroll(QString());
    // Writing always starts at the flash start, and each chunk advances the address by its own
    // length.
    bootloader_address = flash_start_address;
    // Bounded by both counts, so a num_of_chunks left larger than the table cannot index past
    // firmware_chunks.
    for (std::uint32_t k = 0; k < num_of_chunks && k < firmware_chunks.size(); ++k) {
        // Checked before each chunk and never cleared here; a stop stays set until the caller
        // resets it.
        if (stop_requested)
            return fail(QStringLiteral("chunk %1").arg(k), QStringLiteral("stopped by the user"));
        if (progress)
            progress(int(k), progress_maximum());
        const QString step =
            QStringLiteral("chunk %1 at address 0x%2").arg(k).arg(hex8(bootloader_address));
        if (!BootloaderWriteCommand(step))
            return false;

        const QByteArray &data = firmware_chunks[k].data;
        const auto n = std::uint32_t(data.size());
        // N is the length minus one: 256 bytes give 0xFF and 232 give 0xE7.
        const auto N = std::uint8_t(n - 1);
        m_console.print_to_console(QStringLiteral("SEND N BYTE + DATA + CHECKSUM"));
        m_console.print_to_console(QStringLiteral("N_byte: ") + hex_byte(N));
        if (!write_bytes({N}, step))
            return false;
        m_console.print_to_console(QStringLiteral("chunk size: %1").arg(n));
        if (!write_block(data, step))
            return false;
        // The checksum is N XORed with every data byte of the chunk.
        const std::uint8_t checksum = calc_chunk_checksum(k, N);
        m_console.print_to_console(QStringLiteral("data checksum: ") + hex_byte(checksum));
        if (!write_bytes({checksum}, step) || !expect_ack(step + QStringLiteral(", data"), command_limits))
            return false;
        bootloader_address += n;
        m_console.print_to_console(QString());
    }
    return true;
}

int FirmwareUpgrade::progress_maximum() const
{
    // With verification, the bar spans write and read-back: 4 chunks give a maximum of 8.
    return int(num_of_chunks) * (verify_after_writing ? 2 : 1);
}

bool FirmwareUpgrade::reply_failure(const QString &step, const LineReply &reply, const ReplyLimits &limits)
{
    // Ok and TimedOut fall through to inspecting what did arrive. Refused, and the remaining
    // statuses, are reported without looking at the bytes.
    switch (reply.status) {
    case LineStatus::Ok:
    case LineStatus::TimedOut:
        break;
    case LineStatus::Refused:
        return fail(step, QStringLiteral("the line to the bootloader is not held by the upgrade"));
    case LineStatus::Nack:
    case LineStatus::IoFailed:
    case LineStatus::Overflow:
    case LineStatus::Malformed:
        return fail(step, QStringLiteral("the link to the pedal failed"));
    }
    // Nothing arrived at all within the first-byte bound.
    if (reply.bytes.isEmpty())
        return fail(step, QStringLiteral("no reply from the bootloader within ") +
                              describe_timeout(limits.first_byte_ms));
    const auto first = std::uint8_t(reply.bytes.at(0));
    if (first == wire::boot::nack)
        return fail(step, QStringLiteral("the pedal refused to read the chunk back (NOT ACK)"));
    if (first != wire::boot::ack)
        return fail(step, QStringLiteral("the bootloader answered %1 instead of ACK").arg(hex_byte(first)));
    // An ACK came but the reply ended short. For example, 100 of the 257 bytes a full chunk's
    // read-back expects.
    return fail(step, QStringLiteral("the answer broke off after %1 of its %2 bytes")
                          .arg(reply.bytes.size())
                          .arg(std::max(limits.max_bytes, 1)));
}

bool FirmwareUpgrade::expect_read_ack(const QString &step)
{
    if (!m_session)
        return fail(step, QStringLiteral("the line to the bootloader is not held by the upgrade"));
    const LineReply reply = m_session->read_reply(1, command_limits);
    if (reply.ok() && std::uint8_t(reply.bytes.at(0)) == wire::boot::ack)
        return true;
    // A copy with max_bytes 1, so any message about a short answer counts the one byte this reply
    // expects.
    ReplyLimits limits = command_limits;
    limits.max_bytes = 1;
    return reply_failure(step, reply, limits);
}

bool FirmwareUpgrade::verify_chunk(std::uint32_t k, std::uint32_t address)
{
    const QString step = QStringLiteral("verify chunk %1 at address 0x%2").arg(k).arg(hex8(address));
    const QByteArray &written = firmware_chunks[k].data;
    // The same N the write used: chunk length minus one.
    const auto N = std::uint8_t(written.size() - 1);
    // One line a chunk: the console holds the whole image already.
    m_console.print_without_scroll(
        QStringLiteral("READ MEMORY Address: %1 N_byte: %2").arg(hex8(address), hex_byte(N)));
    discard_stray();
    if (!write_bytes({read_command[0], read_command[1]}, step) ||
        !expect_read_ack(step + QStringLiteral(", read command")))
        return false;
    if (!write_bytes({std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
                      std::uint8_t(address), calc_address_checksum(address)},
                     step) ||
        !expect_read_ack(step + QStringLiteral(", address")))
        return false;
    // N followed by its complement; 0xFF goes with 0x00.
    if (!write_bytes({N, std::uint8_t(N ^ 0xFF)}, step))
        return false;

    // The ACK and the N + 1 bytes behind it, taken as one reply.
    ReplyLimits limits = read_back_limits;
    // The ACK plus the whole chunk: a 256-byte chunk expects 257 bytes.
    limits.max_bytes = int(written.size()) + 1;
    const LineReply reply = m_session->read_reply(limits.max_bytes, limits);
    if (!reply.ok() || std::uint8_t(reply.bytes.at(0)) != wire::boot::ack)
        return reply_failure(step + QStringLiteral(", data"), reply, limits);
    // The leading ACK is dropped, so `read` lines up with `written` byte for byte.
    const QByteArray read = reply.bytes.mid(1);
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (read.at(i) == written.at(i))
            continue;
        m_console.print_without_scroll(QStringLiteral("read back: ") + QString::fromLatin1(read.toHex().toUpper()));
        // Only the first differing byte is named; its address is the chunk address plus its
        // offset.
        return fail(step, QStringLiteral("the pedal's flash differs from the image at 0x%1: read back %2 "
                                         "where the image has %3")
                              .arg(hex8(address + std::uint32_t(i)))
                              .arg(hex_byte(std::uint8_t(read.at(i))))
                              .arg(hex_byte(std::uint8_t(written.at(i)))));
    }
    return true;
}

bool FirmwareUpgrade::BootloaderVerifyFirmware()
{
    m_console.print_without_scroll(QStringLiteral("Start Verify Command"));
    // Walks the same addresses the write used, advancing by each chunk's length.
    std::uint32_t address = flash_start_address;
    std::uint32_t verified = 0;
    for (std::uint32_t k = 0; k < num_of_chunks && k < firmware_chunks.size(); ++k) {
        if (stop_requested)
            return fail(QStringLiteral("verify chunk %1").arg(k), QStringLiteral("stopped by the user"));
        if (progress)
            progress(int(num_of_chunks + k), int(2 * num_of_chunks));
        if (!verify_chunk(k, address))
            return false;
        const auto n = std::uint32_t(firmware_chunks[k].data.size());
        address += n;
        verified += n;
    }
    m_console.print_to_console(QStringLiteral("Verified %1 bytes in %2 chunks").arg(verified).arg(num_of_chunks));
    return true;
}

QByteArray FirmwareUpgrade::version_record(std::uint8_t version)
{
    // Laid out as a Write Memory frame. 0x07 is N (8 bytes), then seven zeros and the version,
    // then the XOR of N and the data. Version 3 gives 07 00 00 00 00 00 00 00 03 04.
    QByteArray record(10, '\0');
    record[0] = char(0x07);
    record[8] = char(version);
    record[9] = char(0x07 ^ version);
    return record;
}

bool FirmwareUpgrade::BootloaderWriteVersion(int version)
{
    const QString step = QStringLiteral("version record");
    // Checked before the narrowing cast, so 256 fails here instead of wrapping to 0.
    if (version < 0 || version > 255)
        return fail(step, QStringLiteral("%1 is no firmware version").arg(version));
    bootloader_address = version_record_address;
    if (!BootloaderWriteCommand(step))
        return false;
    const QByteArray record = version_record(std::uint8_t(version));
    // The frame goes out one byte at a time after the address, and one ACK closes the whole write.
    for (char b : record) {
        if (!write_bytes({std::uint8_t(b)}, step))
            return false;
    }
    return expect_ack(step, command_limits);
}

bool FirmwareUpgrade::BootloaderGo()
{
    const QString step = QStringLiteral("start");
    m_console.print_to_console(QString());
    m_console.print_to_console(QStringLiteral("SEND GO COMMAND"));
    // Go always jumps to the flash start, so any address left from writing or the version record
    // is replaced.
    bootloader_address = flash_start_address;
    discard_stray();
    if (!write_one_by_one({go_command[0], go_command[1]}, step) ||
        !expect_ack(step, command_limits))
        return false;
    const std::uint32_t a = bootloader_address;
    const std::uint8_t checksum = calc_address_checksum(a);
    m_console.print_to_console(QStringLiteral("SEND ADDRESS + CHECKSUM"));
    m_console.print_to_console(QStringLiteral("Address: ") + hex8(a));
    m_console.print_to_console(QStringLiteral("address checksum: ") + hex_byte(checksum));
    return write_one_by_one({std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8),
                             std::uint8_t(a), checksum},
                            step) &&
           expect_ack(step, command_limits);
}

FirmwareUpgrade::Handshake FirmwareUpgrade::BootloaderHandshake()
{
    const QString step = QStringLiteral("synchronisation");
    if (!m_session) {
        fail(step, QStringLiteral("the line to the bootloader is not held by the upgrade"));
        return Handshake::failed;
    }
    // Whatever the pedal's firmware sent last must not pass for the answer.
    m_session->purge_receive();
    if (!write_bytes({wire::boot::sync}, step))
        return Handshake::failed;
    // A first ACK means a bootloader that had not been synchronised yet.
    if (BootloaderWaitAck(command_limits).is_ack())
        return Handshake::fresh;
    // The second sync byte is sent only after silence; a first NACK or any other byte falls
    // straight to the failure switch.
    if (last_reply.status == LineStatus::TimedOut) {
        // A bootloader synchronised before (a failed upgrade, an editor
        // restarted since) took 0x7F as a command byte and waits for its
        // complement; a second 0x7F is not that, and it answers NACK. A
        // pedal still in its firmware stays silent, and has had two bytes.
        if (!write_bytes({wire::boot::sync}, step))
            return Handshake::failed;
        if (BootloaderWaitAck(command_limits).is_nack())
            return Handshake::listening;
    }
    // last_reply is from whichever wait came last, the first one or the second.
    const QString answered = QString::fromLatin1(last_reply.bytes.toHex().toUpper());
    switch (last_reply.status) {
    case LineStatus::TimedOut:
        fail(step, QStringLiteral("no reply from the bootloader within ") + describe_timeout(command_limits.first_byte_ms));
        break;
    case LineStatus::Nack:
        fail(step, QStringLiteral("the bootloader answered NOT ACK to the first synchronisation byte"));
        break;
    case LineStatus::Ok:
        fail(step, QStringLiteral("the line answered %1, which is no bootloader's answer").arg(answered));
        break;
    default:
        fail(step, QStringLiteral("the link to the pedal failed"));
        break;
    }
    return Handshake::failed;
}

bool FirmwareUpgrade::BootloaderResync()
{
    const QString step = QStringLiteral("synchronisation");
    if (!m_session)
        return fail(step, QStringLiteral("the line to the bootloader is not held by the upgrade"));
    // Each attempt purges the receive queue and sends one sync byte; ACK or NACK both mean the
    // bootloader now waits for a command.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_session->purge_receive();
        if (!write_bytes({wire::boot::sync}, step))
            return false;
        const BootloaderReply &reply = BootloaderWaitAck(command_limits);
        if (reply.is_ack() || reply.is_nack())
            return true;
        // A link failure ends the attempts at once instead of retrying.
        if (reply.status == LineStatus::IoFailed)
            return fail(step, QStringLiteral("the link to the pedal failed"));
        // The filler is sent only after the first attempt is silent; later silences just retry.
        if (attempt == 0 && reply.status == LineStatus::TimedOut) {
            // Silence: the bootloader may be inside a command, waiting for the
            // rest of an address or a data block. Enough filler completes
            // any of them; what it answers is dropped, and the next
            // synchronisation bytes find it waiting for a command.
            m_console.print_to_console(QStringLiteral("bootloader silent: completing a broken-off command"));
            // 259 sync bytes, enough to finish the longest command remainder; their answers are
            // drained, not read.
            if (!write_block(QByteArray(resync_filler_bytes, char(wire::boot::sync)), step))
                return false;
            drain_replies();
        }
    }
    // The reason comes from the last of the three replies.
    if (last_reply.status == LineStatus::TimedOut)
        return fail(step, QStringLiteral("no reply from the bootloader within ") +
                              describe_timeout(command_limits.first_byte_ms));
    return fail(step, QStringLiteral("the bootloader answered %1 instead of ACK")
                          .arg(QString::fromLatin1(last_reply.bytes.toHex().toUpper())));
}

void FirmwareUpgrade::drain_replies()
{
    // Until the line has been quiet for a while (bounded).
    for (int round = 0; round < 20; ++round) {
        // Each round waits 100 ms before looking, so at most 20 rounds, about 2 s of waiting.
        wait_ms(drain_quiet_ms);
        const std::optional<std::uint32_t> waiting = m_session->queued();
        // An empty queue, or a queue size that cannot be read, ends the drain.
        if (!waiting || *waiting == 0)
            return;
        m_session->purge_receive();
    }
}

std::uint8_t FirmwareUpgrade::calc_address_checksum(std::uint32_t address)
{
    // XOR of the four address bytes; 0x08000000 gives 0x08.
    return std::uint8_t((address >> 24) ^ (address >> 16) ^ (address >> 8) ^ address);
}

std::uint8_t FirmwareUpgrade::calc_chunk_checksum(std::uint32_t k, std::uint8_t N) const
{
    // The checksum starts from N; for a k outside the table it is N alone.
    std::uint8_t checksum = N;
    if (k >= firmware_chunks.size())
        return checksum;
    const QByteArray &data = firmware_chunks[k].data;
    // i <= N covers N + 1 bytes, a 256-byte chunk for N = 0xFF, and never goes past the data
    // actually held.
    for (qsizetype i = 0; i <= N && i < data.size(); ++i)
        checksum ^= std::uint8_t(data[i]);
    return checksum;
}

} // namespace quorvane
