// A USB device's uevent text read into its ids and place.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "usb_uevent.hpp"

namespace pvo_device {
namespace {

// Ids are read as hexadecimal in either letter case, up to 0xffff, and bus and address as decimal.
// A malformed or out-of-range part becomes empty on its own: PRODUCT=10000/28/1 still gives
// product 0x0028. A PRODUCT without a third part gives neither id. is_device holds only for
// DEVTYPE exactly usb_device, and the last line counts without a closing line break.
TEST(UsbUevent, IdsAndPlaceAsTheKernelWritesThem) {
    struct Case {
        std::string text;
        bool is_device;
        std::optional<std::uint16_t> vendor;
        std::optional<std::uint16_t> product;
        std::optional<unsigned> bus;
        std::optional<unsigned> address;
    };
    const Case cases[] = {
        {"MAJOR=189\nMINOR=130\nDEVNAME=bus/usb/002/003\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=4f9/2064/100\n"
         "TYPE=0/0/0\nBUSNUM=002\nDEVNUM=003\n",
         true, 0x04f9, 0x2064, 2, 3},
        {"DEVTYPE=usb_device\nPRODUCT=0922/0028/0\nBUSNUM=1\nDEVNUM=12", true, 0x0922, 0x0028, 1, 12},  // last line
        {"DEVTYPE=usb_interface\nPRODUCT=922/28/100\nINTERFACE=7/1/2\n", false, 0x0922, 0x0028, {}, {}},
        {"DEVTYPE=usb_device\nPRODUCT=ffff/FFFF/1\n", true, 0xffff, 0xffff, {}, {}},
        {"DEVTYPE=usb_device\nPRODUCT=10000/28/1\n", true, {}, 0x0028, {}, {}},  // beyond 16 bits
        {"DEVTYPE=usb_device\nPRODUCT=922/28\n", true, {}, {}, {}, {}},          // no third part
        {"DEVTYPE=usb_device\nPRODUCT=/28/1\nBUSNUM=x\nDEVNUM=-3\n", true, {}, 0x0028, {}, {}},
        {"PRODUCT=922/28/1\n", false, 0x0922, 0x0028, {}, {}},  // no device type
        {"", false, {}, {}, {}, {}},
        {"DEVTYPE=usb_device_x\nBUSNUM\n\n=\n", false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const UsbUevent uevent = parse_usb_uevent(c.text);
        // Each check prints the case's text, so a failure names its case.
        EXPECT_EQ(uevent.is_device, c.is_device) << c.text;
        EXPECT_EQ(uevent.vendor_id, c.vendor) << c.text;
        EXPECT_EQ(uevent.product_id, c.product) << c.text;
        EXPECT_EQ(uevent.bus, c.bus) << c.text;
        EXPECT_EQ(uevent.address, c.address) << c.text;
    }
}

}  // namespace
}  // namespace pvo_device
