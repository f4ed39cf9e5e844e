#pragma once
// The line speeds a terminal is set to, as its driver reports them (termios2), read apart from
// the C library's termios.h, which cannot be included beside the kernel's header.
#include <cstdint>
#include <ostream>
#include <string>

namespace pvo_device::test {

// The input and output speed of a terminal, in bits per second.
struct LineSpeeds {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
    bool operator==(const LineSpeeds&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const LineSpeeds& speeds) {
        return out << "in " << speeds.input << ", out " << speeds.output;
    }
};

// The speeds of the terminal at `path`; both 0 when they cannot be read.
LineSpeeds line_speeds(const std::string& path);

// The output speed of the terminal at `path`; 0 when it cannot be read.
inline std::uint32_t output_speed(const std::string& path) { return line_speeds(path).output; }

}  // namespace pvo_device::test
