// The file functions, on POSIX calls, each descriptor closed by its owner; a file is replaced
// through a temporary file beside it that is renamed over the old one.
#include "toolkit/files.h"

#include "toolkit/errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

// Closes the descriptor when it goes out of scope, unless `close` already has.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Gives the descriptor up to the caller.
    void release() { fd = -1; }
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

// Opens without waiting: a FIFO or a device would block the open or the first read or write, so
// what is not a regular file is closed again and given as invalid. Fills in what fstat tells of it.
int openRegular(const std::string& path, int flags, struct stat& info) {
    FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    // O_NONBLOCK changes nothing for a regular file, so it stays.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const int fd = file.get();
    file.release();
    return fd;
}

bool appendToFile(const std::string& path, const std::string& text) {
    struct stat info;
    FileDescriptor file(openRegular(path, O_WRONLY | O_CREAT | O_APPEND, info));
    return file.valid() && writeAll(file.get(), text) && file.close();
}

const std::string temporaryMark = ".tmp.";

// A new file beside the path, named after it, opened exclusively so that no other file is touched.
int createTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        temporaryPath =
            path + temporaryMark + std::to_string(::getpid()) + "." + std::to_string(counter++);
        int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

// The folder part of the path, "." when it has none.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool syncPath(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.valid() && ::fsync(file.get()) == 0;
}

// durable: the content reaches the disk before the rename, and the rename before returning.
bool replaceFile(const std::string& path, const std::string& text, bool durable) {
    std::string temporaryPath;
    FileDescriptor file(createTemporaryBeside(path, temporaryPath));
    if (!file.valid()) return false;

    struct stat old;
    bool written = writeAll(file.get(), text);
    if (written && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        written = ::fchmod(file.get(), old.st_mode & 07777) == 0;
    }
    if (written && durable) written = ::fsync(file.get()) == 0;
    written = file.close() && written;
    if (!written || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return !durable || syncPath(folderOf(path));
}

// The stat of the path; false when nothing is there, and an error for any other failure to look.
bool lookAt(const std::string& path, struct stat& info) {
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    error("cannot look for " + path + ": " + std::strerror(errno));
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat info;
    return lookAt(path, info);
}

long long fileLength(const std::string& path) {
    struct stat info;
    return lookAt(path, info) ? static_cast<long long>(info.st_size) : noFileLength;
}

std::string readEntireFile(const std::string& path) {
    auto fail = [&path]() { error("input file not found or cannot be opened: " + path); };
    struct stat info;
    FileDescriptor file(openRegular(path, O_RDONLY, info));
    if (!file.valid()) fail();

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
    return append ? appendToFile(path, text) : replaceFile(path, text, false);
}

bool writeEntireFileDurably(const std::string& path, const std::string& text) {
    return replaceFile(path, text, true);
}

std::string fileOfTemporary(const std::string& name) {
    const std::size_t mark = name.rfind(temporaryMark);
    if (mark == std::string::npos || mark == 0) return "";
    const std::string numbers = name.substr(mark + temporaryMark.size());
    const std::size_t dot = numbers.find('.');
    if (dot == std::string::npos || !allDigits(numbers.substr(0, dot)) ||
        !allDigits(numbers.substr(dot + 1)))
        return "";
    return name.substr(0, mark);
}

bool truncateFile(const std::string& path, long long length) {
    struct stat info;
    if (!lookAt(path, info) || !S_ISREG(info.st_mode) || info.st_size <= length) return true;
    return ::truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

Vector<std::string> listDirectory(const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder) error("cannot list folder " + path + ": " + std::strerror(errno));
    Vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.add(name);
    }
    if (errno != 0) error("cannot list folder " + path + ": " + std::strerror(errno));
    return names;
}

bool syncFileSystem(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.valid() && ::syncfs(file.get()) == 0;
}

bool createFolders(const std::string& path) {
    std::error_code failure;
    std::filesystem::create_directories(path, failure);
    return std::filesystem::is_directory(path, failure);
}

FolderLock::FolderLock(const std::string& path, bool exclusive,
                       const std::function<void()>& beforeWaiting) {
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT) return;
        error("cannot lock folder " + path + ": " + std::strerror(errno));
    }
    const int mode = exclusive ? LOCK_EX : LOCK_SH;
    if (::flock(folder.get(), mode | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) error("cannot lock folder " + path + ": " + std::strerror(errno));
        beforeWaiting();
        while (::flock(folder.get(), mode) != 0) {
            if (errno != EINTR) error("cannot lock folder " + path + ": " + std::strerror(errno));
        }
    }
    fd = folder.get();
    folder.release();
}

FolderLock::~FolderLock() {
    // Closing the descriptor releases the lock.
    if (fd >= 0) ::close(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}
