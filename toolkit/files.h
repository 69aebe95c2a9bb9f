// Files, by path: whether something is there and how long it is; whole-file reading, appending
// and replacing (also durably, or in two steps: a temporary file, then its rename); cutting a file
// back and deleting it; listing, making, testing and syncing folders; and an advisory lock through
// a file, which processes share.
//
// A function that reports a failure by its result (false, or an empty path) leaves errno saying
// why, for a message that names the reason.
#ifndef TOOLKIT_FILES_H
#define TOOLKIT_FILES_H

#include "toolkit/collections.h"

#include <functional>
#include <optional>
#include <string>

// True when a file or a folder is at the path, false when nothing is (the path or a folder on it
// missing). Any other failure to look (no permission, a loop of links) raises "cannot look for "
// and the path.
bool fileExists(const std::string& path);

// fileLength's answer when nothing is at the path.
constexpr long long noFileLength = -1;

// The length in bytes of what is at the path, or noFileLength when nothing is there; raises as
// fileExists.
long long fileLength(const std::string& path);

// The file's bytes, unchanged. A path that cannot be opened or read (missing, a folder, a FIFO or
// a device, no permission) raises "input file not found or cannot be opened: " and the path,
// without waiting on what is not a regular file.
std::string readEntireFile(const std::string& path);

// What fileExists and then readEntireFile would give: nothing when nothing is at the path, else
// the file's bytes; raises as they do. The path is looked up once, not twice.
std::optional<std::string> readEntireFileIfExists(const std::string& path);

// Writes the text to the file and gives true, or gives false when that fails; creates no folder.
// append: adds the text at the end, creating the file when it is missing; what is there and is
// not a regular file is refused without waiting on it.
// replace (append false): the file then holds exactly the text. The text goes to a temporary file
// in the same folder, named after the file with ".tmp.PID.N" added, that is renamed over the old
// one, so a failure or a crash part way leaves the old content whole.
bool writeEntireFile(const std::string& path, const std::string& text, bool append = false);

// As writeEntireFile's replace, and the new content and its name are on the disk before it
// returns true, so that a power cut leaves the old file or the new one.
bool writeEntireFileDurably(const std::string& path, const std::string& text);

// The first step of a replace: writes the text to a new temporary file beside the path, named as
// replace names its own and with the permission bits of the file at the path, and gives the
// temporary file's path; the empty string when that fails, leaving no temporary file. The file at
// the path is not touched; renameFile then puts the new content in its place.
std::string writeTemporaryBeside(const std::string& path, const std::string& text);

// Renames the file, replacing whatever file is at the new path; false when that fails.
bool renameFile(const std::string& from, const std::string& to);

// For a name that writeEntireFile gives its temporary files, "NAME.tmp.PID.N", the NAME of the
// file it stands in for; for any other name, the empty string.
std::string fileOfTemporary(const std::string& name);

// Cuts the file back to the length when it is a regular file longer than that; false when that
// fails. Anything else at the path is left as it is.
bool truncateFile(const std::string& path, long long length);

// Deletes the file; true when nothing is at the path afterwards.
bool deleteFile(const std::string& path);

// The names of the folder's entries, in no order; a folder that cannot be read raises
// "cannot list folder " and the path.
Vector<std::string> listDirectory(const std::string& path);

// Writes to disk what was written to any file of the file system that holds the path; true on
// success. One call does for many files what a sync of each would.
bool syncFileSystem(const std::string& path);

// Writes the folder's entries to disk: the files made, renamed and deleted in it; true on success.
bool syncFolder(const std::string& path);

// Makes the folder and any folders missing above it; true when the folder is there afterwards.
bool createFolders(const std::string& path);

// True when this process may make, rename and delete files in the folder: it is there, may be
// searched and written, and is not on a read-only file system.
bool folderIsWritable(const std::string& path);

// An advisory lock, shared or exclusive, taken through a file and held from construction to
// destruction. It ends with the process too, so a killed holder leaves nothing locked. The file is
// made when it is missing. An exclusive lock opens it for writing, which a network file system
// needs; a shared one only reads it, and holds nothing (held() is false) when the file is not
// there and cannot be made. A lock that cannot be taken raises "cannot lock ", the path and the
// reason.
class FileLock {
public:
    // Holds nothing.
    FileLock() = default;
    // When another process holds a lock that excludes this one, calls beforeWaiting once and then
    // waits for it.
    FileLock(const std::string& path, bool exclusive, const std::function<void()>& beforeWaiting);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

// True when an exclusive FileLock could be taken on the path once no other process holds one:
// the file opens for writing, made when it is missing. Nothing is locked.
bool canLockExclusively(const std::string& path);

#endif
