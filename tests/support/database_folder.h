// A fresh working directory holding an empty "Tunory/database/" folder, for one test, and
// helpers to read and write its files byte for byte.
#ifndef QUIVEL_TESTS_DATABASE_FOLDER_H
#define QUIVEL_TESTS_DATABASE_FOLDER_H

#include "temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What filesIn gives for an entry that is not a regular file, which it does not read.
inline const std::string notARegularFile = "(not a regular file)";

// Every file of the folder by name, with its bytes.
inline std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found[entry.path().filename().string()] =
            entry.is_regular_file() ? contentOf(entry.path()) : notARegularFile;
    }
    return found;
}

class DatabaseFolder {
public:
    // Says to leave the folder out: `DatabaseFolder database(DatabaseFolder::withoutFolder);`.
    struct WithoutFolder {};
    static constexpr WithoutFolder withoutFolder{};

    // The folder is the working directory's "Tunory/database/".
    DatabaseFolder() : DatabaseFolder(withoutFolder) {
        std::filesystem::create_directories(folder);
    }
    explicit DatabaseFolder(WithoutFolder) : here(root.path()) {}

    // Every file of the folder by name, with its bytes.
    std::map<std::string, std::string> files() const { return filesIn(folder); }

    static constexpr const char* folder = "Tunory/database";

private:
    TemporaryFolder root;
    WorkingDirectory here;
};

#endif
