#pragma once

#include <QStringList>

// A notice of what became of the user's work that no one told at a test's
// end: the road left the user without it. The fixtures of roads that must
// tell call ExpectNoticesTold in their tear-down, so that the failure is
// charged to the test that left it; the test main names, with its test,
// what any other test left.

// The notices still kept by the connections of this thread, taken, each as
// its text and the connection it names.
QStringList TakeUntoldNotices();

// Fails the running test with each notice still kept (taken).
void ExpectNoticesTold();
