#pragma once

// The model code's paths are UTF-8; a file is opened by the native form of its path.

#include <filesystem>
#include <string>

// The native form of a UTF-8 path (wide on Windows).
inline std::filesystem::path nativePath(const std::string &utf8Path)
{
    return std::filesystem::u8path(utf8Path);
}
