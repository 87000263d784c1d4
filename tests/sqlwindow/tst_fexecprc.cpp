// The stored-program runner: its statements and bindings as texts, and the
// window on the scripted backend with the demo catalogue.
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkstdctl.h"
#include "core/zkstsbar.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "platform/db/db.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbodbc.h"
#include "sqlwindow/fexecprc.h"
#include "tds/tdsserver.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <source_location>

namespace {

// Answers the next modal message box with OK.
void AnswerNextMessage(std::source_location where = std::source_location::current())
{
    // Must be called before the action that opens the box, because that action does not return
    // until the box is closed. The default argument is evaluated at the call, so a failure names
    // the line of the test and not this helper. The 1 given to done() is QDialog::Accepted.
    WhenModal(
        [](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
            dialog->done(1);
        },
        nullptr, QStringLiteral("the next message"), where);
}

TEST(ExecProcSQL, CatalogueStatementsFindQuotedNamesAndKeepOrder)
{
    // Both catalogue variants must share these endings; only their beginnings differ, and those
    // are checked after the loop.
    for (bool v9 : {true, false}) {
        const QString type = ExecProcTypeSQL(v9);
        // object_id reads its argument as a name of several parts, so owner and name are quoted
        // one by one before the dot joins them. Without quotename, a dot inside a name would be
        // taken for a separator.
        EXPECT_TRUE(type.endsWith(QStringLiteral("= object_id(quotename(:OWNER) + N'.' + quotename(:NAME))"))) << v9;
        // The second argument adds a row of type 'int' for the return value. Its number is an
        // empty text, which the server turns into 0 beside integer numbers, so "order by 1" puts
        // it ahead of parameter 1.
        const QString proc = ExecProcParamSQL(v9, true, false);
        EXPECT_TRUE(proc.endsWith(QStringLiteral("quotename(:NAME)) "
                                                 " union select '','','int','','','','',' ','' order by 1")))
            << proc.toStdString();
        // The third argument adds a TABLE row in the same place, and then no 'int' row may appear.
        const QString fn = ExecProcParamSQL(v9, false, true);
        EXPECT_TRUE(fn.endsWith(QStringLiteral(" union select '','','TABLE','','','','',' ','' order by 1")));
        EXPECT_FALSE(fn.contains(QStringLiteral("'int'")));
    }
    // With true the numbers come from parameter_id, with false from colorder; the type query with
    // false reads sysobjects.
    EXPECT_TRUE(ExecProcParamSQL(true, false, false).startsWith(QStringLiteral("select param.parameter_id")));
    EXPECT_TRUE(ExecProcParamSQL(false, false, false).startsWith(QStringLiteral("select col.colorder")));
    EXPECT_TRUE(ExecProcTypeSQL(false).startsWith(QStringLiteral("select xtype from sysobjects")));
}

TEST(ExecProcSQL, CallText)
{
    // The return value has a marker of its own, :zk_ret, ahead of the parameters, and the line
    // break stays even when there are no parameters.
    const QString head = QStringLiteral("execute :zk_ret = [dbo].[usp]\r\n");
    EXPECT_EQ(ExecProcCallSQL("dbo", "usp", {}, {}), head);
    // The second list holds the image index of each row, which also carries the direction: 80
    // gives a plain marker, 81 and 82 add "output".
    EXPECT_EQ(ExecProcCallSQL("dbo", "usp", {"@a", "@b"}, {80, 80}), head + ":a,:b");
    EXPECT_EQ(ExecProcCallSQL("dbo", "usp", {"@a", "@b"}, {80, 81}), head + ":a,:b output");
    EXPECT_EQ(ExecProcCallSQL("dbo", "usp", {"@a"}, {82}), head + ":a output");
    // An "@" inside a name stays in its one marker: every row keeps its parameter.
    const QString inner = ExecProcCallSQL("dbo", "usp", {"@a@b", "@c"}, {80, 81});
    // Only the leading "@" becomes the colon. Parsed again, the text gives three names in the
    // order of the rows, with zk_ret first; a marker split at the inner "@" would shift every
    // parameter after it.
    EXPECT_EQ(inner, head + ":a@b,:c output");
    EXPECT_EQ(ParamNames(inner), (QStringList{"zk_ret", "a@b", "c"}));
    // A closing bracket inside a name is doubled, so a]b becomes [a]]b].
    EXPECT_EQ(ExecProcCallSQL("my schema", "a]b", {}, {}), QStringLiteral("execute :zk_ret = [my schema].[a]]b]\r\n"));
    // A length of -1 stands for (max). The length is shown for types declared with one, so the 4
    // of an int is dropped.
    EXPECT_EQ(ExecProcTypeText("nvarchar", "-1"), "nvarchar(max)");
    EXPECT_EQ(ExecProcTypeText("char", "10"), "char(10)");
    EXPECT_EQ(ExecProcTypeText("int", "4"), "int");
    const struct
    {
        // All values are texts, as the function takes them; the last one is the expected type.
        const char *type, *precision, *scale, *text;
    } scaled[] = {
        {"decimal", "12", "2", "decimal(12,2)"},
        {"numeric", "38", "10", "numeric(38,10)"},
        {"datetime2", "27", "7", "datetime2(7)"},
        {"time", "8", "0", "time(0)"},
        {"datetimeoffset", "30", "3", "datetimeoffset(3)"},
        {"datetime", "23", "3", "datetime"},
        {"money", "19", "4", "money"},
        {"float", "53", "0", "float"},
    };
    // decimal and numeric show precision and scale. datetime2, time and datetimeoffset show the
    // scale alone, so 27 and 7 give datetime2(7). datetime, money and float show neither, although
    // the catalogue has numbers for them.
    for (const auto &c : scaled)
        EXPECT_EQ(ExecProcTypeText(c.type, "0", c.precision, c.scale), c.text);
}

TEST(ExecProcSQL, BindingPerType)
{
    struct Case
    {
        const char *type;
        QString value;
        // The image index of the row, from which the direction follows: 80 is input, 81 input and
        // output, 79 the result.
        int image;
        TFieldType dataType;
        QVariant expected; // null: NULL
        TParamType direction;
    };
    // Thirty digits, more than a double can hold. Binding a decimal as text keeps them all, which
    // is why its data type here is ftWideString and not ftFloat.
    const QString digits = QStringLiteral("12345678901234567890.1234567890");
    // What an empty cell means depends on the type: NULL for int and datetime, but an empty string
    // for sql_variant. The TABLE row gets a single blank, which is not NULL.
    const QList<Case> cases = {
        {"BOOL", "5", 80, ftInteger, 0, ptInput},
        {"int", "42", 80, ftLargeint, qint64(42), ptInput},
        {"int", "", 80, ftLargeint, QVariant(), ptInput},
        // An OUTPUT parameter sends what was typed for it; empty is NULL.
        {"bit", "1", 81, ftLargeint, qint64(1), ptInputOutput},
        {"decimal", digits, 80, ftWideString, digits, ptInput},
        {"float", "1.5", 80, ftFloat, 1.5, ptInput},
        {"sql_variant", "", 80, ftWideString, QString(""), ptInput},
        {"datetime", "", 80, ftWideString, QVariant(), ptInput},
        {"datetime", "2024-01-02", 80, ftWideString, QStringLiteral("2024-01-02"), ptInput},
        {"datetime", "", 81, ftWideString, QVariant(), ptInputOutput},
        {"nvarchar(max)", "日本", 80, ftWideString, QStringLiteral("日本"), ptInput},
        {"decimal(12,2)", "1.50", 80, ftWideString, QStringLiteral("1.50"), ptInput},
        {"datetime2(3)", "2024-01-02 03:04:05.678", 81, ftWideString, QStringLiteral("2024-01-02 03:04:05.678"),
         ptInputOutput},
        {"TABLE", "", 79, ftWideString, QStringLiteral(" "), ptResult},
    };
    for (const Case &c : cases) {
        TFDParam p;
        ExecProcBindParam(p, "@p", QString::fromLatin1(c.type), c.value, c.image);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(p.DataType(), c.dataType);
        EXPECT_EQ(p.ParamType(), c.direction);
        // An empty string is not null, so this check tells the empty sql_variant from the empty
        // datetime.
        EXPECT_EQ(p.IsNull(), c.expected.isNull());
        if (!c.expected.isNull()) {
            // Compared as texts, since the parameter may hold another number type than the
            // expected QVariant; the declared type has its own check above.
            EXPECT_EQ(p.Value().toString(), c.expected.toString());
        }
    }
    // A (max) type or xml is bound as such, whatever its value's length.
    for (const char *type :
         {"nvarchar(max)", "varchar(max)", "varbinary(max)", "xml", "nvarchar(20)", "varbinary(16)"}) {
        SCOPED_TRACE(type);
        TFDParam p;
        // A size of -1 is left in the parameter on purpose: binding nvarchar(20) or varbinary(16)
        // has to set it back to 0, or a parameter used again would still count as a (max) one.
        p.SetSize(-1);
        ExecProcBindParam(p, "@p", QString::fromLatin1(type), QString(), 81);
        EXPECT_EQ(p.Size(), QByteArray(type).contains("max") || QByteArray(type) == "xml" ? -1 : 0);
    }
    TFDParam p;
    // An int must be a number. A decimal is checked too, although it is bound as text: "1.2.3" is
    // refused here and not left for the server.
    EXPECT_THROW(ExecProcBindParam(p, "@n", "int", "abc", 80), Exception);
    EXPECT_THROW(ExecProcBindParam(p, "@n", "decimal", "1.2.3", 80), Exception);
}

// Binary parameters take hexadecimal bytes, "0x" optional, and are bound as
// bytes; empty is NULL; anything else is refused naming the parameter.
TEST(ExecProcSQL, BinaryParametersTakeHexadecimalBytes)
{
    const struct
    {
        const char *type;
        const char *value;
        int image;
        // A null array and an empty one are different cases: "0x" is a value of zero bytes, while
        // an empty cell is NULL. The arrays with a length given need it, because a zero byte would
        // end the literal early.
        QByteArray bytes; // null: NULL
    } cases[] = {
        {"varbinary(max)", "0x0102", 80, QByteArray("\x01\x02", 2)},
        {"VARBINARY(16)", "0Xabff", 80, QByteArray("\xAB\xFF", 2)},
        {"binary(4)", " 00ff0010 ", 80, QByteArray("\x00\xFF\x00\x10", 4)},
        {"image", "0x", 80, QByteArray("")},
        {"varbinary(8)", "", 80, QByteArray()},
        {"varbinary(8)", "", 81, QByteArray()},
        {"varbinary(8)", "0x0A", 82, QByteArray("\x0A")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        TFDParam p;
        ExecProcBindParam(p, "@b", QString::fromLatin1(c.type), QString::fromLatin1(c.value), c.image);
        EXPECT_EQ(p.DataType(), ftVarBytes);
        // Only this check tells NULL from zero bytes, since QByteArray compares a null array equal
        // to an empty one.
        EXPECT_EQ(p.IsNull(), c.bytes.isNull());
        EXPECT_EQ(p.AsBytes(), c.bytes);
        // The same parameter written as a function argument: "0Xabff" comes out as 0xABFF, zero
        // bytes as 0x and NULL as null. The prefix and the case of the input do not survive.
        EXPECT_EQ(ExecProcFunctionArg(QString::fromLatin1(c.type), p),
                  c.bytes.isNull() ? QStringLiteral("null")
                                   : QStringLiteral("0x") + QString::fromLatin1(c.bytes.toHex().toUpper()));
    }
    // No hexadecimal digits, a wrong digit, an odd number of digits, a blank inside, and a quoted
    // literal. Blanks around the value are accepted, as the binary(4) case above shows.
    for (const char *bad : {"xyz", "0x0g", "0x012", "0x 01", "N'0x01'"}) {
        SCOPED_TRACE(bad);
        TFDParam p;
        // Caught by hand and not with EXPECT_THROW, because the message is checked as well.
        try {
            ExecProcBindParam(p, "@b", "varbinary(max)", QString::fromLatin1(bad), 80);
            ADD_FAILURE() << "bound";
        } catch (const Exception &e) {
            // The message carries the parameter's name and the value just as it was typed.
            EXPECT_EQ(e.message(), QStringLiteral("パラメータ @b の値 '%1' を変換できません。").arg(bad));
        }
    }
}

TEST(ExecProcSQL, FunctionArgumentsAndElapsed)
{
    // The value is set directly, without ExecProcBindParam, so these texts depend on the type's
    // name and the value alone.
    auto arg = [](const char *type, const QVariant &v) {
        TFDParam p;
        p.SetValue(v);
        return ExecProcFunctionArg(QString::fromLatin1(type), p);
    };
    // The quote is doubled; the blank and the comma stay inside the one literal and do not split
    // the argument.
    EXPECT_EQ(arg("nvarchar(20)", QStringLiteral("a b,c'd")), "N'a b,c''d'");
    // Blanks at the end of a datetime text are cut before it is quoted.
    EXPECT_EQ(arg("datetime", QStringLiteral("2024-01-02   ")), "N'2024-01-02'");
    EXPECT_EQ(arg("uniqueidentifier", QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")),
              "N'6F9619FF-8B86-D011-B42D-00C04FC964FF'");
    EXPECT_EQ(arg("nvarchar(10)", QStringLiteral("日本語")), "N'日本語'");
    EXPECT_EQ(arg("int", QVariant()), "null");
    // A number is written bare, but a text is quoted even for an int, as the next check shows: it
    // stays a single argument whatever characters it holds.
    EXPECT_EQ(arg("int", qint64(7)), "7");
    EXPECT_EQ(arg("int", QStringLiteral("1);drop table t--")), "N'1);drop table t--'");
    EXPECT_EQ(arg("sql_variant", QStringLiteral("x")), "N'x'");
    // The blank bound for the TABLE row must give no text, because that row is the result and not
    // an argument of the function.
    EXPECT_EQ(arg("TABLE", QStringLiteral(" ")), "");
    EXPECT_EQ(ExecProcElapsed(1500), "00:00:01.500");
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so one hour, two minutes, three seconds and four
    // milliseconds.
    EXPECT_EQ(ExecProcElapsed(3723004), "01:02:03.004");
}

class ExecProcWindowTest : public ConnectionWindowTest
{
protected:
    // Logs on at the first call and keeps that owner, so a second call in the same test opens on
    // the same connection window. The tests pass 51 for a procedure and 52 for a table function.
    TfrmExecProc *open(const char *name, int type)
    {
        if (!owner)
            owner = logon();
        return TfrmExecProc::Open(owner, "SalesDB", "dbo", QString::fromUtf8(name), type);
    }
    // The output as lines. The checks mostly use value(), which gives an empty text for a line
    // that is not there, so a short output fails a comparison and does not stop the program.
    QStringList output(TfrmExecProc *w) const { return w->txtOutput->toPlainText().split('\n'); }
    TfrmObject *owner = nullptr;
};

TEST_F(ExecProcWindowTest, ProcedureListsParametersAndRuns)
{
    TfrmExecProc *w = open("usp_RegisterOrder", 51);
    // Row 0 is the return value, and the five parameters follow. The output repeats this order
    // below its heading, so row n is line n + 1 there.
    ASSERT_EQ(w->lstParam->TopCount(), 6);
    EXPECT_EQ(w->lstParam->TopItem(0)->Text(), "RESULT");
    EXPECT_EQ(w->lstParam->TopItem(0)->ImageIndex(), kParamImageResult);
    EXPECT_EQ(w->lstParam->TopItem(4)->SubItems().value(0), "nvarchar(200)");
    EXPECT_EQ(w->lstParam->TopItem(5)->ImageIndex(), kParamImageOutput);
    EXPECT_FALSE(w->flg_TblFnc);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("ストアドプログラム実行 - dbo.usp_RegisterOrder @ ")));

    // A second window of the object brings the first forward.
    const int windows = int(area()->subWindowList().size());
    // Open raises EAbort and gives no window back. The number of subwindows was taken before, so
    // the check also proves that no half-made window stays.
    EXPECT_THROW(open("usp_RegisterOrder", 51), EAbort);
    EXPECT_EQ(int(area()->subWindowList().size()), windows);

    // The editor moves to a row the tree selects once the tree's change has
    // fired, however late a loaded machine fires it: the keys wait for it.
    const auto selectRow = [&](int row) {
        // The window's own handler runs first and the flag is set after it, so the editor has
        // already moved when the wait ends. The handler is put back before moved goes out of
        // scope, since the wrapper refers to that local variable.
        bool moved = false;
        const auto change = w->lstParam->OnChange;
        w->lstParam->OnChange = [&moved, change](TzkTreeNode *node) {
            change(node);
            moved = true;
        };
        w->lstParam->SetSelected(w->lstParam->TopItem(row));
        const bool came = QTest::qWaitFor([&] { return moved; }, 30000);
        w->lstParam->OnChange = change;
        EXPECT_TRUE(came) << "the editor did not move to row " << row;
    };
    // The editor walks the rows; Tab in the last row stays.
    selectRow(5);
    // Row 5 is the last of the six, so Tab has nowhere to go. At the other end, Shift+Tab in row 0
    // must stay as well.
    QTest::keyClick(w->txtParam, Qt::Key_Tab);
    EXPECT_EQ(w->lstParam->Selected(), w->lstParam->TopItem(5));
    QTest::keyClick(w->txtParam, Qt::Key_Up);
    EXPECT_EQ(w->lstParam->Selected(), w->lstParam->TopItem(4));
    // The text is only in the editor here. Leaving the row writes it to the value column of row 4,
    // which is checked after the next moves.
    w->txtParam->setText(QStringLiteral("急ぎ"));
    selectRow(0);
    QTest::keyClick(w->txtParam, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w->lstParam->Selected(), w->lstParam->TopItem(0));
    EXPECT_EQ(w->lstParam->TopItem(4)->SubItems().value(1), "急ぎ");

    // A value that is no number sends nothing.
    w->lstParam->TopItem(1)->SetSubItems({"int", "abc"});
    // Cleared after the window has read its catalogue, so an empty log proves that the value was
    // refused before any statement went out.
    script->ClearLog();
    EXPECT_THROW(w->btnExecClick(), Exception);
    EXPECT_TRUE(script->Statements().isEmpty());

    w->lstParam->TopItem(1)->SetSubItems({"int", "7"});
    QDateTime t0 = QDateTime::currentDateTime();
    int tick = 0;
    // The clock moves 1500 ms at each reading. A run that reads it once at the start and once at
    // the end shows exactly 00:00:01.500; one more reading in between would change that text. The
    // function refers to t0 and tick, so both must outlive the run.
    w->Now = [&] { return t0.addMSecs(tick++ * 1500); };
    // Prepared before the click, because the success message keeps btnExecClick from returning.
    AnswerNextMessage();
    w->btnExecClick();
    EXPECT_EQ(w->ExecStatus, esEndComplite);
    const QString sent = script->LogLines().join('\n');
    // An int goes out as bigint, since it is bound as a 64-bit integer. The numbering starts at
    // the first parameter: the return value comes back as the call's status and has no @P of its
    // own.
    EXPECT_TRUE(sent.contains(QStringLiteral("rpc: exec [dbo].[usp_RegisterOrder] | @P1 bigint = 7, ")))
        << sent.toStdString();
    // Row 5 was left empty, so the output parameter is sent as NULL and its value, 1003, comes
    // from the server.
    EXPECT_TRUE(sent.contains(QStringLiteral("@P5 bigint = NULL output"))) << sent.toStdString();
    const QStringList out = output(w);
    EXPECT_EQ(out.value(0), QStringLiteral("【 実行後パラメータ値 】"));
    EXPECT_EQ(out.value(1), QStringLiteral("RESULT : 0"));
    EXPECT_EQ(out.value(2), QStringLiteral("@顧客ID : 7"));
    EXPECT_EQ(out.value(3), QStringLiteral("@受注日 : (null)"));
    EXPECT_EQ(out.value(6), QStringLiteral("@受注ID : 1003"));
    EXPECT_EQ(main->stsMain()->PanelText(2), QStringLiteral("処理時間(HH:MM:SS.Ms)：00:00:01.500"));
}

// A call the server refuses: the time it took replaces the running text,
// and the output says that it failed, with no return value; no success
// message follows.
TEST_F(ExecProcWindowTest, AFailedCallShowsItsTimeAndNoReturnValue)
{
    // The rule also gives a return status, so the checks below do not pass merely because there
    // was no status to show.
    rules("rule contains: exec [dbo].[usp_RegisterOrder]\n"
          "  error: 547, 0, 16, 3, The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_受注_顧客\".\n"
          "  return: 0\n");
    TfrmExecProc *w = open("usp_RegisterOrder", 51);
    w->lstParam->TopItem(1)->SetSubItems({"int", "7"});
    const QDateTime t0 = QDateTime::currentDateTime();
    int tick = 0;
    w->Now = [&] { return t0.addMSecs(tick++ * 1500); };
    // The error is collected in ShownExceptions and any message box in shown, so an empty list
    // means that no success message came up.
    const QStringList shown = MessagesDuring([&] { w->btnExecClick(); });
    EXPECT_EQ(w->ExecStatus, esEndError);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains(QStringLiteral("FK_受注_顧客")));
    EXPECT_EQ(main->stsMain()->PanelText(2), QStringLiteral("処理時間(HH:MM:SS.Ms)：00:00:01.500"));
    const QStringList out = output(w);
    // The failure line takes the place of the RESULT line; the parameters follow with the values
    // that were sent.
    EXPECT_EQ(out.mid(0, 3),
              (QStringList{QStringLiteral("【 実行後パラメータ値 】"),
                           QStringLiteral("ストアドプログラムの実行に失敗しました。戻り値はありません。"),
                           QStringLiteral("@顧客ID : 7")}));
    // The whole output is searched, so a RESULT line further down would be found too.
    for (const QString &line : out)
        EXPECT_FALSE(line.startsWith(QStringLiteral("RESULT"))) << line.toStdString();
}

// A call the user stops with ESC is told as stopped, not as a refusal: the
// output's line says it was cancelled, as the error box does.
TEST_F(ExecProcWindowTest, AStoppedCallIsToldAsCancelled)
{
    // The delay keeps the call running on the server long enough for the key press to meet it.
    rules("rule contains: exec [dbo].[usp_RegisterOrder]\n  delay: 30000\n  return: 0\n");
    TfrmExecProc *w = open("usp_RegisterOrder", 51);
    w->lstParam->TopItem(1)->SetSubItems({"int", "7"});
    // Set up before the click, which does not return while the call runs. It waits until the
    // backend holds the statement and then presses ESC in the window; pressed earlier, the key
    // could come before there is anything to cancel.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("exec [dbo].[usp_RegisterOrder]"), PressEscape(w));
    const QStringList shown = MessagesDuring([&] { w->btnExecClick(); });
    // Asked first, because the checks below mean little if the helper itself reported a problem.
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(w->ExecStatus, esEndError);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains(QStringLiteral("キャンセル")))
        << ShownExceptions().first().toStdString();
    EXPECT_EQ(output(w).mid(0, 2),
              (QStringList{QStringLiteral("【 実行後パラメータ値 】"),
                           QStringLiteral("ストアドプログラムの実行はキャンセルされました。戻り値はありません。")}));
}

TEST_F(ExecProcWindowTest, OpensWithAUsableOutputPaneAndCaptionedButtons)
{
    // Without a stored height, and with one too small to use.
    for (int stored : {-1, 30}) {
        SCOPED_TRACE(stored);
        TzkRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\EXECPROC"), true));
        // -1 means that no height is stored, so the value is deleted and not written. Either way
        // this is done before the window opens.
        if (stored < 0)
            reg.DeleteValue(QStringLiteral("OutputHeight"));
        else
            reg.WriteInteger(QStringLiteral("OutputHeight"), stored);
        TfrmExecProc *w = open("usp_RegisterOrder", 51);
        // Lets the layout finish; before that the heights are not the ones the user sees.
        QApplication::processEvents();
        // The pane must get at least a quarter of the splitter, whatever height was stored.
        EXPECT_GE(w->txtOutput->height(), w->findChild<QSplitter *>(QStringLiteral("spl1"))->height() / 4);
        EXPECT_EQ(w->lstParam->TopItem(3)->SubItems().value(0), "decimal(12,2)");
        for (QToolButton *b : {w->btnExec, w->btnExit}) {
            // A style with text is not enough: the button must also ask for more width than its
            // caption needs, or the text would be cut.
            EXPECT_NE(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << b->objectName().toStdString();
            EXPECT_GT(b->sizeHint().width(), b->fontMetrics().horizontalAdvance(QStringLiteral("実行(E)")));
        }
        w->close();
        // Runs a deletion that closing has put off, so the first window is gone before the next
        // round. Opening the same object while its window still exists would raise EAbort.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ExecProcWindowTest, TableFunctionSelectsItsRows)
{
    TfrmExecProc *w = open("fn_OrdersByCustomer", 52);
    ASSERT_TRUE(w->flg_TblFnc);
    // The TABLE row and the function's one parameter.
    ASSERT_EQ(w->lstParam->TopCount(), 2);
    w->lstParam->TopItem(1)->SetSubItems({"int", "5"});
    script->ClearLog();
    AnswerNextMessage();
    w->btnExecClick();
    const QStringList sent = script->Statements();
    for (const QString &s : sent)
        EXPECT_FALSE(s.contains(QStringLiteral("execute"))) << s.toStdString();
    // The value stands in the statement itself and not behind a marker, and the function's name
    // carries its database as well.
    EXPECT_TRUE(sent.join('\n').contains(QStringLiteral("select * from [SalesDB].[dbo].[fn_OrdersByCustomer](5)")))
        << sent.join('\n').toStdString();
    const QStringList out = output(w);
    EXPECT_EQ(out.value(1), QStringLiteral("RESULT : TABLE"));
    EXPECT_EQ(out.value(2), QStringLiteral("受注ID\t受注日\t金額"));
    // Only the first column is compared; section cuts the line at its first tab.
    EXPECT_EQ(out.value(3).section('\t', 0, 0), QStringLiteral("1001"));
    EXPECT_EQ(out.value(6), QStringLiteral("@顧客ID : 5"));

    // From here on the same query is given other answers. An empty text in the first column leaves
    // nothing before the tab, so the line starts with it.
    rules("rule contains: select * from [SalesDB].[dbo].[fn_OrdersByCustomer](\n"
          "  result: a nvarchar(10), b int\n"
          "  row: N'', 1\n");
    AnswerNextMessage();
    w->btnExecClick();
    EXPECT_EQ(output(w).value(3), QStringLiteral("\t1"));

    // A result with columns but no rows shows this line where the column names would stand.
    rules("rule contains: select * from [SalesDB].[dbo].[fn_OrdersByCustomer](\n"
          "  result: a int\n");
    AnswerNextMessage();
    w->btnExecClick();
    EXPECT_EQ(output(w).value(2), QStringLiteral("(レコードが見つかりませんでした)"));

    // Rows kept from a result the link cut: shown, as a part, and the run
    // is told as failed.
    rules("rule contains: select * from [SalesDB].[dbo].[fn_OrdersByCustomer](\n"
          "  result: a int\n  row: 1\n  row: 2\n  drop: before the end of the result\n");
    ShownExceptions().clear();
    // No answer is prepared here, because a run that ends in an error must not open the success
    // message.
    EXPECT_EQ(MessagesDuring([&] { w->btnExecClick(); }), QStringList());
    EXPECT_EQ(w->ExecStatus, esEndError);
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains(QStringLiteral("表示している行は結果の一部です。")))
        << ShownExceptions().first().toStdString();
    // The lines from RESULT on: the column name, the two rows that arrived, then the note that
    // they are a part.
    EXPECT_EQ(output(w).mid(1, 5),
              (QStringList{"RESULT : TABLE", "a", "1", "2",
                           QStringLiteral("(結果の途中で接続が切断されました。表示している行は結果の一部です)")}));
}

// The runner through unixODBC and the FreeTDS driver against the test
// server with the demo catalogue.
class ExecProcServerTest : public ShownMainWindowTest
{
protected:
    // The base class comes first, since main is taken from it. The server must be running before
    // the connection window is made, because the address needs the port, and port 0 leaves the
    // choice of a free one to the system.
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        // The catalogue query has the same text for every procedure, so the "params:" line with
        // the name picks the rule. Row 0 is the return value, a length of -1 makes a (max) type,
        // and the last column marks an output.
        ASSERT_TRUE(server.loadRulesText(
            QStringLiteral(
                "rule contains: from sys.all_parameters as param\n"
                "  params: N'usp_名前登録'\n"
                "  result: parameter_id int, name nvarchar(128), type nvarchar(128), length int, precision int, scale int, usertype nvarchar(256), default_value nvarchar(4000), is_output bit\n"
                "  row: 0, '', 'int', 0, 0, 0, '', ' ', 0\n"
                "  row: 1, N'@名前', N'nvarchar', 20, 0, 0, N'', NULL, 0\n"
                "  row: 2, N'@件数', N'int', 4, 10, 0, N'', NULL, 1\n"
                "rule contains: exec [dbo].[usp_名前登録]\n"
                "  rowcount: 1\n"
                "  output: @P2 = 12\n"
                "  return: 3\n"
                "rule contains: from sys.all_parameters as param\n"
                "  params: N'usp_画像登録'\n"
                "  result: parameter_id int, name nvarchar(128), type nvarchar(128), length int, precision int, scale int, usertype nvarchar(256), default_value nvarchar(4000), is_output bit\n"
                "  row: 0, '', 'int', 0, 0, 0, '', ' ', 0\n"
                "  row: 1, N'@画像', N'varbinary', -1, 0, 0, N'', NULL, 0\n"
                "  row: 2, N'@印', N'binary', 2, 0, 0, N'', NULL, 1\n"
                "rule contains: exec [dbo].[usp_画像登録]\n"
                "  output: @P2 = 0xBEEF\n"
                "  return: 0\n"),
            QStringLiteral("inline"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        owner = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                               QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    }
    void TearDown() override
    {
        // The main window and the windows under it go while the server still runs; the server is a
        // member and lasts until the fixture is destroyed.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    QStringList output(TfrmExecProc *w) const { return w->txtOutput->toPlainText().split('\n'); }
    // RPC requests as "statement | parameters".
    QStringList calls() const
    {
        // Keeps the requests logged as RPC and drops the others, such as the "use" statement, so a
        // test can compare the whole list with a single call.
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Rpc)
                out << e.text + QStringLiteral(" | ") + e.params;
        return out;
    }

    TdsServer server;
    TfrmObject *owner = nullptr;
};

TEST_F(ExecProcServerTest, AProcedureShowsTheServersOutputAndReturnStatus)
{
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", QStringLiteral("usp_名前登録"), 51);
    ASSERT_EQ(w->lstParam->TopCount(), 3);
    // Row 2, the output, is left empty and so goes out as NULL.
    w->lstParam->TopItem(1)->SetSubItems({"nvarchar(20)", QStringLiteral("山田")});
    // Cleared once the catalogue has been read, so the first statement in the log is the first one
    // of the run.
    server.clearLog();
    AnswerNextMessage();
    w->btnExecClick();
    EXPECT_EQ(w->ExecStatus, esEndComplite);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    EXPECT_EQ(server.statements().value(0), QStringLiteral("use [SalesDB]"));
    // The procedure by name, its output marked; the return value comes as its status.
    EXPECT_EQ(calls(), QStringList{QStringLiteral(
                           "exec [dbo].[usp_名前登録] | @P1 nvarchar(4000) = N'山田', @P2 bigint = NULL output")});
    const QStringList out = output(w);
    // The 3 is the status from the rule's "return:" line. The 12 is its value for @P2, which
    // belongs to tree row 2, since the numbers of both agree.
    EXPECT_EQ(out.mid(1, 3), (QStringList{"RESULT : 3", QStringLiteral("@名前 : 山田"), QStringLiteral("@件数 : 12")}));
    // A picture of the main window with the runner when ZK_SCREENSHOT_DIR is set.
    if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR")) {
        // Selects the first parameter and waits a moment, so that the editor and the painting have
        // caught up before the pictures are taken.
        w->lstParam->SetSelected(w->lstParam->TopItem(1));
        QTest::qWait(200);
        main->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/execproc.png"));
        w->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/execproc_window.png"));
    }
}

// A binary parameter reaches the server as bytes, and its output comes back
// as 0x...; a value that is not hexadecimal is refused before anything is
// sent.
TEST_F(ExecProcServerTest, ABinaryParameterArrivesAsBytes)
{
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", QStringLiteral("usp_画像登録"), 51);
    ASSERT_EQ(w->lstParam->TopCount(), 3);
    // The rule gives the length as -1, which the window shows as (max).
    EXPECT_EQ(w->lstParam->TopItem(1)->SubItems().value(0), QStringLiteral("varbinary(max)"));
    w->lstParam->TopItem(1)->SetSubItems({"varbinary(max)", QStringLiteral("0x0102")});
    server.clearLog();
    AnswerNextMessage();
    w->btnExecClick();
    EXPECT_EQ(w->ExecStatus, esEndComplite);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    // The output is declared in the catalogue as binary of 2 bytes, yet it is sent as
    // varbinary(8000): an output gets the full room of a type that is not (max).
    EXPECT_EQ(calls(),
              QStringList{QStringLiteral(
                  "exec [dbo].[usp_画像登録] | @P1 varbinary(max) = 0x0102, @P2 varbinary(8000) = NULL output")});
    EXPECT_EQ(output(w).mid(1, 3),
              (QStringList{"RESULT : 0", QStringLiteral("@画像 : 0x0102"), QStringLiteral("@印 : 0xBEEF")}));

    w->lstParam->TopItem(1)->SetSubItems({"varbinary(max)", QStringLiteral("xyz")});
    server.clearLog();
    ShownExceptions().clear();
    // The exception leaves btnExecClick here and does not go through the error box, so it is
    // caught directly.
    try {
        w->btnExecClick();
        ADD_FAILURE() << "xyz was sent";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("パラメータ @画像 の値 'xyz' を変換できません。"));
    }
    // The whole log is empty, so not even the "use" statement went out before the value was
    // refused.
    EXPECT_TRUE(server.log().isEmpty());
}

// What is typed is sent, for an OUTPUT parameter too, and an empty cell is
// NULL; a binary NULL goes as binary, where the server refuses a text (257).
TEST_F(ExecProcServerTest, TypedAndEmptyValuesAreSentForInputsAndOutputs)
{
    QString error;
    // Parameters 1 to 4 are inputs and 5 to 8 outputs of the same four types, so each type is
    // tried in both directions. The rule for the call gives no output values, so the outputs are
    // expected back as they were sent.
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule contains: from sys.all_parameters as param\n"
            "  params: N'usp_全種'\n"
            "  result: parameter_id int, name nvarchar(128), type nvarchar(128), length int, precision int, scale int, usertype nvarchar(256), default_value nvarchar(4000), is_output bit\n"
            "  row: 0, '', 'int', 0, 0, 0, '', ' ', 0\n"
            "  row: 1, N'@数', N'int', 4, 10, 0, N'', NULL, 0\n"
            "  row: 2, N'@写真', N'varbinary', 16, 0, 0, N'', NULL, 0\n"
            "  row: 3, N'@名', N'nvarchar', 20, 0, 0, N'', NULL, 0\n"
            "  row: 4, N'@日', N'date', 3, 10, 0, N'', NULL, 0\n"
            "  row: 5, N'@数出', N'int', 4, 10, 0, N'', NULL, 1\n"
            "  row: 6, N'@写真出', N'varbinary', 16, 0, 0, N'', NULL, 1\n"
            "  row: 7, N'@名出', N'nvarchar', 20, 0, 0, N'', NULL, 1\n"
            "  row: 8, N'@日出', N'date', 3, 10, 0, N'', NULL, 1\n"
            "rule contains: exec [dbo].[usp_全種]\n"
            "  binary: @P2, @P6\n"
            "  return: 0\n"),
        QStringLiteral("all kinds"), &error))
        << error.toStdString();
    const struct
    {
        const char *name;
        QStringList values; // of the rows after RESULT
        // An input's size follows its value: 0xAABB goes as varbinary(2) and a NULL as
        // varbinary(1), while the binary output has 8000 in both cases. An empty int goes as an
        // nvarchar NULL when it is an input, but stays bigint as an output.
        QString params;     // as the server logs them
        QStringList outputs;
    } cases[] = {
        {"Typed",
         {"5", "0xAABB", "名", "2024-01-02", "6", "0xCCDD", "出", "2024-02-03"},
         "@P1 bigint = 5, @P2 varbinary(2) = 0xAABB, @P3 nvarchar(4000) = N'名', @P4 nvarchar(4000) = "
         "N'2024-01-02', @P5 bigint = 6 output, @P6 varbinary(8000) = 0xCCDD output, @P7 nvarchar(4000) = N'出' "
         "output, @P8 nvarchar(4000) = N'2024-02-03' output",
         {"@数出 : 6", "@写真出 : 0xCCDD", "@名出 : 出", "@日出 : 2024-02-03"}},
        {"Empty",
         {"", "", "", "", "", "", "", ""},
         "@P1 nvarchar(4000) = NULL, @P2 varbinary(1) = NULL, @P3 nvarchar(4000) = NULL, @P4 nvarchar(4000) = "
         "NULL, @P5 bigint = NULL output, @P6 varbinary(8000) = NULL output, @P7 nvarchar(4000) = NULL output, "
         "@P8 nvarchar(4000) = NULL output",
         {"@数出 : (null)", "@写真出 : (null)", "@名出 : (null)", "@日出 : (null)"}},
    };
    // One window serves both cases; the second one overwrites all eight values of the first.
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", QStringLiteral("usp_全種"), 51);
    ASSERT_EQ(w->lstParam->TopCount(), 9);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 8; ++i) {
            // Row 0 is RESULT, so value i belongs to row i + 1. The type is read from the row and
            // set again, because the list is replaced as a whole.
            TzkTreeNode *row = w->lstParam->TopItem(i + 1);
            row->SetSubItems({row->SubItems().value(0), c.values.at(i)});
        }
        server.clearLog();
        ShownExceptions().clear();
        AnswerNextMessage();
        w->btnExecClick();
        EXPECT_EQ(w->ExecStatus, esEndComplite);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        EXPECT_EQ(calls(), QStringList{QStringLiteral("exec [dbo].[usp_全種] | ") + c.params});
        EXPECT_EQ(output(w).mid(6, 4), c.outputs);
    }
}

// Outputs of the (max) types are declared as such and come back whole: 10,000
// bytes and 5,000 characters. A short text output keeps nvarchar(4000).
TEST_F(ExecProcServerTest, MaxOutputsComeBackWhole)
{
    // The pattern repeats after 251 bytes, which does not divide block sizes such as 256 or 4096,
    // so a block that is lost or put in the wrong place changes the result. It also holds zero
    // bytes, where text handling would stop.
    QByteArray bytes(10000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    // Five characters 999 times and five more make 5000. The ending differs from the rest, so a
    // missing tail cannot pass for another repetition.
    const QString text = QStringLiteral("あいうえお").repeated(999) + QStringLiteral("最後の五字");
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule contains: from sys.all_parameters as param\n"
            "  params: N'usp_文書取得'\n"
            "  result: parameter_id int, name nvarchar(128), type nvarchar(128), length int, precision int, scale int, usertype nvarchar(256), default_value nvarchar(4000), is_output bit\n"
            "  row: 0, '', 'int', 0, 0, 0, '', ' ', 0\n"
            "  row: 1, N'@番号', N'int', 4, 10, 0, N'', NULL, 0\n"
            "  row: 2, N'@件名', N'nvarchar', 20, 0, 0, N'', NULL, 1\n"
            "  row: 3, N'@画像', N'varbinary', -1, 0, 0, N'', NULL, 1\n"
            "  row: 4, N'@本文', N'nvarchar', -1, 0, 0, N'', NULL, 1\n"
            "rule contains: exec [dbo].[usp_文書取得]\n"
            "  output: @P2 = N'件名', @P3 = 0x%1, @P4 = N'%2'\n"
            "  return: 0\n")
            .arg(QString::fromLatin1(bytes.toHex()), text),
        QStringLiteral("long outputs"), &error))
        << error.toStdString();
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", QStringLiteral("usp_文書取得"), 51);
    ASSERT_EQ(w->lstParam->TopCount(), 5);
    w->lstParam->TopItem(1)->SetSubItems({"int", QStringLiteral("7")});
    server.clearLog();
    AnswerNextMessage();
    w->btnExecClick();
    EXPECT_EQ(w->ExecStatus, esEndComplite);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    // The lengths of -1 in the rule turn into varbinary(max) and nvarchar(max), while the short
    // text output is declared with its 4000 characters.
    EXPECT_EQ(calls(), QStringList{QStringLiteral("exec [dbo].[usp_文書取得] | @P1 bigint = 7, @P2 nvarchar(4000) = "
                                                  "NULL output, @P3 varbinary(max) = NULL output, @P4 nvarchar(max) = "
                                                  "NULL output")});
    const QStringList out = output(w);
    // at() must not go past the end of the list, so the test stops here if lines are missing.
    ASSERT_GE(out.size(), 6);
    EXPECT_EQ(out.at(3), QStringLiteral("@件名 : 件名"));
    EXPECT_EQ(out.at(4), QStringLiteral("@画像 : 0x") + QString::fromLatin1(bytes.toHex()).toUpper());
    // The length is compared on its own, so a value that was cut shows up as two numbers beside
    // the long texts of the next check.
    EXPECT_EQ(out.at(5).size(), QStringLiteral("@本文 : ").size() + 5000);
    EXPECT_EQ(out.at(5), QStringLiteral("@本文 : ") + text);
}

// An output longer than the room the driver is given shows what came back,
// with the message that it is cut and how long it was before the value.
TEST_F(ExecProcServerTest, AnOutputPastItsRoomIsToldBesideItsValue)
{
    const QByteArray bytes(10000, '\x5a');
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule contains: from sys.all_parameters as param\n"
            "  params: N'usp_画像取得'\n"
            "  result: parameter_id int, name nvarchar(128), type nvarchar(128), length int, precision int, scale int, usertype nvarchar(256), default_value nvarchar(4000), is_output bit\n"
            "  row: 0, '', 'int', 0, 0, 0, '', ' ', 0\n"
            "  row: 1, N'@画像', N'varbinary', -1, 0, 0, N'', NULL, 1\n"
            "rule contains: exec [dbo].[usp_画像取得]\n"
            "  output: @P1 = 0x%1\n"
            "  return: 0\n")
            .arg(QString::fromLatin1(bytes.toHex())),
        QStringLiteral("long output"), &error))
        << error.toStdString();
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", QStringLiteral("usp_画像取得"), 51);
    ASSERT_EQ(w->lstParam->TopCount(), 2);
    // The room is a setting of the whole process. It is put back right after the click, and no
    // ASSERT may stand in between: leaving the test early would keep the 6000 for the tests that
    // follow.
    const qsizetype saved = OdbcLongOutputRoom();
    SetOdbcLongOutputRoom(6000);
    AnswerNextMessage();
    w->btnExecClick();
    SetOdbcLongOutputRoom(saved);
    EXPECT_EQ(w->ExecStatus, esEndComplite);
    // 6000 of the 10000 bytes fit, so 12000 hexadecimal digits follow the message. The run still
    // counts as completed.
    EXPECT_EQ(output(w).value(2), QStringLiteral("@画像 : ※パラメータ '画像' の値を最後まで読めませんでした"
                                                 "（10000 バイトのうち 6000 バイト）。 0x")
                                      + QString::fromLatin1(bytes.left(6000).toHex()).toUpper());
}

TEST_F(ExecProcServerTest, ATableFunctionShowsItsRowsWithoutTheExecute)
{
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", "fn_OrdersByCustomer", 52);
    ASSERT_TRUE(w->flg_TblFnc);
    // The second row is the function's parameter; row 0 stands for the table.
    w->lstParam->TopItem(1)->SetSubItems({"int", "5"});
    server.clearLog();
    AnswerNextMessage();
    w->btnExecClick();
    for (const QString &s : server.statements())
        EXPECT_FALSE(s.contains(QStringLiteral("execute"))) << s.toStdString();
    const QStringList out = output(w);
    // The same lines as with the scripted backend are expected, here for rows that have passed
    // through the driver.
    EXPECT_EQ(out.value(1), QStringLiteral("RESULT : TABLE"));
    EXPECT_EQ(out.value(2), QStringLiteral("受注ID\t受注日\t金額"));
    EXPECT_EQ(out.value(3).section('\t', 0, 0), QStringLiteral("1001"));
}

// A table function's rows the server refuses, or whose link drops, partway
// or before any row: the run is told as failed, with the server's error or
// the loss in the error box and no success message; the rows that came are
// shown as a part, and the time the run took replaces the running text.
TEST_F(ExecProcServerTest, ATableFunctionsFailedReadIsToldAsAFailure)
{
    const QString refused = QStringLiteral("  error: 8115, 2, 16, 1, Arithmetic overflow error converting expression "
                                           "to data type int.\n");
    const QString row = QStringLiteral("  result: 受注ID int, 金額 int\n  row: 1001, 5000\n");
    // Each answer fails in its own way, before or after a first row. A part that is null means
    // that no row is shown at all, which also holds for a link lost after a row.
    const struct
    {
        const char *name;
        QString answer;
        const char *error; // in the error box
        const char *part;  // after the rows that came before the failure
    } cases[] = {
        {"refused", refused, "Arithmetic overflow error", nullptr},
        {"refused after a row", row + refused, "Arithmetic overflow error",
         "(結果の途中でエラーが発生しました。表示している行は結果の一部です)"},
        {"link dropped", QStringLiteral("  drop\n"), "サーバーとの接続が切断されました。", nullptr},
        // The driver keeps none of a rowset the loss cut.
        {"link dropped after a row", row + QStringLiteral("  drop: before the end of the result\n"),
         "結果の途中で接続が切断されました。行は表示できません。", nullptr},
    };
    // One window runs all the cases, so a run must not leave anything behind that changes the
    // output of the next.
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", "fn_OrdersByCustomer", 52);
    ASSERT_TRUE(w->flg_TblFnc);
    w->lstParam->TopItem(1)->SetSubItems({"int", "5"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Loaded anew in each round, so the same query gets the answer of the current case.
        ASSERT_TRUE(server.loadRulesText(
            QStringLiteral("rule contains: select * from [SalesDB].[dbo].[fn_OrdersByCustomer](5)\n") + c.answer,
            QString::fromLatin1(c.name), &error))
            << error.toStdString();
        ShownExceptions().clear();
        // Emptied first, or the time left by the case before would satisfy the check below.
        main->stsMain()->SetPanelText(2, QString());
        // Each case on a link of its own: a dropped one stays down.
        if (TFDConnection *link = owner->dmSQLServer->Connection; !link->Connected())
            link->Open();
        const QStringList shown = MessagesDuring([&] { w->btnExecClick(); });
        EXPECT_EQ(w->ExecStatus, esEndError);
        EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        ASSERT_EQ(ShownExceptions().size(), 1);
        EXPECT_TRUE(ShownExceptions().first().contains(QString::fromUtf8(c.error)))
            << ShownExceptions().first().toStdString();
        // The real clock is used here, so only the text before the time can be compared.
        EXPECT_TRUE(main->stsMain()->PanelText(2).startsWith(QStringLiteral("処理時間(HH:MM:SS.Ms)：")))
            << main->stsMain()->PanelText(2).toStdString();
        QStringList expected{QStringLiteral("【 実行後パラメータ値 】"), QStringLiteral("RESULT : TABLE")};
        // With rows kept, the column names, the row and the note are shown; without any, one line
        // says that the result could not be read. A blank line and the parameter's value follow in
        // both cases.
        if (c.part)
            expected << QStringLiteral("受注ID\t金額") << QStringLiteral("1001\t5000") << QString::fromUtf8(c.part);
        else
            expected << QStringLiteral("(結果を読み取れませんでした)");
        expected << QString() << QStringLiteral("@顧客ID : 5");
        EXPECT_EQ(output(w), expected);
    }
}

// A call whose link drops: the output says what the error box says (that
// it may have run; with keep-alive on, that the link came back), and that
// no return value and no output came back; the values sent for the outputs
// are not shown as if they had.
TEST_F(ExecProcServerTest, ACallWhoseLinkDroppedShowsNoValueAsReturned)
{
    const TzkOption saved = zkOption;
    // zkOption is shared by the whole program. The guard restores it on every way out of the test,
    // also when an ASSERT leaves it early.
    const auto restoreOptions = qScopeGuard([saved] { zkOption = saved; });
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: exec [dbo].[usp_名前登録]\n  drop\n"),
                                     QStringLiteral("drop"), &error))
        << error.toStdString();
    TfrmExecProc *w = TfrmExecProc::Open(owner, "SalesDB", "dbo", QStringLiteral("usp_名前登録"), 51);
    ASSERT_EQ(w->lstParam->TopCount(), 3);
    w->lstParam->TopItem(1)->SetSubItems({"nvarchar(20)", QStringLiteral("山田")});
    // The output is given a value to send, so the check at the end can tell a value that was sent
    // from one that came back.
    w->lstParam->TopItem(2)->SetSubItems({"int", QStringLiteral("4")});
    // The message has to say that the call may or may not have run: when the link drops, the
    // client cannot know which.
    const QString mayHaveRun =
        QStringLiteral("SQL の実行中にサーバーとの接続が切断されました。この SQL はサーバーで実行"
                       "された可能性も、実行されていない可能性もあります。結果を確認してから実"
                       "行し直してください。");
    const struct
    {
        bool keepAlive;
        QStringList told; // by the error box and the output alike
    } cases[] = {
        {false, {mayHaveRun}},
        {true,
         {mayHaveRun, QStringLiteral("接続が一度切断されましたが、再接続されました。"),
          QStringLiteral("新しいセッションには、切断前の一時テーブルと SET オプションは引き継がれていません。")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keepAlive ? "keep-alive on" : "keep-alive off");
        zkOption.KeepAliveEnabled = c.keepAlive;
        // Hands the changed option to the connection window, so it must come after the assignment.
        owner->SetOptionKeepAlive();
        // Without keep-alive the first case leaves the link down, and the second could not start
        // its call.
        if (TFDConnection *link = owner->dmSQLServer->Connection; !link->Connected())
            link->Open();
        ShownExceptions().clear();
        const QStringList shown = MessagesDuring([&] { w->btnExecClick(); });
        EXPECT_EQ(w->ExecStatus, esEndError);
        EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        // All the lines come in one error box, joined by line breaks, and not as several boxes.
        EXPECT_EQ(ShownExceptions(), QStringList{c.told.join(QLatin1Char('\n'))});
        // The output repeats the same lines one by one. The input still shows what was sent, but
        // the output parameter is marked as not returned instead of showing the 4.
        const QStringList expected =
            QStringList{QStringLiteral("【 実行後パラメータ値 】")} + c.told
            + QStringList{QStringLiteral("戻り値と出力パラメータの値は返っていません。"),
                          QStringLiteral("@名前 : 山田"), QStringLiteral("@件数 : (返っていません)")};
        EXPECT_EQ(output(w), expected);
    }
}

} // namespace
