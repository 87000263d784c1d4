#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Runs a command line and hands its output over line by line while it runs.
//
// The command line is split into program and arguments as QProcess does
// (blanks separate, double quotes group, a quote may sit inside a word), so
// `"/a b/"file` is the one argument /a b/file. The process gets no standard
// input. Its standard output and standard error are read as they arrive,
// output first, into one pending text, decoded with the locale's encoding
// (UTF-8 here). Every line ended by LF or CR LF goes to `onLine` without its
// line end; a last line without a line end follows when the process has
// ended, so a tool's final message is never lost.
//
// The calling thread waits in a local event loop that repaints but takes no
// user input. Returns false when the process could not be started.
bool RunCommandLines(const QString &commandLine, const std::function<void(const QString &)> &onLine);

// How a process run by RunProcessLines ended.
struct TProcessResult
{
    enum Outcome {
        NotStarted, // the program could not be started (missing, not executable)
        Finished,   // it ended by itself; ExitCode holds its exit status
        Crashed,    // it ended by a signal
        Cancelled,  // `cancel` answered true and the process was ended
    };
    Outcome Result = NotStarted;
    int ExitCode = 0;
    // The system's reason when it was not started or crashed.
    QString Error;
};

// Runs `program` with `arguments` (no shell in between), writes `input` to
// its standard input and closes it, and hands its output over line by line
// as RunCommandLines does. `cancel`, when given, is asked every 50 ms while
// the process runs; when it answers true the process is ended (terminated,
// then killed if it does not go) and the run reports Cancelled.
TProcessResult RunProcessLines(const QString &program, const QStringList &arguments, const QByteArray &input,
                               const std::function<void(const QString &)> &onLine,
                               const std::function<bool()> &cancel = {});
