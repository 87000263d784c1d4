#pragma once

// The rename that puts a checked file in place; tests replace it to make
// the last step of a write fail.
namespace checkedfile_detail {
using RenameFunction = int (*)(const char *from, const char *to);
extern RenameFunction renameFile;
} // namespace checkedfile_detail
