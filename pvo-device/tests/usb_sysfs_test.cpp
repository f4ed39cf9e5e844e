// USB devices read from a sysfs tree built in a temporary folder: attribute texts as the
// kernel writes them, and a listing that reads no more of an unwanted device than its uevent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "discovery_listing.hpp"
#include "pvo-test-support/temp_dir.hpp"
#include "sysfs_dir.hpp"
#include "usb_sysfs.hpp"

namespace pvo_device {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SysfsAttribute, TheTextAsWrittenWithoutTheClosingLineBreak) {
    const pvo_test_support::TempDir dir;
    struct Case {
        std::string written;
        std::string read;
    };
    const Case cases[] = {
        {"0922\n", "0922"},
        {" SN 7 \n", " SN 7 "},  // blanks kept
        {"no line break", "no line break"},
        {"two\n\n", "two\n"},  // only the closing line break goes
        {"", ""},
        {std::string(4096, 'a') + "\n", std::string(4096, 'a')},  // longer than one read
        {std::string(9000, 'b'), std::string(9000, 'b')},
    };
    SysfsDir attributes(dir.path());
    for (const Case& c : cases) {
        write_file(dir.path() / "attribute", c.written);
        EXPECT_EQ(attributes.read_attribute("attribute"), c.read) << c.written.size() << " bytes";
    }
    EXPECT_EQ(attributes.read_attribute("missing"), std::nullopt);
}

class SysfsUsbTree : public ::testing::Test {
protected:
    fs::path sys_root() const { return dir_.path() / "sys"; }

    // A device directory with the uevent the kernel writes for a USB device: ids in hexadecimal
    // without leading zeros, bus and device number in decimal with them.
    void add_device(const std::string& name, const std::string& vendor, const std::string& product, unsigned address,
                    const std::optional<std::string>& serial = std::nullopt, unsigned bus = 1) {
        char place[32];
        std::snprintf(place, sizeof place, "BUSNUM=%03u\nDEVNUM=%03u\n", bus, address);
        add_entry(name,
                  "MAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" + vendor +
                      "/" + product + "/100\nTYPE=0/0/0\n" + place,
                  serial);
    }

    void add_entry(const std::string& name, const std::string& uevent,
                   const std::optional<std::string>& serial = std::nullopt) {
        const fs::path device = sys_root() / "bus/usb/devices" / name;
        write_file(device / "uevent", uevent);
        if (serial) write_file(device / "serial", *serial + "\n");
    }

private:
    pvo_test_support::TempDir dir_;
};

TEST_F(SysfsUsbTree, AFilteredListingKeepsTheWantedDevicesInAddressOrder) {
    add_device("1-2", "922", "28", 5, "A");
    add_device("1-3", "1234", "5678", 3, "B");  // a vendor not wanted
    add_device("1-4", "922", "29", 4, "C");     // a product not wanted
    add_device("1-5", "922", "30", 2, "D");
    fs::create_directories(sys_root() / "bus/usb/devices/1-5:1.0");  // its interface

    std::vector<std::uint16_t> vendors_asked;
    std::vector<std::uint16_t> products_asked;
    const UsbIdFilter wanted{
        .vendor =
            [&](std::uint16_t vid) {
                vendors_asked.push_back(vid);
                return vid == 0x0922;
            },
        .device =
            [&](std::uint16_t, std::uint16_t pid) {
                products_asked.push_back(pid);
                return pid != 0x0029;
            },
    };
    const auto devices = list_usb_devices(wanted, sys_root());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].product_id, 0x0030);
    EXPECT_EQ(devices[0].serial, "D");
    EXPECT_EQ(devices[1].product_id, 0x0028);
    EXPECT_EQ(devices[1].serial, "A");
    EXPECT_THAT(vendors_asked, UnorderedElementsAre(0x0922, 0x1234, 0x0922, 0x0922));
    // The product of a device whose vendor is not wanted is never asked about.
    EXPECT_THAT(products_asked, UnorderedElementsAre(0x0028, 0x0029, 0x0030));

    // Unfiltered, every device is listed, each with its own serial.
    std::vector<std::optional<std::string>> serials;
    for (const ListedUsbDevice& d : list_usb_devices({}, sys_root())) serials.push_back(d.serial);
    EXPECT_EQ(serials, (std::vector<std::optional<std::string>>{"D", "B", "C", "A"}));
}

TEST_F(SysfsUsbTree, AnEntryThatIsNoDeviceWithIdsAndAPlaceIsLeftOut) {
    add_device("1-2", "922", "28", 2);
    add_entry("1-3", "DEVTYPE=usb_device\nPRODUCT=922/28/100\nBUSNUM=001\n");  // no device number
    add_device("1-4", "9x2", "28", 4);                                         // an id that is no number
    add_device("1-5", "922", "", 5);
    add_device("1-6", "10922", "28", 6);                               // beyond 16 bits
    add_entry("1-7", "DEVTYPE=usb_device\nBUSNUM=001\nDEVNUM=007\n");  // no ids
    add_entry("1-8", "DEVTYPE=usb_interface\nPRODUCT=922/28/100\nBUSNUM=001\nDEVNUM=008\n");
    fs::create_directories(sys_root() / "bus/usb/devices/1-9");  // no uevent
    const auto devices = list_usb_devices({}, sys_root());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendor_id, 0x0922);
    EXPECT_EQ(devices[0].product_id, 0x0028);
    EXPECT_EQ(devices[0].serial, std::nullopt);
}

TEST_F(SysfsUsbTree, DevicesAreOrderedByBusThenAddress) {
    add_device("usb2", "1d6b", "2", 1, "root 2", 2);
    add_device("2-1", "922", "28", 3, "on bus 2", 2);
    add_device("1-3", "922", "29", 7, "on bus 1");
    std::vector<std::optional<std::string>> serials;
    for (const ListedUsbDevice& d : list_usb_devices({}, sys_root())) serials.push_back(d.serial);
    EXPECT_EQ(serials, (std::vector<std::optional<std::string>>{"on bus 1", "root 2", "on bus 2"}));
}

}  // namespace
}  // namespace pvo_device
