// The main of every test executable. The tests run in an environment of their own, whatever shell
// started them: the caller's display and Qt settings would choose the platform of the toolkit's
// start-up, here and in every child a test starts, so they are cleared; and the runtime folder,
// where Qt and libpulse keep their files (in the temporary folder when there is none), is a
// private one that goes with the run.
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view qtSettingsPrefix = "QT_";
constexpr const char* sessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};

void clearCallersSession() {
    std::vector<std::string> names(std::begin(sessionVariables), std::end(sessionVariables));
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with(qtSettingsPrefix)) names.emplace_back(text.substr(0, text.find('=')));
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    clearCallersSession();
    const TemporaryFolder runtimeFolder;
    ::setenv("XDG_RUNTIME_DIR", runtimeFolder.path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
