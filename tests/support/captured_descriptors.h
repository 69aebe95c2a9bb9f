// Catches what the process writes to its standard output and standard error (the file
// descriptors themselves, so output by any means), from construction until `finish`.
#ifndef QUIVEL_TESTS_CAPTURED_DESCRIPTORS_H
#define QUIVEL_TESTS_CAPTURED_DESCRIPTORS_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "temporary_folder.h"

class CapturedDescriptors {
public:
    CapturedDescriptors()
        : out(STDOUT_FILENO, folder / "out"), err(STDERR_FILENO, folder / "err") {}
    ~CapturedDescriptors() { finish(); }
    CapturedDescriptors(const CapturedDescriptors&) = delete;
    CapturedDescriptors& operator=(const CapturedDescriptors&) = delete;

    // Puts the streams back; what was caught stays readable.
    void finish() {
        out.restore();
        err.restore();
    }

    std::string output() const { return contentOf(folder / "out"); }
    std::string errors() const { return contentOf(folder / "err"); }

private:
    class Redirection {
    public:
        Redirection(int descriptor, const std::string& file) : descriptor(descriptor) {
            std::fflush(nullptr);
            saved = ::dup(descriptor);
            std::FILE* target = std::fopen(file.c_str(), "w");
            ::dup2(::fileno(target), descriptor);
            std::fclose(target);
        }
        void restore() {
            if (saved < 0) return;
            std::fflush(nullptr);
            ::dup2(saved, descriptor);
            ::close(saved);
            saved = -1;
        }

    private:
        int descriptor;
        int saved = -1;
    };

    TemporaryFolder folder;
    Redirection out;
    Redirection err;
};

#endif
