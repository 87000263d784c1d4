#include "platform/encoding/textencoding.h"
#include "common/filesizelimit.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/file.h>

#include <gtest/gtest.h>

namespace {

struct EncodingCase
{
    const char *name;
    const TEncoding *encoding;
    QString text;
    QByteArray bytes;
    QByteArray preamble;
};

// Known byte forms of each encoding, both ways.
TEST(TEncoding, EncodesAndDecodesKnownForms)
{
    const EncodingCase cases[] = {
        {"UTF-8", TEncoding::GetUTF8(), QStringLiteral("Aあ漢～"), QByteArray("A\xE3\x81\x82\xE6\xBC\xA2\xEF\xBD\x9E"),
         QByteArray("\xEF\xBB\xBF")},
        {"UTF-16LE", TEncoding::GetUnicode(), QStringLiteral("Aあ"), QByteArray("A\0\x42\x30", 4),
         QByteArray("\xFF\xFE")},
        {"UTF-16BE", TEncoding::GetBigEndianUnicode(), QStringLiteral("Aあ"), QByteArray("\0A\x30\x42", 4),
         QByteArray("\xFE\xFF")},
        // The desktop's code page: the full-width tilde is 81 60, the backslash stays 5C.
        {"CP932", TEncoding::GetANSI(), QStringLiteral("Aあ漢～\\"), QByteArray("A\x82\xA0\x8A\xBF\x81\x60\x5C"),
         QByteArray()},
        {"UTF-7", TEncoding::GetUTF7(), QStringLiteral("Aあ"), QByteArray("A+MEI-"), QByteArray()},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encoding->GetBytes(c.text), c.bytes);
        EXPECT_EQ(c.encoding->GetString(c.bytes), c.text);
        EXPECT_EQ(c.encoding->GetPreamble(), c.preamble);
        EXPECT_EQ(c.encoding->Name(), QString::fromLatin1(c.name));
    }
}

TEST(TEncoding, NeverFailsOnWhatItCannotHold)
{
    // No CP932 form: each character (the emoji as one) becomes "?".
    EXPECT_EQ(TEncoding::GetANSI()->GetBytes(QStringLiteral("aä😀b")), QByteArray("a??b"));
    // A broken lead byte and a truncated one become U+FFFD; the rest survives.
    EXPECT_EQ(TEncoding::GetANSI()->GetString(QByteArray("\x82\xA0\xFF\x82\xA0\x82")),
              QStringLiteral("あ\uFFFDあ\uFFFD"));
    // A lone surrogate cannot go to UTF-7 either; the base64 run is closed first.
    const QString lone = QStringLiteral("あ") + QChar(0xD800) + QStringLiteral("い");
    const QByteArray utf7 = TEncoding::GetUTF7()->GetBytes(lone);
    EXPECT_EQ(TEncoding::GetUTF7()->GetString(utf7), QStringLiteral("あ?い"));
}

// The count of replaced characters and of those written as another, and
// where the first of each is, per encoding.
TEST(TEncoding, CountsTheCharactersItCannotHold)
{
    const QString lone = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b");
    const struct
    {
        const char *name;
        const TEncoding *encoding;
        QString text;
        qsizetype count;
        qsizetype first;
        qsizetype changed;
        qsizetype firstChanged;
    } cases[] = {
        {"CP932 holds all", TEncoding::GetANSI(), QStringLiteral("日本語①～ｶﾅ?\\"), 0, -1, 0, -1},
        {"CP932 emoji is one", TEncoding::GetANSI(), QStringLiteral("日本語😀"), 1, 3, 0, -1},
        {"CP932 several", TEncoding::GetANSI(), QStringLiteral("x𠮷野家😀ä"), 3, 1, 0, -1},
        {"CP932 lone surrogate", TEncoding::GetANSI(), lone, 1, 1, 0, -1},
        {"CP932 writes minus and yen as others", TEncoding::GetANSI(), QStringLiteral("5−3¥"), 0, -1, 2, 1},
        {"CP932 both kinds", TEncoding::GetANSI(), QStringLiteral("〜𠮷‖"), 1, 1, 2, 0},
        {"UTF-8 emoji", TEncoding::GetUTF8(), QStringLiteral("日本語😀−"), 0, -1, 0, -1},
        {"UTF-8 lone surrogate", TEncoding::GetUTF8(), lone, 1, 1, 0, -1},
        {"UTF-7 lone surrogate", TEncoding::GetUTF7(), lone, 1, 1, 0, -1},
        {"UTF-16 keeps even a lone surrogate", TEncoding::GetUnicode(), lone, 0, -1, 0, -1},
        {"empty", TEncoding::GetANSI(), QString(), 0, -1, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TEncoding::Replaced replaced = c.encoding->ReplacedCharacters(c.text);
        EXPECT_EQ(replaced.count, c.count);
        EXPECT_EQ(replaced.first, c.first);
        EXPECT_EQ(replaced.changed, c.changed);
        EXPECT_EQ(replaced.firstChanged, c.firstChanged);
    }
}

// Over the whole BMP, as CP932's own writer and reader treat each
// character: written as "?" is counted replaced, read back as another is
// counted changed, and only one that reads back the same counts as held.
TEST(TEncoding, CountsAgreeWithWhatTheConverterWritesAndReadsBack)
{
    const TEncoding *ansi = TEncoding::GetANSI();
    int changed = 0;
    for (char32_t u = 0x20; u < 0x10000; ++u) {
        if (QChar::isSurrogate(u) || u == '?')
            continue;
        const QString one{QChar(char16_t(u))};
        SCOPED_TRACE(QStringLiteral("U+%1").arg(quint32(u), 4, 16, QLatin1Char('0')).toStdString());
        const QByteArray bytes = ansi->GetBytes(one);
        const bool replaced = bytes == "?";
        const bool other = !replaced && ansi->GetString(bytes) != one;
        const TEncoding::Replaced counted = ansi->ReplacedCharacters(one);
        EXPECT_EQ(counted.count, replaced ? 1 : 0);
        EXPECT_EQ(counted.changed, other ? 1 : 0);
        if (other) {
            EXPECT_EQ(ansi->ReadsBackAs(one), ansi->GetString(bytes));
            ++changed;
        }
    }
    // MINUS SIGN is among them (0x817C reads back as FULLWIDTH HYPHEN-MINUS).
    EXPECT_EQ(ansi->ReadsBackAs(QStringLiteral("−")), QStringLiteral("－"));
    EXPECT_GT(changed, 0);
}

// A save's warning tells each kind with its first character and line.
TEST(TextFile, TheWarningTellsReplacedAndChangedCharacters)
{
    const TEncoding *ansi = TEncoding::GetANSI();
    EXPECT_EQ(
        ReplacedCharactersWarning(QStringLiteral("a\r\n5−3 𠮷\n¥"), ansi),
        QStringLiteral("SHIFT-JIS で表せない文字 1 個を \"?\" に置き換えて保存しました。\n最初の文字: 2 行目の「𠮷」\n"
                       "SHIFT-JIS で同じ文字として書けない文字 2 個を別の文字に置き換えて保存しました。\n"
                       "最初の文字: 2 行目の「−」（「－」として保存）"));
    EXPECT_EQ(ReplacedCharactersWarning(QStringLiteral("日本語①"), ansi), QString());
    EXPECT_EQ(ReplacedCharactersWarning(QStringLiteral("−"), TEncoding::GetUTF8()), QString());
}

TEST(TEncoding, SharedInstancesAreComparedByIdentity)
{
    EXPECT_EQ(TEncoding::GetUTF8(), TEncoding::GetUTF8());
    EXPECT_NE(TEncoding::GetUnicode(), TEncoding::GetBigEndianUnicode());
    int length = -1;
    EXPECT_EQ(TEncoding::FromPreamble(QByteArray("\xFE\xFFx"), &length), TEncoding::GetBigEndianUnicode());
    EXPECT_EQ(length, 2);
    EXPECT_EQ(TEncoding::FromPreamble(QByteArray("abc"), &length), nullptr);
    EXPECT_EQ(length, 0);
}

// Files written with and without the mark read back the same text; a mark
// wins over the encoding the reader expects.
TEST(TextFile, WritesAndReadsWithAndWithoutByteOrderMark)
{
    QTemporaryDir dir;
    const QString text = QStringLiteral("SELECT 'あいう'\r\nFROM 表\r\n");
    const TEncoding *all[] = {TEncoding::GetUTF7(), TEncoding::GetUTF8(), TEncoding::GetUnicode(),
                              TEncoding::GetBigEndianUnicode(), TEncoding::GetANSI()};
    for (const TEncoding *enc : all) {
        for (bool mark : {false, true}) {
            SCOPED_TRACE(enc->Name().toStdString() + (mark ? " with mark" : " without mark"));
            const QString path = dir.filePath(enc->Name() + (mark ? "-bom.txt" : ".txt"));
            WriteTextFile(path, text, enc, mark);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), (mark ? enc->GetPreamble() : QByteArray()) + enc->GetBytes(text));
            EXPECT_EQ(ReadTextFile(path, enc), text);
            if (mark && !enc->GetPreamble().isEmpty()) {
                EXPECT_EQ(ReadTextFile(path, TEncoding::GetANSI()), text);
            }
        }
    }
}

TEST(TextFile, FailuresRaise)
{
    QTemporaryDir dir;
    EXPECT_THROW(ReadTextFile(dir.filePath("missing.txt"), TEncoding::GetUTF8()), Exception);
    EXPECT_THROW(WriteTextFile(dir.filePath("no/such/folder.txt"), "x", TEncoding::GetUTF8(), true), Exception);
}

// The strict reader refuses what its encoding cannot read, the marked
// UTF-16 forms included, whose lone surrogates and odd last bytes Qt's
// decoder lets through; well-formed files read whole.
TEST(TextFile, StrictReadRefusesWhatItsEncodingCannotRead)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QByteArray bytes;
        const TEncoding *encoding; // without a mark
        bool readable;
    } cases[] = {
        {"UTF-16LE pair", QByteArray("\xFF\xFE\x61\0\x3D\xD8\x00\xDE", 8), nullptr, true},
        {"UTF-16LE lone high", QByteArray("\xFF\xFE\x61\0\x3D\xD8\x62\0", 8), nullptr, false},
        {"UTF-16LE lone high last", QByteArray("\xFF\xFE\x61\0\x3D\xD8", 6), nullptr, false},
        {"UTF-16LE lone low", QByteArray("\xFF\xFE\x00\xDE\x61\0", 6), nullptr, false},
        {"UTF-16LE odd last byte", QByteArray("\xFF\xFE\x61\0\x62", 5), nullptr, false},
        {"UTF-16BE pair", QByteArray("\xFE\xFF\0\x61\xD8\x3D\xDE\x00", 8), nullptr, true},
        {"UTF-16BE lone low", QByteArray("\xFE\xFF\xDE\x00\0\x61", 6), nullptr, false},
        {"UTF-16BE odd last byte", QByteArray("\xFE\xFF\0\x61\0", 5), nullptr, false},
        {"UTF-8 broken", QByteArray("\xEF\xBB\xBF\x82\xA0"), nullptr, false},
        {"CP932 read as UTF-8", QByteArray("\x82\xA0"), TEncoding::GetUTF8(), false},
        {"CP932", QByteArray("\x82\xA0"), TEncoding::GetANSI(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const TEncoding *encoding = c.encoding ? c.encoding : TEncoding::GetANSI();
        if (c.readable) {
            EXPECT_NO_THROW(ReadTextFileStrict(path, encoding));
        } else {
            try {
                ReadTextFileStrict(path, encoding);
                ADD_FAILURE() << "read";
            } catch (const Exception &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("として読めない文字を含んでいます"))) << e.what();
            }
        }
    }
    EXPECT_EQ(ReadTextFileStrict(dir.filePath("UTF-16LE pair.txt"), nullptr), QStringLiteral("a😀"));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// A write the disk refuses part-way, small (held in a buffer until the end)
// or large, whole or in pieces: the writer raises with the system's reason
// and the old file stays as it was, with no temporary file left beside it.
TEST(CheckedFileWrite, AFailedWriteRaisesAndKeepsTheOldFile)
{
    const QByteArray old("-- the old text, thirty bytes\n");
    const QString small = QStringLiteral("SELECT 2 -- new small text");
    const QString large = QString(QStringLiteral("SELECT 'あいう'\r\n")).repeated(10000);
    struct Case
    {
        const char *name;
        rlim_t limit;
        std::function<void(const QString &)> write;
    };
    const Case cases[] = {
        {"small text", 8, [&](const QString &p) { WriteTextFile(p, small, TEncoding::GetUTF8(), false); }},
        {"small text with mark", 2, [&](const QString &p) { WriteTextFile(p, small, TEncoding::GetUTF8(), true); }},
        {"large text", 50000, [&](const QString &p) { WriteTextFile(p, large, TEncoding::GetUnicode(), true); }},
        {"bytes", 8, [&](const QString &p) { WriteFileChecked(p, small.toUtf8()); }},
        {"pieces", 8,
         [&](const QString &p) {
             TCheckedFileWriter file(p);
             for (int i = 0; i < 4; ++i)
                 file.Write("12345");
             file.Commit();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.sql"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QString message;
        QString reason;
        {
            TFileSizeLimit full(c.limit);
            try {
                c.write(path);
            } catch (const EFileWriteError &e) {
                message = e.message();
                reason = e.reason();
            }
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("ファイル \"%1\" に書き込めません。\n").arg(path)))
            << message.toStdString();
        EXPECT_EQ(reason, QStringLiteral("ファイルの大きさが上限を超えています。"));
        EXPECT_EQ(fileBytes(path), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.sql")});
    }
}

// What a user can act on is said in Japanese; the rest in the system's words.
TEST(CheckedFileWrite, SystemErrorsAUserCanActOnAreSaidInJapanese)
{
    const std::pair<int, const char *> cases[] = {
        {ENOSPC, "ディスクの空き容量が不足しています。"},
        {EDQUOT, "ディスクの使用量が割り当ての上限に達しています。"},
        {EFBIG, "ファイルの大きさが上限を超えています。"},
        {EROFS, "読み取り専用のファイルシステムです。"},
        {EACCES, "アクセスが拒否されました。"},
        {EPERM, "アクセスが拒否されました。"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(SystemErrorText(error), QString::fromUtf8(text)) << error;
    EXPECT_EQ(SystemErrorText(EIO), QString::fromLocal8Bit(strerror(EIO)));
}

// Given permissions are the new file's; without them it keeps the old one's.
TEST(CheckedFileWrite, ReplacesTheFileWithItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    WriteFileChecked(path, "one");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto everyone = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Owner, group, others (Qt's "user" flags repeat the owner's for us).
    const QFileDevice::Permissions mode(0x7077);
    ASSERT_TRUE(QFile::setPermissions(path, everyone));
    WriteFileChecked(path, "two");
    EXPECT_EQ(fileBytes(path), "two");
    EXPECT_EQ(QFile::permissions(path) & mode, everyone);
    WriteFileChecked(path, "three", ownerOnly);
    EXPECT_EQ(fileBytes(path), "three");
    EXPECT_EQ(QFile::permissions(path) & mode, ownerOnly);
}

// The entries of a folder, hidden ones too: no temporary file may stay.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Text appended to a file starts from what it held; a part taken back goes
// again, also after the disk refused it half-way, and only then may the
// file be committed; a link stays a link to the file replaced.
TEST(CheckedFileWrite, AppendingTakingBackAndLinks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.sql"));
    writeBytes(path, "old\n");
    {
        TCheckedFileWriter file(path, TCheckedFileOptions{true, false, std::nullopt});
        EXPECT_EQ(file.Size(), 4);
        file.Write("kept\n");
        const qint64 mark = file.Size();
        file.Write("dropped\n");
        file.TakeBack(mark);
        file.Pause(); // let go of and taken up again
        file.Write("more\n");
        EXPECT_EQ(fileBytes(path), "old\n");
        file.Commit();
    }
    EXPECT_EQ(fileBytes(path), "old\nkept\nmore\n");

    const QByteArray before = fileBytes(path);
    {
        TCheckedFileWriter file(path, TCheckedFileOptions{true, false, std::nullopt});
        const qint64 mark = file.Size();
        {
            TFileSizeLimit full(mark + 3);
            EXPECT_THROW(file.Write(QByteArray(100, 'x')), EFileWriteError);
        }
        // Cut: never committed as it is, nor written on.
        EXPECT_THROW(file.Write("x"), EFileWriteError);
        file.TakeBack(mark);
        file.Write("whole\n");
        file.Commit();
    }
    EXPECT_EQ(fileBytes(path), before + "whole\n");
    {
        TCheckedFileWriter file(path);
        {
            TFileSizeLimit full(3);
            EXPECT_THROW(file.Write(QByteArray(100, 'x')), EFileWriteError);
        }
        EXPECT_THROW(file.Commit(), EFileWriteError);
    }
    EXPECT_EQ(fileBytes(path), before + "whole\n");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("a.sql")});

    const QString link = dir.filePath(QStringLiteral("link.sql"));
    ASSERT_TRUE(QFile::link(path, link));
    WriteFileChecked(link, "through the link");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileBytes(path), "through the link");
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("a.sql"), QStringLiteral("link.sql")}));
}

// Several writers committed as one: each takes its place, one that fails
// leaves its old file and no temporary file; a file a library writes by
// its temporary name is put in place the same way.
TEST(CheckedFileWrite, SeveralFilesCommittedTogether)
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TCheckedFileWriter>> writers;
    QList<TCheckedFileWriter *> all;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.sql").arg(i));
        writeBytes(path, "old");
        writers.push_back(std::make_unique<TCheckedFileWriter>(path));
        writers.back()->Write(QByteArray::number(i));
        writers.back()->Pause();
        all << writers.back().get();
    }
    // One cut by a refused write and never taken back.
    {
        TFileSizeLimit full(2);
        EXPECT_THROW(writers[7]->Write("long enough"), EFileWriteError);
    }
    // One written by its name.
    {
        QFile byName(writers[9]->TemporaryFileName());
        ASSERT_TRUE(byName.open(QIODevice::WriteOnly));
        byName.write("by name");
    }
    const QList<EFileWriteError> failures = TCheckedFileWriter::CommitAll(all);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().fileName(), dir.filePath(QStringLiteral("f7.sql")));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("f%1.sql").arg(i))), i == 7   ? QByteArray("old")
                                                                             : i == 9 ? QByteArray("by name")
                                                                                      : QByteArray::number(i))
            << i;
    writers.clear();
    EXPECT_EQ(entries(dir.path()).size(), 40);
}

// A writer that asks for the file alone is refused while another holds it,
// with the file as it was.
TEST(CheckedFileWrite, AFileHeldByAnotherWriterIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("_DATA.SQL"));
    writeBytes(path, "rows\n");
    const TCheckedFileOptions alone{true, true, std::nullopt};
    {
        TCheckedFileWriter first(path, alone);
        try {
            TCheckedFileWriter second(path, alone);
            ADD_FAILURE() << "not refused";
        } catch (const EFileBusyError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("ファイル \"%1\" は他の処理が書き込み中です。").arg(path));
        }
        first.Write("more rows\n");
        first.Commit();
        // Committed, it holds the file no longer.
        TCheckedFileWriter third(path, alone);
    }
    EXPECT_EQ(fileBytes(path), "rows\nmore rows\n");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("_DATA.SQL")});
}

} // namespace
