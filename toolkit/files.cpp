// The file functions, on POSIX calls, each descriptor closed by its owner; a file is replaced
// through a temporary file beside it that is renamed over the old one. Clean-up after a failure
// keeps the failure's errno.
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
#include <optional>
#include <utility>

namespace {

// Puts errno back as it was when the guard was made, so that clean-up keeps the reason of the
// failure it follows.
class KeptReason {
public:
    KeptReason() : reason(errno) {}
    ~KeptReason() { errno = reason; }
    KeptReason(const KeptReason&) = delete;
    KeptReason& operator=(const KeptReason&) = delete;

private:
    int reason;
};

// Closes the descriptor when it goes out of scope, unless `close` already has; closing then is
// clean-up, and keeps errno.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd < 0) return;
        const KeptReason keep;
        ::close(fd);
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
// what is not a regular file is closed again and given as invalid, with EISDIR for a folder and
// EINVAL for anything else. Fills in what fstat tells of it.
int openRegular(const std::string& path, int flags, struct stat& info) {
    FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
    // O_NONBLOCK changes nothing for a regular file, so it stays.
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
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

// Gives the file the permission bits of the regular file at the path, when there is one.
bool takePermissionsOf(const std::string& path, int fd) {
    struct stat old;
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// writeTemporaryBeside's work; durable: the content reaches the disk before it returns.
std::string writeTemporary(const std::string& path, const std::string& text, bool durable) {
    std::string temporaryPath;
    FileDescriptor file(createTemporaryBeside(path, temporaryPath));
    if (!file.valid()) return "";
    const bool written = writeAll(file.get(), text) && takePermissionsOf(path, file.get()) &&
                         (!durable || ::fsync(file.get()) == 0);
    if (written && file.close()) return temporaryPath;
    const KeptReason keep;
    ::unlink(temporaryPath.c_str());
    return "";
}

// durable: the content reaches the disk before the rename, and the rename before returning.
bool replaceFile(const std::string& path, const std::string& text, bool durable) {
    const std::string temporaryPath = writeTemporary(path, text, durable);
    if (temporaryPath.empty()) return false;
    if (!renameFile(temporaryPath, path)) {
        const KeptReason keep;
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return !durable || syncFolder(folderOf(path));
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

namespace {

[[noreturn]] void reportUnreadable(const std::string& path) {
    error("input file not found or cannot be opened: " + path);
}

// The bytes of the open regular file, of the size that fstat gave.
std::string readOpened(const FileDescriptor& file, const struct stat& info,
                       const std::string& path) {
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) reportUnreadable(path);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

}  // namespace

std::string readEntireFile(const std::string& path) {
    struct stat info;
    FileDescriptor file(openRegular(path, O_RDONLY, info));
    if (!file.valid()) reportUnreadable(path);
    return readOpened(file, info, path);
}

std::optional<std::string> readEntireFileIfExists(const std::string& path) {
    struct stat info;
    FileDescriptor file(openRegular(path, O_RDONLY, info));
    if (file.valid()) return readOpened(file, info, path);
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    // Only now is the path looked up apart, for fileExists's answer and error.
    if (!fileExists(path)) return std::nullopt;
    reportUnreadable(path);
}

bool writeEntireFile(const std::string& path, const std::string& text, bool append) {
    return append ? appendToFile(path, text) : replaceFile(path, text, false);
}

bool writeEntireFileDurably(const std::string& path, const std::string& text) {
    return replaceFile(path, text, true);
}

std::string writeTemporaryBeside(const std::string& path, const std::string& text) {
    return writeTemporary(path, text, false);
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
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

bool syncFolder(const std::string& path) {
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() && ::fsync(folder.get()) == 0;
}

bool createFolders(const std::string& path) {
    std::error_code failure;
    std::filesystem::create_directories(path, failure);
    if (failure) errno = failure.value();
    return !failure && std::filesystem::is_directory(path, failure);
}

bool folderIsWritable(const std::string& path) {
    return ::access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

// The descriptor that the lock is taken through, or -1 for a failure to open; shared locks give
// noLockFile for a file that is not there and cannot be made.
constexpr int noLockFile = -2;

int openLockFile(const std::string& path, bool exclusive) {
    // Without O_NONBLOCK a FIFO there would hold the open until some writer came.
    const int flags = O_CREAT | O_NONBLOCK | O_CLOEXEC;
    if (exclusive) return ::open(path.c_str(), O_RDWR | flags, 0666);
    const int fd = ::open(path.c_str(), O_RDONLY | flags, 0666);
    if (fd >= 0 || (errno != EACCES && errno != EROFS)) return fd;
    // It may not be made here; it may be there, to be read.
    const int existing = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return existing < 0 && errno == ENOENT ? noLockFile : existing;
}

}  // namespace

bool canLockExclusively(const std::string& path) {
    return FileDescriptor(openLockFile(path, true)).valid();
}

FileLock::FileLock(const std::string& path, bool exclusive,
                   const std::function<void()>& beforeWaiting) {
    const int opened = openLockFile(path, exclusive);
    if (opened == noLockFile) return;
    FileDescriptor file(opened);
    const auto fail = [&path] { error("cannot lock " + path + ": " + std::strerror(errno)); };
    if (!file.valid()) fail();
    const int mode = exclusive ? LOCK_EX : LOCK_SH;
    if (::flock(file.get(), mode | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) fail();
        beforeWaiting();
        while (::flock(file.get(), mode) != 0) {
            if (errno != EINTR) fail();
        }
    }
    fd = file.get();
    file.release();
}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    if (fd >= 0) ::close(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}
