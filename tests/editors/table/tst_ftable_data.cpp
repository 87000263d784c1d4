/*
 * Drives the data tab of a table window over a scripted connection and checks the select it
 * composes from grid conditions, sort cells, free WHERE text, row limit and column choice. The
 * fixture logs on, replaces the message service with one that records texts and returns a preset
 * answer, and opens the window in the wanted mode. A test then sets controls, runs the statement
 * by button, key or Reload, and compares the logged selects. Reading the log empties it, so a read
 * straight after opening discards the opening select. The WHERE history is checked by reading its
 * storage back.
 */
#include "connection/testhelpers.h"

#include "controls/rdata.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_history.h"
#include "editors/rdatatab.h"
#include "editors/table/ftable.h"
#include "sqlwindow/ffldlist.h"

#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

// The data tab of dbo.Customers of the demo catalogue, whose rule answers
// any select on the table.
class TableDataTabTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.TempDir = work.filePath(QStringLiteral("temp/"));
        zkOption.UseLowerName = true;
        zkOption.ShowWhereGrid = true;
        RegisterTableEditorWindows();
        form = logon();
        ASSERT_TRUE(form);
        // Copied before Message is replaced below, because TearDown writes the whole set of
        // services back from this copy.
        saved = EditorServices();
        // No box appears: the text is recorded and the current value of answer is returned, so a
        // test decides between yes and no by setting answer before it clicks.
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return answer;
        };
    }
    void TearDown() override
    {
        // The replaced Message holds a pointer to this fixture, so the original services must be
        // back before the fixture is destroyed.
        EditorServices() = saved;
        ConnectionWindowTest::TearDown();
    }
    // Events queued while the window opens are handled before it is returned, so a test sees the
    // tab after its first read.
    TfrmTable *open(TOpenMode mode)
    {
        TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", mode, 0);
        processEvents();
        return w;
    }
    // The selects on Customers the window sent since the last call.
    QStringList selects()
    {
        QStringList out;
        // The row-limited form starts with "select top", the unlimited one with "select [" because
        // a bracketed column follows at once. Catalogue queries such as "select type from
        // sys.indexes" match neither and stay out of the result.
        for (const QString &s : script->Statements())
            if (s.startsWith(QLatin1String("select top")) || s.startsWith(QLatin1String("select [")))
                out << s;
        // Clearing here is what makes a second call return just the newer statements; a call whose
        // result is dropped serves to forget what was sent so far.
        script->ClearLog();
        return out;
    }
    static int rowOf(TfraDataTab *tab, const QString &name)
    {
        // Row 0 holds the headings, so the search starts at 1; -1 means that no column has this
        // name.
        for (int r = 1; r < tab->grdWhere->RowCount(); ++r)
            if (tab->grdWhere->Cells(wgName, r) == name)
                return r;
        return -1;
    }

    // Removed with its contents when the fixture is destroyed; zkOption.TempDir points to a folder
    // below it.
    QTemporaryDir work;
    TfrmObject *form = nullptr;
    TEditorServices saved;
    QStringList messages;
    int answer = IDYES;
    // The select list in table order. CreatedAt is read as text through a cast and takes its own
    // name back as alias, so the result column is still called CreatedAt.
    const QString kColumns = "[CustomerID], [CustomerCode], [CustomerName], [Prefecture], [Phone], "
                             "cast([CreatedAt] as VarChar(30)) as [CreatedAt]";
    const QString kFrom = " from [SalesDB].[dbo].[Customers]";
};

TEST_F(TableDataTabTest, OpensOnTheDataTabWithItsRows)
{
    // Drops what the logon sent, so that the comparison below covers the opening of the window
    // alone.
    script->ClearLog();
    TfrmTable *w = open(omData);
    TfraDataTab *tab = w->fraDataTab;
    EXPECT_EQ(selects(), QStringList{"select top 1000 " + kColumns + kFrom});
    ASSERT_TRUE(w->fraData->qryData->Active());
    EXPECT_EQ(w->fraData->qryData->RecordCount(), 5);
    EXPECT_EQ(w->fraData->Primary(), QStringList{"CustomerID"});
    EXPECT_EQ(w->fraData->TableName(), "dbo.Customers");
    EXPECT_EQ(w->fraData->OwnerKind(), dokTable);
    // mid(1) skips the heading cell, leaving one name for each column of the table in table order.
    EXPECT_EQ(tab->grdWhere->Cols(wgName).mid(1),
              (QStringList{"CustomerID", "CustomerCode", "CustomerName", "Prefecture", "Phone", "CreatedAt"}));
    // Row 3 is CustomerName, as row 0 is the heading; the comment text comes from the catalogue.
    EXPECT_EQ(tab->grdWhere->Cells(wgComment, 3), "顧客名");
    EXPECT_EQ(tab->grdWhere->Col(), wgEqual);
    EXPECT_EQ(tab->grdWhere->Row(), 1);
    EXPECT_TRUE(tab->grdWhere->isVisibleTo(w));
    EXPECT_FALSE(tab->pnlWhereTmp->isVisibleTo(w));
    EXPECT_TRUE(messages.isEmpty());

    // The grid button hides and shows the conditions; nothing is read again.
    tab->btnWhere->click();
    processEvents();
    EXPECT_FALSE(tab->grdWhere->isVisibleTo(w));
    EXPECT_FALSE(tab->btnGrdWhereClear->isVisibleTo(w));
    tab->btnWhere->click();
    processEvents();
    EXPECT_TRUE(tab->grdWhere->isVisibleTo(w));
    EXPECT_TRUE(tab->btnGrdWhereClear->isVisibleTo(w));
    // Neither click on the button may lead to a select, as hiding the grid changes no condition.
    EXPECT_TRUE(selects().isEmpty());
}

TEST_F(TableDataTabTest, ConditionsSurviveReloadsQuotedAndSorted)
{
    TfrmTable *w = open(omData);
    TfraDataTab *tab = w->fraDataTab;
    selects();
    const int name = rowOf(tab, "CustomerName");
    const int code = rowOf(tab, "CustomerCode");
    const int id = rowOf(tab, "CustomerID");
    // The cells are filled in the order name, code, id, while the statement lists them in grid row
    // order: id, code, name. The values are typed raw, and running the statement turns them into
    // literals.
    tab->grdWhere->SetCells(wgEqual, name, "abc");
    tab->grdWhere->SetCells(wgLike, code, "C0");
    tab->grdWhere->SetCells(wgLower, id, "2");
    tab->grdWhere->SetCells(wgSort, id, "desc");
    // "x" is no usable sort entry: the run empties the cell and leaves the column out of the order
    // by, whereas a bare "desc" is completed to "1 desc".
    tab->grdWhere->SetCells(wgSort, code, "x");
    tab->cmbWhere->setEditText("Prefecture is not null");
    tab->btnExec->click();
    processEvents();
    // The free text is joined to the grid's conditions with "and". The wgLower value 2 becomes >=
    // 2 without quotes, so the bound itself is included.
    EXPECT_EQ(selects(),
              QStringList{"select top 1000 " + kColumns + kFrom
                          + " where [CustomerID] >= 2 AND [CustomerCode] like '%C0%' AND "
                            "[CustomerName] = N'abc'  and Prefecture is not null order by [CustomerID] desc"});
    // CustomerName is nvarchar: its value goes as a national literal.
    EXPECT_EQ(tab->grdWhere->Cells(wgEqual, name), "N'abc'");
    EXPECT_EQ(tab->grdWhere->Cells(wgLike, code), "'%C0%'");
    EXPECT_EQ(tab->grdWhere->Cells(wgSort, id), "1 desc");
    EXPECT_EQ(tab->grdWhere->Cells(wgSort, code), "");

    // The chosen columns stay; every column shown again once none remain.
    tab->FShowFld = QStringList{"Phone", "Dropped"};
    // Reload checks the choice against the table's columns: "Dropped" is not among them and falls
    // out, which leaves Phone alone in the select.
    w->Reload();
    EXPECT_EQ(w->FShowFld, QStringList{"Phone"});
    EXPECT_TRUE(selects().value(0).startsWith("select top 1000 [Phone] from"));
    // With no valid name left the choice would be empty, and a select needs columns, so the full
    // list of six comes back.
    tab->FShowFld = QStringList{"Dropped"};
    w->Reload();
    EXPECT_EQ(w->FShowFld.size(), 6);
    tab->ResetShowFld();
    w->Reload();
    EXPECT_EQ(w->FShowFld.size(), 6);
}

TEST_F(TableDataTabTest, RefusedRowLimitKeepsThePreviousRows)
{
    TfrmTable *w = open(omData);
    TfraDataTab *tab = w->fraDataTab;
    selects();
    // Zero lies just below the smallest limit accepted. The WHERE text is set as well, to show
    // that a refused run does not carry it into the history.
    tab->txtRecord->setText("0");
    tab->cmbWhere->setEditText("CustomerID > 1");
    tab->txtRecord->setFocus();
    QTest::keyClick(tab->txtRecord, Qt::Key_Return);
    processEvents();
    EXPECT_EQ(messages, QStringList{"表示件数には1以上の整数を入力して下さい。"});
    EXPECT_TRUE(selects().isEmpty());
    // The limit is checked before the open result is touched, so the five rows read at opening are
    // still there after the message.
    EXPECT_TRUE(w->fraData->qryData->Active());
    EXPECT_EQ(w->fraData->qryData->RecordCount(), 5);
    // The refused condition was not added to the drop-down list.
    EXPECT_EQ(tab->cmbWhere->count(), 0);
    EXPECT_TRUE(ShownExceptions().isEmpty());

    // An empty limit reads every row; Enter in the WHERE text runs it.
    messages.clear();
    tab->txtRecord->clear();
    // The text "CustomerID > 1" is still in the box from the refused attempt. With the grid empty
    // it follows "where" directly, and the empty limit leaves out the "top" part.
    QTest::keyClick(tab->cmbWhere, Qt::Key_Return);
    processEvents();
    EXPECT_EQ(selects(), QStringList{"select " + kColumns + kFrom + " where CustomerID > 1"});
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(TableDataTabTest, WhereHistoryKeyedByTheObjectsDatabase)
{
    // 19 older entries and one in another case: the new text goes to the
    // top, the other-case one away, and 20 are written.
    QStringList older;
    for (int i = 0; i < 19; ++i)
        older << QStringLiteral("c = %1").arg(i);
    // With the 19 entries c = 0 to c = 18 this makes 20, so the list is full before the window
    // opens.
    older.insert(5, "PREFECTURE IS NULL");
    // Stored before the window opens, because the tab fills its list while opening.
    SaveWhereHistory(form->g_Server, "SalesDB", "dbo", "Customers", older);
    TfrmTable *w = open(omData);
    TfraDataTab *tab = w->fraDataTab;
    ASSERT_EQ(tab->cmbWhere->count(), 20);
    // The stored entries are offered but none is applied: the text starts empty, so the first read
    // has no condition.
    EXPECT_TRUE(tab->cmbWhere->currentText().isEmpty());
    tab->cmbWhere->setEditText("prefecture is null");
    // The text present when Reload runs is the one stored; the lower-case spelling set just before
    // leaves no entry of its own.
    tab->cmbWhere->setEditText("Prefecture is null");
    w->Reload();
    QStringList stored;
    LoadWhereHistory(form->g_Server, "SalesDB", "dbo", "Customers", stored);
    ASSERT_EQ(stored.size(), 20);
    EXPECT_EQ(stored.at(0), "Prefecture is null");
    EXPECT_FALSE(stored.contains("PREFECTURE IS NULL"));
    // One entry was added and its other-case twin removed, so the length is still 20 and the
    // oldest, c = 18, keeps the last place.
    EXPECT_EQ(stored.at(19), "c = 18");
    EXPECT_EQ(tab->cmbWhere->currentText(), "Prefecture is null");

    // A 21st entry: the oldest is not saved.
    tab->cmbWhere->setEditText("c = 99");
    w->Reload();
    LoadWhereHistory(form->g_Server, "SalesDB", "dbo", "Customers", stored);
    ASSERT_EQ(stored.size(), 20);
    // This time nothing matches the new text: 21 entries would result, and c = 18 drops off the
    // end.
    EXPECT_EQ(stored.mid(0, 2), (QStringList{"c = 99", "Prefecture is null"}));
    EXPECT_FALSE(stored.contains("c = 18"));
}

TEST_F(TableDataTabTest, AConditionAnotherWindowStoredMeanwhileIsKept)
{
    // Two windows on one table: each run's condition joins what the other
    // stored, where it used to write its own list over it.
    SaveWhereHistory(form->g_Server, "SalesDB", "dbo", "Customers", {"c = 1"});
    TfrmTable *w = open(omData);
    TfraDataTab *tab = w->fraDataTab;
    ASSERT_EQ(tab->cmbWhere->count(), 1);
    // Plays the part of the other window: the storage now holds two entries while the open tab
    // still lists one.
    AddWhereHistory(form->g_Server, "SalesDB", "dbo", "Customers", "c = 2", Qt::CaseInsensitive);
    tab->cmbWhere->setEditText("c = 3");
    w->Reload();
    QStringList stored;
    LoadWhereHistory(form->g_Server, "SalesDB", "dbo", "Customers", stored);
    // The newest comes first. c = 2 is found because the run merges with the storage and not with
    // the tab's own list.
    EXPECT_EQ(stored, (QStringList{"c = 3", "c = 2", "c = 1"}));
    QStringList shown;
    for (int i = 0; i < tab->cmbWhere->count(); ++i)
        shown << tab->cmbWhere->itemText(i);
    // The drop-down is refilled from the merged list, so it shows c = 2 as well, and the text just
    // run stays in the box.
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(tab->cmbWhere->currentText(), "c = 3");
}

TEST_F(TableDataTabTest, HistoryControlsAndClear)
{
    TfrmTable *w = open(omDefine);
    TfraDataTab *tab = w->fraDataTab;
    // Gives one digit per control, in the order mode, start date, start time, tilde, end date, end
    // time; "111000" thus means that the mode and the start can be used.
    auto enabled = [&] {
        QString s;
        for (QWidget *x : std::initializer_list<QWidget *>{tab->cmbHistoryDispMode, tab->cmbHistoryStartDate,
                                                           tab->cmbHistoryStartTime, tab->lblHistoryTilde,
                                                           tab->cmbHistoryEndDate, tab->cmbHistoryEndTime})
            s += x->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    EXPECT_TRUE(tab->rdoCurrent->isChecked());
    EXPECT_EQ(enabled(), "000000");
    tab->rdoHistory->click();
    EXPECT_EQ(enabled(), "111000"); // AS OF: the start only
    tab->cmbHistoryDispMode->setCurrentText("ALL");
    EXPECT_EQ(enabled(), "100000");
    tab->cmbHistoryDispMode->setCurrentText("FROM TO");
    EXPECT_EQ(enabled(), "111111");

    // The end time is not set, so its midnight default shows up in the statement as T00:00:00.
    tab->cmbHistoryStartDate->setDate(QDate(2024, 1, 2));
    tab->cmbHistoryStartTime->setTime(QTime(3, 4, 5));
    tab->cmbHistoryEndDate->setDate(QDate(2024, 2, 3));
    tab->chkIncNull->setChecked(true);
    tab->grdWhere->SetCells(wgEqual, 1, "1");
    tab->grdWhere->SetCells(wgSort, 2, "1");
    // The period stands between the table name and the where clause. With chkIncNull checked the
    // equality still comes out as a plain "= 1", without a part for NULL.
    EXPECT_EQ(tab->GetSelectSQL(), "select top 1000 " + kColumns + kFrom
                                       + " FOR SYSTEM_TIME FROM '2024-01-02T03:04:05' TO '2024-02-03T00:00:00' "
                                         "where [CustomerID] = 1  order by [CustomerCode]");

    // The question is answered with no first, and the typed condition must survive that.
    answer = IDNO;
    tab->btnGrdWhereClear->click();
    EXPECT_EQ(tab->grdWhere->Cells(wgEqual, 1), "1");
    answer = IDYES;
    tab->btnGrdWhereClear->click();
    EXPECT_EQ(messages.last(), "抽出条件・ソート順をクリアしますか？");
    // Clearing covers the six cells from wgEqual on; the cells before it, the column names among
    // them, describe the table and stay.
    for (int r = 1; r < tab->grdWhere->RowCount(); ++r)
        EXPECT_EQ(tab->grdWhere->Rows(r).mid(wgEqual), QStringList(6, QString())) << r;
    EXPECT_EQ(tab->grdWhere->Cells(wgName, 1), "CustomerID");
    EXPECT_FALSE(tab->chkIncNull->isChecked());
    EXPECT_TRUE(tab->rdoCurrent->isChecked());
    EXPECT_EQ(tab->cmbHistoryDispMode->currentText(), "AS OF");
    EXPECT_EQ(tab->cmbHistoryStartDate->date(), QDate::currentDate());
    EXPECT_EQ(tab->cmbHistoryEndTime->time(), QTime(0, 0));
    // Going back to the current rows disables the six period controls again, whatever mode was
    // chosen before.
    EXPECT_EQ(enabled(), "000000");
}

TEST_F(TableDataTabTest, ClipboardGetsTheStatement)
{
    TfrmTable *w = open(omDefine);
    TfraDataTab *tab = w->fraDataTab;
    script->ClearLog();
    // The number in a sort cell is a rank. As the single entry, " 7 " is renumbered to 1, and the
    // grid shows that rank afterwards.
    tab->grdWhere->SetCells(wgSort, 3, " 7 ");
    tab->btnExecSQL->click();
    const QString expected = "select top 1000 " + kColumns + kFrom + " order by [CustomerName]";
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_EQ(messages, QStringList{"指定した条件のSELECT文を、\r\nクリップボードに出力しました。"});
    EXPECT_EQ(tab->grdWhere->Cells(wgSort, 3), "1");
    // The statement is composed and copied, but not sent.
    EXPECT_TRUE(selects().isEmpty());
}

// Azure without a clustered index: the warning, and the rows all the same.
TEST_F(TableDataTabTest, AzureWarnsWithoutAClusteredIndex)
{
    QString error;
    ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/table_catalogue.rules", &error)) << error.toStdString();
    // The index types returned are 0, a heap, and 2, a nonclustered index; a clustered one would
    // be type 1, so the check finds none.
    rules("rule regex: ^select type from sys\\.indexes where object_id = object_id\\(N'\\[dbo\\]\\.\\[T1\\]'\\)\n"
          "  result: type tinyint\n"
          "  row: 0\n"
          "  row: 2\n");
    // Set before Open, because the warning comes up while the window opens on its data.
    form->DBVer = 12;
    form->IsAzure = true;
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "T1", omData, 0);
    processEvents();
    EXPECT_EQ(messages, QStringList{"クラスタインデックスが存在しない為、\r\nデータを作成することができません。"});
    // The warning does not stop the read: the result is open once it has been answered.
    EXPECT_TRUE(w->fraData->qryData->Active());
}

// The column picker replaces the choice in its order, and the rows are read
// again with it; cancelled, the choice stays.
TEST_F(TableDataTabTest, ColumnChoiceThroughThePicker)
{
    // Answers the query from which the picker fills its list; the pattern is tied to the end of
    // the statement, where the ordering stands.
    rules("rule regex: order by b\\.colorder\\s*$\n"
          "  result: name nvarchar(128)\n"
          "  row: N'CustomerID'\n  row: N'CustomerCode'\n  row: N'CustomerName'\n"
          "  row: N'Prefecture'\n  row: N'Phone'\n  row: N'CreatedAt'\n");
    TfrmTable *w = open(omData);
    TfraDataTab *tab = w->fraDataTab;
    selects();
    // Answers the dialog once it is shown (its columns are read first).
    auto pick = [](bool accept) {
        // Registered before the button is clicked, since the click does not return until the modal
        // dialog has closed.
        WhenModal([accept](QWidget *box) {
            // Any other box that comes up gives a null pointer here, and its text is put into the
            // failure message.
            auto *dlg = qobject_cast<TfrmFieldList *>(box);
            ASSERT_NE(dlg, nullptr) << ModalText(box).toStdString();
            for (const char *name : {"Phone", "CustomerName"}) {
                // Without this the item of the previous round could stay selected and be moved
                // along with the next one.
                dlg->lstAll->clearSelection();
                if (QListWidgetItem *item = dlg->lstAll->findItems(QLatin1String(name), Qt::MatchExactly).value(0))
                    item->setSelected(true);
                dlg->btnInsClick();
            }
            accept ? dlg->btnSelectClick() : dlg->btnExitClick();
        });
    };
    pick(true);
    tab->btnField->click();
    processEvents();
    // Phone stands before CustomerName, against the table order: the order of picking decides the
    // order in the select.
    EXPECT_EQ(w->FShowFld, (QStringList{"Phone", "CustomerName"}));
    EXPECT_EQ(selects(), QStringList{"select top 1000 [Phone], [CustomerName]" + kFrom});
    // The columns are moved in the dialog as before, but it is left by the exit button, so the
    // window's choice is not replaced.
    pick(false);
    tab->btnField->click();
    processEvents();
    EXPECT_EQ(w->FShowFld, (QStringList{"Phone", "CustomerName"}));
}
