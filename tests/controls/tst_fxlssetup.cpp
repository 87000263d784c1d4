/*
 * Drives the editor for Excel report definitions through its fields, grids and actions, and checks
 * both what it shows and what it leaves on disk. Each test gets a temporary data folder in which
 * write() and writeDef() place definition files; SetReportList() then loads them as tabs. Saving
 * goes through save(), which returns the messages shown on the way, and the result is read back
 * with ReadReportDefinitions. DataPath and the Excel extension are globals, so they are set before
 * the form is built and put back after it is gone.
 */
#include "controls/fxlssetup.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "core/zksub.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The literals are UTF-8, and many hold Japanese labels that have to match the form's texts.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

class XlsSetupTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        savedPath = DataPath;
        savedExt = zkOption.ExcelExt;
        // The slash is needed, as folder() appends the name of the subfolder directly.
        DataPath = dir.path() + QLatin1Char('/');
        zkOption.ExcelExt = QStringLiteral(".xlsx");
        form = std::make_unique<TfrmXLSSetup>(nullptr);
    }
    void TearDown() override
    {
        // The form goes first, while the globals still hold the values it was built with.
        form.reset();
        DataPath = savedPath;
        zkOption.ExcelExt = savedExt;
    }

    QString folder() const { return DataPath + QStringLiteral("xlsdef/"); }
    void write(const QString &name, const QByteArray &text)
    {
        // Makes the folder for the first file; mkpath also succeeds when it exists already. A test
        // that never writes a file therefore starts without the folder.
        QDir().mkpath(folder());
        QFile file(folder() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A definition of one kind with one body cell.
    void writeDef(const QString &name, const char *type = "TABLE", const char *version = "2")
    {
        // The body top of 3 and count of 5 are the values tests look for when they check that a
        // file was left as it was.
        write(name + QStringLiteral(".def"), QByteArray("<ZKDOC ZKDOC-VERSION=\"") + version
                                                 + "\"><XLSDEF XLSFILE=\"f.xlsx\" BODYTOP=\"3\" "
                                                 + "BODYCOUNT=\"5\" OUTPUTTYPE=\"0\" TYPE=\"" + type
                                                 + "\"><BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/></XLSDEF></ZKDOC>");
    }
    // Sorted with letter case, so "B.def" comes before "a.def", whereas the tabs ignore case and
    // show them the other way round.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    QStringList tabs() const
    {
        QStringList names;
        for (int i = 0; i < form->tabReport->count(); ++i)
            names << form->tabReport->tabText(i);
        return names;
    }
    // Gives the rows under the heading as "row,column,item". The empty row kept at the end for a
    // new entry appears as ",,".
    QStringList rows(int grid) const
    {
        QStringList out;
        const TzkStringGrid *g = form->Grid(grid);
        for (int r = 1; r < g->RowCount(); ++r)
            out << g->Cells(0, r) + QLatin1Char(',') + g->Cells(1, r) + QLatin1Char(',') + g->Cells(2, r);
        return out;
    }
    void chooseKind(const char *label)
    {
        // Picks the entry and then calls the handler, as a choice by the user would. An unknown
        // label gives index -1 and so clears the choice.
        form->cmbDataType->setCurrentIndex(form->cmbDataType->findText(u(label)));
        form->cmbDataTypeSelect();
    }
    // Types into a cell as the in-place editor hands it over.
    void edit(int grid, int col, int row, const QString &text) { form->Grid(grid)->SetEditText(col, row, text); }
    // A complete new definition in the fields.
    void fillNew(const QString &name)
    {
        // The kind comes first, because choosing one proposes a name when the field is empty; the
        // name set afterwards replaces it.
        chooseKind("テーブル定義");
        form->txtName->setText(name);
        form->txtXlsFile->setText(QStringLiteral("/forms/t.xlsx"));
        form->txtBodyTop->setText(QStringLiteral("5"));
        form->txtBodyCount->setText(QStringLiteral("10"));
    }
    // An empty result means the save went through without a complaint or a question. `answers`
    // names the buttons to press in the messages.
    QStringList save(QStringList answers = {})
    {
        return MessagesDuring(
            [this] {
                // A refused save shows its message and then throws EAbort. The message is what the
                // tests compare, so the exception ends here.
                try {
                    form->actOkExecute();
                } catch (const EAbort &) {
                }
            },
            answers);
    }

    QTemporaryDir dir;
    QString savedPath;
    QString savedExt;
    std::unique_ptr<TfrmXLSSetup> form;
};

TEST_F(XlsSetupTest, LoadsADefinitionAndSavesWhatTheGridsShow)
{
    // The folder holds the .xlsx while the definition names form.xls, so the loader has to find
    // the newer twin.
    write(QStringLiteral("form.xlsx"), "x");
    write(QStringLiteral("一覧.def"), "<?xml version=\"1.0\"?><ZKDOC ZKDOC-VERSION=\"1\">"
                                      "<XLSDEF XLSFILE=\"form.xls\" BODYTOP=\"4\" BODYCOUNT=\"20\" OUTPUTTYPE=\"1\" "
                                      "TYPE=\"TABLE\"><HEADER NAME=\"TABLENAME\" ROW=\"1\" COL=\"2\"/>"
                                      "<BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/><BODY NAME=\"DTYPE\" ROW=\"2\" "
                                      "COL=\"3\"/><BODY2 NAME=\"CONSTNAME\" ROW=\"1\" COL=\"2\"/><X/></XLSDEF>"
                                      "<XLSDEF TYPE=\"VIEW\"/></ZKDOC>");
    writeDef(QStringLiteral("B"), "VIEW");
    writeDef(QStringLiteral("a"), "OBJECT");
    form->SetReportList();
    EXPECT_EQ(tabs(), QStringList({u("a"), u("B"), u("一覧")})) << "by name, letter case ignored";
    // The first tab is "a", an object list, and its kind decides whether the output type can be
    // chosen.
    EXPECT_FALSE(form->rdoOutputType->isEnabled()) << "object lists make one workbook";

    form->tabReport->setCurrentIndex(2);
    EXPECT_EQ(form->txtName->text(), u("一覧"));
    EXPECT_EQ(form->cmbDataType->currentText(), u("テーブル定義")) << "the first XLSDEF";
    EXPECT_EQ(form->txtXlsFile->text(), folder() + u("form.xlsx")) << "the .xlsx twin of the .xls form";
    EXPECT_EQ(form->txtBodyTop->text(), u("4"));
    EXPECT_EQ(form->txtBodyCount->text(), u("20"));
    EXPECT_TRUE(form->rdoOutputType1->isChecked());
    EXPECT_TRUE(form->rdoOutputType->isEnabled());
    EXPECT_EQ(rows(0), QStringList({u("1,2,テーブル名"), u(",,")}));
    EXPECT_EQ(rows(1), QStringList({u("1,1,連番"), u("2,3,データ型"), u(",,")}));
    EXPECT_EQ(rows(2), QStringList({u("1,2,制約・索引名"), u(",,")}));
    // Filling the fields and grids from a file must not count as an edit, or leaving the tab would
    // ask about saving.
    EXPECT_FALSE(form->Changed());

    // A new entry in the last row gets a new empty row below it; a row
    // without item is neither checked nor written.
    edit(2, 2, 2, u("制約・索引情報"));
    // Row 2 was the empty one. Giving it an item turns it into an entry and adds row 3 for the
    // next.
    EXPECT_TRUE(form->Changed());
    edit(2, 0, 2, QStringLiteral("1"));
    edit(2, 1, 2, QStringLiteral("4"));
    EXPECT_EQ(rows(2).size(), 3);
    // Add inserts an empty row at the current one, so the data type entry moves from row 2 to row
    // 3.
    form->grdBodyCol1->SetRow(2);
    form->actList->Find(QStringLiteral("actBody1Add"))->trigger();
    // A row number of 0 would be refused in a row with an item. Here the item is empty, so the
    // save passes and the body still has two entries.
    edit(1, 0, 2, QStringLiteral("0"));
    EXPECT_EQ(save(), QStringList());
    EXPECT_FALSE(form->Changed());
    // The definition was written over its own file, and no second one appeared beside it.
    EXPECT_EQ(files(), QStringList({u("B.def"), u("a.def"), u("form.xlsx"), u("一覧.def")}));

    const QList<TzkReportDef> defs = ReadReportDefinitions(folder() + u("一覧.def"));
    ASSERT_EQ(defs.size(), 1) << "the second XLSDEF is not kept";
    const TzkReportDef &d = defs.at(0);
    EXPECT_EQ(d.XlsFile, folder() + u("form.xlsx")) << "the form file as shown";
    EXPECT_EQ(std::tuple(d.BodyTop, d.BodyCount, d.OutputType, d.Type), std::tuple(4, 20, 1, rtTable));
    ASSERT_EQ(d.Body.size(), 2);
    ASSERT_EQ(d.Body2.size(), 2);
    // Entry 1 is the row typed in above: row 1, column 4 and the item chosen by its label.
    EXPECT_EQ(std::tuple(d.Body2.at(1).Row, d.Body2.at(1).Col, d.Body2.at(1).Item), std::tuple(1, 4, rtConstValue));
    // The saved definition stood at index 2, so the save did not keep the selection.
    EXPECT_EQ(form->tabReport->currentIndex(), 0) << "the tabs are rebuilt and show the first";
}

TEST_F(XlsSetupTest, RefusesFilesItCannotReadAndDefinitionsWithoutKind)
{
    // Versions 1 and 2 are loaded in these tests, 3 is not.
    writeDef(QStringLiteral("a"), "TABLE", "3");
    EXPECT_THROW(TfrmXLSSetup::ShowWindow(), Exception) << "a first definition of a later version keeps it closed";
    // A version that is empty or no number is refused like one that is too high.
    for (const char *version : {"", "x"}) {
        writeDef(QStringLiteral("a"), "TABLE", version);
        try {
            form->SetReportList();
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << version;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), u("このバージョンのファイルには対応していません。"));
        }
        // The refusal has to come before any field is filled, so the form is left blank and
        // unchanged.
        EXPECT_TRUE(form->txtName->text().isEmpty());
        EXPECT_FALSE(form->Changed());
    }

    // The elements are not closed, so the XML can't be parsed. This case shows its own message and
    // ends with EAbort, unlike the version, whose text travels in the exception.
    write(QStringLiteral("a.def"), "<ZKDOC ZKDOC-VERSION=\"2\"><XLSDEF>");
    EXPECT_EQ(MessagesDuring([this] { EXPECT_THROW(form->SetReportList(), EAbort); }),
              QStringList{u("指定されたファイルの形式を認識できません。")});

    // An unknown type does not stop the loading: the kind stays unselected, while name and grid
    // rows are filled.
    writeDef(QStringLiteral("a"), "INDEX");
    form->SetReportList();
    EXPECT_EQ(form->txtName->text(), u("a"));
    EXPECT_EQ(form->cmbDataType->currentIndex(), -1);
    EXPECT_EQ(rows(1), QStringList({u("1,1,連番"), u(",,")}));
    form->txtName->setText(u("a2"));
    // The kind is asked for when saving, and the focus goes to the field that needs the input.
    EXPECT_EQ(save(), QStringList{u("定義タイプを入力して下さい。")});
    EXPECT_EQ(form->focusWidget(), form->cmbDataType);
    chooseKind("ビュー定義");
    EXPECT_EQ(save(), QStringList());
    EXPECT_EQ(ReadReportDefinitions(folder() + u("a2.def")).at(0).Type, rtView);
}

TEST_F(XlsSetupTest, CheckNamesTheFirstFaultAndFocusesIt)
{
    // Exists for the "taken" case, where " OTHER " has to be recognised as the same name despite
    // its blanks and letter case.
    writeDef(QStringLiteral("other"));
    form->SetReportList();
    form->actAddExecute();
    // Each entry puts one fault into a definition that is otherwise valid, and names the message
    // and the field expected for it. `cell` is null when the fault lies in a plain field.
    const struct
    {
        const char *name;
        std::function<void(XlsSetupTest &)> change;
        const char *message;
        const char *focus; // a field, or a grid with the cell "col,row"
        const char *cell;
    } cases[] = {
        {"blank name", [](XlsSetupTest &t) { t.form->txtName->setText(u("  ")); }, "Excel定義名を入力して下さい。",
         "txtName", nullptr},
        {"slash", [](XlsSetupTest &t) { t.form->txtName->setText(u("a/b")); },
         "Excel定義名に使用できない文字が含まれています。", "txtName", nullptr},
        {"backslash", [](XlsSetupTest &t) { t.form->txtName->setText(u("a\\b")); },
         "Excel定義名に使用できない文字が含まれています。", "txtName", nullptr},
        {"dots", [](XlsSetupTest &t) { t.form->txtName->setText(u(" .. ")); },
         "Excel定義名に使用できない文字が含まれています。", "txtName", nullptr},
        {"taken", [](XlsSetupTest &t) { t.form->txtName->setText(u(" OTHER ")); },
         "同じExcel定義名が既に存在しています。", "txtName", nullptr},
        {"no form", [](XlsSetupTest &t) { t.form->txtXlsFile->clear(); }, "フォームファイルを入力して下さい。",
         "txtXlsFile", nullptr},
        {"body top", [](XlsSetupTest &t) { t.form->txtBodyTop->setText(u("0")); }, "行の指定が無効です。", "txtBodyTop",
         nullptr},
        {"body count", [](XlsSetupTest &t) { t.form->txtBodyCount->clear(); }, "行の指定が無効です。", "txtBodyCount",
         nullptr},
        {"row 0", [](XlsSetupTest &t) { t.edit(0, 0, 1, u("0")); }, "行の指定が無効です。", "grdHeaderCol", "0,1"},
        {"row text", [](XlsSetupTest &t) { t.edit(1, 0, 2, u("x")); }, "行の指定が無効です。", "grdBodyCol1", "0,2"},
        {"column 0", [](XlsSetupTest &t) { t.edit(2, 1, 1, u("0")); }, "桁の指定が無効です。", "grdBodyCol2", "1,1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        form->actAddExecute();
        fillNew(QStringLiteral("new"));
        for (int g = 0; g < 3; ++g) {
            // The header grid gets a header item, the two body grids a body item, since the kinds
            // of items differ between them.
            edit(g, 2, 1, form->Grid(g) == form->grdHeaderCol ? u("スキーマ") : u("連番"));
            edit(g, 0, 1, QStringLiteral("1"));
            edit(g, 1, 1, QStringLiteral("1"));
        }
        // A second body row, so that the "row text" case can show that the faulty row is found and
        // not just the first.
        edit(1, 2, 2, u("カラム名"));
        edit(1, 0, 2, QStringLiteral("2"));
        edit(1, 1, 2, QStringLiteral("2"));
        // A row without item is not checked.
        edit(1, 0, 3, QStringLiteral("0"));
        // Proves the starting point valid, so the message that follows comes from the change
        // alone.
        EXPECT_NO_THROW(form->Check());
        c.change(*this);
        EXPECT_EQ(MessagesDuring([this] { EXPECT_THROW(form->Check(), EAbort); }), QStringList{u(c.message)});
        QWidget *focus = form->focusWidget();
        ASSERT_TRUE(focus);
        // In a grid the focus may sit on the editor inside the cell, so the search climbs the
        // parents up to the expected name. Reaching null means the focus was elsewhere.
        while (focus && focus->objectName() != QLatin1String(c.focus))
            focus = focus->parentWidget();
        EXPECT_TRUE(focus) << form->focusWidget()->objectName().toStdString();
        if (c.cell) {
            // The grid has to point at the faulty cell: "0,2" is column 0, the row number, in the
            // second row under the heading.
            const TzkStringGrid *grid = form->findChild<TzkStringGrid *>(QLatin1String(c.focus));
            EXPECT_EQ(QStringLiteral("%1,%2").arg(grid->Col()).arg(grid->Row()), QLatin1String(c.cell));
        }
    }
    EXPECT_EQ(files(), QStringList{u("other.def")}) << "nothing is written";
}

TEST_F(XlsSetupTest, RenamesKeepOneFile)
{
    // The folder does not exist yet; the form opens without tabs instead of failing.
    form->SetReportList();
    EXPECT_TRUE(tabs().isEmpty());
    fillNew(QStringLiteral("  Rep "));
    EXPECT_EQ(save(), QStringList());
    EXPECT_EQ(files(), QStringList{u("Rep.def")}) << "the folder is made, the name trimmed";
    EXPECT_EQ(tabs(), QStringList{u("Rep")});

    // Each step renames the definition saved by the one before and lists the files expected after
    // it. One file each time means the old name was removed. In the first two steps the name
    // differs from its own file in blanks or letter case alone, which must not count as taken.
    const struct
    {
        const char *name;
        QStringList files;
    } steps[] = {
        {" Rep  ", {u("Rep.def")}}, // blanks only
        {"REP", {u("REP.def")}},    // letter case only
        {"定義", {u("定義.def")}},  // a new name
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        form->txtName->setText(u(s.name));
        EXPECT_EQ(save(), QStringList());
        EXPECT_EQ(files(), s.files);
    }
    // The enabled state is worked out by this call, so it has to come before the check.
    form->actList->UpdateActions();
    EXPECT_TRUE(form->actDelete->isEnabled());
    EXPECT_EQ(MessagesDuring([this] { form->actDeleteExecute(); }, {QStringLiteral("Yes")}),
              QStringList{u("このレポート定義を削除しますか？")});
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(tabs().isEmpty());
}

TEST_F(XlsSetupTest, TheKindProposesANameAndSetsThePickLists)
{
    // Occupies the name that the kind would propose, so the proposal further down has to add a
    // number.
    writeDef(u("テーブル定義"));
    form->SetReportList();
    form->actList->UpdateActions();
    EXPECT_TRUE(form->actAdd->isEnabled());
    form->actAddExecute();
    // The new definition gets a tab of its own with no text, as it has no name yet.
    EXPECT_EQ(tabs(), QStringList({u("テーブル定義"), QString()}));
    EXPECT_TRUE(form->Changed());

    // Asks for the pick list as the grid would for the item column, 2, in the first row.
    auto pick = [this](int grid) {
        QStringList items;
        form->Grid(grid)->OnGetPickListitems(2, 1, items);
        return items;
    };
    for (int g = 0; g < 3; ++g)
        EXPECT_TRUE(pick(g).isEmpty()) << "no kind, no items";

    chooseKind("テーブル定義");
    // The plain name is in use, so 1 is appended to it.
    EXPECT_EQ(form->txtName->text(), u("テーブル定義1"));
    EXPECT_EQ(pick(2), QStringList({u("連番"), u("制約・索引名"), u("制約・索引情報")}));
    EXPECT_EQ(pick(1).size(), 10);
    edit(1, 2, 1, u("連番"));
    chooseKind("テーブル定義");
    // The item typed above and the empty row after it: the grid was not cleared.
    EXPECT_EQ(rows(1).size(), 2) << "the same kind again changes nothing";

    chooseKind("ビュー定義");
    // The items depend on the kind, so entries of the old kind would have no meaning under the new
    // one.
    EXPECT_EQ(rows(1), QStringList{u(",,")}) << "another kind clears the grids";
    EXPECT_EQ(form->txtName->text(), u("テーブル定義1")) << "a name already there stays";
    EXPECT_EQ(pick(0), QStringList({u("スキーマ"), u("データベース"), u("コメント"), u("参照"), u("被参照"),
                                    u("ビュー名"), u("DDL文")}));
    // A view definition offers nothing for the second body grid.
    EXPECT_TRUE(pick(2).isEmpty());
    EXPECT_TRUE(form->rdoOutputType->isEnabled());
    chooseKind("オブジェクト一覧");
    EXPECT_EQ(pick(0), QStringList({u("オブジェクトタイプ"), u("スキーマ"), u("データベース")}));
    EXPECT_EQ(pick(1),
              QStringList({u("連番"), u("オブジェクト名"), u("スキーマ"), u("作成日"), u("更新日"), u("コメント")}));
    EXPECT_FALSE(form->rdoOutputType->isEnabled());

    TfrmXLSSetup empty(nullptr);
    empty.SetReportList();
    empty.cmbDataType->setCurrentIndex(1);
    empty.cmbDataTypeSelect();
    EXPECT_EQ(empty.txtName->text(), u("テーブル定義")) << "no definition file of that name";
}

TEST_F(XlsSetupTest, GridActionsFollowTheCurrentRow)
{
    form->SetReportList();
    chooseKind("テーブル定義");
    // Each item typed into the last row adds an empty one, so three items make rows 1 to 4, five
    // with the heading.
    for (int r = 1; r <= 3; ++r)
        edit(1, 2, r, QStringList({u("連番"), u("カラム名"), u("データ型")}).at(r - 1));
    TzkStringGrid *grid = form->grdBodyCol1;
    ASSERT_EQ(grid->RowCount(), 5);
    auto action = [this](const char *name) {
        form->actList->UpdateActions();
        return form->actList->Find(QLatin1String(name));
    };
    // Gives one digit per action in the order add, delete, up, down. "1101" is a first row that
    // can't go up, "1110" the last entry, which can't go down below the empty row.
    auto enabled = [&](int row) {
        grid->SetRow(row);
        form->actList->UpdateActions();
        QString flags;
        for (const char *name : {"actBody1Add", "actBody1Delete", "actBody1Up", "actBody1Down"})
            flags += action(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return flags;
    };
    EXPECT_EQ(enabled(1), u("1101"));
    EXPECT_EQ(enabled(2), u("1111"));
    EXPECT_EQ(enabled(3), u("1110"));
    EXPECT_EQ(enabled(4), u("0000")) << "the row for a new entry";

    grid->SetRow(3);
    // Swaps rows 3 and 2, and the selection moves along with the entry, so the Down that follows
    // takes the same entry back.
    action("actBody1Up")->trigger();
    EXPECT_EQ(grid->Row(), 2);
    // mid(1) drops the heading of the column.
    EXPECT_EQ(grid->Cols(2).mid(1), QStringList({u("連番"), u("データ型"), u("カラム名"), QString()}));
    action("actBody1Down")->trigger();
    EXPECT_EQ(grid->Row(), 3);
    grid->SetRow(1);
    // Deleting removes the first entry, and Add then puts an empty row in its place: four rows
    // again, with the selection still on row 1.
    action("actBody1Delete")->trigger();
    action("actBody1Add")->trigger();
    EXPECT_EQ(grid->Cols(2).mid(1), QStringList({QString(), u("カラム名"), u("データ型"), QString()}));
    EXPECT_EQ(grid->Row(), 1);
}

// The form file is picked among .xlsx and .xlsm workbooks; an .xls is
// refused, since the program cannot fill one.
TEST_F(XlsSetupTest, TheFormFileDialogTakesWorkbooksOnly)
{
    // The filters are globals that this test replaces, so they are kept and put back at the end.
    const QString savedFilter = ExcelFilter;
    const QString savedMacro = ExcelMacroFilter;
    ExcelFilter = u("Excelファイル(*.xlsx)|*.xlsx");
    ExcelMacroFilter = u("Excel ファイル マクロ有効(*.xlsm)|*.xlsm");
    write(QStringLiteral("old.xls"), "x");
    write(QStringLiteral("new.xlsm"), "x");
    form->SetReportList();
    for (const char *file : {"old.xls", "new.xlsm"}) {
        SCOPED_TRACE(file);
        const QString path = folder() + u(file);
        QStringList messages;
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), u("フォームファイルの選択"));
            EXPECT_EQ(dialog->nameFilters(), FileDialogFilters(ExcelFilter + u("|") + ExcelMacroFilter));
            EXPECT_EQ(dialog->defaultSuffix(), u("xlsx"));
            // Compares canonical paths, since the temporary folder may be reached through a
            // symbolic link.
            EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder()).canonicalPath());
            // The dialog is closed from a timer, after this handler has returned. QFileDialog
            // makes done() protected, so the call goes through QDialog and still runs the file
            // dialog's own version.
            dialog->selectFile(path);
            // The filter hides the .xls; typed names still reach the dialog.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->done(QDialog::Accepted); });
        });
        // The handler above is registered first, because this click blocks in the dialog. The
        // messages are those shown after it closes.
        messages = MessagesDuring([this] { form->btnXLSFileClick(); });
        if (QString::fromUtf8(file).endsWith(u(".xls"))) {
            // The refused file leaves the field empty, so nothing of the choice is kept.
            EXPECT_EQ(messages.size(), 1);
            EXPECT_TRUE(form->txtXlsFile->text().isEmpty());
        } else {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(form->txtXlsFile->text(), path);
            EXPECT_TRUE(form->Changed());
        }
    }
    ExcelFilter = savedFilter;
    ExcelMacroFilter = savedMacro;
}

TEST_F(XlsSetupTest, SwitchingTabsAsksAboutChanges)
{
    writeDef(QStringLiteral("a"));
    writeDef(QStringLiteral("b"));
    form->SetReportList();
    form->txtXlsFile->setText(u("/forms/changed.xlsx"));
    EXPECT_TRUE(form->Changed());

    const QString question = u("情報が変更されています。保存しますか？");
    // The tab control has already been told to switch, so Cancel has to bring it back to tab 0
    // with the edit intact.
    EXPECT_EQ(MessagesDuring([this] { form->tabReport->setCurrentIndex(1); }, {QStringLiteral("Cancel")}),
              QStringList{question});
    EXPECT_EQ(form->tabReport->currentIndex(), 0);
    EXPECT_EQ(form->txtXlsFile->text(), u("/forms/changed.xlsx"));

    EXPECT_EQ(MessagesDuring([this] { form->tabReport->setCurrentIndex(1); }, {QStringLiteral("Yes")}),
              QStringList{question});
    // Saving rebuilds the tabs, so the form shows the first definition and not the one that was
    // asked for.
    EXPECT_EQ(form->tabReport->currentIndex(), 0) << "saved; the first definition is shown";
    EXPECT_EQ(ReadReportDefinitions(folder() + u("a.def")).at(0).XlsFile, u("/forms/changed.xlsx"));
    EXPECT_FALSE(form->Changed());

    form->txtBodyTop->setText(u("9"));
    // No drops the typed 9 and lets the switch go on; "b" then shows the 3 from its own file.
    EXPECT_EQ(MessagesDuring([this] { form->tabReport->setCurrentIndex(1); }, {QStringLiteral("No")}),
              QStringList{question});
    EXPECT_EQ(form->tabReport->currentIndex(), 1);
    EXPECT_EQ(form->txtName->text(), u("b"));
    EXPECT_EQ(form->txtBodyTop->text(), u("3"));
    EXPECT_EQ(MessagesDuring([this] { form->tabReport->setCurrentIndex(0); }), QStringList())
        << "without changes no question";
    // The 9 never reached the file.
    EXPECT_EQ(ReadReportDefinitions(folder() + u("a.def")).at(0).BodyTop, 3);

    // Ctrl+PageDown from a field moves to the next tab.
    form->show();
    form->txtName->setFocus();
    QAction *next = nullptr;
    // The action is found by its shortcut, so the test depends on the key and not on the name of
    // the action.
    for (QAction *a : form->actions())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_PageDown))
            next = a;
    ASSERT_TRUE(next);
    next->trigger();
    EXPECT_EQ(form->tabReport->currentIndex(), 1);

    // With ZK_SHOT_DIR set, the editor is saved as a picture to look at.
    const QString shots = qEnvironmentVariable("ZK_SHOT_DIR");
    // Stands at the end because it overwrites the fields. Without the variable the test does
    // nothing here.
    if (!shots.isEmpty()) {
        chooseKind("テーブル定義");
        form->txtName->setText(u("テーブル定義書"));
        form->txtXlsFile->setText(folder() + u("テーブル定義書.xlsx"));
        form->txtBodyTop->setText(u("8"));
        form->txtBodyCount->setText(u("30"));
        // Row, column and item, in the order of the grid's columns, so the inner loop can use its
        // index as the column.
        const char *items[][3] = {{"2", "3", "テーブル名"}, {"3", "3", "データベース"}, {"4", "3", "コメント"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                edit(0, c, r + 1, u(items[r][c]));
        const char *body[][3] = {
            {"1", "1", "連番"}, {"1", "2", "カラム名"}, {"1", "4", "データ型"}, {"1", "6", "必須"}};
        // Goes from top to bottom, because typing an item is what creates the row for the next
        // one.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                edit(1, c, r + 1, u(body[r][c]));
        edit(2, 0, 1, u("1"));
        edit(2, 1, 1, u("2"));
        edit(2, 2, 1, u("制約・索引名"));
        form->actList->UpdateActions();
        // Lets pending layout and paint events run, so the picture shows the values just set.
        QApplication::processEvents();
        form->grab().save(shots + QStringLiteral("/xlssetup.png"));
    }
}

} // namespace
