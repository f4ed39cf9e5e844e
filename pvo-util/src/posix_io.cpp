/*
 * Thin wrappers over POSIX calls: the text of an errno value, a folder taken from an environment
 * variable, a write that loops until every byte is taken, and a whole-file replacement.
 * replace_file builds on write_all: it writes a temporary file beside the target, makes it
 * durable, then renames it over the target.
 */
#include "pvo-util/posix_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cerrno>
#include <system_error>

namespace pvo_util {

std::string errno_text(int error) { return std::generic_category().message(error); }

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Only an absolute value counts: an unset, empty or relative variable gives none.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried with the same bytes.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(errno);
        // A write that takes nothing would make this loop spin for ever.
        if (written == 0) return std::unexpected(EIO);
        // A short write moves the span on by what was taken: 10 bytes with 4 written leaves 6 for
        // the next pass.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, int> write_all(int fd, std::string_view text) {
    return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, ReplaceFileError> replace_file(const std::filesystem::path& file, std::string_view contents) {
    // ".{name}.XXXXXX" by appending: g++ 12 at -O3 takes "." + name for an overlapping copy.
    std::string temp_name = ".";
    temp_name += file.filename().string();
    temp_name += ".XXXXXX";
    std::string temp = (file.parent_path() / temp_name).string();
    // mkstemp fills in the XXXXXX in temp's own buffer, so temp then names the created file; it
    // sits in the target's folder so the rename stays on one file system.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(ReplaceFileError{"create", temp, errno});

    // Removes the temporary file and reports the step with the target's path, not the temporary
    // one.
    auto abandon = [&](std::string_view step, int error) {
        ::unlink(temp.c_str());
        return std::unexpected(ReplaceFileError{step, file, error});
    };
    if (auto written = write_all(fd, contents); !written) {
        ::close(fd);
        return abandon("write", written.error());
    }
    // mkstemp creates the file readable by its owner only, hence the chmod; the fsync puts the
    // contents on disk before the name can point at them, and errno is saved before close can
    // change it.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return abandon("write", error);
    }
    if (::close(fd) != 0) return abandon("write", errno);
    // The rename swaps the target in one step, so readers see either the old or the new contents.
    if (::rename(temp.c_str(), file.c_str()) != 0) return abandon("rename", errno);
    return {};
}

}  // namespace pvo_util
