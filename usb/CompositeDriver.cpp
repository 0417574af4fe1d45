/*
 * Presents several bridge drivers as one: the listing concatenates each driver's bridges in the
 * order they were added, and every opened bridge gets a handle of this class that maps to the
 * driver and inner handle that opened it. Listing calls rely on per-driver counts from the last
 * listDeviceCount, which locate refreshes if add has made them stale. All handle-based calls look
 * up the route and forward; an unknown handle answers FT_INVALID_HANDLE without reaching any
 * driver.
 */
#include "usb/CompositeDriver.h"

namespace quorvane {

// Closes every bridge still routed when the composite goes away; the statuses of these closes are
// not looked at.
CompositeDriver::~CompositeDriver()
{
    // Leave nothing open behind us.
    for (const auto &[handle, r] : m_routes)
        r.driver->close(r.inner);
}

void CompositeDriver::add(std::unique_ptr<BridgeDriver> driver)
{
    if (!driver)
        return;
    // A driver added after a count would shift the indexes, so the counts are marked stale and the
    // next lookup counts again.
    m_drivers.push_back(std::move(driver));
    m_counted = false;
}

FT_STATUS CompositeDriver::listDeviceCount(std::uint32_t &count)
{
    // Counts start at zero for every driver, so a driver whose listing fails owns no indexes in
    // locate.
    m_counts.assign(m_drivers.size(), 0);
    m_counted = true;
    std::uint32_t total = 0;
    FT_STATUS firstFailure = FT_OK;
    // With no drivers at all, the call succeeds with a count of 0 rather than failing.
    bool anyListed = m_drivers.empty();
    for (std::size_t i = 0; i < m_drivers.size(); ++i) {
        std::uint32_t n = 0;
        const FT_STATUS status = m_drivers[i]->listDeviceCount(n);
        if (status != FT_OK) {
            if (firstFailure == FT_OK)
                firstFailure = status;
            continue;
        }
        anyListed = true;
        m_counts[i] = n;
        total += n;
    }
    // Example: driver A fails with FT_IO_ERROR and driver B lists 3, giving count 3 and FT_OK; if
    // both fail, FT_IO_ERROR comes back and `count` is left as it was.
    if (!anyListed)
        return firstFailure;
    count = total;
    return FT_OK;
}

BridgeDriver *CompositeDriver::locate(std::uint32_t index, std::uint32_t &local)
{
    if (!m_counted) {
        std::uint32_t ignored = 0;
        listDeviceCount(ignored);
    }
    // Walks the drivers, subtracting each one's count. Example: counts {2, 3} and index 3 skip
    // driver 0 (3 - 2 = 1) and give driver 1 with local index 1; index 5 or more gives nullptr.
    for (std::size_t i = 0; i < m_drivers.size(); ++i) {
        if (index < m_counts[i]) {
            local = index;
            return m_drivers[i].get();
        }
        index -= m_counts[i];
    }
    return nullptr;
}

FT_STATUS CompositeDriver::listSerialNumber(std::uint32_t index, char *buffer)
{
    std::uint32_t local = 0;
    BridgeDriver *driver = locate(index, local);
    return driver ? driver->listSerialNumber(local, buffer) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS CompositeDriver::listDescription(std::uint32_t index, char *buffer)
{
    std::uint32_t local = 0;
    BridgeDriver *driver = locate(index, local);
    return driver ? driver->listDescription(local, buffer) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS CompositeDriver::openBySerialNumber(const char *serial, FT_HANDLE &handle)
{
    for (const auto &driver : m_drivers) {
        FT_HANDLE inner = 0;
        const FT_STATUS status = driver->openBySerialNumber(serial, inner);
        // Only "not found" moves on to the next driver; any other failure ends the search with
        // that status and leaves `handle` untouched.
        if (status == FT_DEVICE_NOT_FOUND)
            continue;
        if (status != FT_OK)
            return status;
        // Handle 0 is never handed out, even after the counter wraps round.
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        // Our own handles: two drivers may well hand out the same inner one.
        handle = m_nextHandle++;
        m_routes[handle] = Route{driver.get(), inner};
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

const CompositeDriver::Route *CompositeDriver::route(FT_HANDLE handle) const
{
    auto it = m_routes.find(handle);
    return it == m_routes.end() ? nullptr : &it->second;
}

FT_STATUS CompositeDriver::close(FT_HANDLE handle)
{
    auto it = m_routes.find(handle);
    if (it == m_routes.end())
        return FT_INVALID_HANDLE;
    // The route is copied before erasing it; it is dropped even when the inner close fails.
    const Route r = it->second;
    m_routes.erase(it);
    return r.driver->close(r.inner);
}

FT_STATUS CompositeDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    const Route *r = route(handle);
    return r ? r->driver->setBaudRate(r->inner, baudRate) : FT_INVALID_HANDLE;
}

FT_STATUS CompositeDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                                  std::uint8_t stopBits, std::uint8_t parity)
{
    const Route *r = route(handle);
    return r ? r->driver->setDataCharacteristics(r->inner, wordLength, stopBits, parity)
             : FT_INVALID_HANDLE;
}

FT_STATUS CompositeDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    const Route *r = route(handle);
    return r ? r->driver->purge(r->inner, mask) : FT_INVALID_HANDLE;
}

FT_STATUS CompositeDriver::getTransmitQueueStatus(FT_HANDLE handle, std::uint32_t &count)
{
    const Route *r = route(handle);
    return r ? r->driver->getTransmitQueueStatus(r->inner, count) : FT_INVALID_HANDLE;
}

bool CompositeDriver::wakesOnInput(FT_HANDLE handle)
{
    const Route *r = route(handle);
    // An unknown handle never wakes on input, so a wait falls back to polling.
    return r && r->driver->wakesOnInput(r->inner);
}

FT_STATUS CompositeDriver::getQueueStatus(FT_HANDLE handle, std::uint32_t &count)
{
    const Route *r = route(handle);
    return r ? r->driver->getQueueStatus(r->inner, count) : FT_INVALID_HANDLE;
}

FT_STATUS CompositeDriver::read(FT_HANDLE handle, std::uint8_t *buffer, std::uint32_t toRead,
                                std::uint32_t &bytesRead)
{
    // The out-count is zeroed first so that an unknown handle reports zero bytes moved; write does
    // the same.
    bytesRead = 0;
    const Route *r = route(handle);
    return r ? r->driver->read(r->inner, buffer, toRead, bytesRead) : FT_INVALID_HANDLE;
}

FT_STATUS CompositeDriver::write(FT_HANDLE handle, const std::uint8_t *buffer,
                                 std::uint32_t toWrite, std::uint32_t &bytesWritten)
{
    bytesWritten = 0;
    const Route *r = route(handle);
    return r ? r->driver->write(r->inner, buffer, toWrite, bytesWritten) : FT_INVALID_HANDLE;
}

} // namespace quorvane
