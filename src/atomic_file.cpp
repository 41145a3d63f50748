/*
 * Puts new content at a path by building a temporary file in the same folder and renaming it into
 * place, because a rename replaces atomically only within one file system. A failed system call on
 * that way ends in fail_save, which reads errno, so cleanup has to put errno back before calling
 * it.
 */
#include "src/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace gravlin {
namespace {

// writev() with the partial writes and interruptions handled.
bool write_pieces(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (auto p : pieces)
        if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
    std::size_t first = 0;
    // `first` is the first piece not yet fully written; the loop ends when it passes the last one.
    while (first < iov.size()) {
        int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, iov.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may stop inside a piece: with pieces of 5 and 7 bytes and 8 written, the first
        // is passed, 3 bytes of the second are skipped and 4 remain.
        auto left = static_cast<std::size_t>(n);
        while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
        if (left > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

}  // namespace

void sync_folder_of(const std::filesystem::path& path) {
    auto dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void fail_save(const std::filesystem::path& path, const char* step) {
    throw SaveError("Cannot save " + path.string() + ": " + step + ": " + std::strerror(errno));
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                           std::optional<unsigned> mode) {
    auto dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = path.filename().string();
    // With process id 42, "config.yaml" is built as ".config.yaml.tmp-42", so two processes do not
    // share a temporary file.
    name.insert(0, 1, '.');
    name.append(".tmp-");
    name.append(std::to_string(::getpid()));
    auto tmp = dir / name;

    struct stat old {};
    const bool had_old = ::stat(path.c_str(), &old) == 0;
    // Made anew and exclusively: a file or link left at that name (by a crash, or by someone
    // else) is never written through.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail_save(path, "create temporary file");
    auto abandon = [&](const char* step) {
        int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        fail_save(path, step);
    };
    // With neither a given mode nor an old file, the 0600 from open() stands. fchmod ignores the
    // umask, and 07777 strips the file type from `st_mode`.
    const bool keeps_mode = mode || had_old;
    if (keeps_mode && ::fchmod(fd, mode ? *mode : (old.st_mode & 07777)) != 0) abandon("set permissions");
    if (!write_pieces(fd, pieces)) abandon("write");
    // The content must be on disk before the rename, or a power loss could leave the new name on
    // incomplete data.
    if (::fdatasync(fd) != 0) abandon("flush");
    // Not done through `abandon`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        fail_save(path, "close");
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        fail_save(path, "rename");
    }
    // The rename itself lives in the folder; without this a power loss may undo it.
    sync_folder_of(path);
}

}  // namespace gravlin
