/*
 * Hands the procedure the connection's status request, read-back limits and exchange guard, and
 * hands the connection the procedure's handshake. Each then holds the other by address, so neither
 * may be destroyed first.
 */
#include "firmware/UpgradeWiring.h"

#include "protocol/DeviceConnection.h"

namespace quorvane {

void wire_upgrade(UpgradeProcedure &procedure, DeviceConnection &connection)
{
    DeviceConnection *c = &connection;
    UpgradeHooks &h = procedure.hooks;
    h.request_status = [c] { c->RequestDeviceStatus(); };
    procedure.client().read_back_limits = connection.limits.bootloader_read_back;
    procedure.setExchangeGuard(&connection.exchange);
    connection.bootloader_handshake = [&procedure] { return procedure.BootloaderLinkHandshake(); };
}

} // namespace quorvane
