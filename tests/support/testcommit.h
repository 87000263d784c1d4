#pragma once

#include "platform/db/dbconnection.h"

// Tests commit a session as they set up or end a case; the program itself
// commits only where it may make the key (TFDCommitKey).
struct TFDTestCommit
{
    static TFDCommitKey Key() { return TFDCommitKey(); }
};
