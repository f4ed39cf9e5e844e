#pragma once
// USB devices as sysfs shows them: ids and serial numbers that any user may read, without
// opening a device. Discovery lists devices this way, the printer-class road finds the device
// of an lpN interface this way, and the libusb road picks a device by its serial this way.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pvo-device/discovery.hpp"

namespace pvo_device {

// The USB device that holds `path`: the nearest directory at or above it, below `sys_root`,
// whose uevent says it is a USB device. Its ids come from that uevent, its serial from its serial
// attribute (absent when the device names none: the kernel then writes no serial attribute, or an
// empty one). None when no such directory is found or its ids cannot be read.
std::optional<ListedUsbDevice> usb_device_holding(const std::filesystem::path& path,
                                                  const std::filesystem::path& sys_root);

struct SysfsUsbDevice {
    unsigned bus = 0;      // busnum
    unsigned address = 0;  // devnum
    ListedUsbDevice device;
};

// Which devices a listing wants, by their ids. The vendor is asked about first, the product
// only for a wanted vendor; of a device that is not wanted nothing beyond its uevent is read.
// An empty member wants every device.
struct UsbIdFilter {
    std::function<bool(std::uint16_t vendor_id)> vendor;
    std::function<bool(std::uint16_t vendor_id, std::uint16_t product_id)> device;
};

// The devices under <sys_root>/bus/usb/devices (interfaces are not) that `wanted` accepts,
// ordered by bus and address, each read from its uevent (ids and place) and, once wanted, its
// serial attribute. A device whose ids or place cannot be read is left out.
std::vector<SysfsUsbDevice> list_sysfs_usb_devices(const UsbIdFilter& wanted = {},
                                                   const std::filesystem::path& sys_root = "/sys");

}  // namespace pvo_device
