#pragma once

// Whole-file reading and writing for the model code; paths are UTF-8.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The native form of a UTF-8 path (wide on Windows).
std::filesystem::path nativePath(const std::string &utf8Path);

// Reads regular files only.
bool readFileBytes(const std::string &path, std::vector<uint8_t> &bytes);
// Replaces the file only once all bytes are written (see AtomicFile).
bool writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
