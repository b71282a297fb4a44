#pragma once

// Whole-file reading and writing for the model code; paths are UTF-8.

#include "bytestore.h"
#include "nativepath.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Opens a regular file for reading at its start and gives its size; false for anything else.
bool openForReading(const std::string &path, std::ifstream &in, uint64_t &size);
// Reads regular files only.
bool readFileBytes(const std::string &path, std::vector<uint8_t> &bytes);
// The same into a store, which the read fills without clearing it first.
bool readFileBytes(const std::string &path, ByteStore &bytes);
// Replaces the file only once all bytes are written (see AtomicFile).
bool writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
