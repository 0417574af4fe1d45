#include "protocol/WireFormat.h"

#include "protocol/Codec.h"

namespace quorvane::wire {

QString FirmwareMessage::code_text() const
{
    return hex2(code);
}

const FirmwareMessage *firmware_message(std::uint8_t code)
{
    for (const FirmwareMessage *m : firmware_messages)
        if (m->code == code)
            return m;
    return nullptr;
}

QString hex_text(std::span<const std::uint8_t> bytes)
{
    return encode_hex_text(bytes.data(), std::uint32_t(bytes.size()));
}

} // namespace quorvane::wire
