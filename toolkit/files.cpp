// The file functions, on POSIX calls, each descriptor closed by its owner; a file is replaced
// through a temporary file beside it that is renamed over the old one.
#include "toolkit/files.h"

#include "toolkit/errors.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when it goes out of scope, unless `close` already has.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() { if (fd >= 0) ::close(fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now; false when the close reports a failed write.
    bool close() {
        int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

bool writeAll(int fd, const std::string& text) {
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool appendToFile(const std::string& path, const std::string& text) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    return file.valid() && writeAll(file.get(), text) && file.close();
}

// A new file beside the path, named after it, opened exclusively so that no other file is touched.
int createTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        temporaryPath = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporaryPath;
    FileDescriptor file(createTemporaryBeside(path, temporaryPath));
    if (!file.valid()) return false;

    struct stat old;
    bool written = writeAll(file.get(), text);
    if (written && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        written = ::fchmod(file.get(), old.st_mode & 07777) == 0;
    }
    written = file.close() && written;
    if (!written || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string readEntireFile(const std::string& path) {
    auto fail = [&path]() { error("input file not found or cannot be opened: " + path); };
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) fail();

    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail();
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

bool writeEntireFile(const std::string& path, const std::string& text, bool append) {
    return append ? appendToFile(path, text) : replaceFile(path, text);
}

bool createFolders(const std::string& path) {
    std::error_code failure;
    std::filesystem::create_directories(path, failure);
    return std::filesystem::is_directory(path, failure);
}
