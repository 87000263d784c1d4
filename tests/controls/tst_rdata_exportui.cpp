// The result exports as the user runs them: the CSV options dialog, the
// frame's CSV, INSERT and clipboard commands with their questions.
#include "gridtest.h"
#include "core/namebox.h"

#include "controls/fcsvsql.h"
#include "controls/fxlssql.h"
#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/modal.h"
#include "core/zksub_outcome.h"
#include "core/zkwindows.h"
#include "platform/encoding/textencoding.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/escapelook.h"
#include "support/nullmainform.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Reads the text of the child label whose object name is "Message". A window without that label
// gives an empty string, so a wrong window shows up as a failed comparison and not as a crash.
QString MessageText(QWidget *w)
{
    auto *label = w->findChild<QLabel *>(QStringLiteral("Message"));
    return label ? label->text() : QString();
}

// A message box: keeps its text and closes with `id`.
ModalScript::Act Answer(int id, QString *text = nullptr)
{
    // The pointer is copied into the act, so the string it points to must outlive the script that
    // runs the act. The text is read before done() is called, while the box is still open. A
    // window that is no QDialog is left as it is.
    return [id, text](QWidget *w) {
        if (text)
            *text = MessageText(w);
        if (auto *d = qobject_cast<QDialog *>(w))
            d->done(id);
    };
}

// A file that can't be opened and an empty file both give an empty array. A caller that has to
// tell them apart must ask QFile::exists, as the cancel tests do.
QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Plays the object that a frame asks about its table. Tests fill `parts` and `types` after Make
// has built it, so both lists can still change once the frame holds its pointer.
class Owner
    : public QObject
    , public IzkDataFrameOwner
{
public:
    explicit Owner(TzkDataOwnerKind kind)
        : m_kind(kind)
    {
    }
    TzkDataOwnerKind DataOwnerKind() const override { return m_kind; }
    QStringList DataInsertTableParts() const override { return parts; }
    bool DataColumnType(int fieldIndex, QString &type) const override
    {
        // Columns past the end of `types` report no type and leave `type` untouched. With the
        // default empty list that goes for each column, so only a test that fills the list gives
        // the owner a say.
        if (fieldIndex >= types.size())
            return false;
        type = types[fieldIndex];
        return true;
    }
    QStringList parts;
    QStringList types;

private:
    TzkDataOwnerKind m_kind;
};

// The main window's progress: when an export reports record `at`, an ESC
// key comes through the window system to `target`'s window, as the X server
// sends it while the dialog just closed left no window active.
class EscapeAtRecord : public TNullMainForm
{
public:
    EscapeAtRecord(QWidget *target, int at)
        : m_target(target)
        , m_at(at)
    {
    }
    // Runs inside the export's own loop, so it is the place to bring in a key at a known record.
    // The second argument isn't needed.
    void SetLoopMessage(int NowCount, int) override
    {
        // `pressed` keeps this to one key per object, even if the same count is reported twice.
        if (NowCount != m_at || pressed)
            return;
        pressed = true;
        // The state is taken now, at the record, because the key event sent later could change
        // which window is active. A pointer to a window that is no longer visible counts as none.
        QWidget *active = QApplication::activeWindow();
        noneActive = !active || !active->isVisible();
        // Delivered by the events the export's next look delivers.
        QTimer::singleShot(0, m_target, [w = m_target] {
            // `w` is a copy of the QPointer, so it turns null if the target dies before the timer
            // fires. The key goes to the QWindow and not to a widget, which leaves Qt to find the
            // receiver as it does for a real key.
            if (w)
                QTest::keyClick(w->window()->windowHandle(), Qt::Key_Escape);
        });
        // The export looks a few times a second: past that interval its
        // next look comes with the next record.
        QThread::msleep(30);
    }

    // Also tells the test that the export got as far as the chosen record. `noneActive` has a
    // meaning only once this is true.
    bool pressed = false;
    bool noneActive = false;

private:
    QPointer<QWidget> m_target;
    int m_at;
};

// Gives each test its own folder, its own option values and a frame on the fake connection. The
// exports read and write the global zkOption, so whatever a test or a dialog changes there has to
// be undone afterwards.
class ExportUiTest : public GridTest
{
public:
    void SetUp() override
    {
        GridTest::SetUp();
        // Copied before the assertion below, since gtest runs TearDown even after a fatal failure
        // in SetUp, and TearDown writes this copy back.
        saved = zkOption;
        ASSERT_TRUE(dir.isValid());
        zkOption.UseLowerName = false;
        zkOption.Encoding = 2;
        zkOption.UpdateMode = false;
        // The folder ends in a slash, the same form in which the CSV dialog stores it back after
        // OK.
        zkOption.CSVDir = dir.path() + QLatin1Char('/');
        zkOption.FileDir = dir.path() + QLatin1Char('/');
        // Done again in TearDown, as some tests here send an ESC key that must not reach into the
        // next test.
        ResetEscapeLatch();
    }
    void TearDown() override
    {
        // The frame goes first because it was given plain pointers to the owner and to the
        // connection. The base class is torn down last for the same reason.
        frame.reset();
        owner.reset();
        zkOption = saved;
        ResetEscapeLatch();
        GridTest::TearDown();
    }
    // Builds a fresh owner and frame, so a test can call it once per case; pointers taken from an
    // earlier call are then no longer valid.
    TfraData *Make(TzkDataOwnerKind kind = dokOther)
    {
        owner = std::make_unique<Owner>(kind);
        // With dokOther the frame gets no owner at all. The Owner object exists even then, so a
        // test can set `owner->parts` without asking for the kind first.
        frame = std::make_unique<TfraData>(kind == dokOther ? nullptr : owner.get());
        frame->qryData->SetConnection(&con);
        return frame.get();
    }
    // id int, stamp nvarchar (typed as a timestamp by the editor's grid),
    // name nvarchar with a blank.
    void OpenSample(const QString &sql = QStringLiteral("select * from dbo.people"))
    {
        // The answer ignores the request, so any statement gives the same two records, even an
        // exec. The SQL text passed in matters only for what the frame itself reads from it, such
        // as the table name for INSERT.
        backend->answer = [](const TDBRequest &) {
            TDBBatch batch;
            batch.results.push_back(FakeBackend::table(
                {DescribeColumn("id", "int"), DescribeColumn("stamp", "nvarchar", 20),
                 DescribeColumn("name", "nvarchar", 20)},
                {{1, "0x00000000000007D1", QStringLiteral("山田 太郎")}, {2, "0x00000000000007D2", "x"}}));
            return batch;
        };
        frame->SetSQL(sql);
        frame->Prepare();
        frame->Open();
        // A failed assertion here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_TRUE(frame->qryData->Active());
    }
    QString Path(const QString &name) const { return dir.filePath(name); }

    TzkOption saved;
    QTemporaryDir dir;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<TfraData> frame;
};

// --- The CSV options dialog ----------------------------------------------------------

TEST_F(ExportUiTest, CsvDialogChecksTheFileAndStoresTheChoicesOnOk)
{
    // An empty file is enough, since the cases below ask only whether the name is taken.
    QFile existing(Path("old.csv"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const struct
    {
        const char *name;
        QString file;
        // Where no box is expected the value is unused: in NewFile `message` stays empty, which is
        // what the comparison checks.
        int answer; // to the question, when one comes
        QString message;
        bool accepted;
    } cases[] = {
        {"EmptyName", QString(), IDOK, QStringLiteral("ファイル名を入力して下さい。"), false},
        {"BlankName", Path("  .csv"), IDOK, QStringLiteral("ファイル名を入力して下さい。"), false},
        {"MissingFolder", Path("none/x.csv"), IDOK, QStringLiteral("指定されたフォルダは存在しないか、無効です。"),
         false},
        {"ExistsKeepIt", Path("old.csv"), IDNO,
         Path("old.csv") + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"), false},
        {"ExistsReplace", Path("old.csv"), IDYES,
         Path("old.csv") + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"), true},
        {"NewFile", Path("new.csv"), IDOK, QString(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder that none of the cases uses. If it is still there after the click, the dialog
        // stored nothing; it is set anew in each round because an accepted case overwrites it.
        zkOption.CSVDir = QStringLiteral("/elsewhere/");
        TfrmCSVSQL form;
        form.txtSaveFile->setText(c.file);
        // The choices differ from what SetUp gives (Encoding 2 there, 3 here), so the checks after
        // OK can't pass on a value that was there before.
        form.cmbEncoding->setCurrentIndex(3);
        form.cmbLineBreak->setCurrentIndex(1);
        form.rdoQuotationGroup->button(2)->setChecked(true);
        form.chkCSVHeader->setChecked(false);
        form.chkRefresh->setChecked(true);
        QString message;
        ModalScript script({Answer(c.answer, &message)});
        // The handler is called directly, without exec(). The result of a dialog that was not
        // closed is 0, which equals QDialog::Rejected, so a refused case reads as not accepted.
        form.btnOkClick();
        // The message box shows the line break as one.
        EXPECT_EQ(message.replace("\r\n", "\n").toStdString(), QString(c.message).replace("\r\n", "\n").toStdString());
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            // Only the folder of the chosen file is kept, with its slash: "<dir>/new.csv" stores
            // "<dir>/".
            EXPECT_EQ(zkOption.CSVDir, dir.path() + QLatin1Char('/'));
            EXPECT_EQ(zkOption.Encoding, 3);
            EXPECT_EQ(zkOption.CSVLineBreak, 1);
            EXPECT_EQ(zkOption.CSVQuotation, 2);
            EXPECT_FALSE(zkOption.CSVHeader);
            EXPECT_TRUE(zkOption.CSVRefresh);
        } else {
            EXPECT_EQ(zkOption.CSVDir, "/elsewhere/") << "nothing stored while the dialog stays";
        }
    }
}

TEST_F(ExportUiTest, CsvDialogOpensOnTheOptions)
{
    zkOption.Encoding = 7; // out of range: the ANSI code page
    zkOption.CSVLineBreak = 1;
    zkOption.CSVQuotation = 1;
    zkOption.CSVHeader = false;
    zkOption.CSVRefresh = true;
    TfrmCSVSQL form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("CSV出力"));
    // The list has no entry for 7, so the dialog has to fall back to a valid one and not open with
    // an empty box.
    EXPECT_EQ(form.cmbEncoding->currentText(), "SHIFT-JIS");
    EXPECT_EQ(form.cmbLineBreak->currentText(), "LF (UNIX)");
    EXPECT_EQ(form.Quotation(), 1);
    EXPECT_FALSE(form.chkCSVHeader->isChecked());
    EXPECT_TRUE(form.chkRefresh->isChecked());
}

// --- The frame's commands -------------------------------------------------------------

TEST_F(ExportUiTest, CsvCommandThroughTheDialogLeavesEditorTimestampsBareByType)
{
    Make(dokTable);
    // The database describes `stamp` as nvarchar, and only this list calls it a timestamp. The
    // upper case shows that the type name is compared without regard to case.
    owner->types = {"int", "TIMESTAMP", "nvarchar(20)"};
    frame->SetTableName("people");
    OpenSample();
    zkOption.CSVRefresh = false;
    const struct
    {
        // The number is the id of the quotation button. With 1, text is quoted but the number and
        // the timestamp are not; with 2, only the value with a blank is quoted, so x stays bare;
        // with 0 every value is quoted, the timestamp too. The titles are quoted in each case.
        int quoting;
        QByteArray expected;
    } cases[] = {
        {1, "\"id\",\"stamp\",\"name\"\r\n1,0x00000000000007D1,\"山田 太郎\"\r\n2,0x00000000000007D2,\"x\"\r\n"},
        {2, "\"id\",\"stamp\",\"name\"\r\n1,0x00000000000007D1,\"山田 太郎\"\r\n2,0x00000000000007D2,x\r\n"},
        {0, "\"id\",\"stamp\",\"name\"\r\n\"1\",\"0x00000000000007D1\",\"山田 太郎\"\r\n"
            "\"2\",\"0x00000000000007D2\",\"x\"\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quoting);
        const QString file = Path(QStringLiteral("q%1.csv").arg(c.quoting));
        QString proposed, done;
        // Acts run in the order the windows come: first the options dialog, then the completion
        // box. The assertion inside returns from this act only, not from the test.
        ModalScript script({[&](QWidget *w) {
                                auto *form = qobject_cast<TfrmCSVSQL *>(w);
                                ASSERT_TRUE(form);
                                proposed = form->txtSaveFile->text();
                                form->txtSaveFile->setText(file);
                                form->rdoQuotationGroup->button(c.quoting)->setChecked(true);
                                Click(form->btnOk);
                            },
                            Answer(IDOK, &done)});
        frame->btnCSVClick();
        EXPECT_EQ(script.Done(), 2);
        // The proposal is made of zkOption.CSVDir, the table name and the extension. It is read
        // before the act replaces it.
        EXPECT_EQ(proposed, Path("people.csv"));
        EXPECT_EQ(done, QStringLiteral("CSVを出力しました。"));
        // Compared byte for byte, so line ends count and a byte order mark would fail the check.
        // The INSERT file does begin with one, under the same encoding from SetUp.
        EXPECT_EQ(ReadAll(file), c.expected);
    }
}

TEST_F(ExportUiTest, ClipboardAsksOnlyWhenPasteDialogIsOn)
{
    Make();
    OpenSample();
    zkOption.PasteHeader = true;
    zkOption.PasteColumn = 0;
    zkOption.PasteDialog = false;
    QString done;
    {
        // The inner block ends this script before the next one is set up for a different series of
        // windows.
        ModalScript script({Answer(IDOK, &done)});
        frame->btnCopyClick();
        EXPECT_EQ(script.Done(), 1) << "no question, only the completion";
    }
    EXPECT_EQ(done, QStringLiteral("クリップボードに出力しました。"));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("id\tstamp\tname\r\n1\t0x00000000000007D1\t山田 太郎\r\n2\t0x00000000000007D2\tx\r\n"));

    // The question's boxes: titles off, commas on; only the separator is kept.
    zkOption.PasteDialog = true;
    QStringList boxes;
    QString question;
    {
        ModalScript script({[&](QWidget *w) {
                                question = MessageText(w);
                                for (QCheckBox *box : w->findChildren<QCheckBox *>()) {
                                    boxes << box->text();
                                    // Matched by the start of the caption and not by position, so
                                    // the comma box ends up checked and any other one unchecked.
                                    box->setChecked(box->text().startsWith(QStringLiteral("カンマ")));
                                }
                                qobject_cast<QDialog *>(w)->done(IDYES);
                            },
                            Answer(IDOK)});
        frame->btnCopyClick();
    }
    EXPECT_EQ(question, QStringLiteral("結果をクリップボードにコピーしますか？"));
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("列タイトルを出力する"),
                                  QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)")}));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("1,0x00000000000007D1,山田 太郎\r\n2,0x00000000000007D2,x\r\n"));
    // The comma is stored as 1, the tab was 0. The title box was unticked for this copy, yet
    // PasteHeader is still true below.
    EXPECT_EQ(zkOption.PasteColumn, 1);
    EXPECT_TRUE(zkOption.PasteHeader);

    // No: nothing copied.
    QApplication::clipboard()->setText("before");
    {
        // One act only: after No there is no completion box to answer.
        ModalScript script({Answer(IDNO)});
        frame->btnCopyClick();
    }
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(ExportUiTest, EscapeDuringTheClipboardCopyLeavesTheTitleLineOnly)
{
    Make();
    OpenSample();
    zkOption.PasteDialog = false;
    zkOption.PasteHeader = true;
    zkOption.PasteColumn = 0;
    frame->resize(400, 300);
    frame->show();
    // The grid needs the focus in an active window here, in contrast to the file export test
    // below, which needs no window to be active.
    QApplication::setActiveWindow(frame.get());
    frame->grdData1->setFocus();
    // Clears the events of showing and focusing first. Run after the key was posted, this call
    // would deliver the key before the copy begins.
    QApplication::processEvents();
    // The key waits in the queue when the copy starts.
    QCoreApplication::postEvent(frame->grdData1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // A stopped copy still shows one box, which has to be answered or btnCopyClick would not
    // return.
    ModalScript script({Answer(IDOK)});
    frame->btnCopyClick();
    // The title line is put out before the first record is looked at, so it remains although no
    // record was copied.
    EXPECT_EQ(QApplication::clipboard()->text(), "id\tstamp\tname\r\n");
}

// ESC pressed while a file is written, right after the export's dialog
// closed (no window active then): the loop stops, the part taken is in the
// file and the message counts exactly that part.
TEST_F(ExportUiTest, EscapeAfterTheDialogStopsEachFileExport)
{
    // The export's own interval between its looks counts.
    const TEscapeLookEveryCall everyAsk;
    // Well above kAt, so that a loop which ignores the key runs on for thousands of records and
    // gives a clearly different count.
    constexpr int kRows = 5000;
    constexpr int kAt = 2048;
    Make();
    backend->answer = [](const TDBRequest &) {
        QList<QVariantList> rows;
        for (int i = 1; i <= kRows; ++i)
            rows << QVariantList{i, QStringLiteral("名前%1").arg(i)};
        TDBBatch batch;
        batch.results.push_back(
            FakeBackend::table({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20)}, rows));
        return batch;
    };
    frame->SetSQL(QStringLiteral("select * from dbo.people"));
    frame->Prepare();
    frame->Open();
    ASSERT_TRUE(frame->qryData->Active());
    frame->resize(400, 300);
    frame->show();
    zkOption.CSVRefresh = false;
    zkOption.ExcelDialog = false;
    zkOption.ExcelRefresh = false;
    // The titles must be on, since the count for the workbook takes off one row for them.
    zkOption.ExcelHeader = true;
    zkOption.ExcelExt = QStringLiteral(".xlsx");
    zkOption.ExcelForm.clear();
    zkOption.ExcelSheet.clear();
    zkOption.ExcelMode = 0;
    // Starting in the first row keeps empty rows out of the sheet. With a start in row 2 the
    // reader returns one row more and the count below would be off by one.
    zkOption.ExcelTop = 0;
    zkOption.ExcelLeft = 0;

    const QString csv = Path("stop.csv");
    const QString sql = Path("stop.sql");
    const QString xlsx = Path("stop.xlsx");
    const struct
    {
        const char *name;
        ModalScript::Act dialog;
        std::function<void()> command;
        QString did;
        // Counts from the finished file and not from the message. For CSV, 2048 records and the
        // title line make 2049 line ends, less one is 2048. INSERT writes one statement per
        // record, so nothing is taken off there.
        std::function<int()> records; // in the file
    } cases[] = {
        {"CSV",
         [&](QWidget *w) {
             auto *form = qobject_cast<TfrmCSVSQL *>(w);
             ASSERT_TRUE(form);
             form->txtSaveFile->setText(csv);
             Click(form->btnOk);
         },
         [&] { frame->btnCSVClick(); }, QStringLiteral("CSVに出力しました"),
         [&] { return int(ReadAll(csv).count("\r\n")) - 1; }},
        {"INSERT",
         [&](QWidget *w) {
             auto *d = qobject_cast<QFileDialog *>(w);
             ASSERT_TRUE(d);
             d->selectFile(sql);
             // accept() is protected in QFileDialog but public in QDialog, so the call goes
             // through the base class. It is virtual, and the file dialog's own version still
             // runs.
             static_cast<QDialog *>(d)->accept();
         },
         [&] { frame->btnInsertClick(); }, QStringLiteral("ファイルに出力しました"),
         [&] { return int(ReadAll(sql).count("INSERT INTO")); }},
        {"Excel",
         [&](QWidget *w) {
             auto *form = qobject_cast<TfrmXlsSQL *>(w);
             ASSERT_TRUE(form);
             form->txtSaveFile->setText(xlsx);
             Click(form->btnOk);
         },
         [&] { frame->btnExcelClick(); }, QStringLiteral("ファイルに出力しました"),
         [&] { return int(ReadXlsxCells(xlsx).size()) - 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case, because `pressed` lets each one send a single key.
        EscapeAtRecord escape(frame.get(), kAt);
        QString told;
        ModalScript script({c.dialog, Answer(IDOK, &told)});
        c.command();
        EXPECT_EQ(script.Done(), 2);
        // Fatal, as the checks after it say nothing if no key was sent.
        ASSERT_TRUE(escape.pressed) << "the export reported no record " << kAt;
        EXPECT_TRUE(escape.noneActive) << "a window was active: the case is not the one after a dialog";
        // The record reported may be written before the next look.
        const int inFile = c.records();
        // The expected text is built from the number found in the file, so message and file must
        // agree whichever of the two permitted counts comes out.
        EXPECT_EQ(told, EscapeStopLine(kRows, inFile, c.did));
        // With kAt at 2048 either 2048 or 2049 records are accepted.
        EXPECT_TRUE(inFile == kAt || inFile == kAt + 1) << inFile;
    }
}

TEST_F(ExportUiTest, InsertTableNameByOwner)
{
    const struct
    {
        const char *name;
        TzkDataOwnerKind kind;
        QString sql;
        QStringList parts;
        // Typed as one string and split at the dot: "dbo.t]" becomes dbo and t]. "x y" has no dot
        // and remains one name.
        QString asked; // the answer to "INSERT文出力"; empty: no question
        // A part is bracketed only if it needs it, and a closing bracket inside is doubled: [x]
        // becomes [[x]]] and t] becomes [t]]]. Names from the owner are not split, so the dot in
        // Order.Details stays within its brackets. The space at the end makes sure that the name
        // ends there.
        QString expected;
    } cases[] = {
        {"GeneratorPartsApart",
         dokDataGenerate,
         "select 1",
         {"dbo", "Order.Details"},
         QString(),
         "INSERT INTO dbo.[Order.Details] "},
        // A table editor's names are the catalogue's: "[x]" is the table [x].
        {"TableEditorCatalogueNames", dokTable, "select 1", {"s.1", "[x]"}, QString(), "INSERT INTO [s.1].[[x]]] "},
        {"OneTable", dokOther, "select * from dbo.people p", {}, QString(), "INSERT INTO dbo.people "},
        {"BracketedWithABlank",
         dokOther,
         "select * from [Order Details] o",
         {},
         QString(),
         "INSERT INTO [Order Details] "},
        {"JoinAsks", dokOther, "select * from a join b on a.id = b.id", {}, "x y", "INSERT INTO [x y] "},
        {"NotASelectAsks", dokOther, "exec dbo.list", {}, "dbo.t]", "INSERT INTO dbo.[t]]] "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.kind);
        // Set after Make, which replaces the owner, and before the command that reads it. For
        // dokOther the frame has no owner, so the list has no effect.
        owner->parts = c.parts;
        OpenSample(c.sql);
        const QString file = Path(QStringLiteral("%1.sql").arg(c.name));
        // The acts hold references to `c`, `file` and `caption`. That works because they run
        // inside btnInsertClick, within the same round of the loop.
        QList<ModalScript::Act> acts;
        QString caption;
        if (!c.asked.isEmpty())
            acts << [&](QWidget *w) {
                caption = w->windowTitle();
                w->findChild<QLineEdit *>()->setText(c.asked);
                qobject_cast<QDialog *>(w)->done(QDialog::Accepted);
            };
        acts << [&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            ASSERT_TRUE(d);
            d->selectFile(file);
            static_cast<QDialog *>(d)->accept();
        };
        acts << Answer(IDOK);
        ModalScript script(acts);
        frame->btnInsertClick();
        // The count tells whether the question came: three windows with it, two without. An
        // unexpected question would also meet the act meant for the file dialog.
        EXPECT_EQ(script.Done(), acts.size());
        if (!c.asked.isEmpty()) {
            EXPECT_EQ(caption, QStringLiteral("INSERT文出力"));
        }
        const QByteArray text = ReadAll(file);
        // The file begins with the UTF-8 byte order mark, so the statement is looked for right
        // behind it. Only the start is compared; columns and values are not the matter here.
        EXPECT_TRUE(text.startsWith("\xef\xbb\xbf" + c.expected.toUtf8())) << text.left(60).toStdString();
    }
}

// Both file exports still write the file in SHIFT-JIS, and their end
// message tells which values lost characters to "?" and how many were
// written as another character.
TEST_F(ExportUiTest, FileExportsTellWhatTheEncodingReplaced)
{
    Make();
    // Record 1 can be written as it is. Record 2 has one character that SHIFT-JIS lacks, which
    // makes one value with "?". Record 3 has two characters that are written as similar ones,
    // which makes the count of 2, with the minus sign as the first.
    backend->answer = [](const TDBRequest &) {
        TDBBatch batch;
        batch.results.push_back(FakeBackend::table(
            {DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20)},
            {{1, QStringLiteral("日本語")}, {2, QStringLiteral("日本語😀")}, {3, QStringLiteral("5−3〜")}}));
        return batch;
    };
    frame->SetSQL(QStringLiteral("select * from dbo.people"));
    frame->Prepare();
    frame->Open();
    zkOption.Encoding = 0;
    zkOption.CSVRefresh = false;
    // One text serves both exports, since they write the same records in the same encoding. It
    // names the first place only and gives a count for the rest.
    const QString replaced =
        QStringLiteral("文字コードの設定で表せない文字を「?」に置き換えて出力しました。\n"
                       "該当する値: 1 個（最初は 2 件目のレコードの列「name」）\n\n"
                       "文字コードの設定で同じ文字として書けない文字を別の文字に置き換えて出力しました。\n"
                       "該当する文字: 2 個（最初は 3 件目のレコードの列「name」の「−」を「－」として出力）");
    const QString csv = Path("sjis.csv");
    QString done;
    ModalScript csvScript({[&](QWidget *w) {
                               auto *form = qobject_cast<TfrmCSVSQL *>(w);
                               ASSERT_TRUE(form);
                               form->txtSaveFile->setText(csv);
                               Click(form->btnOk);
                           },
                           Answer(IDOK, &done)});
    frame->btnCSVClick();
    EXPECT_EQ(done, QStringLiteral("CSVを出力しました。\n\n") + replaced);
    // Decoded with the same code page before the search, so the test looks for characters and not
    // for bytes.
    EXPECT_TRUE(TEncoding::GetANSI()->GetString(ReadAll(csv)).contains(QStringLiteral("日本語?")));
    EXPECT_TRUE(TEncoding::GetANSI()->GetString(ReadAll(csv)).contains(QStringLiteral("5－3～")));

    const QString sql = Path("sjis.sql");
    ModalScript insertScript({[&](QWidget *w) {
                                  auto *d = qobject_cast<QFileDialog *>(w);
                                  ASSERT_TRUE(d);
                                  d->selectFile(sql);
                                  static_cast<QDialog *>(d)->accept();
                              },
                              Answer(IDOK, &done)});
    frame->btnInsertClick();
    EXPECT_EQ(done, QStringLiteral("ファイルに出力しました。\n\n") + replaced);
    EXPECT_TRUE(QFile::exists(sql));
}

TEST_F(ExportUiTest, InsertQuestionCancelledWritesNothing)
{
    Make();
    // Two tables in the FROM list leave no single name to take, so the command has to ask.
    OpenSample("select * from a, b");
    ModalScript script({[](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); }});
    frame->btnInsertClick();
    EXPECT_EQ(script.Done(), 1) << "no save dialog after the cancelled question";
    EXPECT_FALSE(QFile::exists(Path("insert.sql")));
}

TEST_F(ExportUiTest, InsertTableNameWithAPastedBreakIsRefusedInItsBox)
{
    Make();
    OpenSample("select * from a, b");
    // No save dialog follows the refused name.
    ExpectPastedNamesRefused([this] { frame->btnInsertClick(); },
                             [this] { EXPECT_FALSE(QFile::exists(Path("insert.sql"))); });
}

// --- The Excel export ---------------------------------------------------------------

TEST_F(ExportUiTest, ExcelDialogChecksInOrderAndStoresTheChoicesOnOk)
{
    // Makes the overwrite question possible. The sheet name cases that use this file expect the
    // name's message, which shows that the name is checked first.
    QFile existing(Path("old.xlsx"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const QString sheetChars =
        QStringLiteral("次の使用できない文字が含まれています。\nコロン(:)、円記号(\\)、疑問符(?)、"
                       "アスタリスク(*)、左角かっこ([)、右角かっこ(])、スラッシュ(/)");
    const QString quote = QStringLiteral("シート名の先頭と末尾にアポストロフィ(')は使用できません。");
    const struct
    {
        const char *name;
        // Counted from 1 as the user sees it, while zkOption.ExcelTop counts from 0: 65536 is
        // stored as 65535. The cases 0 and 65537 lie just outside the range.
        int row;
        QString sheet, form, file;
        int answer;
        QString message;
        bool accepted;
    } cases[] = {
        {"RowZero", 0, "", "", Path("n.xlsx"), IDOK, QStringLiteral("行は 1 ～ 65536 の範囲で指定して下さい。"), false},
        {"Row65537", 65537, "", "", Path("n.xlsx"), IDOK, QStringLiteral("行は 1 ～ 65536 の範囲で指定して下さい。"),
         false},
        {"Colon", 1, "a:b", "", Path("n.xlsx"), IDOK, sheetChars, false},
        {"Yen", 1, "a\\b", "", Path("n.xlsx"), IDOK, sheetChars, false},
        {"Question", 1, "a?", "", Path("n.xlsx"), IDOK, sheetChars, false},
        {"Star", 1, "*", "", Path("n.xlsx"), IDOK, sheetChars, false},
        {"Open", 1, "[", "", Path("n.xlsx"), IDOK, sheetChars, false},
        {"Close", 1, "]", "", Path("n.xlsx"), IDOK, sheetChars, false},
        // What the workbook writers refuse, before the overwrite question.
        {"Slash", 1, "a/b", "", Path("old.xlsx"), IDOK, sheetChars, false},
        {"QuoteFirst", 1, "'a", "", Path("old.xlsx"), IDOK, quote, false},
        {"QuoteLast", 1, QStringLiteral("結果'"), "", Path("old.xlsx"), IDOK, quote, false},
        {"History", 1, "history", "", Path("old.xlsx"), IDOK, QStringLiteral("シート名に History は使用できません。"),
         false},
        {"MissingForm", 1, "", Path("none.xlsx"), Path("n.xlsx"), IDOK,
         Path("none.xlsx") + QStringLiteral(" が存在しません。"), false},
        {"XlsTarget", 1, "", "", Path("n.xls"), IDOK, TXlsxTemplate::XlsRefusedMessage(Path("n.xls")), false},
        {"OverwriteNo", 1, "", "", Path("old.xlsx"), IDNO,
         Path("old.xlsx") + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"), false},
        {"OverwriteYes", 65536, QStringLiteral("結果"), "", Path("old.xlsx"), IDYES,
         Path("old.xlsx") + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.ExcelTop = 0;
        zkOption.ExcelSheet.clear();
        TfrmXlsSQL form;
        form.txtSaveFile->setText(c.file);
        form.txtSheet->setText(c.sheet);
        form.txtFormFile->setText(c.form);
        form.txtRow->SetValueInt(c.row);
        // The last column in the list, with index 255; unlike the row it is stored unchanged.
        form.cmbColumn->setCurrentIndex(255);
        form.rdoExcelGroup->button(1)->setChecked(true);
        form.chkExportAsString->setChecked(true);
        QString message;
        ModalScript script({Answer(c.answer, &message)});
        form.btnOkClick();
        EXPECT_EQ(message.replace("\r\n", "\n").toStdString(), QString(c.message).replace("\r\n", "\n").toStdString());
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(zkOption.ExcelTop, 65535);
            EXPECT_EQ(zkOption.ExcelLeft, 255);
            EXPECT_EQ(zkOption.ExcelSheet, QStringLiteral("結果"));
            EXPECT_EQ(zkOption.ExcelMode, 1);
            EXPECT_TRUE(zkOption.ExcelExportAsString);
        } else {
            EXPECT_EQ(zkOption.ExcelTop, 0) << "nothing stored while the dialog stays";
        }
    }
}

TEST_F(ExportUiTest, ExcelDialogOpensOnTheOptions)
{
    zkOption.ExcelSheet = QString(40, QLatin1Char('s'));
    zkOption.ExcelTop = 4;
    zkOption.ExcelLeft = 27;
    zkOption.ExcelMode = 1;
    TfrmXlsSQL form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("EXCEL出力(SQL結果)"));
    // 40 characters go in and 31 come out, the longest sheet name Excel takes.
    EXPECT_EQ(form.txtSheet->text().size(), 31);
    EXPECT_EQ(form.txtRow->ValueInt(), 5);
    // The index counts from 0: 25 is Z, 26 is AA, 27 is AB. The last one, 255, is IV.
    EXPECT_EQ(form.cmbColumn->currentText(), "AB");
    EXPECT_EQ(form.cmbColumn->count(), 256);
    EXPECT_EQ(form.cmbColumn->itemText(255), "IV");
    EXPECT_EQ(form.rdoExcelGroup->checkedId(), 1);
}

TEST_F(ExportUiTest, ExcelCommandWritesAtTheStartCellAndRemembersTheFolder)
{
    Make(dokTable);
    frame->SetTableName("people");
    OpenSample();
    zkOption.ExcelDir = dir.path() + QLatin1Char('/');
    zkOption.ExcelExt = QStringLiteral(".xlsx");
    zkOption.ExcelDialog = false;
    zkOption.ExcelRefresh = false;
    zkOption.ExcelHeader = true;
    zkOption.ExcelForm.clear();
    // The test does not create "sub", and the export is still expected to write there. The CSV
    // dialog, by contrast, refuses a folder that doesn't exist.
    const QString file = Path("sub/out.xlsx");
    QString proposed, done;
    ModalScript script({[&](QWidget *w) {
                            auto *form = qobject_cast<TfrmXlsSQL *>(w);
                            ASSERT_TRUE(form);
                            proposed = form->txtSaveFile->text();
                            form->txtSaveFile->setText(file);
                            // Row 2 with column index 1 is cell B2. The dialog stores both on OK,
                            // and the later exports in this test rely on that.
                            form->txtRow->SetValueInt(2);
                            form->cmbColumn->setCurrentIndex(1);
                            form->rdoExcelGroup->button(0)->setChecked(true);
                            form->txtSheet->setText(QStringLiteral("結果"));
                            Click(form->btnOk);
                        },
                        Answer(IDOK, &done)});
    frame->btnExcelClick();
    EXPECT_EQ(script.Done(), 2);
    EXPECT_EQ(proposed, Path("people.xlsx"));
    EXPECT_EQ(done, QStringLiteral("ファイルに出力しました。"));
    EXPECT_EQ(ReadXlsxSheetNames(file), QStringList{QStringLiteral("結果")});
    const QList<QStringList> cells = ReadXlsxCells(file);
    // One empty row above the start cell, the titles and two records make four. The empty first
    // string in the rows below is column A.
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[1], (QStringList{"", "id", "stamp", "name"}));
    EXPECT_EQ(cells[2], (QStringList{"", "1", "0x00000000000007D1", QStringLiteral("山田 太郎")}));
    EXPECT_EQ(zkOption.ExcelDir, Path("sub") + QLatin1Char('/'));

    // With a form file the form's sheets come along, the data in the named one.
    WriteTemplateWorkbook(Path("form.xlsx"), {});
    const QString fromForm = Path("from-form.xlsx");
    // Sets neither start cell nor sheet, so the dialog opens on those stored by the first export:
    // B2 and the same sheet name.
    ModalScript withForm({[&](QWidget *w) {
                              auto *form = qobject_cast<TfrmXlsSQL *>(w);
                              ASSERT_TRUE(form);
                              form->txtSaveFile->setText(fromForm);
                              form->txtFormFile->setText(Path("form.xlsx"));
                              Click(form->btnOk);
                          },
                          Answer(IDOK, &done)});
    frame->btnExcelClick();
    EXPECT_EQ(done, QStringLiteral("ファイルに出力しました。"));
    EXPECT_EQ(ReadXlsxSheetNames(fromForm), (QStringList{QStringLiteral("フォーム"), QStringLiteral("結果")}));
    // Sheet 2 is the one added after the form's own. Row index 2 and column index 1 are cell B3,
    // the id of the first record below the titles. value() gives an empty entry where the sheet is
    // too short, so a wrong layout fails the check and does not end the program.
    EXPECT_EQ(ReadXlsxCells(fromForm, 2).value(2).value(1), QStringLiteral("1"));

    // A sheet name the writer refuses is refused by the dialog, which stays
    // with its choices; nothing is written.
    const QString bad = Path("bad.xlsx");
    ModalScript refused({[&](QWidget *w) {
                             auto *form = qobject_cast<TfrmXlsSQL *>(w);
                             ASSERT_TRUE(form);
                             form->txtSaveFile->setText(bad);
                             form->txtSheet->setText(QStringLiteral("a/b"));
                             Click(form->btnOk);
                         },
                         Answer(IDOK, &done),
                         [&](QWidget *w) {
                             auto *form = qobject_cast<TfrmXlsSQL *>(w);
                             ASSERT_TRUE(form);
                             EXPECT_EQ(form->txtSaveFile->text(), bad);
                             EXPECT_EQ(form->txtSheet->text(), QStringLiteral("a/b"));
                             // The dialog is still open after its refusal, so it must be closed
                             // here for btnExcelClick to return.
                             form->reject();
                         }});
    frame->btnExcelClick();
    // Three windows: the dialog, its message and the same dialog once more. A completion box would
    // need a further act.
    EXPECT_EQ(refused.Done(), 3);
    EXPECT_TRUE(done.endsWith(QStringLiteral("スラッシュ(/)"))) << done.toStdString();
    EXPECT_FALSE(QFile::exists(bad));
}

} // namespace
