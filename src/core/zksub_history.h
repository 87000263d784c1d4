#pragma once

#include "platform/process/runner.h"

#include <QList>
#include <QString>
#include <QStringList>

class TEncoding;

// The WHERE-clause history of the data tabs and the command runner.

// An ini file held in memory: sections of "name=value" lines, section and
// value names compared without regard to case, names and values without
// surrounding blanks, everything else kept in its order. One of the
// program's own files (WriteOwnTextFile): written in UTF-8 with its
// byte-order mark, read strictly.
class TzkIniFile
{
public:
    // Reads the file when it exists and can be read, a file without a
    // byte-order mark in `encoding`; a file that cannot be read, or holds a
    // byte sequence not valid in its encoding, starts it empty, without a
    // message, and is refused (Refused).
    TzkIniFile(const QString &fileName, const TEncoding *encoding);

    QString ReadString(const QString &section, const QString &name, const QString &def) const;
    // A line break in the value would end the line: it is stored as a blank.
    void WriteString(const QString &section, const QString &name, const QString &value);
    // Writes the file in UTF-8 with its byte-order mark and CR LF line ends;
    // raises Exception when it cannot be written. A refused file is not
    // written over (TellOwnFileKept): false.
    bool UpdateFile() const;
    // The file exists but could not be read: the read's message; else empty.
    QString Refused() const { return m_refusal; }

private:
    struct Section
    {
        QString name;
        QList<std::pair<QString, QString>> values;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;

    QString m_fileName;
    QString m_refusal;
    QList<Section> m_sections;
};

// The history file of an object: the work folder (option TempDir) +
// server.database.schema.object.ini without the characters invalid in file
// names.
QString WhereHistoryFileName(const QString &server, const QString &database, const QString &schema,
                             const QString &objectName);

// Fills the list with the stored conditions, keys "00" to "19" of section
// WHERE in order, empty ones skipped. Nothing is read without an object name;
// a file that cannot be read, or is not valid in its encoding, gives an
// empty list, without a message.
void LoadWhereHistory(const QString &server, const QString &database, const QString &schema, const QString &objectName,
                      QStringList &list);

// Stores the first 20 texts of the list under the keys "00" to "19"; keys
// past the last one written keep their values. Raises Exception when the
// file cannot be written; a file that exists but could not be read is left
// as it is (TzkIniFile::UpdateFile).
void SaveWhereHistory(const QString &server, const QString &database, const QString &schema, const QString &objectName,
                      const QStringList &list);

// Puts text at the top of the stored history and returns the history as
// stored: the file is read again under a lock first, so that an entry
// another window or another copy of the program added meanwhile is kept.
// An entry equal to text (compared by cs) leaves its place; the oldest past
// the 20th is not kept. Raises Exception as SaveWhereHistory does, and when
// the lock cannot be taken.
QStringList AddWhereHistory(const QString &server, const QString &database, const QString &schema,
                            const QString &objectName, const QString &text, Qt::CaseSensitivity cs);

// Where the command runner puts the lines of a tool's output: the SQL editor
// control of the window that runs the tool.
class IzkLineSink
{
public:
    virtual ~IzkLineSink() = default;
    // Adds the line at the end and moves the caret to its start.
    virtual void AddLine(const QString &line) = 0;
};

// Runs the command line and adds each line of its output (standard output's
// data, then standard error's, as they arrive) to the sink while it runs,
// with the busy cursor shown. A last line without a line end is added when
// the tool has ended. True when the process could be started.
bool RunCommandToMemo(const QString &commandLine, IzkLineSink *memo);
// The same for a program and its arguments, with `input` written to its
// standard input; ESC ends the program.
TProcessResult RunCommandToMemo(const QString &program, const QStringList &arguments, const QByteArray &input,
                                IzkLineSink *memo);

// The folder in a form that can stand in a command line, ending in "/": in
// double quotes when it holds a blank ("/a b/" followed by a file name stays
// one argument); empty when the folder does not exist.
QString GetShortPath(const QString &path);
