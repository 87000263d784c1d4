#pragma once

// A test that presses ESC between two given items of a loop: while one of
// these lives, every IsEscapePressed looks at the keys. The program looks
// an interval apart, and a key a test presses between two items would
// otherwise wait for whichever item's look came after that interval.

#include "core/zksub_files.h"

class TEscapeLookEveryCall
{
public:
    TEscapeLookEveryCall()
        : m_saved(EscapeLookInterval())
    {
        SetEscapeLookInterval(0);
    }
    ~TEscapeLookEveryCall() { SetEscapeLookInterval(m_saved); }
    TEscapeLookEveryCall(const TEscapeLookEveryCall &) = delete;
    TEscapeLookEveryCall &operator=(const TEscapeLookEveryCall &) = delete;

private:
    int m_saved;
};
