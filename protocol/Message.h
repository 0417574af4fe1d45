#pragma once
// A composed message to the pedal's firmware: its bytes and which message of
// the wire format it is. Composers build the bytes; hex text is only how the
// console shows them, and the write check reads what was written from the
// bytes.

#include "protocol/WireFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace quorvane {

struct Message {
    const wire::FirmwareMessage *format = nullptr; // nullptr: nothing composed
    QByteArray bytes;

    Message() = default;
    // The message's code byte, to be followed by its fields.
    explicit Message(const wire::FirmwareMessage &message) : format(&message), bytes(1, char(message.code)) {}
    // Bytes that came as they are (from a file, a test): the format their
    // code byte names, if any.
    static Message of_bytes(const QByteArray &bytes);

    // Fields, big-endian.
    void add8(std::uint8_t value) { bytes += char(value); }
    void add16(std::uint16_t value);
    void add32(std::uint32_t value);
    void add(std::span<const std::uint8_t> values);

    // As the console shows it: two upper-case hex digits a byte.
    QString hex() const;
    // As many bytes as its format has: a composer that lacked a field made
    // fewer, and such a message is never sent.
    bool whole() const;
    bool empty() const { return bytes.isEmpty(); }
};

} // namespace quorvane
