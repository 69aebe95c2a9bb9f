// Files: whole-file reading and writing, by path.
#ifndef TOOLKIT_FILES_H
#define TOOLKIT_FILES_H

#include <string>

// True when a file or a folder is at the path.
bool fileExists(const std::string& path);

// The file's bytes, unchanged. A path that cannot be opened or read (missing, a folder, no
// permission) raises "input file not found or cannot be opened: " and the path.
std::string readEntireFile(const std::string& path);

// Writes the text to the file and gives true, or gives false when that fails; creates no folder.
// append: adds the text at the end, creating the file when it is missing.
// replace (append false): the file then holds exactly the text. The text goes to a temporary file
// in the same folder that is renamed over the old one, so a failure or a crash part way leaves
// the old content whole.
bool writeEntireFile(const std::string& path, const std::string& text, bool append = false);

// Makes the folder and any folders missing above it; true when the folder is there afterwards.
bool createFolders(const std::string& path);

#endif
