#include "common/ownfolder.h"

// Every benchmark starts in its executable's folder, before main(): the
// folders it names are relative to it.
namespace {
const bool startedInOwnFolder = StartInOwnFolder();
} // namespace
