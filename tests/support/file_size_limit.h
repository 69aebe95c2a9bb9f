// A limit on the size that any file of this process can grow to, as on a full disk: a write past
// it fails (EFBIG) after writing what fits, rather than ending the process.
#ifndef QUIVEL_TESTS_FILE_SIZE_LIMIT_H
#define QUIVEL_TESTS_FILE_SIZE_LIMIT_H

#include <sys/resource.h>
#include <csignal>

// Until it ends, no file can grow past the size given, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous;
    void (*previousHandler)(int);
};

#endif
