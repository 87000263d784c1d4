#pragma once

#include <filesystem>

// Makes the executable's own folder the working folder. The source and
// build folders that tests and benchmarks name (ZK_SOURCE_DIR and the like)
// are relative to it, so that a clone elsewhere compiles the same text and
// the compiler cache serves it. False when the folder cannot be entered.
inline bool StartInOwnFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        std::filesystem::current_path(exe.parent_path(), ec);
    return !ec;
}
