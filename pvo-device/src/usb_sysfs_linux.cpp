#include "usb_sysfs.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <tuple>

#include "sysfs_dir.hpp"
#include "usb_uevent.hpp"

namespace pvo_device {
namespace fs = std::filesystem;
namespace {

// The attributes of one USB device, read through the open directory that holds it: `prefix` is
// "<device name>/" for an entry of the listing, empty for the device's own directory.
class UsbDeviceFiles {
public:
    UsbDeviceFiles(SysfsDir& dir, std::string_view prefix) : dir_(dir), path_(prefix), prefix_size_(prefix.size()) {}

    std::optional<std::string_view> attribute(std::string_view name) {
        path_.resize(prefix_size_);
        path_ += name;
        return dir_.read_attribute(path_);
    }

private:
    SysfsDir& dir_;
    std::string path_;
    std::size_t prefix_size_;
};

// The ids and place of a USB device from its uevent, in one read; none when the directory is no
// USB device's or its uevent cannot be read.
std::optional<UsbUevent> read_device_uevent(UsbDeviceFiles& files) {
    const auto text = files.attribute("uevent");
    if (!text) return std::nullopt;
    UsbUevent uevent = parse_usb_uevent(*text);
    if (!uevent.is_device) return std::nullopt;
    return uevent;
}

std::optional<std::string> read_usb_serial(UsbDeviceFiles& files) {
    const auto serial = files.attribute("serial");
    if (!serial || serial->empty()) return std::nullopt;
    return std::string(*serial);
}

// Interfaces are listed beside the devices, named "<device>:<configuration>.<interface>"; a
// device's name has no colon. They are passed over by their name instead of by a read.
bool is_interface(std::string_view name) { return name.contains(':'); }

}  // namespace

std::optional<ListedUsbDevice> usb_device_holding(const fs::path& path, const fs::path& sys_root) {
    std::error_code ec;
    const fs::path root = fs::canonical(sys_root, ec);
    if (ec) return std::nullopt;
    fs::path dir = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    for (; dir != root && dir.has_relative_path() && dir != dir.parent_path(); dir = dir.parent_path()) {
        SysfsDir device_dir(dir);
        UsbDeviceFiles files(device_dir, "");
        const auto uevent = read_device_uevent(files);
        if (!uevent) continue;
        if (!uevent->vendor_id || !uevent->product_id) return std::nullopt;
        return ListedUsbDevice{*uevent->vendor_id, *uevent->product_id, read_usb_serial(files)};
    }
    return std::nullopt;
}

std::vector<SysfsUsbDevice> list_sysfs_usb_devices(const UsbIdFilter& wanted, const fs::path& sys_root) {
    std::vector<SysfsUsbDevice> devices;
    SysfsDir dir(sys_root / "bus/usb/devices");
    std::string prefix;
    while (const auto entry = dir.next_entry()) {
        if (is_interface(entry->name)) continue;
        prefix.assign(entry->name);
        prefix += '/';
        UsbDeviceFiles files(dir, prefix);
        // The ids and the place of a device in one read; its serial only if it is wanted.
        const auto ids = read_device_uevent(files);
        if (!ids || !ids->vendor_id || !ids->product_id || !ids->bus || !ids->address) continue;
        if (wanted.vendor && !wanted.vendor(*ids->vendor_id)) continue;
        if (wanted.device && !wanted.device(*ids->vendor_id, *ids->product_id)) continue;
        devices.push_back({*ids->bus, *ids->address, {*ids->vendor_id, *ids->product_id, read_usb_serial(files)}});
    }
    std::ranges::sort(devices, {}, [](const SysfsUsbDevice& d) { return std::tie(d.bus, d.address); });
    return devices;
}

}  // namespace pvo_device
