/*
 * Exercises the checks and commands of a test-data generator, first as plain functions on a
 * DataGenModel and then through its window. The first half builds a model that passes, spoils one
 * setting per case and compares the message, focused control and column row that DataGenInputCheck
 * returns. The second half opens TfrmDataGenerate on a scripted SQL Server backend, whose rules
 * supply each answer and whose log shows what was sent. There a poller answers the message boxes
 * from a queue, so a test fills the queue before it calls a button's handler. A folder watcher
 * counts the settings files written meanwhile.
 */
#include "datagen/datagen_check.h"
#include "datagen/datagenprm.h"
#include "datagen/datagenvalues.h"
#include "datagen/fdatagen.h"

#include "controls/rdata.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "editors/editortest.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "support/testcommit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// --- The check without a window ------------------------------------------------

TColParams Column(const char *name, const char *type, int length, int scale = 0)
{
    // Only these four fields are filled; whatever else a case relies on, such as the set type or
    // the step, it has to set itself.
    TColParams r;
    r.ColumnName = QString::fromUtf8(name);
    r.DataType = QString::fromUtf8(type);
    r.Length = length;
    r.Scale = scale;
    return r;
}

// A set-up that passes: ID is a key sequence, Name random text; the other
// columns are left to the cases.
DataGenModel ValidModel()
{
    // Kind keeps its default, the mode that uses Count. The parent table and the 1 to 3 children
    // are filled in all the same, so a case can switch to dgkMaster by changing Kind alone and
    // then spoil one field.
    DataGenModel m;
    m.Database = QStringLiteral("SalesDB");
    m.Schema = QStringLiteral("dg");
    m.TableName = QStringLiteral("T");
    m.Count = QStringLiteral("10");
    m.MasterDatabase = QStringLiteral("SalesDB");
    m.MasterSchema = QStringLiteral("dg");
    m.MasterTable = QStringLiteral("P");
    m.CountFrom = QStringLiteral("1");
    m.CountTo = QStringLiteral("3");
    // The cases address these columns by position (0 ID, 1 Name, 2 Amount, 3 Code, 4 Memo, 5 Big,
    // 6 Made, 7 Ref), and so do the expected rows. Append new columns at the end, or both have to
    // be renumbered.
    m.ColParams = {Column("ID", "INT", 0),        Column("Name", "NVARCHAR", 20), Column("Amount", "DECIMAL", 5, 2),
                   Column("Code", "CHAR", 3),     Column("Memo", "VARCHAR", 3),   Column("Big", "DECIMAL", 13, 2),
                   Column("Made", "DATETIME", 0), Column("Ref", "INT", 0)};
    m.ColParams[0].SetType = stSeqNum;
    // A start of 1 and a step of 1 over 10 rows gives 1 to 10, which fits INT. A step of 0 is
    // refused for a sequence, so Marume has to be set for the base model to pass.
    m.ColParams[0].NumFrom = 1;
    m.ColParams[0].Marume = 1;
    m.ColParams[1].SetType = stRandStr;
    // Update mode needs a key and skips the key's column, so several update cases depend on ID
    // being named here.
    m.FPrimary = {QStringLiteral("ID")};
    return m;
}

// One fault, or one set-up that just passes, applied to a fresh ValidModel. The expected values
// are the three parts of the check's answer: text, control name and column row.
struct CheckCase
{
    const char *name;
    // Changes the model in place. It runs on a new copy for each case, so no case sees another's
    // changes.
    std::function<void(DataGenModel &)> setUp;
    const char *message; // "" passes
    // The name of the control that should take the focus. It is empty when the check passes, and
    // also for the missing key in update mode, where there is a message but no control.
    const char *focus;
    // Index into ColParams, or -1 when the refusal is not about one column. "No column set at all"
    // still names lstColumn as focus but has no row.
    int row;
};

// Sets the fields shared by sequences and random numbers. Sequence cases pass 0 for the end,
// because their last value follows from start, step and count; random cases pass 0 for the step,
// which is refused only for a sequence.
void SetNumber(TColParams &r, TSetType type, double from, double to, double step)
{
    r.SetType = type;
    r.NumFrom = from;
    r.NumTo = to;
    r.Marume = step;
}

// Leaves one column with a setting. The other fields of every column stay as they were, so ID set
// to stSeqNum again still has its start and step of 1.
void OnlyRow(DataGenModel &m, int row, TSetType type)
{
    for (TColParams &r : m.ColParams)
        r.SetType = stNone;
    m.ColParams[size_t(row)].SetType = type;
}

// Messages that several cases expect are named here; those used once stand in their case. They are
// UTF-8 bytes and have to go through QString::fromUtf8 before they are compared.
const char *const kCount = "作成件数を入力して下さい。";
const char *const kParent = "親テーブルを指定して下さい。";
const char *const kFrom = "開始値の値が大きすぎます。";
const char *const kTo = "終了値の値が大きすぎます。";
const char *const kNoSet = "いずれかの項目に設定値を指定して下さい。";

// Many rows come in pairs around a limit. DECIMAL(5,2) holds at most 999.99: a random range ending
// at 1000 stays below it and passes, while one ending at 1001 can draw 1000 or more and is
// refused. A three-character column takes -99 to 999, but 1001 has four digits. A faulty start is
// reported with the start message, a faulty end with the end message.
const CheckCase kCheckCases[] = {
    {"valid", [](DataGenModel &) {}, "", "", -1},
    {"count 0", [](DataGenModel &m) { m.Count = QStringLiteral("0"); }, kCount, "txtCount", -1},
    {"count empty", [](DataGenModel &m) { m.Count.clear(); }, kCount, "txtCount", -1},
    {"count -5", [](DataGenModel &m) { m.Count = QStringLiteral("-5"); }, kCount, "txtCount", -1},
    {"count unused in parent mode",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         // The row count is empty here and still passes, because in parent mode the number of rows
         // comes from the parent table and the From and To counts.
         m.Count.clear();
     },
     "", "", -1},
    {"parent database blank",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         // Two blanks count as no name, so the check has to trim the name before it tests for
         // empty.
         m.MasterDatabase = QStringLiteral("  ");
     },
     kParent, "cmbMasterDatabase", -1},
    {"parent schema empty",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         m.MasterSchema.clear();
     },
     kParent, "cmbMasterSchema", -1},
    {"parent table empty",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         m.MasterTable.clear();
     },
     kParent, "cmbMasterTable", -1},
    {"children from 0",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         m.CountFrom = QStringLiteral("0");
     },
     kCount, "txtCountFrom", -1},
    {"children from -2",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         m.CountFrom = QStringLiteral("-2");
     },
     kCount, "txtCountFrom", -1},
    {"children from above to",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         m.CountFrom = QStringLiteral("5");
         // Both counts are valid alone, 5 and 2; only their order is wrong. The next case sets
         // both to 2 and passes, so the comparison is strict.
         m.CountTo = QStringLiteral("2");
     },
     "子テーブルの件数に From ＞ To の指定はできません。", "txtCountFrom", -1},
    {"children from equal to",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         m.CountFrom = m.CountTo = QStringLiteral("2");
     },
     "", "", -1},
    {"children to empty",
     [](DataGenModel &m) {
         m.Kind = dgkMaster;
         // An empty To is reported as a missing count on its own control, not as From being above
         // To, although From is 1.
         m.CountTo.clear();
     },
     kCount, "txtCountTo", -1},
    {"update without key before any column",
     [](DataGenModel &m) {
         m.Kind = dgkUpdate;
         m.FPrimary.clear();
         // A second fault, a text column without a kind. The expected message is still the one
         // about the key, which shows that the key is looked at before the columns.
         m.ColParams[1].StrType = -1;
     },
     "主キーのないテーブルのUPDATEは行えません。", "", -1},
    {"update skips the key's settings",
     [](DataGenModel &m) {
         m.Kind = dgkUpdate;
         // A step of 0 on ID is refused in the other mode (see "step 0"), but an update does not
         // write the key, so its settings are not checked.
         m.ColParams[0].Marume = 0;
     },
     "", "", -1},
    {"update with only the key set",
     [](DataGenModel &m) {
         m.Kind = dgkUpdate;
         // ID is the key and an update leaves it out. With every other column at stNone nothing
         // remains to be written, so this counts as no setting at all.
         OnlyRow(m, 0, stSeqNum);
     },
     kNoSet, "lstColumn", -1},
    {"step 0", [](DataGenModel &m) { m.ColParams[0].Marume = 0; }, "増分値が指定されていません。", "lstColumn", 0},
    {"empty prefix", [](DataGenModel &m) { m.ColParams[0].FlgPrefix = true; }, "接頭句が指定されていません。",
     "lstColumn", 0},
    {"decimal(5,2) to 1000", [](DataGenModel &m) { SetNumber(m.ColParams[2], stRandNum, 0, 1000, 0); }, "", "", -1},
    // the range's fraction is never drawn: the last value is 999.99
    {"decimal(5,2) to 1000.5", [](DataGenModel &m) { SetNumber(m.ColParams[2], stRandNum, 0, 1000.5, 0); }, "", "", -1},
    {"decimal(5,2) to 1001", [](DataGenModel &m) { SetNumber(m.ColParams[2], stRandNum, 0, 1001, 0); }, kTo,
     "lstColumn", 2},
    {"decimal(5,2) from 1000.5", [](DataGenModel &m) { SetNumber(m.ColParams[2], stRandNum, 1000.5, 0, 0); }, kFrom,
     "lstColumn", 2},
    {"sequence on char(3) from 1001", [](DataGenModel &m) { SetNumber(m.ColParams[3], stSeqNum, 1001, 0, 1); }, kFrom,
     "lstColumn", 3},
    {"sequence on varchar(3) from 1001", [](DataGenModel &m) { SetNumber(m.ColParams[4], stSeqNum, 1001, 0, 1); },
     kFrom, "lstColumn", 4},
    {"random on varchar(3) from 1001", [](DataGenModel &m) { SetNumber(m.ColParams[4], stRandNum, 1001, 0, 0); }, kFrom,
     "lstColumn", 4},
    // the range's fraction is never drawn: every value is 0
    {"random on varchar(3) to 0.25", [](DataGenModel &m) { SetNumber(m.ColParams[4], stRandNum, 0, 0.25, 0); }, "", "",
     -1},
    {"random on varchar(3) -99..999", [](DataGenModel &m) { SetNumber(m.ColParams[4], stRandNum, -99, 999, 0); }, "",
     "", -1},
    {"99,999,999,000 on decimal(13,2)",
     [](DataGenModel &m) { SetNumber(m.ColParams[5], stRandNum, 99999999000.0, 99999999000.0, 0); }, "", "", -1},
    {"10^11 + 1 on decimal(13,2)", [](DataGenModel &m) { SetNumber(m.ColParams[5], stRandNum, 0, 1e11 + 1, 0); }, kTo,
     "lstColumn", 5},
    {"no text kind", [](DataGenModel &m) { m.ColParams[1].StrType = -1; }, "設定内容が指定されていません。",
     "lstColumn", 1},
    {"digits above the length", [](DataGenModel &m) { m.ColParams[1].StrDigit = QStringLiteral("21"); },
     "指定した長さが列の長さを超えています。", "txtStrDigit", 1},
    {"digits at the length", [](DataGenModel &m) { m.ColParams[1].StrDigit = QStringLiteral("20"); }, "", "", -1},
    {"digits not a number", [](DataGenModel &m) { m.ColParams[1].StrDigit = QStringLiteral("x9"); }, "", "", -1},
    {"digits on a long text",
     [](DataGenModel &m) {
         m.ColParams[1].IsClob = true;
         // 9999 is far above Name's length of 20, yet it passes: a long text type has no length to
         // compare the digits with.
         m.ColParams[1].StrDigit = QStringLiteral("9999");
     },
     "", "", -1},
    {"from after to",
     [](DataGenModel &m) {
         TColParams &r = m.ColParams[6];
         r.SetType = stRandDate;
         r.DateFrom = 46000.5;
         // The two values share the whole part 46000 and differ only in the fraction, .5 against
         // .25, so a comparison of whole days alone would miss this fault. Equal values pass in
         // the next case.
         r.DateTo = 46000.25;
     },
     "From ＞ To の指定はできません。", "lstColumn", 6},
    {"from equals to",
     [](DataGenModel &m) {
         TColParams &r = m.ColParams[6];
         r.SetType = stRandDate;
         r.DateFrom = r.DateTo = 46000.5;
     },
     "", "", -1},
    {"empty list", [](DataGenModel &m) { m.ColParams[7].SetType = stIn; }, "選択値が指定されていません。", "lstColumn",
     7},
    {"list of empty lines",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stIn;
         // Two entries, both empty, count as an empty list. The next case has one empty entry and
         // "a", and passes: an empty value is allowed as long as some entry has text.
         m.ColParams[7].Variable = {QString(), QString()};
     },
     "選択値が指定されていません。", "lstColumn", 7},
    {"list with an empty value",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stIn;
         m.ColParams[7].Variable = {QString(), QStringLiteral("a")};
     },
     "", "", -1},
    {"no fixed text",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stVar;
         // Blanks alone are no fixed value. The test also expects that such a text is not sent for
         // a trial.
         m.ColParams[7].Variable = {QStringLiteral("  ")};
     },
     "固定値が指定されていません。", "lstColumn", 7},
    {"fixed text the server refuses",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stVar;
         // The stand-alone trial in the test below answers this word with Invalid, and the check
         // puts that answer's text under its own heading line.
         m.ColParams[7].Variable = {QStringLiteral("foo")};
     },
     "固定値として設定された値が無効です。\r\nInvalid column name 'foo'.", "lstColumn", 7},
    {"fixed text the trial cannot judge",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stVar;
         // The trial answers this word with Failed. The heading then says that the value could not
         // be confirmed, not that it is wrong.
         m.ColParams[7].Variable = {QStringLiteral("lost")};
     },
     "固定値を確認できませんでした。\r\nサーバーとの接続が切断されました。", "lstColumn", 7},
    {"fixed text that runs",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stVar;
         m.ColParams[7].Variable = {QStringLiteral("getdate()")};
     },
     "", "", -1},
    {"no template", [](DataGenModel &m) { m.ColParams[7].SetType = stTemplate; },
     "テンプレートファイルが指定されていません。", "lstColumn", 7},
    {"second template only",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stTemplate;
         // The first template name stays empty; either of the two is enough.
         m.ColParams[7].TemplateName2 = QStringLiteral("names");
     },
     "", "", -1},
    {"link without table",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stLink;
         m.ColParams[7].LinkColumn = QStringLiteral("C");
     },
     "リンクテーブルが指定されていません。", "lstColumn", 7},
    {"link without column",
     [](DataGenModel &m) {
         m.ColParams[7].SetType = stLink;
         // The column name is left empty. The case above has it the other way round, so each half
         // of the link has its own message.
         m.ColParams[7].LinkTable = QStringLiteral("L");
     },
     "リンクテーブル列が指定されていません。", "lstColumn", 7},
    {"parent value without column", [](DataGenModel &m) { m.ColParams[7].SetType = stMaster; },
     "マスターテーブル列が指定されていません。", "lstColumn", 7},
    {"only none and identity",
     [](DataGenModel &m) {
         OnlyRow(m, 0, stIdentity);
         // An identity column gets its values from the server, so it does not count as a setting.
         // The step of 0 must not be reported here, since it matters only to a sequence.
         m.ColParams[0].Marume = 0;
     },
     kNoSet, "lstColumn", -1},
    {"only not settable", [](DataGenModel &m) { OnlyRow(m, 7, stInvalid); }, "", "", -1},
    {"only a date sequence", [](DataGenModel &m) { OnlyRow(m, 6, stSeqDate); }, "", "", -1},
    {"the first faulty row wins",
     [](DataGenModel &m) {
         m.ColParams[1].StrType = -1;
         // Rows 1 and 7 are both faulty and only row 1 is reported: the columns are checked in
         // their order and the check stops at the first refusal.
         m.ColParams[7].SetType = stIn;
     },
     "設定内容が指定されていません。", "lstColumn", 1},
};

// Runs each row of the table on its own model. The trial is passed in as a function, so the cases
// about fixed values need no connection.
TEST(DataGenInputCheck, RefusesInOrderWithTheControlAndRow)
{
    for (const CheckCase &c : kCheckCases) {
        SCOPED_TRACE(c.name);
        DataGenModel m = ValidModel();
        c.setUp(m);
        QStringList tried;
        // Stands in for the server: "foo" is refused as a value, "lost" cannot be judged, and
        // other text gets the default result, which the check takes as a pass. The list records
        // each call, so the test can tell whether the trial was reached.
        const TDataGenCheck check = DataGenInputCheck(m, [&](const TColParams &r) -> TDataGenFixedTrialResult {
            tried << r.Variable.join(QLatin1Char('|'));
            if (r.Variable.contains(QStringLiteral("foo")))
                return {TDataGenFixedTrialResult::Invalid, QStringLiteral("Invalid column name 'foo'.")};
            if (r.Variable.contains(QStringLiteral("lost")))
                return {TDataGenFixedTrialResult::Failed, QStringLiteral("サーバーとの接続が切断されました。")};
            return {};
        });
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message));
        // Ok() has to agree with the message: it is true exactly when the expected text is empty.
        EXPECT_EQ(check.Ok(), *c.message == 0);
        EXPECT_EQ(check.Focus, QString::fromLatin1(c.focus));
        EXPECT_EQ(check.Row, c.row);
        // Only a fixed value with text is tried on the server.
        const bool fixedWithText =
            m.ColParams[7].SetType == stVar && m.ColParams[7].Variable.join(QString()).trimmed() != QString();
        EXPECT_EQ(tried.size(), fixedWithText ? 1 : 0);
    }
}

// 連番 and 乱数値(数値) at the limits of their column: the first and the last
// value the run would send, prefix and zero fill included, must fit a text
// column's length (counted as 選択値 is) and a number type's range.
TEST(DataGenInputCheck, NumbersAtTheLimitsOfTheirColumn)
{
    // Which message appears depends on the value at fault and on the side it leaves the range. A
    // first value gives the start message and a last value the end message. The "too small" forms
    // belong to number types; on a text column -100 is too long, not too small, so it gets the
    // ordinary end message.
    const char *const kFromSmall = "開始値の値が小さすぎます。";
    const char *const kToSmall = "終了値の値が小さすぎます。";
    struct Case
    {
        const char *name;
        const char *type;
        // Length and scale as the column has them. DECIMAL with 5 and 2 reaches 999.99 either way,
        // and the integer types have 0 for both because their range comes from the type.
        int length, scale;
        TSetType set;
        // For a sequence, the last value is from + (count - 1) * step. TINYINT from 250 with step
        // 1 ends at 255 after 6 rows and passes; a seventh row would be 256. Downwards, SMALLINT
        // from -32767 with step -1 reaches -32768 at row 2 and leaves the range at row 3.
        double from, to, step;
        // The prefix counts toward the length. "CUSTOMER-1" is 10 characters and cannot go into
        // CHAR(8). The two kanji and the hyphen are 5 bytes, so with 1000 they need 9 on CHAR(8),
        // but on NCHAR(8) they are only 3 + 4 = 7 characters.
        const char *prefix; // null: none
        // Zero fill widens the number to the room the prefix leaves. In CHAR(8) "C-" leaves six
        // digits, so the first value is C-000001 and the last that fits is C-999999; row 1000000
        // needs nine characters.
        bool zeros;
        // Text, as the window's edit holds it. It decides where a sequence ends; for random
        // numbers the range alone matters, and those rows have 1.
        const char *count;
        const char *message; // "" passes
    };
    // A random range stops below its end: TINYINT 0 to 256 draws at most 255 and passes. An end of
    // 0 with a start of 0 or more means no range, and the values then spread upward from the start
    // over the type's width. That is why TINYINT passes from 1 and is refused from 2, and why
    // DECIMAL(5,2) passes from 0 and is refused from 0.01. Values are judged as rounded to the
    // scale, so 999.995 counts as 1000.00.
    const Case cases[] = {
        {"char(8) CUSTOMER-1", "CHAR", 8, 0, stSeqNum, 1, 0, 1, "CUSTOMER-", false, "10", kFrom},
        {"char(8) C-1 .. C-10", "CHAR", 8, 0, stSeqNum, 1, 0, 1, "C-", false, "10", ""},
        {"char(8) C-000001 zero filled", "CHAR", 8, 0, stSeqNum, 1, 0, 1, "C-", true, "999999", ""},
        {"char(8) C-1000000 zero filled", "CHAR", 8, 0, stSeqNum, 1, 0, 1, "C-", true, "1000000", kTo},
        {"char(8) from 99999999, 3 rows", "CHAR", 8, 0, stSeqNum, 99999999, 0, 1, nullptr, false, "3", kTo},
        {"char(8) from 99999998, 2 rows", "CHAR", 8, 0, stSeqNum, 99999998, 0, 1, nullptr, false, "2", ""},
        {"varchar(3) 998 .. 1000", "VARCHAR", 3, 0, stSeqNum, 998, 0, 1, nullptr, false, "3", kTo},
        {"varchar(3) -99 down", "VARCHAR", 3, 0, stSeqNum, -99, 0, -1, nullptr, false, "2", kTo},
        {"char(8) Japanese prefix in bytes", "CHAR", 8, 0, stSeqNum, 1000, 0, 1, "顧客-", false, "1", kFrom},
        {"nchar(8) Japanese prefix in characters", "NCHAR", 8, 0, stSeqNum, 1000, 0, 1, "顧客-", false, "1", ""},
        {"nvarchar(max) takes any", "NVARCHAR", 8000, 0, stSeqNum, 1e15, 0, 1, nullptr, false, "9", ""},
        {"tinyint random 200..900", "TINYINT", 0, 0, stRandNum, 200, 900, 0, nullptr, false, "1", kTo},
        {"tinyint random 0..256 draws up to 255", "TINYINT", 0, 0, stRandNum, 0, 256, 0, nullptr, false, "1", ""},
        {"tinyint random from -1", "TINYINT", 0, 0, stRandNum, -1, 10, 0, nullptr, false, "1", kFromSmall},
        {"tinyint random without range from 1", "TINYINT", 0, 0, stRandNum, 1, 0, 0, nullptr, false, "1", ""},
        {"tinyint random without range from 2", "TINYINT", 0, 0, stRandNum, 2, 0, 0, nullptr, false, "1", kTo},
        {"tinyint sequence 250 .. 255", "TINYINT", 0, 0, stSeqNum, 250, 0, 1, nullptr, false, "6", ""},
        {"tinyint sequence 250 .. 256", "TINYINT", 0, 0, stSeqNum, 250, 0, 1, nullptr, false, "7", kTo},
        {"smallint 32767", "SMALLINT", 0, 0, stSeqNum, 32760, 0, 1, nullptr, false, "8", ""},
        {"smallint 32768", "SMALLINT", 0, 0, stSeqNum, 32760, 0, 1, nullptr, false, "9", kTo},
        {"smallint -32768", "SMALLINT", 0, 0, stSeqNum, -32767, 0, -1, nullptr, false, "2", ""},
        {"smallint -32769", "SMALLINT", 0, 0, stSeqNum, -32767, 0, -1, nullptr, false, "3", kToSmall},
        {"int 2147483647", "INT", 0, 0, stSeqNum, 2147483646, 0, 1, nullptr, false, "2", ""},
        {"int 2147483648", "INT", 0, 0, stSeqNum, 2147483646, 0, 1, nullptr, false, "3", kTo},
        {"int -2147483649", "INT", 0, 0, stSeqNum, -2147483649.0, 0, 1, nullptr, false, "3", kFromSmall},
        {"bigint 9e18", "BIGINT", 0, 0, stRandNum, 9e18, 9e18, 0, nullptr, false, "1", ""},
        {"bigint -9.3e18", "BIGINT", 0, 0, stRandNum, -9.3e18, 0, 0, nullptr, false, "1", kFromSmall},
        {"smallmoney 214748", "SMALLMONEY", 0, 0, stRandNum, 214747, 214749, 0, nullptr, false, "1", ""},
        {"smallmoney 214749", "SMALLMONEY", 0, 0, stRandNum, 214747, 214750, 0, nullptr, false, "1", kTo},
        {"money 922337203685477", "MONEY", 0, 0, stSeqNum, 922337203685476.0, 0, 1, nullptr, false, "2", ""},
        {"money 922337203685478", "MONEY", 0, 0, stSeqNum, 922337203685476.0, 0, 1, nullptr, false, "3", kTo},
        {"decimal(5,2) 999.99", "DECIMAL", 5, 2, stSeqNum, 999.98, 0, 0.01, nullptr, false, "2", ""},
        {"decimal(5,2) 1000", "DECIMAL", 5, 2, stSeqNum, 999.98, 0, 0.01, nullptr, false, "3", kTo},
        {"decimal(5,2) 999.995 rounds to 1000.00", "DECIMAL", 5, 2, stSeqNum, 999.995, 0, 1, nullptr, false, "1",
         kFrom},
        {"decimal(5,2) without range from 0", "DECIMAL", 5, 2, stRandNum, 0, 0, 0, nullptr, false, "1", ""},
        {"decimal(5,2) without range from 0.01", "DECIMAL", 5, 2, stRandNum, 0.01, 0, 0, nullptr, false, "1", kTo},
        {"numeric(5,2) random -999.99 .. 0", "NUMERIC", 5, 2, stRandNum, -999.99, 0.01, 0, nullptr, false, "1", ""},
        {"numeric(5,2) random from -1000", "NUMERIC", 5, 2, stRandNum, -1000, -1, 0, nullptr, false, "1", kFromSmall},
        {"float takes any", "FLOAT", 0, 0, stRandNum, -1e300, 0, 0, nullptr, false, "1", ""},
    };
    // The column under test replaces the last one, Ref, so the valid columns before it are checked
    // first and must not be what is reported.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataGenModel m = ValidModel();
        m.Count = QString::fromLatin1(c.count);
        TColParams &r = m.ColParams[7];
        r = Column("X", c.type, c.length, c.scale);
        // In this table a length of 8000 marks a (max) type. The flag lifts the length limit, so
        // 1e15 and the values after it pass.
        r.IsClob = c.length == 8000;
        SetNumber(r, c.set, c.from, c.to, c.step);
        r.FlgPrefix = c.prefix != nullptr;
        // Without a prefix both the flag and the text are cleared, because a set flag with an
        // empty text is refused for another reason.
        r.StrPrefix = c.prefix ? QString::fromUtf8(c.prefix) : QString();
        r.StrFull = c.zeros;
        // No column of this model is a fixed value, so the trial is not needed and an empty one is
        // passed.
        const TDataGenCheck check = DataGenInputCheck(m, {});
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message));
        EXPECT_EQ(check.Row, *c.message ? 7 : -1);
        EXPECT_EQ(check.Focus, QString::fromLatin1(*c.message ? "lstColumn" : ""));
    }
}

// Where the count is known only at run time the first value is still
// checked; the later ones are checked as the run makes them.
TEST(DataGenInputCheck, ASequenceOfAParentOrUpdateRunIsCheckedAsItRuns)
{
    // The number of rows depends on the parent table or on the rows to update. Neither is known to
    // the check, so it cannot work out a last value.
    for (TDataGenKind kind : {dgkMaster, dgkUpdate}) {
        SCOPED_TRACE(kind);
        DataGenModel m = ValidModel();
        m.Kind = kind;
        TColParams &r = m.ColParams[3]; // CHAR(3)
        SetNumber(r, stSeqNum, 998, 0, 1);
        // The model's Count is "10", which from 998 would end at 1007 and be refused if it were
        // used. Passing shows that Count plays no part in these two modes.
        EXPECT_TRUE(DataGenInputCheck(m, {}).Ok());
        r.NumFrom = 1000;
        // The start needs no row count: 1000 has four digits and CHAR(3) takes three, so it is
        // refused before the run.
        EXPECT_EQ(DataGenInputCheck(m, {}).Message, QString::fromUtf8(kFrom));

        // Back to a start that passes, so the row maker below meets the limit by itself.
        r.NumFrom = 998;
        TDataGenRandom random(1);
        TDataGenRowMaker maker(m, random);
        TDataGenArraySink sink(8, 1);
        maker.SetParamValues(sink, 0, 0);
        maker.SetParamValues(sink, 1, 0);
        // Rows 0 and 1 give 998 and 999. The parameter's position differs by mode: in parent mode
        // ID, Name and Code are 0, 1 and 2, while an update does not have the key ahead of them,
        // so Code moves to 1.
        EXPECT_EQ(sink.Value(kind == dgkUpdate ? 1 : 2, 0), QStringLiteral("999"));
        try {
            // Row 2 gives 998 + 2 = 1000, one digit too many. The maker has to throw here; the
            // line after it is reached only if it did not.
            maker.SetParamValues(sink, 2, 0);
            ADD_FAILURE() << "1000 was made";
        } catch (const EDataGenValueRefused &e) {
            // The message is the same as the check's, with the column's name and the value added,
            // because by now the user cannot see which row was being made.
            EXPECT_EQ(e.message(), QStringLiteral("終了値の値が大きすぎます。\r\n列 Code の値: 1000"));
        }
    }
}

// A fixed literal longer than its column is refused before the server is
// asked (where the SELECT of it succeeds and every INSERT would fail):
// characters for the Unicode types, bytes for the others.
TEST(DataGenInputCheck, RefusesAFixedLiteralLongerThanItsColumn)
{
    const QString tooLong = QStringLiteral("固定値の長さが列の長さを超えています。");
    // Each row states a column and a literal and whether its length alone refuses it. The same six
    // kana are 12 bytes: too long for VARCHAR(10), just right for VARCHAR(12).
    struct Case
    {
        const char *name;
        const char *type;
        int length;
        bool clob;
        // The lines of the fixed value's edit, judged together as one text. "(N'abcd" and "')"
        // form one literal in parentheses whose four letters already exceed 3. In N'a''b' the
        // doubled quote stands for one, so the value has three characters and fits NCHAR(3).
        QStringList lines;
        bool refused;
    } cases[] = {
        {"300 characters on nvarchar(200)",
         "NVARCHAR",
         200,
         false,
         {QStringLiteral("N'%1'").arg(QString(300, QLatin1Char('X')))},
         true},
        {"200 characters on nvarchar(200)",
         "NVARCHAR",
         200,
         false,
         {QStringLiteral("N'%1'").arg(QString(200, QLatin1Char('X')))},
         false},
        {"a doubled quote counts once", "NCHAR", 3, false, {QStringLiteral("N'a''b'")}, false},
        {"in parentheses over lines", "NVARCHAR", 3, false, {QStringLiteral("(N'abcd"), QStringLiteral("')")}, true},
        {"6 kana are 12 bytes on varchar(10)", "VARCHAR", 10, false, {QStringLiteral("'あいうえおか'")}, true},
        {"6 kana on varchar(12)", "VARCHAR", 12, false, {QStringLiteral("'あいうえおか'")}, false},
        {"3 kanji are 6 bytes on char(5)", "CHAR", 5, false, {QStringLiteral("N'日本語'")}, true},
        {"3 kanji on nchar(3)", "NCHAR", 3, false, {QStringLiteral("N'日本語'")}, false},
        {"a long type takes any",
         "NVARCHAR",
         8000,
         true,
         {QStringLiteral("N'%1'").arg(QString(9000, QLatin1Char('X')))},
         false},
        {"an expression is the server's to judge", "NVARCHAR", 3, false, {QStringLiteral("N'abcd' + N'e'")}, false},
        {"a number column", "INT", 0, false, {QStringLiteral("'12345'")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataGenModel m = ValidModel();
        TColParams &r = m.ColParams[7];
        r.DataType = QString::fromUtf8(c.type);
        r.Length = c.length;
        r.IsClob = c.clob;
        r.SetType = stVar;
        r.NullPar = 10;
        r.Variable = c.lines;
        // Counts the trials. A literal that is too long must not cost one, while a value that
        // passes the length check, or that is no single literal, has to reach the trial once.
        int tried = 0;
        const TDataGenCheck check = DataGenInputCheck(m, [&](const TColParams &) {
            ++tried;
            return TDataGenFixedTrialResult{};
        });
        EXPECT_EQ(check.Message, c.refused ? tooLong : QString());
        // The focus goes to the fixed text's own edit and not to the column list, unlike the
        // refusals that come back from the trial.
        EXPECT_EQ(check.Focus, c.refused ? QStringLiteral("txtVariable") : QString());
        EXPECT_EQ(check.Row, c.refused ? 7 : -1);
        EXPECT_EQ(tried, c.refused ? 0 : 1);
    }
}

// A listed value goes into its column as it is: one longer than the column
// is refused as a fixed literal is (characters for the Unicode types, bytes
// for the others), before anything is sent.
TEST(DataGenInputCheck, RefusesAListedValueLongerThanItsColumn)
{
    const QString tooLong = QStringLiteral("選択値の長さが列の長さを超えています。");
    struct Case
    {
        const char *name;
        int row; // of ValidModel: 1 Name nvarchar(20), 4 Memo varchar(3), 7 Ref int
        bool clob;
        // Each entry is measured alone, and one that is too long is enough to refuse the list. In
        // VARCHAR(3) a kana and a letter are 2 + 1 = 3 bytes and fit, but two kana are 4.
        QStringList values;
        bool refused;
    } cases[] = {
        {"21 characters on nvarchar(20)", 1, false, {QString(21, QChar(0x540D))}, true},
        {"20 characters on nvarchar(20)", 1, false, {QString(20, QChar(0x540D))}, false},
        {"2 kana are 4 bytes on varchar(3)", 4, false, {QStringLiteral("あい")}, true},
        {"a kana and a letter on varchar(3)", 4, false, {QStringLiteral("あa")}, false},
        {"one long value among short ones", 4, false, {QStringLiteral("a"), QStringLiteral("abcd"), QString()}, true},
        {"a long type takes any", 4, true, {QString(9000, QLatin1Char('x'))}, false},
        {"a number column is the server's to judge", 7, false, {QStringLiteral("123456789012")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataGenModel m = ValidModel();
        // Only the set type, the long-type flag and the values change. Type and length stay those
        // of ValidModel, which is why the expected limits are 20 characters and 3 bytes.
        TColParams &r = m.ColParams[size_t(c.row)];
        r.SetType = stIn;
        r.IsClob = c.clob;
        r.Variable = c.values;
        const TDataGenCheck check = DataGenInputCheck(m, {});
        EXPECT_EQ(check.Message, c.refused ? tooLong : QString());
        // The focus goes to the grid that holds the listed values, so the user lands where the
        // long value can be shortened.
        EXPECT_EQ(check.Focus, c.refused ? QStringLiteral("grdIn") : QString());
        EXPECT_EQ(check.Row, c.refused ? c.row : -1);
    }
}

// A URL, mail address, telephone number or postal code keeps its form
// whatever the column: a column too short for the longest such value is
// refused before anything is sent, with the focus on 設定内容; at the limit
// it passes, and no value made then outgrows the column.
TEST(DataGenInputCheck, RefusesARandomTextKindThatCanOutgrowItsColumn)
{
    struct Case
    {
        // Index into DataGenStrTypeNames. The rows fix the shortest column each kind accepts: 13
        // for kind 4, 12 for kinds 5 and 6, and 8 for kind 7. Kind 0 has no fixed form and passes
        // even with a length of 1.
        int strType;
        const char *type;
        int length;
        bool clob;
        bool refused;
    } cases[] = {
        {4, "NVARCHAR", 12, false, true}, {4, "NVARCHAR", 13, false, false}, {4, "VARCHAR", 40, false, false},
        {5, "NVARCHAR", 11, false, true}, {5, "CHAR", 12, false, false},     {5, "NVARCHAR", 30, false, false},
        {6, "VARCHAR", 11, false, true},  {6, "VARCHAR", 12, false, false},  {7, "NCHAR", 7, false, true},
        {7, "NCHAR", 8, false, false},    {4, "NTEXT", 0, true, false},      {0, "NVARCHAR", 1, false, false},
    };
    for (const Case &c : cases) {
        const QString kind = DataGenStrTypeNames().value(c.strType);
        SCOPED_TRACE(QStringLiteral("%1 on %2(%3)").arg(kind, QLatin1String(c.type)).arg(c.length).toStdString());
        DataGenModel m = ValidModel();
        TColParams &r = m.ColParams[1];
        r.DataType = QString::fromUtf8(c.type);
        r.Length = c.length;
        r.IsClob = c.clob;
        r.StrType = c.strType;
        const TDataGenCheck check = DataGenInputCheck(m, {});
        if (c.refused) {
            // Only the start of the message is compared, with the kind's name in it; the rest of
            // the wording is left open.
            EXPECT_TRUE(check.Message.startsWith(QStringLiteral("設定内容「%1」の値は").arg(kind)))
                << check.Message.toStdString();
            EXPECT_EQ(check.Focus, QStringLiteral("cmbStrType"));
            EXPECT_EQ(check.Row, 1);
            // A refused set-up would never be run, so no values are drawn from it.
            continue;
        }
        EXPECT_TRUE(check.Ok()) << check.Message.toStdString();
        // A fixed seed keeps the drawn values the same from run to run, so a failure can be
        // repeated.
        TDataGenRandom rnd(5);
        // Both settings of StrFull are tried, since either way of choosing the length has to stay
        // within the column.
        for (const bool full : {false, true}) {
            r.StrFull = full;
            // A long type is skipped because its Length is 0 here and would fail the comparison
            // for every value.
            for (int i = 0; i < 300 && !c.clob; ++i) {
                const QString value = RandStrValue(r, rnd);
                ASSERT_LE(value.size(), c.length) << value.toStdString();
            }
        }
    }
}

// The trial's error tells the value's own fault (the server refused the
// text: conversion, type, syntax, a name) from a trial that could not judge
// it (link, time-out, permission, cancel, the use line).
TEST(DataGenInputCheck, TrialErrorsOfTheValueAndFailuresOfTheTrial)
{
    // Builds one server message. The SQL state defaults to 42000, which the ordinary server errors
    // share; only the driver's time-out passes its own, HYT00.
    const auto record = [](int number, int severity, int line, const char *text, const char *sqlState = "42000") {
        TDBMessage m;
        m.number = number;
        m.severity = severity;
        m.line = line;
        m.text = QString::fromUtf8(text);
        m.sqlState = QString::fromLatin1(sqlState);
        return m;
    };
    using R = TDataGenFixedTrialResult;
    const struct Case
    {
        const char *name;
        EDBError error;
        bool afterUse;
        R::Kind result;
    } cases[] = {
        {"conversion",
         EDBError(TDBErrorKind::Server,
                  {record(245, 16, 2, "Conversion failed when converting the varchar value 'x' to data type int.")}),
         true, R::Invalid},
        {"syntax", EDBError(TDBErrorKind::Server, {record(102, 15, 3, "Incorrect syntax near ')'.")}), true,
         R::Invalid},
        {"unknown name on the first line without a use line",
         EDBError(TDBErrorKind::Server, {record(207, 16, 1, "Invalid column name 'foo'.")}), false, R::Invalid},
        {"permission",
         EDBError(TDBErrorKind::Server,
                  {record(229, 14, 2, "The SELECT permission was denied on the object 'Secret'.")}),
         true, R::Failed},
        {"lock time-out",
         EDBError(TDBErrorKind::Server, {record(1222, 16, 2, "Lock request time out period exceeded.")}), true,
         R::Failed},
        {"the use line", EDBError(TDBErrorKind::Server, {record(911, 16, 1, "Database 'Gone' does not exist.")}), true,
         R::Failed},
        {"the driver's time-out", EDBError(TDBErrorKind::Server, {record(0, 0, 0, "Query timeout expired", "HYT00")}),
         true, R::Failed},
        {"a fatal error", EDBError(TDBErrorKind::Server, {record(605, 21, 2, "Attempt to fetch logical page failed.")}),
         true, R::Failed},
        {"a value error beside a permission error",
         EDBError(TDBErrorKind::Server, {record(207, 16, 2, "Invalid column name 'x'."),
                                         record(229, 14, 2, "The SELECT permission was denied.")}),
         true, R::Failed},
        {"lost link", EDBError(TDBErrorKind::LinkLost, QStringLiteral("サーバーとの接続が切断されました。")), true,
         R::Failed},
        {"cancel", EDBError(TDBErrorKind::Cancelled, QStringLiteral("SQL の実行がキャンセルされました。")), true,
         R::Failed},
    };
    // The rows show that severity alone cannot decide: the conversion error and the lock time-out
    // both have 16 but differ in result. With several messages, one that is not about the value is
    // enough for Failed, as with 207 beside 229.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const R outcome = DataGenFixedTrialOutcome(c.error, c.afterUse);
        EXPECT_EQ(outcome.Result, c.result);
        // The error's text is passed on unchanged in both results, because the refusal box shows
        // it under its heading.
        EXPECT_EQ(outcome.Text, c.error.message());
    }
}

// The lines are joined with CR LF, not tried one by one, so an expression may run over several
// lines. The text starts right after SELECT without a line break, which keeps it on the batch's
// first line when no use line precedes it.
TEST(DataGenInputCheck, TriesTheFixedTextAsOneSelectOfItsLines)
{
    EXPECT_EQ(DataGenFixedTrialSQL({QStringLiteral("(select max(ID)"), QStringLiteral(" from dbo.T)")}),
              QStringLiteral("SELECT (select max(ID)\r\n from dbo.T)\r\n"));
}

// --- The window's commands on the scripted backend -------------------------------------

// Counts the files saved into a folder, from the kernel's queue of events:
// QSaveFile renames its temporary file onto an existing name, and links an
// unnamed one to a new name.
class SaveCounter
{
public:
    // Starts to watch at construction, so files saved earlier are not counted. Create it before
    // the command under test.
    explicit SaveCounter(const QString &folder)
    {
        // inotify can watch only a folder that exists, and the settings folder may not have been
        // made yet.
        QDir().mkpath(folder);
        // Non-blocking, so that take() can read until the queue is empty and return instead of
        // waiting for the next event.
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE);
    }
    // Closing the descriptor also ends the watch made on it.
    ~SaveCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Files saved since the last call, by name.
    QStringList take()
    {
        // Reads the queue dry and so resets the count. A test calls it once before a command to
        // drop older events and again after it. A file saved twice appears twice, which is how
        // "saved once" is proved.
        QStringList names;
        // The kernel writes inotify_event records straight into this buffer, so it needs their
        // alignment before the cast below.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            // Covers an empty queue, where read returns -1 at once, and a watcher that could not
            // be opened, which then reports no files.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event without a name has a length of 0 and would leave nothing valid to
                // decode; it becomes an empty string and fails the suffix test below.
                const QString name = e->len ? QFile::decodeName(e->name) : QString();
                // Not the checked writer's temporary file, made beside it.
                if ((e->mask & (IN_MOVED_TO | IN_CREATE)) && name.endsWith(QLatin1String(".prm"))
                    && !name.startsWith(QLatin1String(".~")))
                    names << name;
                // Records vary in size: the name follows the fixed part and len includes its
                // padding. Advancing by the fixed size alone would land inside a name.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int m_fd = -1;
};

// Opens the generator window on a scripted session and answers its message boxes. Its helpers read
// g and the current connection, so openWindow or openGen1 has to come first in a test. The order
// of the members matters: the poller is declared last and so destroyed first, while the lists its
// callback uses still exist.
class DataGenCommandTest : public EditorCatalogueTest
{
protected:
    // The settings files go to a data folder of the test's own (the core's
    // start-up sets the shared one).
    QTemporaryDir dataDir;
    // Held by pointer so that a test can close it and open another on a different profile, and so
    // that TearDown can destroy it early.
    std::unique_ptr<TfrmDataGenerate> g;
    // Message boxes seen, and the buttons to answer them with ("Yes",
    // "No"; OK when none is left).
    QStringList boxes;
    // Used from the front, one per box. A box that appears after the list is empty gets OK, so
    // queue only the answers to the expected questions.
    QStringList answers;
    // Answers every box but the generator's own window.
    std::optional<AnswerModals> poll;

    void SetUp() override
    {
        // The base class goes first because its start-up sets DataPath; the line below then
        // replaces that value. In the other order the tests would write to the shared folder.
        EditorCatalogueTest::SetUp();
        DataPath = dataDir.path() + QStringLiteral("/data/");
        poll.emplace([this](QWidget *w) {
            // The generator is a dialog as well. Returning false leaves it open, otherwise the
            // poller would answer the window under test.
            if (qobject_cast<TfrmDataGenerate *>(w))
                return false;
            const auto *label = w->findChild<QLabel *>(QStringLiteral("Message"));
            // A box without the expected label is recorded as "?", so it still counts and shows up
            // in the comparison of the lists.
            boxes << (label ? label->text() : QStringLiteral("?"));
            const bool asked = !answers.isEmpty();
            const QString button = asked ? answers.takeFirst() : QStringLiteral("OK");
            // Three outcomes: the button is found and clicked; a queued answer has no such button,
            // which is an error in the test or the code; or there was no queued answer and no OK
            // button, and the box is closed so that its modal loop ends.
            if (auto *b = w->findChild<QPushButton *>(button))
                b->click();
            else if (asked)
                Click(w, button); // fails the test with the box's text
            else
                w->close();
            return true;
        });
    }
    void TearDown() override
    {
        // The window works on the form it was opened from, through FOwner, so it has to go before
        // the base class takes the session down.
        g.reset();
        EditorCatalogueTest::TearDown();
    }

    // The window on dg.<table>, shown and activated (the settings read: no
    // file, the default set types), with the log cleared.
    TfrmDataGenerate *openWindow(const char *profile, const char *table)
    {
        TfrmObject *form = logonAs(profile);
        // A failed logon gives null, and the tests stop on it with ASSERT_TRUE instead of using an
        // empty g.
        if (!form)
            return nullptr;
        g = std::make_unique<TfrmDataGenerate>(form);
        g->Prepare(QStringLiteral("SalesDB"), QStringLiteral("dg"), QString::fromUtf8(table));
        g->LoadColumns();
        g->show();
        g->activateWindow();
        // The focus checks need an active window, so the test waits for it here. A failure is
        // recorded but does not stop the set-up.
        EXPECT_TRUE(QTest::qWaitForWindowActive(g.get()));
        // Opening the window sends statements of its own. Clearing the log last means that the
        // tests see only what their command sends.
        script->ClearLog();
        return g.get();
    }

    // The window on dg.Gen1 with a set-up the check passes: Created's
    // default is a fixed value, tried on the server before the question,
    // and At (time, unique), which opens as an empty fixed value the check
    // refuses, gets the same text.
    TfrmDataGenerate *openGen1()
    {
        if (!openWindow("V13", "Gen1"))
            return nullptr;
        rules(R"(
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT \(getdate\(\)\)\s*$
  result: '' datetime
  row: '2026-12-13 09:00:00.000'
)");
        // Gives At a value by name, whatever its position. Created already has this text as its
        // default, so the one rule above answers the trial for both columns.
        for (TColParams &r : g->Model.ColParams)
            if (r.ColumnName == QLatin1String("At"))
                r.Variable = {QStringLiteral("(getdate())")};
        return g.get();
    }

    // Runs a command that may end with the silent abort; true when it did.
    static bool aborted(const std::function<void()> &command)
    {
        try {
            command();
        } catch (const EAbort &) {
            return true;
        }
        return false;
    }

    // The window's focus is on the control or inside it (a list's view).
    bool focusIn(QWidget *control) const
    {
        // Asks the window for its focus widget instead of the application, so the answer does not
        // depend on which window is active at that moment. Without a focus widget the result is
        // false.
        QWidget *f = g->focusWidget();
        return f && (f == control || control->isAncestorOf(f));
    }

    // The connection belongs to the form the window was opened from, so what the tests do to its
    // transaction is what the window sees.
    TFDConnection *connection() const { return g->FOwner->dmSQLServer->Connection; }
    // Ends with a slash, so a file name can be appended directly.
    QString paramFolder() const { return DataPath + QStringLiteral("DATAGEN/"); }
};

// Child1: CID int, ParentID int (both NOT NULL), Name nvarchar(20); no key.
const char *const kChild1Rules = R"(
rule regex: ^insert into \[dg\]\.\[(Child1|datagen_Child1\d{10})\]\(\[CID\], \[ParentID\], \[Name\]\) values
  rowcount: 1
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?select \* into \[dg\]\.\[datagen_Child1\d{10}\] from \[dg\]\.\[Child1\]\s*$
  rowcount: 0
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?(truncate|drop) table \[dg\]\.\[datagen_Child1\d{10}\]\s*$
  rowcount: 0
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?select \* from \[dg\]\.\[datagen_Child1\d{10}\]\s*$
  result: CID int, ParentID int, Name nvarchar(20)
  row: 2, 1, N'b'
  row: 1, 2, N'a'
)";

// Runs the refusals in one window, one after another. The cases build on each other: the count
// typed in the third stays valid for the later ones, and each set-up first repairs the fault
// before it. Reordering them or taking one out changes what the next one tests.
TEST_F(DataGenCommandTest, RefusalShowsTheOptionPageSelectsTheRowAndFocusesItsControl)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    struct Case
    {
        const char *name;
        std::function<void()> setUp;
        QString message;
        // Evaluated when the table is built, so the window has to be open before the table and
        // stay the same one throughout.
        QWidget *focus;
        int row;
    } cases[] = {
        {"no count", [&] { g->txtCount->clear(); }, kCount, g->txtCount, -1},
        // The minus stays: refused, not five rows.
        {"a minus typed into the count",
         [&] {
             g->txtCount->setFocus();
             // The edit is empty here because the case before cleared it, so the typed text is
             // exactly "-5".
             QTest::keyClicks(g->txtCount, QStringLiteral("-5"));
             EXPECT_EQ(g->txtCount->text(), QStringLiteral("-5"));
         },
         kCount, g->txtCount, -1},
        {"a column's setting",
         [&] {
             g->txtCount->setText(QStringLiteral("5"));
             TColParams &r = g->Model.ColParams[1];
             // ParentID becomes a sequence with a step of 0. The next case sets the step to 1,
             // after which this column passes.
             r.SetType = stSeqNum;
             r.Marume = 0;
         },
         "増分値が指定されていません。", g->lstColumn, 1},
        // The row's page is shown before the control on it takes the focus.
        {"a control on the row's page",
         [&] {
             g->Model.ColParams[1].Marume = 1;
             TColParams &r = g->Model.ColParams[2]; // Name nvarchar(20)
             r.SetType = stRandStr;
             r.StrType = 0;
             // 30 digits against a column of 20 characters. The test later looks for this 30 in
             // the edit, to see that the row's own settings were loaded into the page.
             r.StrDigit = QStringLiteral("30");
         },
         "指定した長さが列の長さを超えています。", g->txtStrDigit, 2},
        {"a fixed literal longer than its column",
         [&] {
             TColParams &r = g->Model.ColParams[2]; // Name nvarchar(20)
             r.SetType = stVar;
             r.StrDigit.clear();
             // 21 characters for a column that takes 20, so the literal is refused without a trial
             // and nothing is sent.
             r.Variable = {QStringLiteral("N'%1'").arg(QString(21, QChar(0x540D)))};
         },
         "固定値の長さが列の長さを超えています。", g->txtVariable, 2},
        {"a random number past its type's range",
         [&] {
             g->Model.ColParams[2].SetType = stNone;
             // The range runs to 3,000,000,000, past INT's 2,147,483,647. Name is set to none
             // first, so that its long literal is not what gets reported.
             SetNumber(g->Model.ColParams[0], stRandNum, 1, 3e9, 0); // CID int
         },
         kTo, g->lstColumn, 0},
        // A template file not valid in the chosen encoding is refused as its
        // column's setting is, before anything is asked or sent.
        {"a template file it cannot read",
         [&] {
             // Repairs CID with a plain sequence from 1, so that the template in the third column
             // is the only fault left.
             SetNumber(g->Model.ColParams[0], stSeqNum, 1, 0, 1);
             QDir().mkpath(DataPath + QStringLiteral("DATAGEN"));
             QFile f(DataPath + QStringLiteral("DATAGEN/sjis.txt"));
             // An ASSERT inside a lambda leaves only the lambda; the loop goes on and the case
             // then fails on its message.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // The first byte, 8D, is a UTF-8 continuation byte and cannot begin a character, so
             // the file fails at once when read as UTF-8, the encoding named in the expected
             // message.
             f.write("\x8D\xB2\x93\xA1\r\n"); // 佐藤 in SHIFT-JIS
             f.close();
             zkOption.Encoding = 2;
             TColParams &r = g->Model.ColParams[2];
             r.SetType = stTemplate;
             r.TemplateName1 = QStringLiteral("sjis");
         },
         QStringLiteral("ファイル \"%1DATAGEN/sjis.txt\" は UTF-8 として読めない文字を含んでいます。").arg(DataPath),
         g->lstColumn, 2},
        // A template name whose file is gone: empty texts for every row
        // would be written and told as done.
        {"a template file that is missing",
         [&] {
             QFile::remove(DataPath + QStringLiteral("DATAGEN/gone.txt"));
             // The column is still a template from the case before; only the name changes, to a
             // file that does not exist.
             g->Model.ColParams[2].TemplateName1 = QStringLiteral("gone");
         },
         QStringLiteral("テンプレートファイル \"%1DATAGEN/gone.txt\" が見つかりません。").arg(DataPath), g->lstColumn,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        c.setUp();
        // Starts from the wrong page with row 0 selected, so the checks below see the change made
        // by the refusal and not a state that was already there.
        g->pagGenerate->setCurrentWidget(g->tabLog);
        g->lstColumn->ClearSelection();
        g->lstColumn->SetSelected(0, true);
        EXPECT_TRUE(aborted([&] { g->btnExecClick(); }));
        // Comparing the whole list also proves that exactly one box appeared and that the question
        // was not asked.
        EXPECT_EQ(boxes, QStringList{c.message});
        EXPECT_EQ(g->pagGenerate->currentWidget(), g->tabOption);
        EXPECT_TRUE(focusIn(c.focus));
        if (c.row >= 0) {
            // Selected and focused row are checked apart, because a multi-select list can move one
            // without the other.
            EXPECT_EQ(g->lstColumn->SelectedItems(), QList<int>{c.row});
            EXPECT_EQ(g->lstColumn->ItemFocused(), c.row);
        }
        if (c.focus == g->txtStrDigit) {
            EXPECT_EQ(g->pagSetType->currentWidget(), g->tabStr);
            EXPECT_EQ(g->txtStrDigit->text(), QStringLiteral("30"));
        }
        // Refused before the question, the file and any statement.
        EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join(QLatin1Char('|')).toStdString();
        // The settings are saved only by a run that goes ahead, so after each refusal the file
        // still does not exist.
        EXPECT_FALSE(QFile::exists(g->ParamFileName()));
    }
}

// The trial is tested twice: called directly for its result and its SQL, then through the execute
// command for the text in the box and the selected row.
TEST_F(DataGenCommandTest, FixedValueIsTriedInTheTablesDatabaseAndItsFailureIsToldAsSuch)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    rules(R"(
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT getdate\(\)\s*$
  result: '' datetime
  row: '2026-12-13 09:00:00.000'
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT N'abc' \+ 1\s*$
  error: 245, 1, 16, 2, Conversion failed when converting the nvarchar value 'abc' to data type int.
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT \(select max\(ID\) from dg\.Secret\)\s*$
  error: 229, 5, 14, 2, The SELECT permission was denied on the object 'Secret', database 'SalesDB', schema 'dg'.
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT 42\s*$
  message: 0, 1, 0, started
  drop
  result: c int
  row: 42
)");
    TColParams r;
    r.SetType = stVar;
    r.Variable = {QStringLiteral("getdate()")};
    EXPECT_EQ(g->TryFixedValue(r).Result, TDataGenFixedTrialResult::Runs);
    // The parts of the log are joined and their white space reduced, so the test fixes the order,
    // database first and then the value, but not the line breaks between them.
    EXPECT_EQ(sentByTheWindow().join(QString()).simplified(), QStringLiteral("use [SalesDB] SELECT getdate()"));

    // Through the command: one refusal, on the column's row, with what the
    // server or the driver said.
    struct Case
    {
        const char *value;
        const char *box;
    } cases[] = {
        {"N'abc' + 1",
         "固定値として設定された値が無効です。\nConversion failed when converting the nvarchar value 'abc' to data type "
         "int."},
        {"(select max(ID) from dg.Secret)",
         "固定値を確認できませんでした。\nThe SELECT permission was denied on the object 'Secret', database 'SalesDB', "
         "schema 'dg'."},
        {"42", "固定値を確認できませんでした。\nサーバーとの接続が切断されました。"},
    };
    g->txtCount->setText(QStringLiteral("5"));
    // The value 42 comes last because its rule drops the connection in the middle of the answer; a
    // case after it would start on a lost link.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        boxes.clear();
        r.Variable = {QString::fromUtf8(c.value)};
        // The whole column entry is replaced, so for the check this row has only a set type and a
        // text, and no type or length of its own.
        g->Model.ColParams[2] = r;
        EXPECT_TRUE(aborted([&] { g->btnExecClick(); }));
        ASSERT_EQ(boxes.size(), 1);
        // Only the start is compared, since the message may go on after the server's text. The
        // label shows line breaks as a single \n.
        EXPECT_TRUE(boxes.first().startsWith(QString::fromUtf8(c.box))) << boxes.first().toStdString();
        EXPECT_EQ(g->lstColumn->SelectedItems(), QList<int>{2});
    }
}

// The name travels as the parameter @P1 and is not part of the SQL. The first rule answers 1 for
// one exact parameter value, the second 0 for the rest, so the result has to come from the
// server's answer to that value.
TEST_F(DataGenCommandTest, TableExistsBindsTheNameAndAnswersTheServersValue)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    rules(R"(
rule regex: ^select case when OBJECT_ID\(@P1\) is null then 0 else 1 end\s*$
  params: ^@P1 = N'\[dbo\]\.\[T\]'$
  result: e int
  row: 1
rule regex: ^select case when OBJECT_ID\(@P1\) is null then 0 else 1 end\s*$
  result: e int
  row: 0
)");
    EXPECT_TRUE(g->TableExists(QStringLiteral("[dbo].[T]")));
    // A text that would be a second statement if it were pasted into the SQL. The log below shows
    // that it arrived whole, as the parameter's value.
    EXPECT_FALSE(g->TableExists(QStringLiteral("x; drop table y")));
    QStringList rpcs;
    // Calls and plain batches are both collected, so a further statement around the query, such as
    // a change of database, would raise the count above 2.
    for (const TScriptEntry &e : script->Log())
        if (e.kind == TScriptEntry::Rpc || e.kind == TScriptEntry::Batch)
            rpcs << e.text.trimmed() + QStringLiteral(" | ") + e.params;
    ASSERT_EQ(rpcs.size(), 2) << rpcs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rpcs[0].startsWith(QStringLiteral("select case when OBJECT_ID(@P1) is null then 0 else 1 end | ")));
    EXPECT_TRUE(rpcs[0].endsWith(QStringLiteral("N'[dbo].[T]'")));
    EXPECT_TRUE(rpcs[1].endsWith(QStringLiteral("N'x; drop table y'")));
    // An error answers false.
    rules(R"(
rule regex: ^select case when OBJECT_ID
  error: 916, 1, 14, 1, The server principal is not able to access the database.
)");
    // No exception reaches the caller: a name in a database this login cannot open is answered as
    // not existing.
    EXPECT_FALSE(g->TableExists(QStringLiteral("[other].[dbo].[T]")));
}

// Fixes the order of a run: commit what is open, begin, change the database, insert. Work left
// open earlier must not be mixed into the generator's own transaction, and without an open one no
// COMMIT may be sent.
TEST_F(DataGenCommandTest, ExecuteCommitsWhatIsOpenBeginsThenRunsAndSavesTheSettingsOnce)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    rules(kChild1Rules);
    SaveCounter saves(paramFolder());
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "a transaction open" : "none open");
        // The previous run left its transaction open.
        if (connection()->InTransaction())
            connection()->Commit(TFDTestCommit::Key());
        if (open)
            connection()->StartTransaction();
        ASSERT_EQ(connection()->InTransaction(), open);
        // The set-up above sends COMMIT and BEGIN itself. The log is cleared after it, so the
        // statements counted below are the command's own.
        script->ClearLog();
        boxes.clear();
        // Drops the events of the round before, so the final take() counts this run only.
        saves.take();
        g->txtCount->setText(QStringLiteral("3"));
        answers = {QStringLiteral("Yes")};
        g->btnExecClick();
        EXPECT_EQ(boxes, QStringList{QStringLiteral("データを生成します。よろしいですか？")});
        QStringList sent = sentByTheWindow();
        ASSERT_GE(sent.size(), 3) << sent.join(QLatin1Char('|')).toStdString();
        QStringList head;
        if (open)
            head << QStringLiteral("COMMIT TRANSACTION");
        head << QStringLiteral("BEGIN TRANSACTION") << QStringLiteral("use [SalesDB]");
        // Compares just the beginning of the log, three statements with an open transaction and
        // two without. The insert is expected directly after them.
        QStringList got = sent.mid(0, head.size());
        for (QString &s : got)
            s = s.trimmed();
        EXPECT_EQ(got, head);
        EXPECT_TRUE(
            sent.at(head.size()).startsWith(QStringLiteral("insert into [dg].[Child1]([CID], [ParentID], [Name])")))
            << sent.at(head.size()).toStdString();
        // Three rows in the count give three insert statements in this set-up.
        EXPECT_EQ(sent.filter(QStringLiteral("insert into")).size(), 3);
        EXPECT_EQ(g->pagGenerate->currentWidget(), g->tabLog);
        EXPECT_TRUE(g->txtLog->isVisible());
        EXPECT_FALSE(g->pnlData->isVisible());
        // One entry means one save; a second write of the same file would put its name in the list
        // twice.
        EXPECT_EQ(saves.take(), QStringList{QFileInfo(g->ParamFileName()).fileName()});
    }
}

// However a run or a test run ends, its own transaction does not outlive
// it: with AutoTran the session's begins ahead of the next statement,
// without it none does, as a SQL window leaves the session (the next
// statement of any window on the connection must not run inside a
// transaction nobody sees).
TEST_F(DataGenCommandTest, RunsLeaveTheSessionAsTheOptionSays)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    rules(kChild1Rules);
    enum Kind { Run, RefusedRun, TestRun };
    // RefusedRun follows Run because its rule makes inserts into Child1 fail from then on. TestRun
    // can still come last: it inserts into the copy, datagen_Child1 with ten digits, which that
    // rule's pattern does not match.
    for (const Kind kind : {Run, RefusedRun, TestRun}) {
        if (kind == RefusedRun)
            rules("rule regex: ^insert into \\[dg\\]\\.\\[Child1\\]\n"
                  "  error: 2627, 1, 14, 1, Violation of PRIMARY KEY constraint 'PK_Child1'.\n");
        for (const bool autoTran : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", AutoTran " << autoTran);
            zkOption.AutoTran = autoTran;
            // Setting the option alone does not change a session that is already open; this call
            // applies it to the connection.
            g->FOwner->dmSQLServer->ApplyAutoTran();
            g->txtCount->setText(QStringLiteral("3"));
            g->txtRecord->setText(QStringLiteral("2"));
            // One answer, for the question. A refused run may show a further box, which the poller
            // closes with OK.
            answers = {QStringLiteral("Yes")};
            if (kind == TestRun)
                g->btnTestClick();
            else
                g->btnExecClick();
            // Checked before any other statement is sent, since the next one may itself begin a
            // transaction when AutoTran is on.
            EXPECT_FALSE(connection()->InTransaction());
            // Any statement would do here. It plays the part of the next one from another window
            // on this connection.
            connection()->ExecSQL(QStringLiteral("select @@spid"));
            EXPECT_EQ(connection()->InTransaction(), autoTran);
            // Ends the transaction that statement began, so the next round starts with none open.
            if (autoTran)
                connection()->Commit(TFDTestCommit::Key());
        }
    }
}

// Answers No in each mode and expects neither a transaction, nor a change, nor a saved file. Gen1
// is used because update mode needs a primary key, which Child1 lacks.
TEST_F(DataGenCommandTest, ExecuteAsksPerModeAndNoWritesNothing)
{
    ASSERT_TRUE(openGen1());
    SaveCounter saves(paramFolder());
    struct Case
    {
        QRadioButton *mode;
        const char *question;
    } cases[] = {
        {g->rdoNormal, "データを生成します。よろしいですか？"},
        {g->rdoUpdate, "データを更新します。よろしいですか？"},
    };
    g->txtCount->setText(QStringLiteral("3"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        c.mode->setChecked(true);
        boxes.clear();
        script->ClearLog();
        answers = {QStringLiteral("No")};
        g->btnExecClick();
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.question)});
        // The log is not empty here: the fixed values are tried on the server before the question.
        // That is why the test filters for transactions and changes instead of expecting no
        // statement at all.
        EXPECT_EQ(sentByTheWindow().filter(QStringLiteral("TRANSACTION")), QStringList());
        EXPECT_EQ(sentByTheWindow().filter(QRegularExpression(QStringLiteral("(?i)insert|update "))), QStringList());
        EXPECT_EQ(g->pagGenerate->currentWidget(), g->tabOption);
    }
    EXPECT_EQ(saves.take(), QStringList());
}

// A named template without a value would fill every row with an empty
// text and tell it as written: a file of no bytes or of blank lines only is
// refused at 実行 and テスト on its column, naming the file, before the
// fixed value of another column is tried on the server; one value passes.
TEST_F(DataGenCommandTest, ATemplateWithoutAValueIsRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(openGen1());
    int body = -1;
    // Finds Body by name and keeps its index, because the refusal has to select exactly this row
    // in the list.
    for (int row = 0; row < int(g->Model.ColParams.size()); ++row) {
        TColParams &r = g->Model.ColParams[size_t(row)];
        if (r.ColumnName == QLatin1String("Body")) {
            body = row;
            r.SetType = stTemplate;
            r.TemplateName1 = QStringLiteral("pref");
        }
    }
    ASSERT_GE(body, 0);
    g->txtCount->setText(QStringLiteral("2"));
    const QString file = paramFolder() + QStringLiteral("pref.txt");
    const QString refusal = QStringLiteral("テンプレートファイル \"%1\" に値がありません。").arg(file);
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool refused;
    } files[] = {
        {"no bytes", QByteArray(), true},
        {"blank lines only", QByteArray("\xEF\xBB\xBF\r\n  \r\n\t\r\n"), true},
        {"one value", QByteArray("\r\n佐藤\r\n"), false},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        QDir().mkpath(paramFolder());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(f.bytes);
        // Closed before the command runs, so that the bytes are on disk when the check opens the
        // file.
        out.close();
        for (const bool test : {false, true}) {
            SCOPED_TRACE(test ? "テスト" : "実行");
            boxes.clear();
            script->ClearLog();
            g->lstColumn->ClearSelection();
            if (!f.refused) {
                // The accepted file is tried with 実行 only; answering No to the question ends the
                // command there, before any row is written.
                if (test)
                    continue;
                answers = {QStringLiteral("No")};
                g->btnExecClick();
                EXPECT_EQ(boxes, QStringList{"データを生成します。よろしいですか？"});
                continue;
            }
            // テスト asks first; 実行 checks first.
            answers = test ? QStringList{QStringLiteral("Yes")} : QStringList();
            EXPECT_TRUE(aborted([&] { test ? g->btnTestClick() : g->btnExecClick(); }));
            // With テスト the refusal is the second box, after the question. value() gives an empty
            // text when the box is missing, so that shows as a failed comparison and not as a
            // crash.
            EXPECT_EQ(boxes.value(test ? 1 : 0), refusal);
            EXPECT_EQ(boxes.size(), test ? 2 : 1);
            EXPECT_EQ(g->lstColumn->SelectedItems(), QList<int>{body});
            // The fixed values of Created and At would each send a SELECT. An empty log proves
            // that the template files are read before those trials.
            EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join(QLatin1Char('|')).toStdString();
        }
    }
}

// The wording depends on the server: the second profile's text warns of charges, since a real
// dummy table is filled there. The window is opened without repairing At, so the single box also
// shows that the question comes before the input check.
TEST_F(DataGenCommandTest, TestQuestionIsComparedWhole)
{
    struct Case
    {
        const char *profile;
        const char *question;
    } cases[] = {
        {"V13",
         "データ生成のテストを行い、生成されるデータを表示します。\r\n(実際にテーブルにはデータは生成されません。)"
         "よろしいですか？"},
        {"AZ",
         "データ生成のテストを行い、生成されるデータを表示します。\r\n(ダミーのテーブルにデータを作成するため、料金"
         "が発生します。)\r\nよろしいですか？"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(openWindow(c.profile, "Gen1"));
        boxes.clear();
        answers = {QStringLiteral("No")};
        g->btnTestClick();
        // The label shows CR LF as a line break.
        EXPECT_EQ(boxes,
                  QStringList{QString::fromUtf8(c.question).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))});
        EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join(QLatin1Char('|')).toStdString();
        // Closes this window before the next round logs on with another profile, as it belongs to
        // the first one's form.
        g.reset();
    }
}

// Follows one result page from the test run to the exit. Each step uses the state left by the one
// before: the shown rows, the log cleared in between and the count in the edit.
TEST_F(DataGenCommandTest, TestShowsTheCopyThatTitleClicksReloadAndExitLeaveAlone)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    rules(kChild1Rules);
    SaveCounter saves(paramFolder());
    zkOption.TestRecord = 2;
    // The 50 rows of the real run must not be used by the test. It takes the record edit, and
    // because that holds 0 it falls back to the option's 2.
    g->txtCount->setText(QStringLiteral("50"));
    g->txtRecord->setText(QStringLiteral("0"));
    answers = {QStringLiteral("Yes")};
    g->btnTestClick();
    EXPECT_EQ(boxes.size(), 1);
    // Below 1 the option's count is taken: two rows into the copy.
    EXPECT_EQ(g->txtRecord->text(), QStringLiteral("2"));
    EXPECT_EQ(sentByTheWindow().filter(QStringLiteral("insert into [dg].[datagen_Child1")).size(), 2);
    EXPECT_EQ(saves.take(), QStringList{QFileInfo(g->ParamFileName()).fileName()});
    ASSERT_EQ(g->pagGenerate->currentWidget(), g->tabLog);
    ASSERT_TRUE(g->pnlData->isVisible());
    ASSERT_TRUE(g->fraData->qryData->Active());
    // Kept for comparison, because a sort by title would have to change the query's text.
    const QString shownSQL = g->fraData->qryData->SQL();

    // The copy is gone: a title click sends nothing and keeps the order.
    script->ClearLog();
    // Both grids are tried, the first with a real column and the second with none, so the handler
    // must not depend on being given a column.
    g->fraData->grdData1->OnTitleClick(g->fraData->grdData1->Columns()->Items(0));
    g->fraData->grdData2->OnTitleClick(nullptr);
    EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(g->fraData->qryData->SQL(), shownSQL);
    EXPECT_TRUE(g->fraData->Sort().isEmpty());
    // The scripted rows come as CID 2 and then 1. Still reading 2 first means that the rows were
    // neither sorted nor fetched again in another order.
    EXPECT_EQ(g->fraData->qryData->Fields(0)->AsInteger(), 2);

    // Reload without a count stays on the result page.
    boxes.clear();
    g->txtRecord->clear();
    // Unlike the refusals of the execute command, this one must not switch to the option page,
    // because the edit it concerns is on the result page.
    EXPECT_TRUE(aborted([&] { g->btnReloadClick(); }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("表示件数を入力して下さい。")});
    EXPECT_EQ(g->pagGenerate->currentWidget(), g->tabLog);
    EXPECT_TRUE(focusIn(g->txtRecord));
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    EXPECT_EQ(saves.take(), QStringList());

    // Reload with a count runs the test again, no question.
    boxes.clear();
    g->txtRecord->setText(QStringLiteral("1"));
    g->btnReloadClick();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    // The log was last cleared before the title clicks and nothing was sent until this reload, so
    // the one insert belongs to it and matches the count of 1.
    EXPECT_EQ(sentByTheWindow().filter(QStringLiteral("insert into [dg].[datagen_Child1")).size(), 1);
    EXPECT_EQ(saves.take().size(), 1);
    ASSERT_TRUE(g->fraData->qryData->Active());

    // A test that fails shows no rows: the last test's are gone, not left
    // under the error as if they were this one's.
    rules(R"(
rule regex: ^insert into \[dg\]\.\[datagen_Child1\d{10}\]
  error: 515, 2, 16, 1, Cannot insert the value NULL into column 'ParentID'.
)");
    // The server's error reaches the caller as EDBError and not as the silent abort. The panel
    // stays visible, but its query has to be closed by then.
    EXPECT_THROW(g->btnReloadClick(), EDBError);
    EXPECT_TRUE(g->pnlData->isVisible());
    EXPECT_FALSE(g->fraData->qryData->Active());
    // Puts the working answers back, so the exit below does not depend on the failing rule.
    rules(kChild1Rules);

    // Exit: no statement; the frame's query closed; Cancel.
    script->ClearLog();
    // Goes through the button and not the handler, so the dialog's own closing and its result are
    // part of the test.
    g->btnExit->click();
    EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(g->fraData->qryData->Active());
    EXPECT_EQ(g->result(), int(QDialog::Rejected));
    EXPECT_FALSE(g->isVisible());
}

// The test command asks first and checks afterwards, so two boxes are expected: the question
// answered with Yes, then the refusal closed with OK. Neither a statement nor a settings file may
// follow.
TEST_F(DataGenCommandTest, TestRunChecksTheInputFirst)
{
    ASSERT_TRUE(openWindow("V13", "Child1"));
    SaveCounter saves(paramFolder());
    g->txtCount->clear();
    answers = {QStringLiteral("Yes")};
    EXPECT_TRUE(aborted([&] { g->btnTestClick(); }));
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.value(1), QString::fromUtf8(kCount));
    EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(saves.take(), QStringList());
    EXPECT_EQ(g->pagGenerate->currentWidget(), g->tabOption);
}

} // namespace
