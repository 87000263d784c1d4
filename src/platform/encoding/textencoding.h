#pragma once

#include "platform/rtl/exceptions.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The text encodings the program reads and writes files in. There is one
// shared instance per encoding; callers compare them by identity and never
// free them.
//
// The system's "ANSI code page" is CP932 (Shift_JIS with the Windows
// extensions). CP932 and UTF-7 are converted by iconv, the Unicode forms by Qt.
// Conversions never fail: a character that the target cannot hold becomes "?"
// when encoding, a byte sequence that is not valid becomes U+FFFD when
// decoding.
class TEncoding
{
public:
    enum Kind { UTF7, UTF8, Unicode, BigEndianUnicode, ANSI };

    static const TEncoding *GetUTF7();
    static const TEncoding *GetUTF8();
    static const TEncoding *GetUnicode();          // UTF-16 little endian
    static const TEncoding *GetBigEndianUnicode(); // UTF-16 big endian
    static const TEncoding *GetANSI();             // CP932

    Kind kind() const { return m_kind; }
    QString Name() const;

    // The byte-order mark: EF BB BF, FF FE, FE FF; empty for ANSI and UTF-7.
    QByteArray GetPreamble() const;
    QByteArray GetBytes(const QString &text) const;
    QString GetString(const QByteArray &bytes) const;

    // The characters of a text that GetBytes cannot write as they are: how
    // many it writes as "?" (UTF-8 writes U+FFFD for an unpaired surrogate),
    // and how many it writes as the code of another character, which
    // GetString reads back different (CP932 writes U+2212 MINUS SIGN as
    // 0x817C, read back as U+FF0D); each with the index in the text of the
    // first one (-1 when none). A character is held only when it reads back
    // the same. A surrogate pair counts as one character. Cheap enough to
    // run over every value of an export.
    struct Replaced
    {
        qsizetype count = 0;
        qsizetype first = -1;
        qsizetype changed = 0;
        qsizetype firstChanged = -1;
    };
    Replaced ReplacedCharacters(QStringView text) const;
    // What a character reads back as once written in this encoding.
    QString ReadsBackAs(const QString &character) const;
    // The name the user's messages give it ("SHIFT-JIS" for ANSI), and what
    // it writes for a character it cannot hold.
    QString ShownName() const;
    QString ReplacementMark() const;
    // The character (a surrogate pair whole) of `text` at `index`.
    static QString CharacterAt(QStringView text, qsizetype index);

    // The encoding whose byte-order mark starts the data (UTF-8, UTF-16 LE or
    // BE), with the mark's length; nullptr and 0 when there is none.
    static const TEncoding *FromPreamble(const QByteArray &data, int *length = nullptr);

    TEncoding(const TEncoding &) = delete;
    TEncoding &operator=(const TEncoding &) = delete;

private:
    explicit TEncoding(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
};

// Reads a whole text file. A byte-order mark at its start decides the
// encoding (and is dropped), so a file stays readable after the chosen
// encoding changed; without one the file is decoded with `encoding`.
// Raises Exception when the file cannot be read.
QString ReadTextFile(const QString &fileName, const TEncoding *encoding);
// The same, but a byte sequence that is not valid in the file's encoding
// raises Exception instead of becoming U+FFFD (a script read in the wrong
// encoding must not run with replaced characters).
QString ReadTextFileStrict(const QString &fileName, const TEncoding *encoding);

// The lines of a text as a file holds them: CR LF, LF or CR end a line, and
// a final line break ends the last line and starts none.
QStringList TextFileLines(const QString &text);

// The system's error number as a user reads it: a full disk, a quota, a
// file too large, a read-only file system and a refused access in Japanese,
// any other in the system's words.
QString SystemErrorText(int error);

// A file that could not be written; the file is as it was before. The
// message is 「ファイル "…" に書き込めません。」 with the system's reason on a
// second line; callers with a message of their own take reason().
class EFileWriteError : public Exception
{
public:
    EFileWriteError(const QString &fileName, const QString &reason);
    const QString &fileName() const noexcept { return m_fileName; }
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

// The same, when another writer holds the file (a run that writes it
// still): 「ファイル "…" は他の処理が書き込み中です。」.
class EFileBusyError : public EFileWriteError
{
public:
    explicit EFileBusyError(const QString &fileName);
};

// How a TCheckedFileWriter begins.
struct TCheckedFileOptions
{
    // The new file starts with what the old one holds (text appended to a
    // file); without an old file it starts empty.
    bool KeepOld = false;
    // Refused (EFileBusyError) while another writer that asks the same holds
    // the file; held until the writer commits or is dropped.
    bool Exclusive = false;
    // The new file's; without them it takes the old file's.
    std::optional<QFileDevice::Permissions> Permissions;
};

// A file replaced as a whole: the data goes to a temporary file beside it,
// and Commit renames that over the old file once every write has reached
// the disk (a file that did not exist is made under its name and removed
// again unless committed). Each failure raises EFileWriteError and leaves the old file
// untouched; a writer destroyed without Commit removes its temporary file.
// A write the disk refuses (part of it written) leaves the writer unable to
// commit until TakeBack cuts the file back to what it held before that
// write: a cut file never takes the old one's place. A file that is no
// regular file (a device) is written straight, as it has nothing to keep.
// An existing file the user may not write, or that has no write bit at all,
// is refused before anything is made.
class TCheckedFileWriter
{
public:
    explicit TCheckedFileWriter(const QString &fileName,
                                std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    TCheckedFileWriter(const QString &fileName, const TCheckedFileOptions &options);
    ~TCheckedFileWriter();
    TCheckedFileWriter(const TCheckedFileWriter &) = delete;
    TCheckedFileWriter &operator=(const TCheckedFileWriter &) = delete;

    void Write(const QByteArray &data) { Write(data.constData(), data.size()); }
    void Write(const char *data, qsizetype size);
    // The bytes the new file holds so far.
    qint64 Size() const { return m_size; }
    // Cuts the new file back to `size` bytes: a part that is not to stay
    // (an object that failed half-way) goes again.
    void TakeBack(qint64 size);
    // Lets go of the temporary file for now; the next write takes it up
    // again. A run that writes many files holds few of them open.
    void Pause();
    // For a library that writes the file by its name (a workbook, a PDF):
    // the name of the temporary file, which Commit then puts in place.
    QString TemporaryFileName();
    void Commit();
    const QString &FileName() const { return m_fileName; }

    // Commits several writers as one step: the temporary files reach the
    // disk together, then each takes its file's place. A writer that fails
    // leaves its old file and no temporary file; the others go on. The
    // failures, one for each writer that failed.
    static QList<EFileWriteError> CommitAll(const QList<TCheckedFileWriter *> &writers);

private:
    [[noreturn]] void Fail(const QString &reason);
    void discard();
    void takeUp();

    QString m_fileName;
    QByteArray m_target;    // the file replaced: a link's target
    QByteArray m_temporary; // the file written; empty when written straight
    int m_fd = -1;
    int m_lock = -1;
    qint64 m_size = 0;
    // After a failed write: its reason, and the size before it.
    QString m_damage;
    qint64 m_sound = -1;
    bool m_inPlace = false; // a new file, made under its own name
    bool m_done = false;
};

// Replaces a whole file by `data` through a TCheckedFileWriter.
void WriteFileChecked(const QString &fileName, const QByteArray &data,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The warning a save of `text` in `encoding` ends with in place of its
// success message when the encoding cannot hold every character: how many
// were written as "?", and how many as another character, each with the
// first of them and its line. Empty when every character was held.
QString ReplacedCharactersWarning(const QString &text, const TEncoding *encoding);

// Writes a whole text file in `encoding`, with its byte-order mark first when
// `writePreamble` is set, through WriteFileChecked: a failed write raises
// EFileWriteError and leaves the old file as it was.
void WriteTextFile(const QString &fileName, const QString &text, const TEncoding *encoding, bool writePreamble);
