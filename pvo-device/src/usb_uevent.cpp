/*
 * Splits a uevent text into lines and fills a UsbUevent from the four keys it knows; any other
 * key, and any line with no '=', leaves it unchanged.
 */
#include "usb_uevent.hpp"

#include "pvo-util/whole_number.hpp"

namespace pvo_device {

using pvo_util::whole_number;

UsbUevent parse_usb_uevent(std::string_view text) {
    UsbUevent uevent;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a trailing newline is still read, and the text then becomes empty so
        // the loop ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "DEVTYPE") {
            uevent.is_device = value == "usb_device";
        } else if (key == "PRODUCT") {
            const auto first = value.find('/');
            if (first == std::string_view::npos) continue;
            // Both slashes are needed: PRODUCT=1a/2b/100 gives vendor 1a and product 2b, read in
            // base 16, and the part after the second slash is ignored. A value with fewer slashes
            // leaves both ids as they were.
            const auto second = value.find('/', first + 1);
            if (second == std::string_view::npos) continue;
            uevent.vendor_id = whole_number<std::uint16_t>(value.substr(0, first), 16);
            uevent.product_id = whole_number<std::uint16_t>(value.substr(first + 1, second - first - 1), 16);
        } else if (key == "BUSNUM") {
            uevent.bus = whole_number<unsigned>(value, 10);
        } else if (key == "DEVNUM") {
            uevent.address = whole_number<unsigned>(value, 10);
        }
    }
    return uevent;
}

}  // namespace pvo_device
