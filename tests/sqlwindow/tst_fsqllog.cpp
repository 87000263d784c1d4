#include "../core/modal.h"
#include "common/filesizelimit.h"
#include "common/secondcopy.h"

#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "platform/encoding/textencoding.h"
#include "editorcontrol/edlines.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsqllog.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class SQLLogDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = zkOption;
        m_lists = {SQLLogList, SQLLogFList};
        zkOption.TempDir = m_dir.filePath(QStringLiteral("temp/"));
        zkOption.Encoding = 2;
        zkOption.SQLBuf = 200;
        SQLLogList.clear();
        SQLLogFList.clear();
        // newest first: SQLLOG3 holds "third", SQLLOG1 "first"
        for (const char *text : {"first", "second\nline", "third"})
            AddSQLLog(QString::fromLatin1(text));
    }
    void TearDown() override
    {
        zkOption = m_saved;
        SQLLogList = m_lists.first;
        SQLLogFList = m_lists.second;
    }

    // The dialog as it is once shown, the history tab filled.
    std::unique_ptr<TfrmSQLLog> open()
    {
        auto dialog = std::make_unique<TfrmSQLLog>(nullptr);
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }
    static QStringList texts(const TzkListView *list)
    {
        QStringList result;
        for (int i = 0; i < list->ItemCount(); ++i)
            result << list->ItemFirstSubItem(i);
        return result;
    }
    static QStringList captions(const TzkListView *list)
    {
        QStringList result;
        for (int i = 0; i < list->ItemCount(); ++i)
            result << list->ItemCaption(i);
        return result;
    }
    static void select(TfrmSQLLog *d, int row)
    {
        d->lstSQL->ClearSelection();
        d->lstSQL->SetSelected(row, true);
    }
    // The favourites as another copy writes them: each new entry's file,
    // then the index.
    static void writeFavourites(const QList<std::pair<int, QString>> &entries)
    {
        QStringList index;
        for (const auto &[n, name] : entries) {
            const QString file = zkOption.TempDir + QStringLiteral("SQLLOGF%1.SQL").arg(n);
            if (!QFile::exists(file))
                WriteOwnTextFile(file, QStringLiteral("select '%1'\r\n").arg(name));
            index << QStringLiteral("SQLLOGF%1.SQL %2").arg(n).arg(name);
        }
        WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOGF.IDX"), index.join(QStringLiteral("\r\n")) + "\r\n");
    }
    // Runs `act` and returns the text of the message box it shows.
    static QString messageOf(const std::function<void()> &act)
    {
        QString message;
        WhenModal([&](QWidget *w) {
            if (auto *label = w->findChild<QLabel *>(QStringLiteral("Message")))
                message = label->text();
            w->close();
        });
        act();
        return message;
    }

    QTemporaryDir m_dir;
    TzkOption m_saved;
    std::pair<QStringList, QStringList> m_lists;
};

TEST_F(SQLLogDialog, ListsTheHistoryAndPreviewsTheChosenEntry)
{
    auto d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("SQL 一覧"));
    EXPECT_EQ(texts(d->lstSQL), (QStringList{"third", "second line", "first"}));
    EXPECT_EQ(d->lstSQL->ColumnCaption(0), QStringLiteral("発行日時"));
    EXPECT_FALSE(d->lstSQL->ItemCaption(0).isEmpty());
    EXPECT_FALSE(d->btnRegist->isEnabled());
    d->lstSQL->SetSelected(1, true);
    QApplication::processEvents();
    EXPECT_EQ(d->txtSQL->Lines()->GetTextStr(), QStringLiteral("second\r\nline\r\n"));
    EXPECT_TRUE(d->btnRegist->isEnabled());

    // a header click keeps the index order
    d->lstSQL->Header()->sectionClicked(1);
    EXPECT_EQ(texts(d->lstSQL), (QStringList{"third", "second line", "first"}));

    d->btnSelectClick();
    EXPECT_EQ(d->Answer(), QStringLiteral("H1"));
}

TEST_F(SQLLogDialog, ClosingWithoutAChoiceAnswersMinusOne)
{
    for (const bool history : {true, false}) {
        auto d = open();
        d->SetHistoryTab(history);
        d->lstSQL->SetSelected(0, true);
        d->close();
        EXPECT_EQ(d->Answer(), history ? QStringLiteral("H-1") : QStringLiteral("F-1"));
    }
}

TEST_F(SQLLogDialog, MovesOneItemAndWarnsForSeveral)
{
    auto d = open();
    d->lstSQL->SetSelected(0, true);
    d->btnUpClick();
    d->lstSQL->ClearSelection();
    d->lstSQL->SetSelected(2, true);
    d->btnDownClick();
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));

    d->btnUpClick();
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG1.SQL", "SQLLOG2.SQL"}));
    EXPECT_EQ(texts(d->lstSQL), (QStringList{"third", "first", "second line"}));
    EXPECT_TRUE(d->lstSQL->IsSelected(1));

    d->lstSQL->SetSelected(0, true);
    EXPECT_EQ(messageOf([&] { d->btnDownClick(); }),
              QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"));
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG1.SQL", "SQLLOG2.SQL"}));
}

TEST_F(SQLLogDialog, DeletingKeepsTheFilesAndClosingWritesTheIndex)
{
    auto d = open();
    d->lstSQL->SetSelected(0, true);
    d->lstSQL->SetSelected(2, true);
    d->btnDelClick();
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG2.SQL"});
    EXPECT_EQ(texts(d->lstSQL), QStringList{"second line"});
    EXPECT_TRUE(QFile::exists(zkOption.TempDir + QStringLiteral("SQLLOG3.SQL")));
    EXPECT_TRUE(QFile::exists(zkOption.TempDir + QStringLiteral("SQLLOG1.SQL")));
    d->close();
    SQLLogList.clear();
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG2.SQL"});
}

TEST_F(SQLLogDialog, SearchWrapsAndReportsAMiss)
{
    auto d = open();
    d->lstSQL->SetSelected(2, true);
    d->txtFind->setText(QStringLiteral("ir"));
    d->btnFindClick();
    EXPECT_EQ(d->lstSQL->SelectedItems(), QList<int>{0}); // "third", after wrapping
    d->txtFind->setText(QStringLiteral("nothing"));
    EXPECT_EQ(messageOf([&] { d->btnFindClick(); }), QStringLiteral("検索対象が見つかりませんでした。"));
}

TEST_F(SQLLogDialog, FavouritesRegisterRenameAndShowMissingFilesEmpty)
{
    SQLLogFList = {QStringLiteral("SQLLOGF9.SQL 消えた"), QStringLiteral("壊れた")};
    auto d = open();
    d->lstSQL->SetSelected(0, true);
    d->lstSQL->SetSelected(1, true);
    EXPECT_EQ(messageOf([&] { d->btnRegistClick(); }), QStringLiteral("お気に入りSQLに登録しました。"));
    d->SetHistoryTab(false);
    QApplication::processEvents();
    EXPECT_EQ(d->lstSQL->ColumnCaption(0), QStringLiteral("SQL名"));
    EXPECT_EQ(texts(d->lstSQL), (QStringList{"third", "second line", "", ""}));
    EXPECT_EQ(d->lstSQL->ItemCaption(3), QStringLiteral("壊れた"));

    // rename: both words stay; the file name part is kept
    d->lstSQL->SetSelected(0, true);
    d->mnuRenameClick();
    ASSERT_TRUE(d->lstSQL->IsEditing());
    auto *editor = d->lstSQL->ReportView()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral(" 月次 集計 "));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(d->lstSQL->ItemCaption(0), QStringLiteral("月次 集計"));
    EXPECT_EQ(SQLLogFList.first(), QStringLiteral("SQLLOGF2.SQL 月次 集計"));
    ASSERT_TRUE(d->isVisible()); // the Enter that ends the edit chooses nothing
    d->close();
    SQLLogFList.clear();
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogFList.first(), QStringLiteral("SQLLOGF2.SQL 月次 集計"));
    EXPECT_EQ(SQLLogFList.size(), 4);
}

// Another copy of the program records runs while this one has the list:
// the dialog lists what is stored when it opens, a deletion in it keeps the
// other's newer entry, and the answer names the chosen entry where it now
// stands.
TEST_F(SQLLogDialog, AnotherCopysRunsAreListedAndKept)
{
    // The other copy, as it writes: its entry, then the index.
    auto otherRecords = [](int n, const QString &text, const QStringList &index) {
        WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOG%1.SQL").arg(n), text + QStringLiteral("\r\n"));
        WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOG.IDX"), index.join(QStringLiteral("\r\n")) + "\r\n");
    };
    otherRecords(4, "fourth", {"SQLLOG4.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"});
    auto d = open();
    EXPECT_EQ(texts(d->lstSQL), (QStringList{"fourth", "third", "second line", "first"}));
    otherRecords(5, "fifth", {"SQLLOG5.SQL", "SQLLOG4.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"});
    d->lstSQL->SetSelected(1, true);
    d->btnDelClick();
    d->lstSQL->SetSelected(2, true);
    ASSERT_EQ(d->lstSQL->ItemFirstSubItem(2), QStringLiteral("first"));
    d->btnSelectClick();
    EXPECT_EQ(d->Answer(), QStringLiteral("H3"));
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG5.SQL", "SQLLOG4.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
    SQLLogList.clear();
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG5.SQL", "SQLLOG4.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
}

} // namespace

namespace {

constexpr char kWorkFolder[] = "ZK_SECOND_COPY_WORK";

// The other copy, on the first one's work folder: in its SQL 一覧 it deletes
// the favourite c2b and registers a history entry, which takes the freed
// number; then it runs a statement, which trims the oldest history entry
// and takes its number.
TEST_F(SQLLogDialog, DISABLED_TheOtherCopyDeletesRegistersAndRuns)
{
    SecondCopyStart();
    zkOption.TempDir = qEnvironmentVariable(kWorkFolder);
    zkOption.SQLBuf = 3;
    LoadSQLLogLists();
    auto d = open();
    d->SetHistoryTab(false);
    const int c2b = int(captions(d->lstSQL).indexOf(QStringLiteral("c2b")));
    ASSERT_GE(c2b, 0);
    select(d.get(), c2b);
    d->btnDelClick();
    d->SetHistoryTab(true);
    ASSERT_EQ(texts(d->lstSQL).value(1), QStringLiteral("second line"));
    select(d.get(), 1);
    ASSERT_EQ(messageOf([&] { d->btnRegistClick(); }), QStringLiteral("お気に入りSQLに登録しました。"));
    d->close();
    AddSQLLog(QStringLiteral("other run"));
    ASSERT_EQ(SQLLogFList.first(), QStringLiteral("SQLLOGF3.SQL お気に入りSQL"));
    ASSERT_EQ(SQLLogList.first(), QStringLiteral("SQLLOG1.SQL"));
}

// Lists this copy read before the other copy deleted entries and gave their
// numbers to new ones: a deletion, a move, a choice, a rename or a
// registration on such a row says the list changed and shows it again,
// acting on nothing; every entry the other copy made is kept and listed.
TEST_F(SQLLogDialog, AListReadBeforeAnotherCopyReusedANumberActsOnNothingItNoLongerShows)
{
    zkOption.SQLBuf = 3;
    writeFavourites({{4, "c1b"}, {2, "c1"}, {3, "c2b"}, {1, "c2"}});
    LoadSQLLogLists();
    struct Act
    {
        const char *what;
        bool history;
        std::function<void(TfrmSQLLog *)> act;
    };
    const Act acts[] = {
        {"delete", false, [](TfrmSQLLog *d) { d->btnDelClick(); }},
        {"move", false, [](TfrmSQLLog *d) { d->btnUpClick(); }},
        {"select", false, [](TfrmSQLLog *d) { d->btnSelectClick(); }},
        {"rename", false, [](TfrmSQLLog *d) { d->mnuRenameClick(); }},
        {"delete", true, [](TfrmSQLLog *d) { d->btnDelClick(); }},
        {"move", true, [](TfrmSQLLog *d) { d->btnUpClick(); }},
        {"select", true, [](TfrmSQLLog *d) { d->btnSelectClick(); }},
        {"register", true, [](TfrmSQLLog *d) { d->btnRegistClick(); }},
    };
    // The stale row: c2b among the favourites, the oldest run ("first",
    // SQLLOG1) in the history.
    std::vector<std::unique_ptr<TfrmSQLLog>> dialogs;
    for (const Act &a : acts) {
        dialogs.push_back(open());
        TfrmSQLLog *d = dialogs.back().get();
        d->SetHistoryTab(a.history);
        select(d, 2);
        ASSERT_EQ(a.history ? texts(d->lstSQL).value(2) : captions(d->lstSQL).value(2),
                  a.history ? QStringLiteral("first") : QStringLiteral("c2b"));
    }

    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kWorkFolder), zkOption.TempDir);
    TSecondCopy other(QStringLiteral("SQLLogDialog.DISABLED_TheOtherCopyDeletesRegistersAndRuns"), env);
    other.Go();
    other.Finish();

    const QStringList favourites = {"お気に入りSQL", "c1b", "c1", "c2"};
    const QStringList history = {"other run", "third", "second line"};
    for (size_t i = 0; i < dialogs.size(); ++i) {
        const Act &a = acts[i];
        SCOPED_TRACE(std::string(a.what) + (a.history ? " in the history" : " in the favourites"));
        TfrmSQLLog *d = dialogs[i].get();
        // The row shows its entry, the preview too, not what the file now holds.
        EXPECT_EQ(d->txtSQL->Lines()->GetTextStr(),
                  a.history ? QStringLiteral("first\r\n") : QStringLiteral("select 'c2b'\r\n"));
        const QString told = messageOf([&] { a.act(d); });
        EXPECT_EQ(told, (a.history ? QStringLiteral("SQL履歴") : QStringLiteral("お気に入りSQL"))
                            + QStringLiteral("は、この一覧を表示した後に他の画面で変更されています。\n"
                                             "一覧を表示し直しました。もう一度選択して下さい。"));
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->lstSQL->IsEditing());
        EXPECT_EQ(a.history ? texts(d->lstSQL) : captions(d->lstSQL), a.history ? history : favourites);
        EXPECT_EQ(texts(d->lstSQL).value(0), a.history ? QStringLiteral("other run") : QStringLiteral("second line"));
    }
    for (auto &d : dialogs)
        d->close();

    // What is stored, as the next start reads it: the other copy's entries
    // kept, nothing of this copy's refused acts.
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogFList,
              (QStringList{"SQLLOGF3.SQL お気に入りSQL", "SQLLOGF4.SQL c1b", "SQLLOGF2.SQL c1", "SQLLOGF1.SQL c2"}));
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG1.SQL", "SQLLOG3.SQL", "SQLLOG2.SQL"}));

    // The list shown again acts as it shows.
    auto d = open();
    d->SetHistoryTab(false);
    select(d.get(), 3);
    d->btnDelClick();
    select(d.get(), 0);
    d->btnSelectClick();
    EXPECT_EQ(d->Answer(), QStringLiteral("F0"));
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogFList, (QStringList{"SQLLOGF3.SQL お気に入りSQL", "SQLLOGF4.SQL c1b", "SQLLOGF2.SQL c1"}));
}

// An open dialog reads the index again when a tab is shown: another copy's
// new favourite is listed, and the dialog's own deletion, not yet written,
// stays deleted and is written at its close.
TEST_F(SQLLogDialog, ATabShownListsAnotherCopysEntriesWithTheDialogsOwnChanges)
{
    writeFavourites({{2, "b"}, {1, "a"}});
    LoadSQLLogLists();
    auto d = open();
    d->SetHistoryTab(false);
    select(d.get(), 1);
    d->btnDelClick();
    d->SetHistoryTab(true);
    writeFavourites({{3, "c"}, {2, "b"}, {1, "a"}});
    d->SetHistoryTab(false);
    EXPECT_EQ(captions(d->lstSQL), (QStringList{"c", "b"}));
    d->close();
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogFList, (QStringList{"SQLLOGF3.SQL c", "SQLLOGF2.SQL b"}));
}

// A registration the disk refuses part-way says which file and why, and how
// much it registered; what it registered stays listed.
TEST_F(SQLLogDialog, ARegistrationTheDiskRefusesSaysWhatItStopped)
{
    // The upper entry is registered last: a long text the limit refuses.
    AddSQLLog(QStringLiteral("select '%1'").arg(QString(300, QLatin1Char('x'))));
    struct Case
    {
        QList<int> rows;
        const char *left;
        QStringList listed;
    };
    const Case cases[] = {
        {{0}, "お気に入りSQLには登録していません。", {}},
        {{0, 3}, "選択した 2 件のうち 1 件を登録しました。残りの 1 件は登録していません。", {"first"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        QFile::remove(zkOption.TempDir + QStringLiteral("SQLLOGF.IDX"));
        LoadSQLLogLists();
        auto d = open();
        for (int row : c.rows)
            d->lstSQL->SetSelected(row, true);
        QString told;
        {
            TFileSizeLimit full(200);
            told = messageOf([&] { d->btnRegistClick(); });
        }
        const QString file = zkOption.TempDir + QStringLiteral("SQLLOGF%1.SQL").arg(c.rows.size());
        EXPECT_EQ(told, QStringLiteral("ファイルの書き込みに失敗しました。\nファイル \"%1\" に書き込めません。\n"
                                       "ファイルの大きさが上限を超えています。\n")
                                .arg(file)
                            + QString::fromUtf8(c.left));
        d->SetHistoryTab(false);
        EXPECT_EQ(texts(d->lstSQL), c.listed);
        d->close();
    }
}

} // namespace
