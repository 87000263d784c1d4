/*
 * Drives the options dialog from its field checks to the effect of OK on open windows, actions,
 * transactions and the settings file. The dialog takes its fields from the global zkOption when it
 * opens and writes them back on OK, so a test sets zkOption first and reads it again afterwards.
 * Tests that look at a refused OK hold the form themselves and call btnOkClick; the others run the
 * real command through runWithOk. Messages shown on the way are collected by MessagesDuring, which
 * can also answer a question. The script options dialog and the settings import are run where they
 * share a rule with this dialog.
 */
#include "connection/testhelpers.h"

#include "common/filesizelimit.h"
#include "connection/fscriptoption.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "core/zksub_datetime.h"
#include "mainwindow/foption.h"
#include "mainwindow/foptionmigration.h"
#include "platform/registry/regstore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// open gives a form that outlives its OK, so page, focus and result can still be read. runWithOk
// goes through the modal command, and the form is out of reach once it returns.
class OptionDialogTest : public ConnectionWindowTest
{
protected:
    // The form is shown without blocking and belongs to the caller. Events are processed once, so
    // that what showing it sets off is done before the test touches a field.
    std::unique_ptr<TfrmOption> open()
    {
        auto form = std::make_unique<TfrmOption>(main->Window());
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // Opens the dialog through its command, lets `edit` change it and
    // presses OK.
    bool runWithOk(const std::function<void(TfrmOption *)> &edit)
    {
        // Must be armed before ShowWindow, which does not return until the dialog is closed. The
        // edit runs inside the dialog's own event loop, and the click on OK then ends it.
        WhenModal([edit](QWidget *w) {
            auto *form = qobject_cast<TfrmOption *>(w);
            ASSERT_NE(form, nullptr);
            edit(form);
            form->btnOk->click();
        });
        return TfrmOption::ShowWindow();
    }
    // Searches the two levels of the key tree: menus on top, their actions below. A node's data is
    // its QAction, matched by object name rather than by the translated text. Gives null when no
    // node has that action.
    static TzkTreeNode *nodeOf(TfrmOption *form, const QString &action)
    {
        TzkTreeView *tree = form->lstShortCut;
        for (int i = 0; i < tree->TopCount(); ++i)
            for (int j = 0; j < tree->TopItem(i)->Count(); ++j) {
                TzkTreeNode *node = tree->TopItem(i)->Item(j);
                if (static_cast<QAction *>(node->Data())->objectName() == action)
                    return node;
            }
        return nullptr;
    }
};

TEST_F(OptionDialogTest, OkChecksEachFieldInOrder)
{
    struct Case
    {
        const char *field;
        const char *value;
        const char *page;
        QString message;
        // Mostly the wrong field itself. For the two index thresholds it is the other one of the
        // pair, because the rule ties them together.
        const char *focus;
    };
    // A case spoils a single field, so the message shows which check spoke. Several values lie
    // just past a limit: 65536 after 65535, 256 after 255, 101 after 100. The last case enters 31
    // for reorganizing, the same figure the confirmation test below sees as the rebuild threshold,
    // so equal values are refused too.
    const QList<Case> cases = {
        {"txtDataFontSize", "0", "tabQuery", "サイズ(pt)は1以上の整数で入力して下さい。", "txtDataFontSize"},
        {"txtGridFontSize", "", "tabSQL", "グリッド部 サイズ(pt)は1以上の整数で入力して下さい。", "txtGridFontSize"},
        {"txtDiagramFontSize", "0", "tabSQL", "ダイアグラム部 サイズ(pt)は1以上の整数で入力して下さい。",
         "txtDiagramFontSize"},
        {"txtDefTopRecord", "0", "tabQuery", "件数を指定して開く場合の既定レコード件数は1以上の整数で入力して下さい。",
         "txtDefTopRecord"},
        {"txtTestRecord", "0", "tabQuery", "データ生成テストで表示する規定レコード件数は1以上の整数で入力して下さい。",
         "txtTestRecord"},
        {"txtSQLTop", "65536", "tabOutput", "開始行は1から65535までの整数で入力して下さい。", "txtSQLTop"},
        {"txtMatrixRow", "0", "tabOutput", "頁行数は1から65535までの整数で入力して下さい。", "txtMatrixRow"},
        {"txtMatrixCol", "256", "tabOutput", "桁数は1から255までの整数で入力して下さい。", "txtMatrixCol"},
        {"txtCrossLevel", "0", "tabOther", "クロスリファレンスの最大階層には1以上の整数を入力して下さい。",
         "txtCrossLevel"},
        {"txtIdxRebuild", "101", "tabOther", "INDEXの断片化解消の閾値は1以上、100以下の整数を入力して下さい。",
         "txtIdxReorganize"},
        {"txtIdxReorganize", "31", "tabOther",
         "INDEXの断片化解消の閾値は、\r\n再編成の閾値よりも再構築の閾値を高く設定して下さい。", "txtIdxRebuild"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // A new form for each case, so the wrong value of the last one is gone.
        auto form = open();
        form->activateWindow();
        form->findChild<TzkNumEdit *>(QLatin1String(c.field))->setText(QLatin1String(c.value));
        QStringList shown = MessagesDuring([&] { form->btnOkClick(); });
        // Line ends are brought to \n on both sides, so the comparison does not depend on how the
        // message is shown.
        shown.replaceInStrings(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(shown, QStringList{QString(c.message).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))});
        // The field may sit on a page that was not open, so the failed check has to bring its page
        // to the front.
        EXPECT_EQ(form->pagOption->currentWidget()->objectName(), c.page);
        EXPECT_EQ(form->focusWidget() ? form->focusWidget()->objectName() : QString(), c.focus);
        // Rejected is also the value a QDialog starts with, so this proves that the form was not
        // accepted.
        EXPECT_EQ(form->result(), QDialog::Rejected) << "the dialog stays open";
    }
    // The three font sizes at 0 at once: the result font is named first.
    auto form = open();
    for (const char *name : {"txtDataFontSize", "txtGridFontSize", "txtDiagramFontSize"})
        form->findChild<TzkNumEdit *>(QLatin1String(name))->setText(QStringLiteral("0"));
    // Three wrong fields give a single message: the checks stop at the first failure.
    EXPECT_EQ(MessagesDuring([&] { form->btnOkClick(); }), QStringList{"サイズ(pt)は1以上の整数で入力して下さい。"});
    EXPECT_EQ(form->pagOption->currentWidget(), form->tabQuery);
}

// OK writes the options to the settings file before the dialog closes, so
// that a program killed right after finds them at its next start. A write
// the disk refuses is told with the dialog open, and neither the options in
// memory nor the file keep anything of it.
TEST_F(OptionDialogTest, OkWritesTheOptionsToTheFileAtOnce)
{
    // Both options start as false, so a true found later must come from the dialog or the file.
    zkOption.UserFirst = false;
    zkOption.AutoTran = false;
    QAction *define = main->Action(QStringLiteral("actOpenDefine"));
    const QKeySequence keyBefore = define->shortcut();
    const QKeySequence key = TextToShortCut(QStringLiteral("Shift+Ctrl+D"));
    // If the new key were the present one, the comparisons below would hold whether or not
    // anything was applied.
    ASSERT_NE(key, keyBefore);
    // What the next start of the program reads: the file alone.
    const auto nextStart = [] {
        // Drops the registry kept in memory and puts both options back to false. A true after
        // LoadSettings can then have come from the file alone.
        RegistryStore::resetAll();
        zkOption.UserFirst = false;
        zkOption.AutoTran = false;
        LoadSettings();
    };
    auto form = open();
    form->chkUserFirst->setChecked(true);
    form->chkAutoTran->setChecked(true);
    nodeOf(form.get(), QStringLiteral("actOpenDefine"))->SetSubItems({QStringLiteral("Shift+Ctrl+D")});
    QStringList shown;
    {
        // The limit holds until the end of this block, so it covers the first OK and is lifted
        // before the second one. It is too small for the settings to be written.
        TFileSizeLimit full(64);
        shown = MessagesDuring([&] { form->btnOkClick(); });
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("オプションを保存できませんでした。\n"))) << shown[0].toStdString();
    EXPECT_EQ(form->result(), QDialog::Rejected) << "the dialog stays open";
    // A refused write has to take back the options and the key already in memory, and the reload
    // below checks the same for the file.
    EXPECT_FALSE(zkOption.UserFirst);
    EXPECT_FALSE(zkOption.AutoTran);
    EXPECT_EQ(define->shortcut(), keyBefore);
    nextStart();
    EXPECT_FALSE(zkOption.UserFirst);
    EXPECT_EQ(define->shortcut(), keyBefore);

    // With room again the same OK closes the dialog, the options written.
    EXPECT_TRUE(MessagesDuring([&] { form->btnOkClick(); }).isEmpty());
    // The form kept its edits through the failure, so the second OK needed nothing entered again.
    EXPECT_EQ(form->result(), QDialog::Accepted);
    nextStart();
    EXPECT_TRUE(zkOption.UserFirst);
    EXPECT_TRUE(zkOption.AutoTran);
    EXPECT_EQ(define->shortcut(), key);

    // The script options dialog writes its OK at once too.
    ScriptOption.SameName = true;
    WhenModal([](QWidget *w) {
        w->findChild<QCheckBox *>(QStringLiteral("chkSameName"))->setChecked(false);
        w->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    ASSERT_TRUE(TfrmScriptOption::ShowWindow());
    // Set back to true in memory, so that the false expected after the reload can come from
    // nowhere but the file.
    ScriptOption.SameName = true;
    nextStart();
    EXPECT_FALSE(ScriptOption.SameName);
}

TEST_F(OptionDialogTest, ALowThresholdIsConfirmedOnlyWhenItIsNew)
{
    // The stored value is 5 and the entered one 3, so the low value is new and has to be
    // confirmed.
    zkOption.IdxReorganize = 5;
    auto form = open();
    form->activateWindow();
    form->txtIdxReorganize->setText(QStringLiteral("3"));
    // The question is answered with No, which must leave the dialog open at the field in question.
    QStringList asked = MessagesDuring([&] { form->btnOkClick(); }, {QStringLiteral("No")});
    asked.replaceInStrings(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("INDEXの断片化割合が5%未満の解消は推奨されません。\n")));
    EXPECT_TRUE(asked[0].contains(QStringLiteral("[再編成：3%以上]、[再構築：31%以上]です。\n設定しますか？")));
    EXPECT_EQ(form->pagOption->currentWidget(), form->tabOther);
    EXPECT_EQ(form->focusWidget(), form->txtIdxReorganize);
    EXPECT_EQ(form->result(), QDialog::Rejected);

    // Now 3 is already the stored value. It is still below 5, but nothing changed, so OK goes
    // through without a question.
    zkOption.IdxReorganize = 3;
    auto again = open();
    again->txtIdxReorganize->setText(QStringLiteral("3"));
    EXPECT_TRUE(MessagesDuring([&] { again->btnOkClick(); }).isEmpty());
    EXPECT_EQ(again->result(), QDialog::Accepted);
}

TEST_F(OptionDialogTest, KeyPageAssignsReleasedKeysByTheRules)
{
    auto form = open();
    form->activateWindow();
    // Ctrl+C and F1 must reach the tree, not a shortcut of the dialog.
    int fired = 0;
    // The probes carry the same keys as actions of the dialog. If Qt handled a press as a shortcut
    // before the tree saw it, the probe would run and fired would not stay 0.
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::Key_F1)}) {
        auto *probe = new QAction(form.get());
        probe->setShortcut(key);
        form->addAction(probe);
        QObject::connect(probe, &QAction::triggered, [&] { ++fired; });
    }
    form->pagOption->setCurrentWidget(form->tabKey);
    EXPECT_TRUE(form->lstShortCut->isEnabled());
    // With the key page in front the button takes focus by click alone, so Tab can be assigned as
    // a key instead of moving the focus there. Leaving the page brings back the normal policy.
    EXPECT_EQ(form->btnOk->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(form->lstShortCut->TopCount(), 6);
    EXPECT_EQ(form->lstShortCut->TopItem(0)->Text(), "ファイルメニュー");
    EXPECT_EQ(form->lstShortCut->TopItem(5)->Text(), "ツールメニュー");

    // Ctrl+A is the node's own key: pressing it again is no conflict.
    TzkTreeNode *node = nodeOf(form.get(), QStringLiteral("actEditSelectAll"));
    TzkTreeNode *copy = nodeOf(form.get(), QStringLiteral("actEditCopy"));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(copy, nullptr);
    // Read from the node, not assumed, because the conflict step needs to know that it stays the
    // same. An empty key could not cause a conflict, hence the assertion.
    const QString copyKey = copy->SubItems().value(0);
    ASSERT_FALSE(copyKey.isEmpty());
    // Emptied so that Ctrl+A appearing below is the work of the key press and not the text the
    // node started with.
    node->SetSubItems({QString()});
    form->lstShortCut->setFocus();
    form->lstShortCut->SetSelected(node);
    QTest::qWait(10);
    // Sends the press as well as the release, as a keyboard does; the tree must let the press pass
    // without the focus moving and without an action running.
    auto release = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyPress(form->lstShortCut, key, modifiers);
        QTest::keyRelease(form->lstShortCut, key, modifiers);
    };
    QStringList steps;
    const QStringList shown = MessagesDuring([&] {
        release(Qt::Key_A);
        steps << node->SubItems().value(0); // a bare letter is ignored
        release(Qt::Key_A, Qt::ControlModifier);
        steps << node->SubItems().value(0);
        release(Qt::Key_F12);
        release(Qt::Key_Delete);
        steps << node->SubItems().value(0); // F12 and Del are ignored
        // Tab normally moves the focus on. Here it has to become the node's key, with the tree
        // keeping the focus.
        release(Qt::Key_Tab);
        steps << node->SubItems().value(0);
        steps << (QApplication::focusWidget() == form->lstShortCut ? "focus kept" : "focus lost");
        // Space does not become a key: it clears the one the node has.
        release(Qt::Key_Space);
        steps << node->SubItems().value(0);
        release(Qt::Key_F1);
        steps << node->SubItems().value(0);
        // Another action's key: a warning, and both stay as they were.
        release(Qt::Key_C, Qt::ControlModifier);
        // Gives the warning time to appear and be closed before the two nodes are read.
        QTest::qWait(20);
        steps << node->SubItems().value(0) << copy->SubItems().value(0);
    });
    // In order: bare A, Ctrl+A, then F12 and Del together, Tab, the focus, Space, F1, and last the
    // two nodes after the refused Ctrl+C.
    EXPECT_EQ(steps, (QStringList{"", "Ctrl+A", "Ctrl+A", "Tab", "focus kept", "", "F1", "F1", copyKey}));
    EXPECT_EQ(shown, QStringList{"同じショートカットが既に存在しています。"});
    EXPECT_EQ(fired, 0) << "Ctrl+C and F1 ran no action";

    form->pagOption->setCurrentWidget(form->tabObjectList);
    EXPECT_FALSE(form->lstShortCut->isEnabled());
    EXPECT_EQ(form->btnOk->focusPolicy(), Qt::StrongFocus);
}

TEST_F(OptionDialogTest, NewKeysReachTheActionsAndEveryConnectionWindow)
{
    TfrmObject *first = logon();
    // A second window is needed because a connection window holds its own action list besides the
    // main window's. A key applied to the current window alone would pass with one.
    TfrmObject *second = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    const QKeySequence key = TextToShortCut(QStringLiteral("Shift+Ctrl+D"));
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(runWithOk([](TfrmOption *form) {
        nodeOf(form, QStringLiteral("actOpenDefine"))->SetSubItems({QStringLiteral("Shift+Ctrl+D")});
        // An empty text removes the key from the action, and the windows must follow that too.
        nodeOf(form, QStringLiteral("actOpenSource"))->SetSubItems({QString()});
    }));
    EXPECT_EQ(main->Action(QStringLiteral("actOpenDefine"))->shortcut(), key);
    EXPECT_TRUE(main->Action(QStringLiteral("actOpenSource"))->shortcut().isEmpty());
    for (TfrmObject *form : {first, second}) {
        EXPECT_EQ(form->actObject->Find(QStringLiteral("actOpenDefine"))->shortcut(), key);
        EXPECT_TRUE(form->actObject->Find(QStringLiteral("actOpenSource"))->shortcut().isEmpty());
    }
}

TEST_F(OptionDialogTest, ApplyStoresFoldersAndExcelPositions)
{
    // Columns count from 0: 0 to 25 are A to Z and 26 is AA, so 28 is AC and the last of 256, 255,
    // is IV.
    zkOption.ExcelLeft = 28;
    // Shows that the edit really ran; without it the expectations inside could be skipped
    // unnoticed.
    bool opened = false;
    ASSERT_TRUE(runWithOk([&](TfrmOption *form) {
        opened = true;
        EXPECT_EQ(form->cmbSQLLeft->count(), 256);
        EXPECT_EQ(form->cmbSQLLeft->itemText(28), "AC");
        EXPECT_EQ(form->cmbSQLLeft->itemText(29), "AD");
        EXPECT_EQ(form->cmbSQLLeft->itemText(255), "IV");
        EXPECT_EQ(form->cmbSQLLeft->currentText(), "AC");
        // The folder gets its closing slash on OK, while the next one, which has it already, must
        // not get a second.
        form->txtFileDir->setText(QStringLiteral("/out"));
        form->txtExcelDir->setText(QStringLiteral("/out/"));
        // Blanks count as empty. An empty folder falls back to its default: OutputPath here, the
        // temp folder below DataPath for the next, and DataPath itself for the saved sources.
        form->txtCSVDir->setText(QStringLiteral("  "));
        form->txtTempDir->setText(QString());
        form->txtBeforeSource->setText(QString());
        // Rows are entered from 1 and stored from 0, so 1 becomes 0. The column is chosen from a
        // list, and its index is stored as it is.
        form->txtSQLTop->setText(QStringLiteral("1"));
        form->cmbSQLLeft->setCurrentIndex(1);
        form->txtMSFile->setText(QStringLiteral("/opt/ssms"));
    }));
    EXPECT_TRUE(opened);
    EXPECT_EQ(zkOption.FileDir, "/out/");
    EXPECT_EQ(zkOption.ExcelDir, "/out/");
    EXPECT_EQ(zkOption.CSVDir, OutputPath);
    EXPECT_EQ(zkOption.TempDir, DataPath + "temp/");
    EXPECT_EQ(zkOption.SaveBeforeSrcDir, DataPath);
    EXPECT_EQ(zkOption.ExcelTop, 0);
    EXPECT_EQ(zkOption.ExcelLeft, 1);
    EXPECT_EQ(zkOption.MS_EXE, "/opt/ssms");
}

// The SQL history and favourites belong to their work folder. A new
// 作業ファイル作成先, by OK or by a settings import with its folders, takes
// the lists found there: what the old lists held goes to the old folder
// (not over an index that could not be read there), and a window opened and
// a run recorded afterwards leave the new folder's files as they were, the
// run taking a number free there.
TEST_F(OptionDialogTest, ANewWorkFolderTakesItsOwnHistory)
{
    QTemporaryDir temp;
    const QString oldDir = temp.filePath(QStringLiteral("old")) + QLatin1Char('/');
    const QString newDir = temp.filePath(QStringLiteral("new")) + QLatin1Char('/');
    // A missing file gives a marker text, so it cannot be mistaken for an empty one in a
    // comparison.
    const auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const auto put = [](const QString &path, const QByteArray &data) {
        // The folders are removed at the start of each round, so the parent has to be made before
        // the file can be opened.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    };
    const QByteArray bom("\xEF\xBB\xBF");
    // The old folder's favourites index is SHIFT-JIS the option cannot read.
    const QByteArray oldFavourites("SQLLOGF1.SQL \x8C\x8E\x8E\x9F\r\n");
    // The new folder already uses the numbers 4 and 5 and leaves 1 free. The tests below expect
    // the next run to take that free number.
    const QMap<QString, QByteArray> newFiles{
        {"SQLLOG.IDX", bom + "SQLLOG4.SQL\r\nSQLLOG5.SQL\r\n"},
        {"SQLLOG4.SQL", bom + "select 4\r\n"},
        {"SQLLOGF.IDX", bom + QStringLiteral("SQLLOGF1.SQL 月次\r\n").toUtf8()},
        {"SQLLOGF1.SQL", bom + "select 'f'\r\n"},
    };
    const QString settings = temp.filePath(QStringLiteral("s.zkdat"));
    {
        // A settings file that holds a single value, the new work folder. Its lines are encoded
        // one by one and then joined into the bytes of the file.
        QStringList encoded;
        for (const QString &line : {QStringLiteral("Windows Registry Editor Version 5.00"), QString(),
                                    QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS25R]"),
                                    QStringLiteral("\"TempDir\"=\"%1\"").arg(newDir)})
            encoded << EncodeSettingsLine(line);
        put(settings, SettingsFileBytes(encoded));
    }
    // Two ways to change the folder. The checks after road.change() are the same for both, so
    // neither way may leave out a step of the switch.
    const struct
    {
        const char *name;
        std::function<void()> change;
    } roads[] = {
        {"OK", [&] { ASSERT_TRUE(runWithOk([&](TfrmOption *form) { form->txtTempDir->setText(newDir); })); }},
        {"import",
         [&] {
             TfrmOptionMigration form(main->Window());
             form.pagMain->setCurrentWidget(form.tabInput);
             form.txtInputFile->setText(settings);
             // The folders are imported on request, and the work folder is one of them.
             form.chkContainsPath->setChecked(true);
             // The import asks before it writes; the answer Yes lets it go on.
             MessagesDuring([&] { form.actExec->trigger(); }, {QStringLiteral("Yes")});
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        // The round before has left a new log file and a longer index, so both folders are built
        // afresh.
        QDir(oldDir).removeRecursively();
        QDir(newDir).removeRecursively();
        for (auto it = newFiles.cbegin(); it != newFiles.cend(); ++it)
            put(newDir + it.key(), it.value());
        put(oldDir + QStringLiteral("SQLLOGF.IDX"), oldFavourites);
        // The global is set directly, without the dialog, and the lists are then loaded from the
        // old folder. This order makes them belong to that folder before the change begins.
        zkOption.TempDir = oldDir;
        zkOption.SQLBuf = 10;
        zkOption.Encoding = 2;
        LoadSQLLogLists();
        AddSQLLog(QStringLiteral("select 'old'"));
        // A change the history dialog made and nothing wrote yet.
        SQLLogList.prepend(QStringLiteral("SQLLOG7.SQL"));

        // The old lists have to be written while the folder is still the old one. Otherwise
        // SQLLOG7.SQL would be lost, or end up in the new folder's index.
        road.change();
        EXPECT_EQ(zkOption.TempDir, newDir);
        // Writes the lists in memory to the present folder. Had the change not loaded the new
        // folder's lists, this would replace its index with the old entries.
        WriteSQLLogIndexes(); // as a new SQL window does
        AddSQLLog(QStringLiteral("select 'new'"));

        // SQLLOG7.SQL comes from memory and SQLLOG1.SQL from the run recorded before the change.
        // The later run must not show up here.
        EXPECT_EQ(bytes(oldDir + QStringLiteral("SQLLOG.IDX")), bom + "SQLLOG7.SQL\r\nSQLLOG1.SQL\r\n");
        // The favourites could not be read, so the list in memory does not reflect them. Writing
        // it back would destroy the entries, hence the comparison byte by byte.
        EXPECT_EQ(bytes(oldDir + QStringLiteral("SQLLOGF.IDX")), oldFavourites);
        // The new run stands on top under the free number 1, above the two entries found in the
        // folder.
        EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG1.SQL", "SQLLOG4.SQL", "SQLLOG5.SQL"}));
        EXPECT_EQ(SQLLogFList, QStringList{"SQLLOGF1.SQL 月次"});
        EXPECT_EQ(bytes(newDir + QStringLiteral("SQLLOG.IDX")), bom + "SQLLOG1.SQL\r\nSQLLOG4.SQL\r\nSQLLOG5.SQL\r\n");
        EXPECT_EQ(bytes(newDir + QStringLiteral("SQLLOG1.SQL")), bom + "select 'new'\r\n");
        // SQLLOG.IDX is not among these, because the recorded run adds a line to it.
        for (const char *same : {"SQLLOG4.SQL", "SQLLOGF.IDX", "SQLLOGF1.SQL"})
            EXPECT_EQ(bytes(newDir + QLatin1String(same)), newFiles.value(QLatin1String(same))) << same;
    }
}

TEST_F(OptionDialogTest, EnablingFollowsTheHeadingChecks)
{
    // The headings are off when the form opens, so the first checks cover the states set at
    // opening and the later ones those set by a click.
    zkOption.Find = false;
    zkOption.SaveBeforeSrc = false;
    zkOption.KeepAliveEnabled = false;
    auto form = open();
    EXPECT_FALSE(form->chkFindAuto->isEnabled());
    EXPECT_FALSE(form->txtBeforeSource->isEnabled());
    EXPECT_FALSE(form->btnBeforeSource->isEnabled());
    EXPECT_FALSE(form->txtKeepAliveInterval->isEnabled());
    EXPECT_FALSE(form->chkScriptexec->isEnabled());
    EXPECT_FALSE(form->btnScriptexec->isEnabled());
    EXPECT_FALSE(form->cmbTimeFormat->isVisible());
    // click() acts as a user does and emits clicked, which setChecked would not.
    form->chkFind->click();
    form->chkBeforeSource->click();
    form->chkKeepAliveEnabled->click();
    EXPECT_TRUE(form->chkFindAuto->isEnabled());
    EXPECT_TRUE(form->btnBeforeSource->isEnabled());
    EXPECT_TRUE(form->txtKeepAliveInterval->isEnabled());
}

TEST_F(OptionDialogTest, AFaceThatIsNotInstalledIsKept)
{
    zkOption.DataFontName = QStringLiteral("ＭＳ ゴシック");
    zkOption.DataFontSize = 12;
    ASSERT_TRUE(runWithOk([](TfrmOption *form) {
        // The stored face is not in the list, so nothing is selected. OK must take that as no
        // choice and keep the name, not store an empty one, while the size still reaches the
        // sample.
        EXPECT_TRUE(form->lstDataFontName->selectedItems().isEmpty());
        EXPECT_EQ(form->txtDataFontSample->font().pointSize(), 12);
    }));
    EXPECT_EQ(zkOption.DataFontName, "ＭＳ ゴシック");
}

TEST_F(OptionDialogTest, TreeOrderRebuildsOpenTreesAndPanelsFollow)
{
    zkOption.TreeSort = 0;
    zkOption.Find = true;
    zkOption.RowSelect = false;
    TfrmObject *first = logon();
    TfrmObject *second = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    processEvents();
    // The events were processed first, so statements from the two logons are out of the log and
    // what follows was caused by the dialog.
    script->ClearLog();
    ASSERT_TRUE(runWithOk([](TfrmOption *form) { form->btnTable->setChecked(false); }));
    EXPECT_TRUE(sentByTheWindow().isEmpty()) << "the kinds alone rebuild nothing";
    EXPECT_TRUE(first->btnTree1->isChecked());

    ASSERT_TRUE(runWithOk([](TfrmOption *form) {
        // Index 1 of the choice is stored as TreeSort 1, and it shows as the second tree button
        // being pressed.
        form->rdoSort->SetItemIndex(1);
        form->chkFind->setChecked(false);
        form->chkRowSelect->setChecked(true);
    }));
    EXPECT_EQ(zkOption.TreeSort, 1);
    EXPECT_FALSE(sentByTheWindow().isEmpty()) << "the trees were read again";
    // Both windows are checked, since the options hold for the windows already open and not just
    // for the current one.
    for (TfrmObject *form : {first, second}) {
        EXPECT_TRUE(form->btnTree2->isChecked());
        EXPECT_FALSE(form->pnlFind->isVisible());
        EXPECT_TRUE(form->lstObject->RowSelect());
    }
}

TEST_F(OptionDialogTest, OkEndsAndStartsTheOwnersTransaction)
{
    TfrmObject *form = logon();
    processEvents();
    TFDConnection *con = form->dmSQLServer->Connection;
    // Started by hand, so that there is something for OK to commit while AutoTran is still off.
    con->StartTransaction();
    script->ClearLog();
    zkOption.AutoTran = false;
    ASSERT_TRUE(runWithOk([](TfrmOption *f) { f->chkAutoTran->setChecked(true); }));
    EXPECT_TRUE(sentByTheWindow().contains(QStringLiteral("COMMIT TRANSACTION")));
    // AutoTran's transaction begins ahead of the session's next statement.
    EXPECT_TRUE(con->BeginsTransaction());
    // Any statement will do: it is the occasion on which the waiting transaction begins, so BEGIN
    // TRANSACTION must be found in the log after it.
    con->ExecSQL(QStringLiteral("select @@spid"));
    EXPECT_TRUE(sentByTheWindow().contains(QStringLiteral("BEGIN TRANSACTION")));
    EXPECT_TRUE(con->InTransaction());

    script->ClearLog();
    ASSERT_TRUE(runWithOk([](TfrmOption *f) { f->chkAutoTran->setChecked(false); }));
    // Compared as a whole list: the commit goes out and nothing else, in particular no new
    // transaction.
    EXPECT_EQ(sentByTheWindow(), QStringList{"COMMIT TRANSACTION"});
    EXPECT_FALSE(con->InTransaction());

    // A failing commit is shown; the keys are applied all the same.
    con->StartTransaction();
    // The scripted server now answers the commit with an error. The transaction opened just before
    // is needed, because without one there would be nothing to commit.
    rules(R"(
rule exact: COMMIT TRANSACTION
  error: 3930, 1, 16, 1, The current transaction cannot be committed.
)");
    QStringList shown;
    // The messages are collected around the whole command, since the failure may be shown after
    // the dialog has closed. AutoTran is left alone here, and the commit is sent all the same.
    shown = MessagesDuring([&] {
        EXPECT_TRUE(runWithOk([](TfrmOption *f) {
            nodeOf(f, QStringLiteral("actOpenDefine"))->SetSubItems({QStringLiteral("Shift+Ctrl+D")});
        }));
    });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("cannot be committed")));
    EXPECT_EQ(main->Action(QStringLiteral("actOpenDefine"))->shortcut(),
              TextToShortCut(QStringLiteral("Shift+Ctrl+D")));
}

} // namespace
