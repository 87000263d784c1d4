/*
 * Tests the support report from its text to its output. BuildSupportReport works on a
 * TSupportSources, a set of values and callbacks, so most tests feed it fixed data and replace
 * single sources to provoke empty, missing or failing input. The dialog tests then take the
 * finished lines through layout, saving to a CP932 file and copying to the clipboard, with message
 * handlers registered before the action is triggered. The remaining tests fill the sources from
 * the running process and from a connection to a local test server.
 */
#include "fixture.h"

#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "mainwindow/fsupport.h"
#include "platform/fonts/fontmap.h"
#include "platform/rtl/exceptions.h"
#include "tds/tdsserver.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <stdexcept>

namespace {

// The width of a label up to the text behind its colon: 21 cells, then the colon and a space. It
// puts further PATH entries under the first one.
const QString kIndent(23, QLatin1Char(' '));

// Fixed sources that yield sampleReport. Each call builds a new object, so a test can change its
// own without touching the others.
TSupportSources sampleSources()
{
    TSupportSources s;
    s.ExeBitness = QStringLiteral("64ビット");
    s.ProgramPath = QStringLiteral("/opt/Zekalon/bin/Zekalon");
    s.DriverName = QStringLiteral("FreeTDS");
    s.MsExe = QStringLiteral("/usr/bin/fisql");
    s.DtsExe = QStringLiteral("/opt/dts");
    s.SpfExe = QStringLiteral("/opt/spf");
    s.ProductName = [](const QString &) { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
    // The code selects the fact: 0 fills the OS bitness line, 9 the OS version, and the service
    // pack line gets the answer for other codes.
    s.VersionText = [](int code, const QString &) {
        return code == 0 ? QStringLiteral("64ビット") : code == 9 ? QStringLiteral("6.1.0") : QStringLiteral("0.0");
    };
    s.UserGroupName = [](const QString &) { return QStringLiteral("Users"); };
    s.UacStateText = [] { return QStringLiteral("なし (一般ユーザーで実行)"); };
    // The fraction shows the rounding: 15921.58 is reported as 15922 MB.
    s.PhysicalMemoryMB = [] { return 15921.58; };
    s.Path = QStringLiteral("/usr/Local/bin");
    return s;
}

// The tests below address these lines by index, for example 4 for DriverName, 16 for memory and 19
// for PATH, so a line added here moves their numbers. Two headings start with their own CR LF,
// which makes one entry two lines of text. The bitness line starts with one full-width space, as
// wide as the two plain ones elsewhere.
const QStringList sampleReport = {
    QStringLiteral("【Zekalon情報】"),
    QStringLiteral("  バージョン         : 25 (x64)"),
    QStringLiteral("　ビット数           : 64ビット"),
    QStringLiteral("  プログラムのパス   : /opt/Zekalon/bin/Zekalon"),
    QStringLiteral("  DriverName         : FreeTDS"),
    QStringLiteral("\r\n【Management Studio連携実行ファイルパス】"),
    QStringLiteral("  Management Studio  : /usr/bin/fisql"),
    QStringLiteral("  SSIS(DTS)          : /opt/dts"),
    QStringLiteral("  SQL Profiler       : /opt/spf"),
    QStringLiteral("\r\n【OS情報】"),
    QStringLiteral("  OS名               : Debian GNU/Linux 12 (bookworm)"),
    QStringLiteral("  OSのビット数       : 64ビット"),
    QStringLiteral("  OSバージョン       : 6.1.0"),
    QStringLiteral("  OSサービスパック   : 0.0"),
    QStringLiteral("  OSユーザー権限     : Users"),
    QStringLiteral("  UAC                : なし (一般ユーザーで実行)"),
    QStringLiteral("  メモリ             : 15922 MB"),
    QString(),
    QStringLiteral("  ユーザ権限         : Users"),
    QStringLiteral("  PATH環境変数       : /usr/Local/bin"),
};

TEST(SupportReport, WholeReport)
{
    EXPECT_EQ(BuildSupportReport(sampleSources()), sampleReport);
}

TEST(SupportReport, VariantsChangeOnlyTheirLines)
{
    // One changed source and the complete report expected from it, so a change that leaks into
    // another line fails as well.
    struct Case
    {
        const char *name;
        std::function<void(TSupportSources &)> change;
        QStringList expected;
    };
    // Copies the sample report and replaces the lines at the given indexes.
    auto with = [](std::initializer_list<std::pair<int, QString>> lines) {
        QStringList r = sampleReport;
        for (const auto &[index, text] : lines)
            r[index] = text;
        return r;
    };
    // The first 19 lines are everything before PATH. "/usr/bin:/bin:" splits into three entries,
    // the last one empty, so the report ends with a line of bare indent.
    QStringList path = sampleReport.mid(0, 19);
    path << QStringLiteral("  PATH環境変数       : /usr/bin") << kIndent + QStringLiteral("/bin") << kIndent;
    // Missing data keeps its label, so the lines after it stay in place. A missing driver name
    // gets a sentence, a memory size of 0 gives Unknown, and empty tool paths or a missing PATH
    // leave the text after the colon empty.
    const Case cases[] = {
        {"no connection", [](TSupportSources &s) { s.DriverName.reset(); },
         with({{4, QStringLiteral("  DriverName         : 未接続のため取得できません。")}})},
        {"no tools",
         [](TSupportSources &s) {
             s.MsExe.clear();
             s.DtsExe.clear();
             s.SpfExe.clear();
         },
         with({{6, QStringLiteral("  Management Studio  : ")},
               {7, QStringLiteral("  SSIS(DTS)          : ")},
               {8, QStringLiteral("  SQL Profiler       : ")}})},
        {"no memory", [](TSupportSources &s) { s.PhysicalMemoryMB = [] { return 0.0; }; },
         with({{16, QStringLiteral("  メモリ             : Unknown")}})},
        {"no PATH", [](TSupportSources &s) { s.Path.reset(); },
         with({{19, QStringLiteral("  PATH環境変数       : ")}})},
        {"PATH with a trailing separator", [](TSupportSources &s) { s.Path = QStringLiteral("/usr/bin:/bin:"); }, path},
        {"Japanese PATH entry", [](TSupportSources &s) { s.Path = QStringLiteral("/home/山田/bin:/opt/ツール"); },
         sampleReport.mid(0, 19)
             + QStringList{QStringLiteral("  PATH環境変数       : /home/山田/bin"),
                           kIndent + QStringLiteral("/opt/ツール")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh sources for each case, so that changes do not add up.
        TSupportSources s = sampleSources();
        c.change(s);
        EXPECT_EQ(BuildSupportReport(s), c.expected);
    }
}

TEST(SupportReport, GuardsKeepTheLinesBeforeAFailure)
{
    TSupportSources s = sampleSources();
    // Fails at the OS version, after the name and bitness lines have been added.
    s.VersionText = [](int code, const QString &) -> QString {
        if (code == 9)
            throw std::runtime_error("version");
        return QStringLiteral("64ビット");
    };
    QStringList expected = sampleReport.mid(0, 12);
    expected << sampleReport.mid(18);
    EXPECT_EQ(BuildSupportReport(s), expected);

    // The group fails in both places: the first block ends there, line 19
    // says Unknown.
    s = sampleSources();
    // Throws the program's own exception type where the case above threw a standard one; the
    // report has to survive both.
    s.UserGroupName = [](const QString &) -> QString { throw Exception(QStringLiteral("groups")); };
    expected = sampleReport.mid(0, 14);
    expected << QStringLiteral("  ユーザ権限         : Unknown") << sampleReport.last();
    EXPECT_EQ(BuildSupportReport(s), expected);
}

TEST(SupportReport, CurrentSourcesOfThisProcess)
{
    // PATH belongs to the whole process, so it is put back straight after the call, before the
    // checks run. The expected value below therefore also shows that the sources hold PATH as it
    // was at the time of the call.
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", "/usr/Bin:/bin");
    const TSupportSources s = CurrentSupportSources(nullptr);
    qputenv("PATH", saved);
    // No connection was passed, so the driver name is absent rather than empty; the report turns
    // that into its sentence for an unconnected state.
    EXPECT_FALSE(s.DriverName.has_value());
    EXPECT_EQ(s.ProgramPath, QCoreApplication::applicationFilePath()); // case kept
    // Holds for a 64-bit build of the tests.
    EXPECT_EQ(s.ExeBitness, QStringLiteral("64ビット"));
    EXPECT_EQ(s.Path.value_or(QString()), QStringLiteral("/usr/Bin:/bin"));
}

class SupportDialog : public MainWindowTest
{
protected:
    // Opened without text mode, so that CR LF reaches the byte comparisons unconverted.
    QByteArray readAll(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Saves through the dialog, typing `typed`; returns the message shown.
    QString saveAs(TfrmSupport &form, const QString &typed, QString *offeredDir = nullptr)
    {
        QString message;
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            // ASSERT leaves just this handler, not the test; its purpose is to keep the next lines
            // from using a null dialog.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("名前を付けて保存"));
            // This is the name field of Qt's own file dialog, so the helper depends on that dialog
            // and not a native one being shown.
            EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(),
                      QStringLiteral("ZKサポート情報.txt"));
            EXPECT_EQ(dialog->nameFilters().first(), QStringLiteral("テキストファイル(*.txt)"));
            if (offeredDir)
                *offeredDir = dialog->directory().absolutePath();
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
            // Registered before the dialog is accepted, because the report on the save follows
            // from that. A box without the label leaves the message empty.
            WhenModal(
                [&](QWidget *box) {
                    if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                        message = label->text();
                    box->close();
                },
                dialog);
            // QFileDialog::accept() is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        // Returns when the file dialog and the message box are both closed, so `message` is filled
        // by then.
        form.findChild<QAction *>(QStringLiteral("actSaveFile"))->trigger();
        return message;
    }
};

TEST_F(SupportDialog, Layout)
{
    TfrmSupport form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("サポート情報"));
    EXPECT_EQ(form.size(), QSize(708, 442));
    auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("txtSupport"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->font().pixelSize(), 13);
    auto *output = form.findChild<QToolButton *>(QStringLiteral("btnOutput"));
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output->menu(), nullptr);
    QStringList items;
    for (QAction *a : output->menu()->actions())
        items << a->objectName();
    // The order of the menu counts, not just its content.
    EXPECT_EQ(items, (QStringList{"actSaveFile", "actCopy", "actPrint"}));
    EXPECT_NE(form.findChild<QToolButton *>(QStringLiteral("btnExit")), nullptr);

    // The colons line up only in the face "ＭＳ ゴシック" stands for, whose kana
    // are exactly two Latin cells wide.
    QFont face(FontMap::substitute(memo->font().family()));
    face.setPixelSize(13);
    const QFontMetricsF metrics(face);
    // Kana count as two cells. The PATH line, for example, has 2 spaces, 4 letters, 4 wide
    // characters and 7 spaces: 2 + 4 + 8 + 7 = 21.
    const qreal column = 21 * metrics.horizontalAdvance(QLatin1Char(' '));
    for (const QString &line : sampleReport) {
        // Headings and the blank line have no such colon and are passed over. The measured part
        // includes the space before the colon.
        const qsizetype colon = line.indexOf(QStringLiteral(" : "));
        if (colon > 0) {
            EXPECT_NEAR(metrics.horizontalAdvance(line.left(colon + 1)), column, 0.5) << line.toStdString();
        }
    }
}

TEST_F(SupportDialog, SavesCp932WithCrLfAndFollowsTheFolder)
{
    QTemporaryDir dir;
    TfrmSupport form(nullptr);
    // The first 11 entries hold both headings with a leading CR LF, and the text ends with the OS
    // name.
    form.SetReport(sampleReport.mid(0, 11));
    // The option carries a trailing slash, while the folder the dialog reports does not.
    zkOption.FileDir = dir.path() + QLatin1Char('/');
    QString offered;
    EXPECT_EQ(saveAs(form, dir.filePath(QStringLiteral("support")), &offered),
              QStringLiteral("ファイルに出力しました。"));
    EXPECT_EQ(offered, dir.path());
    const QByteArray bytes = readAll(dir.filePath(QStringLiteral("support.txt")));
    // The headings bring their own CR LF. Turning every LF into CR LF without regard to that would
    // give CR CR LF.
    EXPECT_FALSE(bytes.contains("\r\r\n"));
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x81\x79Zekalon\x8f\xee\x95\xf1\x81\x7a\r\n")));
    // The blank line before a heading comes out as one empty CR LF line, no more and no less.
    EXPECT_TRUE(bytes.contains("FreeTDS\r\n\r\n\x81\x79Management"));
    EXPECT_TRUE(bytes.contains("/opt/spf\r\n\r\n\x81\x79OS"));
    EXPECT_TRUE(bytes.endsWith("(bookworm)\r\n"));

    // Into a sub-folder, keeping a known extension: FileDir follows.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // .log is kept where the bare name above got .txt. The folder must exist beforehand, since
    // saving does not create one.
    saveAs(form, dir.filePath(QStringLiteral("sub/support.log")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sub/support.log"))));
    EXPECT_EQ(zkOption.FileDir, dir.filePath(QStringLiteral("sub")) + QLatin1Char('/'));
}

TEST_F(SupportDialog, SaveText)
{
    QTemporaryDir dir;
    // A character CP932 lacks becomes "?", the rest is written whole.
    const QString written =
        SaveSupportText(dir.filePath(QStringLiteral("x")), QStringLiteral("a\n  パス : /home/é/bin"));
    EXPECT_EQ(written, dir.filePath(QStringLiteral("x.txt")));
    // The accented letter becomes a single "?", the lone LF becomes CR LF, and the last line gets
    // a CR LF that the input did not have.
    EXPECT_EQ(readAll(written), QByteArray("a\r\n  \x83p\x83X : /home/?/bin\r\n"));
    // A missing folder raises; nothing is written.
    EXPECT_THROW(SaveSupportText(dir.filePath(QStringLiteral("none/x.txt")), QStringLiteral("a")), Exception);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none/x.txt"))));
}

TEST_F(SupportDialog, CopyPutsTheWholeText)
{
    TfrmSupport form(nullptr);
    form.SetReport(sampleReport);
    QString message;
    WhenModal([&](QWidget *box) {
        message = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
        box->close();
    });
    form.findChild<QAction *>(QStringLiteral("actCopy"))->trigger();
    EXPECT_EQ(message, QStringLiteral("クリップボードに出力しました。"));
    QString expected = sampleReport.join(QLatin1Char('\n'));
    // The clipboard text has plain LF throughout, also where a heading starts with CR LF, unlike
    // the saved file with its CR LF.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST(SupportReportServer, DriverNameOfTheConnection)
{
    // Declared first and so destroyed last: the server outlives the data module that is connected
    // to it, and the data module outlives the connection that points to it.
    TdsServer server;
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/dblayer.rules", &error)) << error.toStdString();
    // Port 0 asks for a free port, so the real number is known only after the start and is read
    // back through port() below.
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    TdmSQLServer dm;
    TFDConnectionParams &p = dm.Connection->Params();
    p.SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
    p.SetValue("User_Name", "sa");
    p.SetValue("Password", "x");
    p.SetValue("Database", "master");
    ASSERT_NO_THROW(dm.Connection->Open());
    FakeConnection connection;
    connection.dmSQLServer = &dm;
    // Entry 4 is the DriverName line, as in sampleReport. Here the name is taken from the open
    // connection and not from a prepared source.
    EXPECT_EQ(BuildSupportReport(CurrentSupportSources(&connection)).at(4),
              QStringLiteral("  DriverName         : FreeTDS"));
}

} // namespace
