#include <filesystem>

// The source and build folders a benchmark names are relative to its
// executable's folder (so that a clone elsewhere compiles the same text and
// the compiler cache serves it): every benchmark starts there, before main().
namespace {
const bool startedInOwnFolder = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        std::filesystem::current_path(exe.parent_path(), ec);
    return !ec;
}();
} // namespace
