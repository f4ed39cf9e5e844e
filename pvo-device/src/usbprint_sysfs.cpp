// Finding printer-class interfaces in sysfs and opening the matching node.
#include <algorithm>
#include <system_error>

#include "pvo-util/text.hpp"
#include "pvo-util/whole_number.hpp"
#include "usb_sysfs.hpp"
#include "usbprint.hpp"

namespace pvo_device {
namespace fs = std::filesystem;
namespace {

// "lp" followed by digits: the number, else nothing.
std::optional<unsigned> lp_number(std::string_view name) {
    // A name without the "lp" prefix is refused here; whatever follows the prefix is left to
    // whole_number to read as the number.
    if (!name.starts_with("lp")) return std::nullopt;
    return pvo_util::whole_number<unsigned>(name.substr(2));
}

// The USB device of a usbmisc entry: the device that holds the interface it belongs to.
std::optional<UsbprintIdentity> identity_of(const fs::path& entry, const fs::path& sys_root) {
    // The entry's canonical path lies inside the interface's sysfs directory, so walking up from
    // it reaches the USB device above that interface.
    auto device = usb_device_holding(entry, sys_root);
    if (!device) return std::nullopt;
    return UsbprintIdentity{device->vendor_id, device->product_id, std::move(device->serial)};
}

}  // namespace

bool usbprint_matches(const UsbprintIdentity& found, std::uint16_t vendor_id, std::uint16_t product_id,
                      const std::optional<std::string>& serial) {
    // Both ids must match. With no serial asked, a device with any serial or none matches; with
    // one asked, the device must name a serial equal to it, ignoring ASCII case.
    if (found.vendor_id != vendor_id || found.product_id != product_id) return false;
    if (!serial) return true;
    return found.serial && pvo_util::ascii_iequals(*found.serial, *serial);
}

std::expected<std::vector<UsbprintInterface>, DeviceError> list_usbprint(const fs::path& sys_root) {
    const fs::path dir = sys_root / "class" / "usbmisc";
    std::vector<std::pair<unsigned, UsbprintInterface>> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A missing usbmisc directory is read as no interfaces rather than as an error.
    if (ec == std::errc::no_such_file_or_directory) return std::vector<UsbprintInterface>{};
    if (ec)
        return std::unexpected(DeviceError::transport("opendir(" + dir.string() + ")" + os_error_suffix(ec.value())));
    // Entries that are not lpN, or whose USB device cannot be found, are skipped; a read error
    // left in ec is reported after the loop.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto number = lp_number(name);
        if (!number) continue;
        if (auto id = identity_of(it->path(), sys_root)) {
            found.push_back({*number, UsbprintInterface{name, std::move(*id)}});
        }
    }
    if (ec)
        return std::unexpected(DeviceError::transport("readdir(" + dir.string() + ")" + os_error_suffix(ec.value())));
    // Sorting by the number rather than by the name puts lp2 before lp10.
    std::ranges::sort(found, {}, &decltype(found)::value_type::first);
    std::vector<UsbprintInterface> out;
    for (auto& [n, iface] : found) out.push_back(std::move(iface));
    return out;
}

std::expected<std::optional<LpNode>, DeviceError> find_usbprint(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                const std::optional<std::string>& serial,
                                                                const fs::path& sys_root, const fs::path& dev_root) {
    auto interfaces = list_usbprint(sys_root);
    if (!interfaces) return std::unexpected(std::move(interfaces.error()));
    // The first interface in lp order that matches is opened, at <dev_root>/usb/<name>. A failed
    // open is returned as an error instead of moving on to a later match.
    for (const auto& iface : *interfaces) {
        if (!usbprint_matches(iface.identity, vendor_id, product_id, serial)) continue;
        auto node = LpNode::open(dev_root / "usb" / iface.name);
        if (!node)
            return std::unexpected(DeviceError::transport("opening USBPRINT device" + os_error_suffix(node.error())));
        return std::optional<LpNode>(std::move(*node));
    }
    // No matching interface gives an empty optional, not an error.
    return std::optional<LpNode>{};
}

}  // namespace pvo_device
