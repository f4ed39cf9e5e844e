#pragma once
// What the uevent file of a USB device's sysfs directory says of it. The kernel writes, among
// other lines, "DEVTYPE=usb_device", "PRODUCT=<idVendor>/<idProduct>/<bcdDevice>" in
// hexadecimal without leading zeros, and "BUSNUM=" and "DEVNUM=" in decimal, so one read gives
// what would otherwise take four (idVendor, idProduct, busnum, devnum). An interface's uevent
// has a PRODUCT line too, but says "DEVTYPE=usb_interface".
#include <cstdint>
#include <optional>
#include <string_view>

namespace pvo_device {

struct UsbUevent {
    bool is_device = false;  // DEVTYPE=usb_device
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    std::optional<unsigned> bus;
    std::optional<unsigned> address;
};

// The lines above, read from a uevent text; a line that is missing or cannot be read as its
// number leaves its member empty.
UsbUevent parse_usb_uevent(std::string_view text);

}  // namespace pvo_device
