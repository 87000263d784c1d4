// The program's whole-file writers on a disk that fills up part-way: each
// one over an existing file says it failed, leaves that file as it was and
// leaves no temporary file beside it; with room on the disk, the same write
// replaces the file (so that the failure was the disk's).
#include "common/filesizelimit.h"
#include "common/testenv.h"
#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "connection/zkusercmd.h"
#include "controls/fprint.h"
#include "controls/printtest.h"
#include "controls/rdata.h"
#include "controls/rdata_exporttext.h"
#include "controls/zkcomctrls.h"
#include "controls/zkxlsdef.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "core/zksub_history.h"
#include "datagen/datagenmodel.h"
#include "datagen/datagenprm.h"
#include "editorcontrol/edlines.h"
#include "editors/editortest.h"
#include "editors/table/ftable.h"
#include "mainwindow/foptionmigration.h"
#include "mainwindow/fsupport.h"
#include "admin/ftoollist.h"
#include "platform/db/dbquery.h"
#include "platform/encoding/textencoding.h"
#include "platform/registry/registry.h"
#include "platform/registry/regstore.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "sqleditor/zkmacro.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/rMemo.h"
#include "tools/fdbtest.h"
#include "tools/floader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// An unreadable file gives a marker text instead of empty bytes, so a writer that deletes the old
// file or never makes a new one can be told from one that leaves an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Makes the folder as well, since some cases write into folders that don't exist yet. A failed
// ASSERT here leaves only this function; the tests notice it through their check for "(missing)".
void writeOld(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the old contents of this file\r\n");
}

// A value long enough that no writer's text fits under the limit.
const QString kLong = QString(QLatin1Char('x')).repeated(4000);

// The rows the exports write, and the privileges of the script rows.
const char *const kRules = R"(
rule contains: select * from writer_rows
  result: id int, name nvarchar(20)
  row: 1, N'あいう'
  row: 2, N'O''Neil'
rule contains: from sys.objects as a inner join sys.database_permissions as b
  params: @P2 = N'D1'
  result: GRANTEE nvarchar(128), PRIVILEGE nvarchar(60), GRANTABLE nvarchar(4), name nvarchar(128), CODE char(4)
  row: N'clerk', N'SELECT', N'YES', N'D1', 'SL  '
)";

} // namespace

// Both tests run through the same table of writers, calling each write twice: once when it must be
// refused and once when it must go through. A write therefore has to be repeatable and may not
// count on being the first.
class FileWritersTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        RegisterTableEditorWindows();
        for (const char *file :
             {ZK_FIXTURES_DIR "/editors/table_catalogue.rules", ZK_FIXTURES_DIR "/editors/catalogue/index.rules",
              ZK_FIXTURES_DIR "/editors/table_data.rules"}) {
            QString error;
            // gtest doesn't run the test body after a fatal failure in SetUp, so a missing rule
            // file shows up here and not as a failed write.
            ASSERT_TRUE(script->LoadFile(QString::fromUtf8(file), &error)) << error.toStdString();
        }
        rules(kRules);
        form = logonAs("V13");
        ASSERT_TRUE(form);
        // scriptRun puts its own row in the object list, and the tree's handler must not get in
        // between.
        form->lstTree->OnChange = nullptr;
        // The program's own folders are moved into the temporary directory, which is removed with
        // the fixture. The closing slash is needed because file names are simply appended, as in
        // zkOption.TempDir + "SQLLOG.IDX".
        zkOption.TempDir = dir.filePath(QStringLiteral("temp/"));
        zkOption.FileDir = dir.filePath(QStringLiteral("files/"));
        zkOption.Encoding = 2;
        zkOption.TreeSort = 0;
        QDir().mkpath(zkOption.TempDir);
        // No history index refused by an earlier test.
        LoadSQLLogLists();
        P = dir.filePath(QStringLiteral("out/"));
    }
    void TearDown() override
    {
        // The global is put back by rebuilding it in place from the copy, not by assigning to it.
        // Nothing may use ScriptOption between these two lines.
        std::destroy_at(&ScriptOption);
        std::construct_at(&ScriptOption, savedScript);
        // The object editor case leaves its hook set, and the hook uses this fixture's folder, so
        // it must not outlive the test.
        TfrmObjectEditor::SaveFileName = nullptr;
        EditorCatalogueTest::TearDown();
    }

    // Script output of the table D1 with the options given, told failed when
    // no object was written.
    std::function<bool()> scriptRun(const std::function<void(TScriptOption &)> &set, bool oneFile = false)
    {
        // Captured by value, since the function runs long after scriptRun has returned. `this` is
        // the exception and has to stay alive until then.
        return [this, set, oneFile] {
            // The options are set afresh on each call, so nothing is carried over from the case
            // before; `set` then changes only what its own case is about.
            ScriptOption.OneScript = oneFile;
            ScriptOption.Dir = false;
            ScriptOption.SameName = true;
            ScriptOption.Grant = false;
            ScriptOption.GrantMode = 0;
            ScriptOption.Insert = false;
            ScriptOption.InsertMode = 0;
            ScriptOption.Index = false;
            ScriptOption.Drop = false;
            ScriptOption.Path = P;
            set(ScriptOption);
            TzkListView *l = form->lstObject;
            l->ClearItems();
            l->AddItem(QStringLiteral("D1"), 45,
                       {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("TABLE"), QString(), QString(),
                        QString()});
            l->SetSelected(0, true);
            // The target is a file name for the single-file form and a folder otherwise. The run
            // counts as done only if exactly one object was written and none is listed as failed.
            const TScriptRunResult r = form->RunScriptOutput(oneFile ? P + QStringLiteral("all.sql") : P, {});
            return r.Written == 1 && r.Failed.isEmpty();
        };
    }

    // A whole-file writer over the existing file at `path`: true when the
    // write was told as done. `prepare` makes the old file (else writeOld);
    // `limit` is the disk room that refuses it part-way.
    struct WriterCase
    {
        // The table fills these members by position, so a case that gives `prepare` must give
        // `limit` as well.
        const char *name;
        QString path;
        std::function<bool()> write;
        // Far below the 4000 characters of kLong, and below the 31 bytes of the old file too, so a
        // writer that appends is refused as well. The settings case uses 400, which kLong still
        // exceeds.
        rlim_t limit = 8;
        std::function<void()> prepare = {};
    };
    // Every whole-file writer of the program.
    std::vector<WriterCase> writerCases();

    QString in(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    static void put(const QString &key, const QString &name, const QString &value)
    {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteString(name, value);
        reg.CloseKey();
    }
    // Opened anew on each call, because an export reads the rows through and each case is written
    // twice.
    TFDQuery *query() { return form->OpenSQL(QStringLiteral("select * from writer_rows"), QStringList()); }

    TfrmObject *form = nullptr;
    QTemporaryDir dir;
    QString P;
    // Copied when the fixture is constructed, before SetUp or a case can change the options.
    TScriptOption savedScript{ScriptOption};
};

namespace {

// True when the write was told as done: returned true without raising and
// showed no warning.
bool toldDone(const std::function<bool()> &write)
{
    bool done = false;
    const QStringList shown = MessagesDuring([&] {
        // The exception is caught inside the watched call, so the messages shown before it are
        // still returned and judged.
        try {
            done = write();
        } catch (const std::exception &) {
            done = false;
        }
    });
    // Many cases return true whatever happens, so their failure has to show as an exception or a
    // message. A text ending in できませんでした holds both search words; a plain 保存しました holds neither and
    // passes.
    return done && shown.filter(QStringLiteral("でき")).isEmpty() && shown.filter(QStringLiteral("ません")).isEmpty();
}

} // namespace

// The lambdas are stored in the result and run after this function has returned. Their [&] reaches
// only `this` and globals; one that used a local such as `hive` would be left with a dangling
// reference.
std::vector<FileWritersTest::WriterCase> FileWritersTest::writerCases()
{
    // Values are flushed from the registry store to this file, so it is the one compared for the
    // settings case.
    const QString hive = qEnvironmentVariable("ZK_REGISTRY_ROOT") + QStringLiteral("/HKEY_CURRENT_USER.reg");
    return {
        // Script output.
        {"script output, a file per object", P + "D1.SQL", scriptRun([](TScriptOption &) {})},
        {"script output, one file", P + "all.sql", scriptRun([](TScriptOption &) {}, true)},
        {"script output appending (上書き off)", P + "D1.SQL", scriptRun([](TScriptOption &o) { o.SameName = false; })},
        {"script output, privileges in _GRANT.SQL", P + "_GRANT.SQL", scriptRun([](TScriptOption &o) {
             // GrantMode 2 collects the privileges in a file of their own, so that file is
             // compared here and not D1.SQL. The clerk row in kRules gives it something to write.
             o.Grant = true;
             o.GrantMode = 2;
         })},
        {"script output, rows in a folder of their own", P + "SalesDB/dbo/DATA/D1.SQL", scriptRun([](TScriptOption &o) {
             // InsertMode 1 builds the path from database, owner and table, giving
             // SalesDB/dbo/DATA/D1.SQL; mode 2 in the next case puts the rows in a single
             // _DATA.SQL.
             o.Insert = true;
             o.InsertMode = 1;
         })},
        {"script output, rows in _DATA.SQL", P + "_DATA.SQL", scriptRun([](TScriptOption &o) {
             o.Insert = true;
             o.InsertMode = 2;
         })},
        {"list window's script output", P + "u.SQL",
         [&] {
             TToolScriptFiles files(P, false);
             TRowRunReport report;
             files.WriteRow(report, QStringLiteral("u"), [&](QString &) {
                 files.Open(files.FileOf({}, QStringLiteral("u"))).Write(kLong);
                 return true;
             });
             // Finish is handed the same report, so Failed is read only after it.
             files.Finish(report);
             return report.Failed.isEmpty();
         }},
        {"source history", in("hist/dbo/TABLE/D1.sql"),
         [&] {
             // The history path is made from the folder, owner, type and name: dbo, TABLE and D1
             // give hist/dbo/TABLE/D1.sql. The database has no part in it.
             zkOption.SaveBeforeSrc = true;
             zkOption.SaveBeforeSrcDir = in("hist/");
             zkOption.SaveBeforeSrcRenum = false;
             zkOption.SaveBeforeSrcDialog = false;
             form->SaveBeforeSource(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("D1"), 45);
             return true;
         }},
        // Saves of what the user wrote.
        {"SQL window save-as", in("files/q.sql"),
         [&] {
             auto *w = new TfrmSQL(form);
             w->fraMemo->txtSQL->Lines()->SetTextStr(kLong);
             const TfraMemo::TFileDialog saved = TfraMemo::FileDialog;
             TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &, QStringList &files, int &) {
                 files = {in("files/q.sql")};
                 return true;
             };
             // A refused save may raise, so the dialog hook is put back and the window closed by a
             // destructor, which runs on that way out too.
             struct Restore
             {
                 TfraMemo::TFileDialog saved;
                 TfrmSQL *w;
                 ~Restore()
                 {
                     TfraMemo::FileDialog = saved;
                     w->close();
                 }
             } restore{saved, w};
             w->fraMemo->actSaveNewFileExecute();
             return true;
         }},
        {"object editor save", in("files/dbo.D1.sql"),
         [&] {
             TfrmObjectEditor::SaveFileName = [&](QWidget *, const QString &, const QString &) {
                 return in("files/dbo.D1.sql");
             };
             TfrmTable *w = TfrmTable::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                                            QStringLiteral("D1"), omDefine, 0);
             // Closes the editor also when the save raises; otherwise the refused write would
             // leave it open for the second one.
             struct Close
             {
                 TfrmTable *w;
                 ~Close() { w->close(); }
             } close{w};
             w->actSaveExecute();
             return true;
         }},
        {"key macro", in("files/m.zkmcr"),
         [&] {
             // The memo keeps the list's address, so the list is declared first and thereby
             // destroyed last.
             TzkMacroList list;
             TzkMemo memo;
             memo.SetMacroList(&list);
             memo.BeginMacroRec();
             // One recorded key would make a very short file; 200 of them make sure the macro
             // can't fit under the limit.
             for (int i = 0; i < 200; ++i)
                 list.Add(TKeyMacroData{CN_KEYDOWN, 65, 1, 0, 0, 0});
             memo.SaveMacroFile(in("files/m.zkmcr"));
             return true;
         }},
        {"DDL preview save", in("files/plan.sql"),
         [&] {
             TfrmDDLPreview::SaveDialog = [&](QWidget *, const QString &) { return in("files/plan.sql"); };
             QStringList sql{kLong};
             zkOption.ShowDDL = true;
             // A failure goes to the error display; the message of a save
             // that went is answered by toldDone's watch (a second watch
             // here could miss it).
             bool saved = false;
             // Set up before ShowWindow, which doesn't return until the dialog is closed. That is
             // also why the callback may write to the local `saved`.
             WhenModal([&](QWidget *w) {
                 auto *preview = qobject_cast<TfrmDDLPreview *>(w);
                 const qsizetype errors = ShownExceptions().size();
                 preview->btnSave->click();
                 saved = ShownExceptions().size() == errors;
                 // Ends the dialog whether or not the save went through; without it ShowWindow
                 // would not return.
                 preview->btnCancel->click();
             });
             TfrmDDLPreview::ShowWindow(sql, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("x"));
             TfrmDDLPreview::SaveDialog = nullptr;
             return saved;
         }},
        {"support information", in("files/support.txt"),
         [&] {
             SaveSupportText(in("files/support.txt"), kLong);
             return true;
         }},
        {"DB負荷テスト script", in("files/load.txt"),
         [&] {
             TfrmDBTest *w = TfrmDBTest::ShowWindow(form);
             w->InsertCommands({kLong});
             struct Close
             {
                 TfrmDBTest *w;
                 ~Close() { w->close(); }
             } close{w};
             w->SaveScriptFile(in("files/load.txt"));
             return true;
         }},
        {"user command", in("cmd/c.xml"),
         [&] {
             TUserCommand c;
             c.Name = QStringLiteral("c");
             c.SQL = kLong;
             WriteUserCommand(in("cmd/c.xml"), c);
             return true;
         }},
        {"settings export", in("settings.zkdat"),
         [&] {
             // The long value is stored first, so that the export has more to write than the limit
             // allows.
             put(QStringLiteral("\\Software\\Quillmark\\ZKS25R"), QStringLiteral("Memo"), kLong);
             ExportSettings(25, in("settings.zkdat"));
             return true;
         }},
        {"report definition", in("def/r.def"),
         [&] {
             TzkReportDef def;
             def.XlsFile = kLong;
             WriteReportDefinition(in("def/r.def"), def);
             return true;
         }},
        {"data generator parameters", in("gen.prm"),
         [&] {
             DataGenModel model;
             // The count is held as text, so it can carry the long value. This writer reports
             // through its return value, which is passed on as it is.
             model.Count = kLong;
             return WriteDataGenParamFile(model, in("gen.prm"));
         }},
        {"editor lines", in("lines.txt"),
         [&] {
             TEditorLineList list;
             list.SetTextStr(kLong);
             list.SaveToFile(in("lines.txt"));
             return true;
         }},
        // Files the program keeps of its own.
        {"settings file", hive,
         [&] {
             // put() changes the store and flushAll() brings it to disk. The second call stores
             // the same value again and the file must still change, so a refused flush may not
             // treat the value as saved.
             put(QStringLiteral("\\Software\\New"), QStringLiteral("B"), kLong);
             return RegistryStore::flushAll();
         },
         400,
         [&] {
             // Here the old file comes from the store itself and not from writeOld, so the
             // comparison starts from real settings.
             put(QStringLiteral("\\Software\\Old"), QStringLiteral("A"), QStringLiteral("1"));
             RegistryStore::flushAll();
         }},
        {"SQL history", zkOption.TempDir + "SQLLOG.IDX",
         [&] {
             // This list is a global of the program, not part of the fixture; the tests empty it
             // when their loops are over.
             SQLLogList = QStringList{kLong};
             WriteSQLLogIndex();
             return true;
         }},
        {"SQL favourites", zkOption.TempDir + "SQLLOGF.IDX",
         [&] {
             SQLLogFList = QStringList{kLong};
             WriteSQLLogFIndex();
             return true;
         }},
        {"WHERE history", WhereHistoryFileName("srv", "SalesDB", "dbo", "D1"),
         [&] {
             TzkIniFile ini(WhereHistoryFileName("srv", "SalesDB", "dbo", "D1"), GetFileEncoding());
             ini.WriteString(QStringLiteral("WHERE"), QStringLiteral("0"), kLong);
             ini.UpdateFile();
             return true;
         }},
        {"column widths", ColumnWidthFileName("SalesDB", "dbo.D1"),
         [&] {
             TzkIniFile ini(ColumnWidthFileName("SalesDB", "dbo.D1"), GetFileEncoding());
             // The long text is the key this time and the value an ordinary width, as column names
             // are what makes this file grow.
             ini.WriteString(QStringLiteral("Width"), kLong, QStringLiteral("80"));
             ini.UpdateFile();
             return true;
         }},
        {"bcp parameters", LoaderParameterFileName(),
         [&] {
             SaveLoaderParameterFile({kLong});
             return true;
         }},
        {"the loader's log copy", in("logs/export.log"),
         [&] {
             SaveLoaderLogCopy(in("logs/export.log"), {kLong});
             return true;
         }},
        // Exports.
        {"CSV export", in("files/rows.csv"),
         [&] {
             WriteCsvFile(query(), in("files/rows.csv"), {}, TEncoding::GetUTF8());
             return true;
         }},
        {"INSERT export", in("files/rows.sql"),
         [&] {
             WriteInsertScript(query(), QStringLiteral("t"), in("files/rows.sql"), TEncoding::GetUTF8());
             return true;
         }},
        {"new workbook", in("files/book.xlsx"),
         [&] {
             TXlsxWorkbook book(in("files/book.xlsx"));
             // kLong goes into a single cell, and nothing is expected on disk until Save.
             book.WriteString(0, 0, kLong);
             book.Save();
             return true;
         }},
        {"workbook from a template", in("files/report.xlsx"),
         [&] {
             TXlsxTemplate book;
             book.WriteString(0, 1, 1, kLong);
             book.Save(in("files/report.xlsx"));
             return true;
         }},
        {"PDF", in("files/print.pdf"),
         [&] {
             auto backend = std::make_unique<FakePrinterBackend>();
             // The output file is set before the backend is handed over, because the pointer is
             // empty after the move.
             backend->file = in("files/print.pdf");
             zkPrinter.SetBackend(std::move(backend));
             zkPrinter.Refresh();
             zkPrintOption = TzkPrintOption();
             // Takes the fake backend off the global printer even when printing raises, so later
             // printing doesn't go to this test's file.
             struct Restore
             {
                 ~Restore() { zkPrinter.SetBackend(nullptr); }
             } restore;
             // The pages are composed between BeginPrint and EndPrint; the file is written when
             // they are sent to the printer.
             TfrmPrint::BeginPrint();
             TfrmPrint::PrintSource(QStringLiteral("db.dbo.T"), {kLong}, true);
             TfrmPrint::EndPrint();
             SendPagesToPrinter(TzkPrintJob{QStringLiteral("db.dbo.T")});
             return true;
         }},
    };
}

TEST_F(FileWritersTest, AWriteTheDiskRefusesIsToldAndKeepsTheOldFile)
{
    // Built only now, after SetUp, because some of the paths are read from zkOption when the table
    // is made.
    for (const WriterCase &c : writerCases()) {
        SCOPED_TRACE(c.name);
        // The old file is made before the limit is set, as it would be refused under it just like
        // the write being tested.
        if (c.prepare)
            c.prepare();
        else
            writeOld(c.path);
        const QByteArray before = fileBytes(c.path);
        ASSERT_NE(before, "(missing)");
        const QString folder = QFileInfo(c.path).absolutePath();
        // Hidden files are listed too, so a temporary file whose name begins with a dot can't go
        // unnoticed.
        const QStringList beside = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        bool done = true;
        {
            // The limit lasts as long as `full`. The block ends before the checks, since the
            // repeated write below needs the room back.
            TFileSizeLimit full(c.limit);
            done = toldDone(c.write);
        }
        EXPECT_FALSE(done) << "told as done";
        EXPECT_EQ(fileBytes(c.path), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), beside);
        // With room on the disk the same write goes through.
        EXPECT_TRUE(toldDone(c.write)) << "not told as done with room";
        // Without this, a writer that never touched the path at all would pass the checks above.
        EXPECT_NE(fileBytes(c.path), before);
    }
    // The history cases left their long entry in these globals, where a later test would find it.
    SQLLogList.clear();
    SQLLogFList.clear();
}

// A file made read-only (mode 0444) is not replaced, though its folder may
// be written: each writer says so before it makes anything, the file keeps
// its bytes and its mode, and nothing is left beside it. The write bits
// decide also for a user the system lets write any file (the tests run as
// root). Writable again, the same write goes through.
TEST_F(FileWritersTest, AReadOnlyFileIsRefusedAndKept)
{
    // These three flags make mode 0444; adding WriteOwner further down gives 0644.
    constexpr QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The mode's bits; Qt's "user" flags say what this user may do.
    const auto mode = [](const QString &path) {
        // Qt reports the current user's rights beside the owner, group and other bits. For root
        // those differ from the mode, so a plain comparison with `readOnly` could fail on an
        // unchanged file.
        return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    for (const WriterCase &c : writerCases()) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare();
        else
            writeOld(c.path);
        // Has to follow the making of the old file, which itself needs the file to be writable.
        ASSERT_TRUE(QFile::setPermissions(c.path, readOnly));
        const QByteArray before = fileBytes(c.path);
        ASSERT_NE(before, "(missing)");
        const QString folder = QFileInfo(c.path).absolutePath();
        const QStringList beside = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_FALSE(toldDone(c.write)) << "told as done";
        EXPECT_EQ(fileBytes(c.path), before);
        // A writer that swapped in a new file with the same bytes would pass the check above, but
        // could show here through its mode.
        EXPECT_EQ(mode(c.path), readOnly);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), beside);
        // Also needed by later cases: D1.SQL belongs to two of them, and writeOld must be able to
        // open it again for the second.
        ASSERT_TRUE(QFile::setPermissions(c.path, readOnly | QFileDevice::WriteOwner));
        EXPECT_TRUE(toldDone(c.write)) << "not told as done when writable";
        EXPECT_NE(fileBytes(c.path), before);
    }
    SQLLogList.clear();
    SQLLogFList.clear();
}
