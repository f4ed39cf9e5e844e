// The libusb road against USB printers emulated by umockdev: the real libusb enumerates the
// emulated sysfs, opens the device node and drives usbdevfs, whose ioctls the device model in
// usb_emulation.cpp answers.
#include <gtest/gtest.h>
#include <libusb.h>

#include <optional>
#include <string>
#include <vector>

#include "pvo-device/usb.hpp"
#include "test_bytes.hpp"
#include "usb_emulation.hpp"

namespace pvo_device {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using test::EmulatedPrinter;
using test::PrinterSetup;

// Each test here begins by returning when delegated_ is set, so its checks run only otherwise; the
// printers they plug into bus_ are reached through the real libusb.
class LibusbRoad : public test::EmulatedUsbTest {
protected:
    // The default target is 0922:0028 on interface 0, with any serial when none is given; a
    // default PrinterSetup carries these ids, since tests that add one unchanged open it with this
    // target.
    static UsbTarget target(std::optional<std::string> serial = std::nullopt, std::uint8_t interface = 0) {
        return UsbTarget{0x0922, 0x0028, std::move(serial), interface};
    }

    // A failed open is recorded as a test failure with the error's message, so callers get a
    // connection without checking the result themselves.
    UsbConnection open_ok(const UsbTarget& t = target(), const UsbOptions& options = test_times()) {
        auto c = open_usb(t, options);
        if (!c) ADD_FAILURE() << c.error().message();
        return std::move(*c);
    }
};

// Only a printer with product 0x0029 is plugged in, so nothing matches 0922:0028; the message
// names the asked ids as four hex digits each.
TEST_F(LibusbRoad, AbsentDeviceIsNotFoundWithItsIds) {
    if (delegated_) return;
    PrinterSetup other;
    other.product_id = 0x0029;
    bus_->add(other);
    auto c = open_usb(target(), test_times());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), "device not found: usb 0922:0028");
}

TEST_F(LibusbRoad, SerialMustMatchExactly) {
    if (delegated_) return;
    // Two printers with the same ids, told apart only by serial; the second serial has non-ASCII
    // characters, so its match is tested byte for byte.
    for (const char* serial : {"ABC123", "Ünï-42✓"}) {
        PrinterSetup setup;
        setup.serial = serial;
        bus_->add(setup);
    }
    struct Case {
        std::optional<std::string> asked;
        bool opens;
    };
    // No serial opens a printer; a different case, a prefix or an ASCII look-alike opens none.
    // Each miss is reported as not found rather than as an opening error.
    for (const Case& c : std::vector<Case>{{std::nullopt, true},
                                           {"ABC123", true},
                                           {"abc123", false},
                                           {"ABC12", false},
                                           {"Ünï-42✓", true},
                                           {"Uni-42", false}}) {
        SCOPED_TRACE(c.asked.value_or("(none)"));
        auto opened = open_usb(target(c.asked), test_times());
        EXPECT_EQ(opened.has_value(), c.opens);
        if (opened) {
            EXPECT_EQ(opened->road(), UsbConnection::Road::Libusb);
        } else {
            EXPECT_EQ(opened.error().message(), "device not found: usb 0922:0028");
        }
    }
}

// A serial is looked up without opening any device: only the device that matches is opened.
// So a printer with the same ids that cannot be opened neither turns "not found" into an
// opening error nor is touched for another's serial; when it is the one asked for, its opening
// error is the answer.
TEST_F(LibusbRoad, OnlyTheDeviceWithTheSerialIsOpened) {
    if (delegated_) return;
    const auto printers = test::add_same_id_printers(*bus_);
    struct Case {
        const char* asked;
        std::optional<std::string> error;  // none: it opens
        std::size_t free_opens;            // times the "FREE" printer was opened
    };
    // LOCKED's error is the fixed prefix followed by libusb's own text for LIBUSB_ERROR_NO_DEVICE;
    // only when FREE is the one asked for is it opened, once.
    const Case cases[] = {
        {"MISSING", "device not found: usb 0922:0028", 0},
        {"FREE", std::nullopt, 1},
        {"LOCKED", "transport error: opening device: " + std::string(libusb_strerror(LIBUSB_ERROR_NO_DEVICE)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Counted before each case, so the difference belongs to this case alone.
        const std::size_t opens_before = printers.free.opens();
        auto opened = open_usb(target(c.asked), test_times());
        if (c.error) {
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error().message(), *c.error);
        } else {
            EXPECT_TRUE(opened.has_value()) << opened.error().message();
        }
        // For MISSING and LOCKED the count stays the same: FREE is not opened while another serial
        // is looked for.
        EXPECT_EQ(printers.free.opens() - opens_before, c.free_opens);
    }
}

TEST_F(LibusbRoad, ClaimDetachesTheKernelDriverAndReleaseGivesItBack) {
    if (delegated_) return;
    EmulatedPrinter& printer = bus_->add({});
    {
        UsbConnection c = open_ok();
        // While the connection lives, its claim has detached the kernel driver.
        EXPECT_EQ(printer.events(), std::vector<std::string>{"claim, kernel driver detached"});
    }
    // Leaving the scope destroys the connection, which releases the interface and then reattaches
    // the driver, in that order.
    EXPECT_EQ(printer.events(),
              (std::vector<std::string>{"claim, kernel driver detached", "release", "kernel driver attached"}));
}

// A printer without a bulk IN endpoint fails on interface 0. Asked for interface 1, it fails
// because its configuration has none; both messages name the interface number.
TEST_F(LibusbRoad, MissingEndpointOrInterfaceIsNamed) {
    if (delegated_) return;
    PrinterSetup out_only;
    out_only.bulk_in = false;
    bus_->add(out_only);
    auto no_in = open_usb(target(), test_times());
    ASSERT_FALSE(no_in);
    EXPECT_EQ(no_in.error().message(), "transport error: no bulk IN endpoint on usb interface 0");

    auto no_interface = open_usb(target(std::nullopt, 1), test_times());
    ASSERT_FALSE(no_interface);
    EXPECT_EQ(no_interface.error().message(), "transport error: usb interface 1 not in configuration");
}

TEST_F(LibusbRoad, UnconfiguredDeviceIsRefused) {
    if (delegated_) return;
    PrinterSetup unconfigured;
    unconfigured.configured = false;
    bus_->add(unconfigured);
    auto c = open_usb(target(), test_times());
    ASSERT_FALSE(c);
    // The refusal comes while the active configuration is read, before any interface is looked at.
    EXPECT_EQ(c.error().message(), "transport error: reading active usb configuration: device is not configured");
}

TEST_F(LibusbRoad, WritesAllBytesInOneTransferAndNoBytesAsAZeroLengthOne) {
    if (delegated_) return;
    EmulatedPrinter& printer = bus_->add({});
    UsbConnection c = open_ok();
    const Bytes label = test::pattern(1000);
    // The 1000-byte label goes out as a single transfer, and the empty write is still sent as a
    // zero-length one, so the printer records two writes.
    ASSERT_TRUE(usb_write(c, label));
    ASSERT_TRUE(usb_write(c, {}));
    EXPECT_EQ(printer.writes(), (std::vector<Bytes>{label, Bytes{}}));
}

TEST_F(LibusbRoad, WriteThatDoesNotFinishInTimeIsCancelled) {
    if (delegated_) return;
    EmulatedPrinter& printer = bus_->add({});
    // Writes never complete, so with a 150 ms write_timeout the bulk OUT transfer ends as
    // cancelled.
    printer.stall_writes();
    UsbOptions short_write = test_times();
    short_write.timings.write_timeout = milliseconds{150};
    UsbConnection c = open_ok(target(), short_write);
    auto r = usb_write(c, Bytes{1, 2, 3});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "transport error: bulk out: transfer was cancelled");
}

// packet is set as the emulated printer's packet size, and replies are queued on it in order.
struct ReadCase {
    const char* name;
    std::uint16_t packet;
    std::vector<Bytes> replies;
    std::size_t max_len;
    Bytes expected;
    // The pause that ends the reply. A reply of several transfers that ends at `max_len` gets
    // an ample one: the time between two transfers is the emulation's, not the printer's.
    milliseconds gap;
};

TEST_F(LibusbRoad, ReadReturnsEveryByteOfTheReply) {
    if (delegated_) return;
    const Bytes long_reply = test::pattern(300);
    const milliseconds kGap = test_times().timings.read_gap;
    // A read ends at max_len or at a pause of gap. Bytes past max_len that came in the same
    // transfer are kept: 8 come back when 3 are asked, and with packet 512 all 300 bytes come back
    // for an ask of 3. With replies of 3, 3 and 1 bytes and max_len 6, the read stops after 6 and
    // never takes the seventh byte. A max_len of 0 returns nothing.
    const std::vector<ReadCase> cases = {
        {"exactly max_len", 64, {{1, 2, 3, 4}}, 4, {1, 2, 3, 4}, kGap},
        {"max_len in two transfers", 64, {{1, 2, 3}, {4, 5, 6}, {7}}, 6, {1, 2, 3, 4, 5, 6}, milliseconds{20'000}},
        {"shorter, after the pause", 64, {{0x10, 0x20}}, 64, {0x10, 0x20}, kGap},
        {"longer, kept whole", 64, {{1, 2, 3, 4, 5, 6, 7, 8}}, 3, {1, 2, 3, 4, 5, 6, 7, 8}, kGap},
        {"longer than a small ask, whole packets", 512, {long_reply}, 3, long_reply, kGap},
        {"nothing asked", 64, {{9}}, 0, {}, kGap},
    };
    // One emulated printer per case, told apart by product id, all plugged in before the first
    // is opened.
    std::vector<UsbTarget> targets;
    for (const ReadCase& rc : cases) {
        PrinterSetup setup;
        // The product ids 0x0100, 0x0101 and so on follow the case index, so targets[i] reaches
        // case i's printer.
        setup.product_id = static_cast<std::uint16_t>(0x0100 + targets.size());
        setup.packet = rc.packet;
        EmulatedPrinter& printer = bus_->add(setup);
        for (const auto& r : rc.replies) printer.queue_reply(r);
        targets.push_back(UsbTarget{setup.vendor_id, setup.product_id, std::nullopt, 0});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReadCase& rc = cases[i];
        SCOPED_TRACE(rc.name);
        UsbOptions options = test_times();
        // Each case's gap replaces the default read_gap before its printer is opened.
        options.timings.read_gap = rc.gap;
        UsbConnection c = open_ok(targets[i], options);
        auto got = usb_read(c, rc.max_len);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, rc.expected);
    }
}

TEST_F(LibusbRoad, ReadWithoutReplyFailsAtItsDeadline) {
    if (delegated_) return;
    bus_->add({});
    UsbOptions short_read = test_times();
    // Nothing is queued, so with a 150 ms read_timeout the bulk IN transfer ends as cancelled
    // instead of returning an empty reply.
    short_read.timings.read_timeout = milliseconds{150};
    UsbConnection c = open_ok(target(), short_read);
    auto got = usb_read(c, 32);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "transport error: bulk in: transfer was cancelled");
}

}  // namespace
}  // namespace pvo_device
