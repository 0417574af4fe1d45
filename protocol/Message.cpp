/*
 * Builds and checks firmware messages with fields written big-endian: add32 splits into two add16
 * calls and each add16 into two add8 calls, so 0x01020304 appends 01 02 03 04. An empty byte array
 * keeps a null format, which whole() then refuses.
 */
#include "protocol/Message.h"

#include "protocol/Codec.h"

namespace quorvane {

Message Message::of_bytes(const QByteArray &bytes)
{
    Message message;
    message.bytes = bytes;
    if (!bytes.isEmpty())
        message.format = wire::firmware_message(std::uint8_t(bytes.at(0)));
    return message;
}

void Message::add16(std::uint16_t value)
{
    add8(std::uint8_t(value >> 8));
    add8(std::uint8_t(value));
}

void Message::add32(std::uint32_t value)
{
    add16(std::uint16_t(value >> 16));
    add16(std::uint16_t(value));
}

void Message::add(std::span<const std::uint8_t> values)
{
    bytes.append(reinterpret_cast<const char *>(values.data()), qsizetype(values.size()));
}

QString Message::hex() const
{
    return encode_hex_text(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::uint32_t(bytes.size()));
}

bool Message::whole() const
{
    // A format size of zero accepts any non-empty length; otherwise the byte count must match
    // exactly.
    return format && (format->size == 0 ? !bytes.isEmpty() : bytes.size() == qsizetype(format->size));
}

} // namespace quorvane
