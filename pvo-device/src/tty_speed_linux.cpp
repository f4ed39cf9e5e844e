#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

#include "tty_speed.hpp"

namespace pvo_device::tty {
namespace {

// The termios speed code of a rate; BOTHER (the exact rate in c_ispeed and c_ospeed) for one
// that has no code of its own. Named codes are kept for the rates that have one, since some
// drivers know only those.
tcflag_t speed_code(std::uint32_t baud) {
    static constexpr std::pair<std::uint32_t, tcflag_t> codes[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& [rate, code] : codes) {
        if (rate == baud) return code;
    }
    return BOTHER;
}

}  // namespace

std::expected<void, int> set_speed(int fd, std::uint32_t baud) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return std::unexpected(errno);
    // Both fields are written: the kernel keeps a terminal's settings between opens, and an
    // input field left as an earlier open set it (the C library's speed calls write only the
    // output field's bits) would keep that open's input speed.
    const tcflag_t code = speed_code(baud);
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= code | (code << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0) return std::unexpected(errno);
    return {};
}

}  // namespace pvo_device::tty
