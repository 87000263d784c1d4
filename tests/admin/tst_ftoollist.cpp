#include "admin/ftoollist.h"

#include "admintoolfixture.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "platform/db/dberror.h"
#include "platform/encoding/textencoding_p.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// The smallest list window: one list, reloaded by the test.
class TTestToolList : public TfrmToolList
{
public:
    explicit TTestToolList(TfrmObject *owner)
        : TfrmToolList(owner, QStringLiteral("TESTLIST"))
    {
        QVBoxLayout *root = BuildFrame(QStringLiteral("テスト(&O)"));
        lst = CreateList(this, "lstObject");
        root->addWidget(lst);
        InitForm();
        FillConnections();
        QObject::connect(cmbConnection, &QComboBox::activated, this, [this] { SwitchToChosenConnection(); });
    }
    TzkListView *List() const override { return lst; }
    QString ExcelListName() const override { return QStringLiteral("TEST_LIST"); }
    TzkListView *lst = nullptr;
};

} // namespace

// One row of a run writing `text` to `file`: whole or refused.
void row(TToolScriptFiles &files, TRowRunReport &report, const QString &file, const QString &text, bool whole)
{
    files.WriteRow(report, text.trimmed(), [&](QString &error) {
        files.Open(file).Write(text);
        error = QStringLiteral("refused");
        return whole;
    });
}

// A script reaches its file only whole, at the run's end: the first one of
// the run replaces the file, later ones append; one that is dropped leaves
// the file as it was.
TEST(ToolScriptFilesTest, FirstScriptReplacesLaterOnesAppendAndNamesAreFiltered)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/out/");
    {
        QDir().mkpath(root + "Sales/USER");
        QFile old(root + "Sales/USER/u1.SQL");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TToolScriptFiles files(root, false);
    const QString u1 = files.FileOf({"Sales", "USER"}, "u1");
    EXPECT_EQ(u1, root + "Sales/USER/u1.SQL");
    EXPECT_EQ(files.FileOf({}, "DOM\\u"), root + "DOMu.SQL");
    EXPECT_EQ(files.FileOf({"a/b", ""}, "x"), root + "ab/x.SQL") << "never a sub-folder from a name";
    EXPECT_THROW(files.FileOf({}, ".."), Exception);
    EXPECT_THROW(files.FileOf({"."}, "x"), Exception);
    EXPECT_THROW(files.FileOf({}, "\\/"), Exception) << "a name that filters to nothing";

    TRowRunReport report;
    row(files, report, u1, "failed half-way\r\n", false);
    row(files, report, u1, "one\r\n", true);
    EXPECT_EQ(readFile(u1), "old") << "nothing reaches the file before the run's end";
    row(files, report, u1, "dropped\r\n", false);
    row(files, report, u1, "two\r\n", true);
    row(files, report, files.FileOf({"new"}, "x"), "x", true);
    row(files, report, files.FileOf({"Sales", "USER"}, "u2"), "never whole", false);
    files.WriteRow(report, "raised", [&](QString &) -> bool {
        files.Open(u1).Write("raised\r\n");
        throw Exception("読めません。");
    });
    files.Finish(report);
    EXPECT_EQ(readFile(u1), "one\r\ntwo\r\n");
    EXPECT_EQ(readFile(root + "new/x.SQL"), "x") << "missing folders are created";
    EXPECT_FALSE(QFileInfo::exists(root + "Sales/USER/u2.SQL")) << "no file for a script that failed";
    EXPECT_EQ(report.Done, (QStringList{"one", "two", "x"}));
    EXPECT_EQ(report.Failed, (QStringList{"failed half-way", "dropped", "never whole", "raised"}));
    EXPECT_EQ(report.Errors.last(), "読めません。");
    EXPECT_EQ(QDir(root + "Sales/USER").entryList(QDir::Files | QDir::Hidden), QStringList{"u1.SQL"});
}

TEST(ToolScriptFilesTest, OneFileIsReplacedByTheFirstWholeScriptAndCollectsTheOthers)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/all.sql";
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    {
        TToolScriptFiles files(file, true);
        TRowRunReport report;
        row(files, report, files.FileOf({}, "failed"), "half", false);
        files.Finish(report);
        EXPECT_EQ(readFile(file), "old") << "a run whose scripts all failed leaves the file";
    }
    TToolScriptFiles files(file, true);
    EXPECT_EQ(files.FileOf({"Sales", "USER"}, "u1"), file);
    TRowRunReport report;
    for (const char *name : {"a", "b"})
        row(files, report, files.FileOf({}, name), QString::fromLatin1(name) + "\r\n", true);
    row(files, report, files.FileOf({}, "c"), "c\r\n", false);
    files.Finish(report);
    EXPECT_EQ(readFile(file), "a\r\nb\r\n");
}

// The option to overwrite unticked: the file's old bytes stay at its head,
// the run's scripts follow them, in folder and in one-file mode.
TEST(ToolScriptFilesTest, WithoutOverwriteTheOldContentStaysAtTheHead)
{
    for (const bool oneScript : {false, true}) {
        SCOPED_TRACE(oneScript ? "one file" : "folder");
        QTemporaryDir dir;
        const QString file = dir.path() + (oneScript ? "/all.sql" : "/週次バックアップ.SQL");
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("-- notes\r\n");
        }
        TToolScriptFiles files(oneScript ? file : dir.path(), oneScript, false);
        const QString target = files.FileOf({}, "週次バックアップ");
        ASSERT_EQ(target, file);
        TRowRunReport report;
        row(files, report, target, "failed half-way\r\n", false);
        for (const char *text : {"one\r\n", "two\r\n"})
            row(files, report, target, QString::fromLatin1(text), true);
        files.Finish(report);
        EXPECT_EQ(readFile(file), "-- notes\r\none\r\ntwo\r\n");
    }
}

// A file that cannot take its place at the run's end keeps what it held,
// and its rows are told as refused, not as done.
TEST(ToolScriptFilesTest, AFileThatCannotBeReplacedFailsItsRows)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    for (const char *name : {"a.SQL", "b.SQL"}) {
        QFile old(root + name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TToolScriptFiles files(root, false);
    TRowRunReport report;
    row(files, report, files.FileOf({}, "a"), "a\r\n", true);
    row(files, report, files.FileOf({}, "b"), "b\r\n", true);
    const auto saved = checkedfile_detail::renameFile;
    checkedfile_detail::renameFile = [](const char *from, const char *to) {
        errno = EACCES;
        return QByteArray(to).endsWith("/b.SQL") ? -1 : std::rename(from, to);
    };
    files.Finish(report);
    checkedfile_detail::renameFile = saved;
    EXPECT_EQ(report.Done, QStringList{"a"});
    EXPECT_EQ(report.Failed, QStringList{"b"});
    EXPECT_TRUE(report.Errors.value(0).startsWith("ファイル " + root + "b.SQL に書き込めません。"))
        << report.Errors.value(0).toStdString();
    EXPECT_EQ(readFile(root + "a.SQL"), "a\r\n");
    EXPECT_EQ(readFile(root + "b.SQL"), "old");
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.SQL", "b.SQL"}));
}

// Two objects of different names never share a file of the run: a name a
// file name holds as it is keeps its file, one that meets another object's
// file takes the reversible form, letters and all for names equal but for
// case; objects of exactly the same name share theirs. The message names
// only objects whose file was written.
TEST(ToolScriptFilesTest, ObjectsOfDifferentNamesNeverShareAFile)
{
    const struct
    {
        const char *name;
        QList<QStringList> objects; // folders then name, in the order written
        QStringList files;
        QStringList clashes;
        int written = -1; // the objects written before the run stopped; -1 all
    } cases[] = {
        {"a lossy name meets a clean one",
         {{"a/b"}, {"ab"}},
         {"a%2Fb.SQL", "ab.SQL"},
         {"a/b：a%2Fb.SQL（ab は ab.SQL）"}},
        {"names equal but for case", {{"ab"}, {"AB"}}, {"ab.SQL", "%41%42.SQL"}, {"AB：%41%42.SQL（ab は ab.SQL）"}},
        {"one name twice, without folders", {{"u"}, {"u"}}, {"u.SQL", "u.SQL"}, {}},
        {"folders of two databases",
         {{"a/b", "u"}, {"ab", "u"}},
         {"a%2Fb/u.SQL", "ab/u.SQL"},
         {"a/b：a%2Fb/（ab は ab/）"}},
        {"stopped before the renamed object", {{"ab"}, {"AB"}}, {"ab.SQL"}, {}, 1},
        {"stopped before the renamed folder's object", {{"ab", "u"}, {"AB", "u"}}, {"ab/u.SQL"}, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = dir.path() + "/";
        TToolScriptFiles files(root, false);
        for (const QStringList &o : c.objects)
            files.Reserve(o.mid(0, o.size() - 1), o.last());
        QStringList got;
        TRowRunReport report;
        for (const QStringList &o : c.objects.mid(0, c.written < 0 ? c.objects.size() : c.written)) {
            const QString file = files.FileOf(o.mid(0, o.size() - 1), o.last());
            got << file.mid(root.size());
            row(files, report, file, o.join('.') + "\r\n", true);
        }
        files.Finish(report);
        EXPECT_EQ(got, c.files);
        QStringList clashes;
        const TRowRunSection section = files.ClashSection();
        for (qsizetype i = 0; i < section.Names.size(); ++i)
            clashes << section.Names[i] + "：" + section.Texts.value(i);
        EXPECT_EQ(clashes, c.clashes);
    }
}

class ToolListTest : public AdminToolTest
{
protected:
    TTestToolList *open(TfrmObject *form)
    {
        auto *w = new TTestToolList(form);
        w->ShowMDIChild();
        processEvents();
        return w;
    }
    void fill(TzkListView *list, const QStringList &names)
    {
        for (const QString &n : names)
            list->AddItem(n, 1);
        for (int i = 0; i < list->ItemCount(); ++i)
            list->SetSelected(i, true);
    }
};

TEST_F(ToolListTest, TheLoopVisitsSelectedRowsInOrderAndAFailureStopsOnItsRow)
{
    TTestToolList *w = open(logon());
    fill(w->lst, {"a", "b", "c", "d"});
    w->lst->SetSelected(1, false);
    QStringList visited;
    EXPECT_TRUE(ForEachSelectedRow(w->lst, [&](int item) { visited << w->lst->Item(item).Caption; }));
    EXPECT_EQ(visited, (QStringList{"a", "c", "d"}));
    EXPECT_EQ(w->lst->SelCount(), 0) << "each processed row is deselected";

    fill(w->lst, {});
    visited.clear();
    EXPECT_THROW(ForEachSelectedRow(w->lst,
                                    [&](int item) {
                                        visited << w->lst->Item(item).Caption;
                                        if (visited.size() == 2)
                                            throw Exception(QStringLiteral("boom"));
                                    }),
                 Exception);
    EXPECT_EQ(visited, (QStringList{"a", "b"}));
    EXPECT_FALSE(w->lst->IsSelected(0));
    EXPECT_TRUE(w->lst->IsSelected(1)) << "the failed row stays selected";
    EXPECT_TRUE(w->lst->IsSelected(2)) << "rows not reached stay selected";
}

// A refusal in the middle is named with its text, and the rows after it
// are still done; ESC ends the run.
TEST_F(ToolListTest, RunOnSelectedRowsGoesPastARefusalAndNamesBoth)
{
    TTestToolList *w = open(logon());
    fill(w->lst, {"a", "b", "c"});
    QStringList visited;
    TRowRunReport report = RunOnSelectedRows(w->lst, [&](int item) {
        visited << w->lst->Item(item).Caption;
        if (visited.size() == 2)
            throw Exception(QStringLiteral("refused"));
    });
    EXPECT_EQ(visited, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(report.Total, 3);
    EXPECT_EQ(report.Done, (QStringList{"a", "c"}));
    EXPECT_EQ(report.Failed, QStringList{"b"});
    EXPECT_EQ(report.Errors, QStringList{"refused"});
    EXPECT_FALSE(report.Escaped);
    EXPECT_FALSE(report.AllDone());

    // A statement ESC cancelled ends the run as ESC does: the cancelled row
    // is named apart, the rows after it as not tried, and both stay
    // selected; the silent abort ends it and goes on up.
    fill(w->lst, {"d"});
    visited.clear();
    report = RunOnSelectedRows(w->lst, [&](int item) {
        visited << w->lst->Item(item).Caption;
        if (visited.size() == 2)
            throw EDBError(TDBErrorKind::Cancelled, QStringLiteral("cancelled"));
    });
    EXPECT_EQ(visited, (QStringList{"a", "b"}));
    EXPECT_EQ(report.Total, 4);
    EXPECT_EQ(report.Done, QStringList{"a"});
    EXPECT_TRUE(report.Failed.isEmpty());
    EXPECT_EQ(report.Cancelled, QStringList{"b"});
    EXPECT_EQ(report.NotTried, (QStringList{"c", "d"}));
    EXPECT_TRUE(report.Escaped);
    EXPECT_EQ(w->lst->SelectedItems(), (QList<int>{1, 2, 3}));

    // ESC between rows: the rows not reached are named and stay selected.
    fill(w->lst, {});
    visited.clear();
    report = RunOnSelectedRows(w->lst, [&](int item) {
        visited << w->lst->Item(item).Caption;
        if (visited.size() == 2)
            SetEscapeLatch();
    });
    EXPECT_EQ(visited, (QStringList{"a", "b"}));
    EXPECT_TRUE(report.Escaped);
    EXPECT_TRUE(report.Cancelled.isEmpty());
    EXPECT_EQ(report.NotTried, (QStringList{"c", "d"}));
    EXPECT_EQ(w->lst->SelectedItems(), (QList<int>{2, 3}));

    // A lost link: its row is not known, told in the program's words
    // without the driver's, and the rows after it are not tried.
    fill(w->lst, {});
    visited.clear();
    report = RunOnSelectedRows(w->lst, [&](int item) {
        visited << w->lst->Item(item).Caption;
        if (visited.size() == 2) {
            TDBMessage driver;
            driver.text = QStringLiteral("Unknown error");
            throw EDBError(TDBErrorKind::LinkLost, {driver},
                           QStringLiteral("SQL の実行中にサーバーとの接続が切断されました。"));
        }
    });
    EXPECT_EQ(visited, (QStringList{"a", "b"}));
    EXPECT_EQ(report.Done, QStringList{"a"});
    EXPECT_TRUE(report.Failed.isEmpty());
    EXPECT_EQ(report.NotKnown, QStringList{"b"});
    EXPECT_EQ(report.NotKnownTexts, QStringList{"SQL の実行中にサーバーとの接続が切断されました。"});
    EXPECT_EQ(report.NotTried, (QStringList{"c", "d"}));
    EXPECT_FALSE(report.AllDone());
    fill(w->lst, {});
    EXPECT_THROW(RunOnSelectedRows(w->lst, [](int) { throw EAbort(); }), EAbort);
}

// A row whose statement went with the link outside a transaction may have
// run: it stops the run, named apart, neither done nor refused.
TEST_F(ToolListTest, RunOnSelectedRowsStopsAtARowWhoseOutcomeIsNotKnown)
{
    TTestToolList *w = open(logon());
    fill(w->lst, {"a", "b", "c"});
    QStringList visited;
    const TRowRunReport report = RunOnSelectedRows(w->lst, [&](int item) {
        visited << w->lst->Item(item).Caption;
        if (visited.size() == 2) {
            EDBError lost(TDBErrorKind::LinkLost, QStringLiteral("may have run"));
            lost.SetOutcomeNotKnown();
            throw lost;
        }
    });
    EXPECT_EQ(visited, (QStringList{"a", "b"}));
    EXPECT_EQ(report.Done, QStringList{"a"});
    EXPECT_TRUE(report.Failed.isEmpty());
    EXPECT_EQ(report.NotKnown, QStringList{"b"});
    EXPECT_EQ(report.NotKnownTexts, QStringList{"may have run"});
    EXPECT_EQ(report.NotTried, QStringList{"c"});
    EXPECT_TRUE(report.Stopped);
    EXPECT_FALSE(report.AllDone());
}

TEST(RowRunSummaryTest, HeadlineSaysWhetherEveryRowWasDone)
{
    TRowRunTexts t;
    t.Done = "デタッチを実行しました。";
    t.PartlyDone = "一部のデータベースはデタッチされませんでした。";
    t.NoneDone = "データベースはデタッチされませんでした。";
    t.DoneHeading = "デタッチしたデータベース：";
    t.FailedHeading = "デタッチできなかったデータベース：";
    t.RolledBackHeading = "ロールバックで元に戻ったデータベース：";
    t.CancelledHeading = "中止したデータベース：";
    t.NotTriedHeading = "処理しなかったデータベース：";
    t.NotKnown = "サーバーとの接続が切断されたため、デタッチされたかどうかを確認できないデータベースがあります。";
    t.NotKnownHeading = "デタッチされたかどうかを確認できないデータベース：";
    const auto report = [](QStringList done, QStringList failed, bool escaped, QStringList cancelled = {},
                           QStringList notTried = {}, QStringList rolledBack = {}, QStringList notKnown = {}) {
        TRowRunReport r;
        r.Total = 3;
        r.Done = done;
        r.Failed = failed;
        for (qsizetype i = 0; i < failed.size(); ++i)
            r.Errors << "error " + failed[i];
        r.Cancelled = cancelled;
        r.NotTried = notTried;
        r.RolledBack = rolledBack;
        r.NotKnown = notKnown;
        for (const QString &name : notKnown)
            r.NotKnownTexts << "loss at " + name;
        r.Escaped = escaped;
        return r;
    };
    const struct
    {
        const char *name;
        TRowRunReport report;
        QString text;
    } cases[] = {
        {"every row", report({"A", "B", "C"}, {}, false), "デタッチを実行しました。"},
        {"some refused", report({"A", "C"}, {"B"}, false),
         "一部のデータベースはデタッチされませんでした。\r\n\r\nデタッチしたデータベース：\r\n　A\r\n　C\r\n\r\n"
         "デタッチできなかったデータベース：\r\n　B：error B"},
        {"all refused", report({}, {"A", "B", "C"}, false),
         "データベースはデタッチされませんでした。\r\n\r\nデタッチできなかったデータベース：\r\n　A：error A\r\n"
         "　B：error B\r\n　C：error C"},
        {"ESC after one", report({"A"}, {}, true, {}, {"B", "C"}),
         "ESC キーにより中断しました。3 件中 1 件を実行しました。残りの 2 件は実行されていません。"
         "\r\n\r\nデタッチしたデータベース：\r\n　A\r\n\r\n処理しなかったデータベース：\r\n　B\r\n　C"},
        {"a statement cancelled after a refusal", report({}, {"A"}, true, {"B"}, {"C"}),
         "ESC キーにより中断しました。3 件中 0 件を実行しました。残りの 2 件は実行されていません。"
         "\r\n\r\nデタッチできなかったデータベース：\r\n　A：error A\r\n\r\n中止したデータベース：\r\n　B"
         "\r\n\r\n処理しなかったデータベース：\r\n　C"},
        // The server ended the transaction at B: A went with it, C was
        // never sent; nothing is told as done.
        {"stopped where the server ended the transaction", report({}, {"B"}, false, {}, {"C"}, {"A"}),
         "データベースはデタッチされませんでした。\r\n\r\nデタッチできなかったデータベース：\r\n　B：error B"
         "\r\n\r\nロールバックで元に戻ったデータベース：\r\n　A\r\n\r\n処理しなかったデータベース：\r\n　C"},
        // The link went with B's statement: whether B changed is not known,
        // and no headline may count it either way.
        {"a row whose statement met a lost link", report({"A"}, {}, false, {}, {"C"}, {}, {"B"}),
         "サーバーとの接続が切断されたため、デタッチされたかどうかを確認できないデータベースがあります。\r\n\r\n"
         "デタッチされたかどうかを確認できないデータベース：\r\n　B：loss at B\r\n\r\n"
         "デタッチしたデータベース：\r\n　A\r\n\r\n処理しなかったデータベース：\r\n　C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowRunSummary(c.report, t), c.text);
    }
    // The link went with B's statement outside a transaction: B may stand,
    // so the headline never says it was not done, and B has a list of its
    // own; the refused row before it is still named refused.
    TRowRunReport lost = report({"A"}, {"C"}, false);
    lost.NotKnown = QStringList{"B"};
    lost.NotKnownTexts = QStringList{"lost"};
    lost.Stopped = true;
    EXPECT_FALSE(lost.AllDone());
    const TRowRunTexts verbTexts = RowRunTexts(QStringLiteral("データベース"), ActVerb(QStringLiteral("デタッチ")));
    EXPECT_EQ(RowRunSummary(lost, verbTexts),
              "サーバーとの接続が切断されたため、デタッチされたかどうかを確認できないデータベースがあります。"
              "\r\n\r\nデタッチされたかどうかを確認できないデータベース：\r\n　B：lost"
              "\r\n\r\nデタッチしたデータベース：\r\n　A"
              "\r\n\r\nデタッチできなかったデータベース：\r\n　C：error C");
    lost.Failed.clear();
    lost.Errors.clear();
    // A command that gave no words of its own for them still never says
    // the row was not done.
    EXPECT_TRUE(RowRunSummary(lost, TRowRunTexts{})
                    .startsWith("サーバーとの接続が切断されたため、実行したかどうかを確認できない項目があります。"));
    // Further sections follow, named only when they have names; more than
    // ten names end with how many are left.
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many << QString::number(i);
    const QString text = RowRunSummary(report({"A", "B", "C"}, {}, false), t, {{"履歴：", {}, {}}, {"他：", many, {}}});
    EXPECT_EQ(text, "デタッチを実行しました。\r\n\r\n他：\r\n　1\r\n　2\r\n　3\r\n　4\r\n　5\r\n　6\r\n　7\r\n　8"
                    "\r\n　9\r\n　10\r\n　ほか 2 件");
}

TEST_F(ToolListTest, FollowsTheChosenConnectionAndClosesWhenItLeaves)
{
    TfrmObject *first = logon();
    TfrmObject *second = logon("InventoryDB", "zkdemo", "srv2", clRed);
    TTestToolList *w = open(first);
    ASSERT_EQ(w->cmbConnection->count(), 2);
    EXPECT_EQ(w->Connection(), first);
    const int other = 1 - w->cmbConnection->currentIndex();
    w->cmbConnection->setCurrentIndex(other);
    emit w->cmbConnection->activated(other);
    EXPECT_EQ(w->Connection(), second);
    EXPECT_EQ(ComboConnection(combo(), combo()->currentIndex()), second) << "the main combo follows";

    // The connection that left takes the window along; the other stays.
    QPointer<TTestToolList> guard(w);
    first->close();
    processEvents();
    EXPECT_FALSE(guard.isNull());
    EXPECT_EQ(w->cmbConnection->count(), 1);
    second->close();
    processEvents();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ToolListTest, OutputsTheSelectedRowsByTheOptions)
{
    TTestToolList *w = open(logon());
    w->lst->AddColumn("名前", 80);
    w->lst->AddColumn("状態", 80);
    w->lst->AddItem("a", 1, {"ONLINE"});
    w->lst->AddItem("b", 1, {"OFFLINE"});
    w->lst->SetSelected(1, true);
    zkOption.PasteDialog = false;
    zkOption.PasteHeader = true;
    zkOption.PasteColumn = 1;
    answer("OK");
    w->actOutputToClipboardExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), "名前,状態\r\nb,OFFLINE\r\n");

    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path() + "/";
    zkOption.ExcelExt = ".XLSX";
    QString proposed;
    w->AskExcelFile = [&](QWidget *, QString &name) {
        proposed = name;
        return true;
    };
    answer("OK");
    w->actOutputToExcelFileExecute();
    EXPECT_EQ(proposed, dir.path() + "/TEST_LIST.xlsx");
    EXPECT_TRUE(QFile::exists(proposed));
    answer("OK");
    w->actOutputToExcelFileExecute();
    EXPECT_EQ(proposed, dir.path() + "/TEST_LIST01.xlsx") << "made unique";
}
