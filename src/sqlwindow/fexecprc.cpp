/*
 * Runs a stored procedure or function from a window that lists its parameters, takes their values
 * in place and prints what came back. Opening reads the object's type and then its parameters from
 * the catalogue into the rows of lstParam. Running stores the open editor, builds the call from
 * the rows, binds them by position, executes and writes the output text. A table-valued function
 * skips the call: it is read by a select whose arguments are made from the bound parameters. Rows
 * and bound parameters must therefore keep the same order from loading to output.
 */
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/fexecscr.h"
#include "core/zkwaitcursor.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/fmemo.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "platform/graphics/colors.h"
#include "core/zkapp.h"
#include "core/zkreg.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/db.h"
#include "platform/db/dbbackend.h"
#include "platform/db/dbedit.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\EXECPROC");
// First line of the output text, both in a window that has run nothing yet and after a run.
const QString kOutputHead = QStringLiteral("【 実行後パラメータ値 】");

// Cuts trailing units up to code 32, so line ends and tabs go along with spaces: "ab \r\n" gives
// "ab". Leading blanks stay.
QString RightTrim(const QString &s)
{
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).unicode() <= 32)
        --n;
    return s.left(n);
}

// The comparison is exact, so the type name must come in upper case, as BaseType and
// ExecProcTypeText prepare it.
bool IsOneOf(const QString &t, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (t == QLatin1String(n))
            return true;
    return false;
}

// BIT counts as an integer here, so ExecProcBindParam takes 0 or 1 for it and refuses the word
// "true".
bool IsIntegerType(const QString &t)
{
    return IsOneOf(t, {"BIGINT", "INT", "TINYINT", "SMALLINT", "BIT"});
}
bool IsExactType(const QString &t)
{
    return IsOneOf(t, {"DECIMAL", "NUMERIC", "MONEY", "SMALLMONEY"});
}
bool IsFloatType(const QString &t)
{
    return IsOneOf(t, {"FLOAT", "REAL"});
}
bool IsDateType(const QString &t)
{
    return IsOneOf(t, {"DATETIME", "DATETIME2", "DATETIMEOFFSET", "SMALLDATETIME", "DATE", "TIME"});
}
// Decides both directions: these types are read from hexadecimal text when bound and printed
// through FormatBinary when shown.
bool IsBinaryType(const QString &t)
{
    return IsOneOf(t, {"BINARY", "VARBINARY", "IMAGE"});
}
// The type name without a length: "DECIMAL(38,10)" reads DECIMAL.
QString BaseType(const QString &typeText)
{
    // Trimmed and upper-cased before the cut, so that " decimal(38,10)" also gives DECIMAL. A type
    // without a parenthesis comes back whole.
    const QString t = typeText.trimmed().toUpper();
    const int p = int(t.indexOf(QLatin1Char('(')));
    return p < 0 ? t : t.left(p);
}

// A decimal number as the server reads it, digits kept as typed.
bool IsNumberText(const QString &v)
{
    // Takes "12", "12.", ".5" and "-1.5e3"; refuses a lone point, a thousands separator and
    // hexadecimal. The anchors make the whole text count, not a part of it.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re.match(v.trimmed()).hasMatch();
}

// What the database layer says of a lost link: its error's text without the
// driver's records that follow it.
QString LossAccount(const EDBError &e)
{
    QString text = e.message();
    const QList<TDBMessage> &records = e.Errors();
    // Goes from the last record back, because a record stands at the end of the text only once
    // those after it are cut. With the text "lost\nA\nB" and the records A and B, B goes first,
    // then A, and "lost" remains.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const QString tail = QLatin1Char('\n') + it->text;
        if (text.endsWith(tail))
            text.chop(tail.size());
    }
    return text;
}

[[noreturn]] void RaiseConvert(const QString &paramName, const QString &value)
{
    // Both texts go in through one arg call, so a "%2" inside the parameter name is not taken for
    // the second place. The exception leaves SetParams and btnExecClick before the call is sent,
    // and the button's handler shows it.
    throw Exception(QStringLiteral("パラメータ %1 の値 '%2' を変換できません。").arg(paramName, value));
}

} // namespace

// --- Statements ------------------------------------------------------------------------------

QString ExecProcTypeSQL(bool version9)
{
    // Schema and name are bound, in that order, and pass through quotename, so a dot or a bracket
    // inside a name does not split it. Init looks in the single column returned for the letters of
    // a table-valued function.
    return version9 ? QStringLiteral(
               "select type from sys.objects where object_id = object_id(quotename(:OWNER) + N'.' + quotename(:NAME))")
                    : QStringLiteral(
                        "select xtype from sysobjects where id = object_id(quotename(:OWNER) + N'.' + quotename(:NAME))");
}

QString ExecProcParamSQL(bool version9, bool isProcedure, bool tableFunction)
{
    // Both queries return nine columns in the same order, because LoadParams reads them by index:
    // 1 name, 2 type, 3 length, 4 precision, 5 scale, 7 default value, 8 output flag. The newer
    // catalogue gives max_length in bytes, so nchar and nvarchar are halved: 100 becomes 50. The
    // -1 that stands for max is left alone.
    QString sql =
        version9
            ? QStringLiteral(
                "select param.parameter_id as [parameter_id], param.name as [name], case param.is_cursor_ref   when 0 then isnull(baset.name, '')   when 1 then 'cursor' end as [type], cast(CASE when baset.name in ('nchar', 'nvarchar') and param.max_length <> -1 then param.max_length/2 ELSE param.max_length end as int) as [length], cast(param.precision as int) as [precision], cast(param.scale as int) as [scale], case   when (usrt.system_type_id <> usrt.user_type_id) and        (usrt.name <> 'sysname')   then schema_name(usrt.schema_id) + '.' + usrt.name   else '' end as [usertype], param.default_value as [default_value], param.is_output as [is_output]from sys.all_parameters as param left outer join sys.types as usrt on usrt.user_type_id = param.user_type_id left outer join sys.types as baset on (baset.user_type_id = param.system_type_id) and (baset.user_type_id = baset.system_type_id) where param.object_id = object_id(quotename(:OWNER) + N'.' + quotename(:NAME)) ")
            : QStringLiteral(
                "select col.colorder as [colorder], col.name as [name], case when (cast(columnproperty(col.id, col.name, N'iscursortype') as bit) = 1) then N'cursor' else usrt.name end as [type], cast(case when baset.name in (N'char', N'varchar', N'binary', N'varbinary', N'nchar', N'nvarchar') then col.prec else col.length end as int) as [length], cast(col.prec as int) as [precision], cast(col.scale as int) as [scale], isnull(usrt.name, N'') as [usertype], ' ' as [default_value], col.isoutparam [is_output] from syscolumns as col inner join dbo.sysobjects as sp on col.id = sp.id inner join dbo.sysusers as susp on susp.uid = sp.uid inner join dbo.systypes as baset on baset.xusertype = col.xtype and baset.xusertype = baset.xtype inner join dbo.systypes as usrt on usrt.xusertype = col.xusertype inner join dbo.sysusers as sret_param on sret_param.uid = usrt.uid where (sp.xtype = N'P' or sp.xtype = N'RF' or sp.xtype = N'X' or sp.xtype = N'FN' or sp.xtype = N'IF' or sp.xtype = N'TF') and sp.id = object_id(quotename(:OWNER) + N'.' + quotename(:NAME)) ");
    // The catalogue does not list a procedure's return value, so a nameless int row is added for
    // it. Its empty number converts to 0 and sorts before the parameters, which are numbered from
    // 1. That puts it in the first place, where the call has its :zk_ret marker.
    if (isProcedure)
        sql += QStringLiteral(" union select '','','int','','','','',' ',''");
    // A table-valued function likewise gets a nameless first row, of type TABLE, at which
    // ShowResult opens the select.
    if (tableFunction)
        sql += QStringLiteral(" union select '','','TABLE','','','','',' ',''");
    // Binding goes by position; a union keeps no order of its own.
    sql += QStringLiteral(" order by 1");
    return sql;
}

// The arguments must already be SQL literals, as ExecProcFunctionArg makes them: they are joined
// as they stand, in parameter order. Without arguments the empty parentheses remain, since a
// function call needs them.
QString ExecProcTableSQL(const QString &database, const QString &schema, const QString &name, const QStringList &args)
{
    // The function's names are the catalogue's, as in its call.
    return QStringLiteral("select * from ") + QuoteName(database) + QLatin1Char('.') + QuoteName(schema)
           + QLatin1Char('.') + QuoteName(name) + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Puts the declared type together again from its catalogue parts: decimal with 10 and 2 gives
// decimal(10,2), time with scale 3 gives time(3), and int passes unchanged. Upper case serves the
// comparisons alone; the name keeps its own spelling.
QString ExecProcTypeText(const QString &type, const QString &length, const QString &precision, const QString &scale)
{
    const QString t = type.toUpper();
    const QString p = precision.trimmed();
    const QString s = scale.trimmed();
    // With precision or scale missing, the tests below do not match either and the plain name is
    // returned, not "decimal(,)".
    if (IsOneOf(t, {"DECIMAL", "NUMERIC"}) && !p.isEmpty() && !s.isEmpty())
        return type + QLatin1Char('(') + p + QLatin1Char(',') + s + QLatin1Char(')');
    if (IsOneOf(t, {"DATETIME2", "DATETIMEOFFSET", "TIME"}) && !s.isEmpty())
        return type + QLatin1Char('(') + s + QLatin1Char(')');
    if (!IsOneOf(t, {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "BINARY", "VARBINARY"}))
        return type;
    // ExecProcBindParam looks for this ending to lift the size limit, so the two must keep
    // agreeing on its form.
    if (IsOneOf(t, {"VARCHAR", "NVARCHAR", "VARBINARY"}) && length.trimmed() == QLatin1String("-1"))
        return type + QStringLiteral("(max)");
    return type + QLatin1Char('(') + length.trimmed() + QLatin1Char(')');
}

// Writes the call with one marker for each parameter: @id as input and @total as output give
// ":id,:total output" on the second line. The return value's marker stands first and so takes
// parameter 0. The images run parallel to the names; where that list is shorter, the parameter
// counts as input.
QString ExecProcCallSQL(const QString &schema, const QString &name, const QStringList &names, const QList<int> &images)
{
    // The procedure's schema and name are the catalogue's.
    QString sql = QStringLiteral("execute :zk_ret = ") + QuoteName(schema) + QLatin1Char('.') + QuoteName(name)
                  + QStringLiteral("\r\n");
    QStringList markers;
    for (int i = 0; i < names.size(); ++i) {
        // Only the leading "@" becomes the marker: one inside a name ("@a@b")
        // belongs to it, and two markers would shift every later binding.
        QString m = names.at(i);
        if (m.startsWith(QLatin1Char('@')))
            m[0] = QLatin1Char(':');
        else
            m.prepend(QLatin1Char(':'));
        // The server hands back only what the call marks as output.
        const int image = i < images.size() ? images.at(i) : kParamImageInput;
        if (image == kParamImageOutput || image == kParamImageInOut)
            m += QStringLiteral(" output");
        markers << m;
    }
    return sql + markers.join(QLatin1Char(','));
}

// Sets direction, size, data type and value of one parameter from its row. The type text picks the
// branch, and in the integer, number, date, binary and text branches an empty value becomes NULL.
// Text that does not fit an integer, number or binary type raises an exception that names the
// parameter.
void ExecProcBindParam(TFDParam &param, const QString &paramName, const QString &typeText, const QString &value,
                       int image)
{
    switch (image) {
    case kParamImageResult: param.SetParamType(ptResult); break;
    // An OUTPUT parameter is also an input on the server: a value typed for
    // it is sent, an empty one goes as NULL.
    case kParamImageOutput:
    case kParamImageInOut: param.SetParamType(ptInputOutput); break;
    default: param.SetParamType(ptInput); break;
    }
    // Two forms are needed: t keeps the length, so that "(MAX)" can be seen, while base drops it
    // for the comparison with type names.
    const QString t = typeText.trimmed().toUpper();
    const QString base = BaseType(typeText);
    // A (max) type or xml is bound as such: the driver would declare
    // nvarchar(4000) or varbinary(8000) and cut a longer value coming back.
    const bool maxType = t.endsWith(QLatin1String("(MAX)")) || base == QLatin1String("XML");
    param.SetSize(maxType ? -1 : 0);
    if (t == QLatin1String("BOOL")) {
        param.SetDataType(ftInteger);
        param.SetAsInteger(0);
    } else if (IsIntegerType(base)) {
        // 64 bits hold the range of the integer types listed, so one branch serves them. A number
        // too large for a smaller type, such as 300 for a tinyint, is not caught here. Text like
        // "1.5", or blanks alone, is refused.
        param.SetDataType(ftLargeint);
        if (!value.isEmpty()) {
            bool ok = false;
            const qint64 n = value.trimmed().toLongLong(&ok);
            if (!ok)
                RaiseConvert(paramName, value);
            param.SetAsLargeInt(n);
        } else {
            param.Clear();
        }
    } else if (IsExactType(base)) {
        // Sent as text so that no digit of a wide decimal is lost.
        param.SetDataType(ftWideString);
        // Only a value of no length means NULL. Blanks alone fail the number test and raise, so a
        // stray space is not sent as a missing value.
        if (!value.isEmpty()) {
            if (!IsNumberText(value))
                RaiseConvert(paramName, value);
            param.SetAsWideString(value.trimmed());
        } else {
            param.Clear();
        }
    } else if (IsFloatType(base)) {
        param.SetDataType(ftFloat);
        if (!value.isEmpty()) {
            // The pattern is tested first, so that bad text raises an error with the parameter's
            // name instead of reaching a conversion that has 0 to fall back on.
            if (!IsNumberText(value))
                RaiseConvert(paramName, value);
            param.SetAsFloat(TextToFloatDef(value.trimmed(), 0));
        } else {
            param.Clear();
        }
    } else if (t == QLatin1String("SQL_VARIANT")) {
        // There is no test for an empty value here: it is set as text, where the number, date,
        // binary and plain text branches clear the parameter.
        param.SetDataType(ftWideString);
        param.SetAsWideString(value);
    } else if (IsDateType(base)) {
        // Date and time text is not checked here, unlike numbers: what was typed goes on as it
        // stands.
        param.SetDataType(ftWideString);
        // Empty is NULL, an output's too (blanks would read as 1900-01-01);
        // the layer gives every output text room for what comes back.
        if (value.trimmed().isEmpty())
            param.Clear();
        else
            param.SetAsWideString(value);
    } else if (t == QLatin1String("TABLE")) {
        // The blank is a filler that keeps the row's place among the parameters.
        // ExecProcFunctionArg leaves a TABLE row out of the arguments, and ShowResult gets the
        // rows through its own query.
        param.SetDataType(ftWideString);
        param.SetAsWideString(QStringLiteral(" "));
    } else if (IsBinaryType(base)) {
        // Bytes typed in hexadecimal, "0x" optional; sent as bytes, since the
        // server converts no text to a binary parameter.
        param.SetDataType(ftVarBytes);
        if (!value.isEmpty()) {
            // The text is parsed as if typed into a varbinary column, described here for that
            // purpose. A null result counts as a bad value too, because the text was not empty.
            QVariant bytes;
            if (!TextToFieldValue(DescribeColumn(QString(), QStringLiteral("varbinary")), value, &bytes)
                || bytes.isNull())
                RaiseConvert(paramName, value);
            param.SetAsBytes(bytes.toByteArray());
        } else {
            param.Clear();
        }
    } else {
        // Whatever no branch above took, such as the character types, xml and uniqueidentifier,
        // travels as Unicode text. A value of blanks alone is kept as typed.
        param.SetDataType(ftWideString);
        if (!value.isEmpty())
            param.SetAsWideString(value);
        else
            param.Clear();
    }
}

// Turns a bound parameter back into SQL text for the select of a table-valued function. NULL gives
// null, the integer 5 gives a bare 5, bytes give their binary text, and other values become a
// quoted string. An empty result means "no argument" and the caller drops it, which is how the
// TABLE row stays out of the list.
QString ExecProcFunctionArg(const QString &typeText, const TFDParam &param)
{
    const QString t = typeText.trimmed().toUpper();
    if (t.contains(QLatin1String("TABLE")))
        return QString();
    if (param.IsNull())
        return QStringLiteral("null");
    const QString base = BaseType(typeText);
    if (IsBinaryType(base))
        return ExecProcValueText(typeText, param);
    const QString v = RightTrim(param.AsWideString());
    // The number test is made again because the text now comes from the parameter and not from the
    // row. A value that does not read as a number falls through and is quoted.
    if ((IsIntegerType(base) || IsExactType(base) || IsFloatType(base)) && IsNumberText(v))
        return v.trimmed();
    return AddNationalPrefix(QuoteSQLStr(v));
}

// Gives a value as the output shows it. Trailing blanks go, so a char(10) holding "ab" prints as
// "ab". Both callers deal with NULL before they come here.
QString ExecProcValueText(const QString &typeText, const TFDParam &param)
{
    if (IsBinaryType(BaseType(typeText))) {
        const QByteArray bytes = param.AsBytes();
        return dbtext::FormatBinary(bytes.constData(), bytes.size());
    }
    return RightTrim(param.AsWideString());
}

// Writes a span as hours, minutes, seconds and milliseconds: 3723004 gives 01:02:03.004. Hours run
// past 24 without turning into days. A negative span, as when the clock is set back during a run,
// counts as zero.
QString ExecProcElapsed(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// --- The window --------------------------------------------------------------------------------

TfrmExecProc::TfrmExecProc(TfrmObject *AOwner, const QString &DataBase, const QString &Schema,
                           const QString &ObjectName, int ObjectType)
    : TzkForm(AOwner)
    , m_owner(AOwner)
{
    // The constructor builds and connects the controls but asks the server nothing. The catalogue
    // is read by Init, which Open calls once the window is shown.
    setObjectName(QStringLiteral("frmExecProc"));
    setProperty("HelpContext", 20100);
    FObjType = ObjectType;

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto *pnlPersonalColor = NewConnectionColorStrip(header);
    if (AOwner)
        ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);
    headerLayout->addWidget(pnlPersonalColor);

    auto *tolCmd = new QToolBar(header);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnExec = new QToolButton(tolCmd);
    btnExec->setObjectName(QStringLiteral("btnExec"));
    btnExec->setText(QStringLiteral("実行(&E)"));
    btnExec->setMinimumWidth(78);
    btnExit = new QToolButton(tolCmd);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setText(QStringLiteral("終了(&X)"));
    btnExit->setMinimumWidth(78);
    // A tool button placed as a widget keeps its own style: icon only.
    for (QToolButton *button : {btnExec, btnExit})
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (zkMainForm && zkMainForm->imgMain()) {
        btnExec->setIcon(zkMainForm->imgMain()->Icon(28));
        btnExit->setIcon(zkMainForm->imgMain()->Icon(42));
    }
    tolCmd->addWidget(btnExec);
    tolCmd->addWidget(btnExit);
    headerLayout->addWidget(tolCmd);

    auto *pnlName = new QWidget(header);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *nameLayout = new QHBoxLayout(pnlName);
    nameLayout->setContentsMargins(4, 2, 4, 2);
    cmbDataBase = new TzkComboBox(pnlName);
    cmbDataBase->setObjectName(QStringLiteral("cmbDataBase"));
    cmbSchema = new TzkComboBox(pnlName);
    cmbSchema->setObjectName(QStringLiteral("cmbSchema"));
    txtName = new TzkStrEdit(pnlName);
    txtName->setObjectName(QStringLiteral("txtName"));
    cmbDataBase->setEditable(true);
    cmbSchema->setEditable(true);
    nameLayout->addWidget(new QLabel(QStringLiteral("データベース"), pnlName));
    nameLayout->addWidget(cmbDataBase, 1);
    nameLayout->addWidget(new QLabel(QStringLiteral("所有者"), pnlName));
    nameLayout->addWidget(cmbSchema, 1);
    nameLayout->addWidget(new QLabel(QStringLiteral("名前"), pnlName));
    nameLayout->addWidget(txtName, 2);
    // The object is fixed when the window opens, so its panel is disabled. The three fields still
    // matter: the statements built later take database, schema and name from them.
    pnlName->setEnabled(false);
    headerLayout->addWidget(pnlName, 1);
    root->addWidget(header);

    spl1 = new QSplitter(Qt::Vertical, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    pnlParam = new QWidget(spl1);
    pnlParam->setObjectName(QStringLiteral("pnlParam"));
    auto *paramLayout = new QVBoxLayout(pnlParam);
    paramLayout->setContentsMargins(0, 0, 0, 0);
    lstParam = new TzkTreeView(pnlParam);
    lstParam->setObjectName(QStringLiteral("lstParam"));
    lstParam->setFrameShape(QFrame::NoFrame);
    lstParam->setRootIsDecorated(false);
    lstParam->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstParam->SetHeaderSections(
        {{QStringLiteral("名前"), 200}, {QStringLiteral("タイプ"), 110}, {QStringLiteral("値"), 300}});
    lstParam->header()->setStretchLastSection(true);
    if (zkMainForm)
        lstParam->SetImages(zkMainForm->imgMain());
    paramLayout->addWidget(lstParam);
    // One editor serves the whole list. It is a child of the tree, laid over the value cell of the
    // current row, and stays hidden until a row is chosen.
    txtParam = new TzkStrEdit(lstParam);
    txtParam->setObjectName(QStringLiteral("txtParam"));
    txtParam->setFrame(false);
    txtParam->SetWantTabs(true);
    txtParam->SetWantArrow(false);
    txtParam->SetWantReturns(false);
    txtParam->hide();
    // Three sources share eventFilter: keys pressed in the editor, resizing of the panel, and
    // focus arriving at the tree.
    txtParam->installEventFilter(this);
    pnlParam->installEventFilter(this);
    lstParam->installEventFilter(this);
    txtOutput = new QPlainTextEdit(spl1);
    txtOutput->setObjectName(QStringLiteral("txtOutput"));
    txtOutput->setReadOnly(true);
    txtOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtOutput->setPlainText(kOutputHead);
    spl1->addWidget(pnlParam);
    spl1->addWidget(txtOutput);
    spl1->setStretchFactor(0, 1);
    spl1->setSizes({420, 160});
    root->addWidget(spl1, 1);

    // Two queries on one connection: qryExec holds the call and its parameters, and qryTblOpen
    // reads a table function's rows. Being separate, the bound parameters stay available while
    // those rows are fetched.
    qryExec = new TFDQuery(this);
    qryExec->SetUserSql(true);
    qryExec->setObjectName(QStringLiteral("qryExec"));
    qryTblOpen = new TFDQuery(this);
    // Rows that came before a refusal or a lost link are shown as a part.
    qryTblOpen->SetKeepResultsOnError(true);
    qryTblOpen->setObjectName(QStringLiteral("qryTblOpen"));
    if (AOwner && AOwner->dmSQLServer) {
        qryExec->SetConnection(AOwner->dmSQLServer->Connection);
        qryTblOpen->SetConnection(AOwner->dmSQLServer->Connection);
    }

    lstParam->OnChange = [this](TzkTreeNode *node) { lstParamChange(node); };
    // Scrolling moves the rows under the editor, so it is placed anew, just as after a resize.
    lstParam->OnScroll = [this] { pnlParamResize(); };
    lstParam->OnAdvancedCustomDrawItem = [](QStyleOptionViewItem &option, TzkTreeNode *) {
        // The focus sits in the editor, so the tree would paint its selection in the inactive
        // colour. The active highlight is put in its place, so that the row being edited stands
        // out.
        if (option.state & QStyle::State_Selected) {
            option.palette.setColor(QPalette::Highlight, option.palette.color(QPalette::Active, QPalette::Highlight));
            option.palette.setColor(QPalette::HighlightedText, Qt::white);
        }
    };
    connect(btnExec, &QToolButton::clicked, this, [this] {
        // Catches what is raised before the call, such as a value that cannot be converted; an
        // exception must not pass out of a Qt slot. Errors of the call itself are handled inside
        // btnExecClick.
        try {
            btnExecClick();
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
    });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    resize(814, 614);
    setWindowTitle(QStringLiteral("ストアドプログラム実行"));

    cmbDataBase->setEditText(DataBase);
    cmbSchema->setEditText(Schema);
    txtName->setText(ObjectName);
}

TfrmExecProc *TfrmExecProc::Open(TfrmObject *AOwner, const QString &DataBase, const QString &Schema,
                                 const QString &ObjectName, int ObjectType)
{
    // One window per object: the caption tells them apart, and a second
    // open must leave nothing behind, so it is checked first.
    const QString server = AOwner ? AOwner->g_Server : QString();
    const QString caption = QStringLiteral("ストアドプログラム実行 - ") + Schema + QLatin1Char('.') + ObjectName
                            + QStringLiteral(" @ ") + server + QLatin1Char('.') + DataBase;
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, caption, true, AOwner))
        Abort();
    auto *w = new TfrmExecProc(AOwner, DataBase, Schema, ObjectName, ObjectType);
    try {
        w->SetObjType(ObjectType);
        w->InitForm();
        w->setWindowTitle(caption);
        w->CreateTaskButton();
        // The task button carries the bare object name, while the title holds the full caption by
        // which a later Open finds this window.
        w->SetTaskCaption(ObjectName);
        w->ShowMDIChild();
        w->SetIcon(28);
        w->cmbDataBase->setEnabled(!(AOwner && AOwner->IsAzure));
        w->Init();
    } catch (...) {
        // If a step fails, for instance a catalogue query in Init, the half-opened window is
        // destroyed before the error goes on to the caller.
        delete w;
        throw;
    }
    return w;
}

// Ties the class name to a function that unpacks the arguments for Open, then lets the memo, SQL
// and script windows register themselves, so one call covers the group.
void RegisterSqlWindowWindows()
{
    RegisterWindow(QStringLiteral("TfrmExecProc"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmExecProc::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.ObjectType);
    });
    RegisterMemoWindow();
    RegisterSqlWindow();
    RegisterExecScriptWindow();
}

void TfrmExecProc::Init()
{
    // The type must be known before LoadParams runs, because flg_TblFnc decides whether the TABLE
    // row is added. Without an owner, or when the object is not found, the flag stays false.
    flg_TblFnc = false;
    if (m_owner) {
        const QString sql = m_owner->Use(cmbDataBase->currentText()) + ExecProcTypeSQL(m_owner->DBVer >= 9);
        TFDQuery *q = m_owner->OpenSQL(sql, {cmbSchema->currentText(), txtName->text()});
        if (q && !q->Eof() && q->FieldCount() > 0) {
            // The catalogue pads the type to two characters, hence the trim: "P " reads P. TF is a
            // table function with a body of statements, IF an inline one.
            const QString letters = q->Fields(0)->AsString().trimmed().toUpper();
            flg_TblFnc = letters == QLatin1String("TF") || letters == QLatin1String("IF");
        }
    }
    LoadParams();
}

void TfrmExecProc::LoadParams()
{
    // The editor must let go of its node before the tree is cleared. Otherwise FPreNode would
    // point at a deleted node and the next StoreEditor would write through it.
    txtParam->hide();
    FPreNode = nullptr;
    // The handler is taken off while the rows are replaced, so that clearing and adding do not
    // start an edit. Reattach puts it back on leaving, also after an exception or the early
    // return. It holds a reference to this variable, which must therefore be declared before it.
    auto change = std::move(lstParam->OnChange);
    lstParam->OnChange = nullptr;
    TSQLWaitCursor wait;
    struct Reattach
    {
        TzkTreeView *view;
        std::function<void(TzkTreeNode *)> &saved;
        ~Reattach() { view->OnChange = std::move(saved); }
    } reattach{lstParam, change};

    lstParam->Clear();
    if (!m_owner)
        return;
    const bool v9 = m_owner->DBVer >= 9;
    const QString sql = m_owner->Use(cmbDataBase->currentText()) + ExecProcParamSQL(v9, FObjType == 51, flg_TblFnc);
    TFDQuery *q = m_owner->OpenSQL(sql, {cmbSchema->currentText(), txtName->text()});
    lstParam->BeginUpdate();
    for (; q && !q->Eof(); q->Next()) {
        const QString name = q->Fields(1)->AsString();
        // A nameless row is the return value: ExecProcParamSQL adds it for procedures and table
        // functions, and the catalogue itself lists it for a scalar function. SetParams knows the
        // row by the caption RESULT.
        auto *node = lstParam->AddChild(nullptr, name.isEmpty() ? QStringLiteral("RESULT") : name);
        const QString outFlag = q->Fields(8)->AsString().trimmed();
        // The newer catalogue holds the flag as a bit, whose text may be "1" or "true"; the older
        // one gives a number.
        const bool isOutput =
            v9 ? (outFlag == QLatin1String("1") || outFlag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
               : outFlag == QLatin1String("1");
        const int image = name.isEmpty() ? kParamImageResult : (isOutput ? kParamImageOutput : kParamImageInput);
        // The image is more than an icon: it records the parameter's direction, which SetParams
        // and ShowResult read back from the node.
        node->SetImageIndex(image);
        node->SetSelectedIndex(image);
        // Sub-items begin at the tree's second column: 0 is the type, 1 the value, filled at first
        // with the default. So the value is column 2 for PlaceEditor but sub-item 1 here.
        node->SetSubItems({ExecProcTypeText(q->Fields(2)->AsString(), q->Fields(3)->AsString(),
                                            q->Fields(4)->AsString(), q->Fields(5)->AsString()),
                           q->Fields(7)->AsString().trimmed()});
    }
    lstParam->EndUpdate();
    if (q)
        q->Close();
}

// Writes the editor's text into the row it was opened for. This must happen before the editor
// moves to another row and before a run, or the value typed last would be lost.
void TfrmExecProc::StoreEditor()
{
    if (!FPreNode)
        return;
    QStringList sub = FPreNode->SubItems();
    while (sub.size() < 2)
        sub << QString();
    sub[1] = txtParam->text();
    FPreNode->SetSubItems(sub);
}

void TfrmExecProc::PlaceEditor(TzkTreeNode *node)
{
    if (!node) {
        txtParam->hide();
        return;
    }
    const QRect r = lstParam->visualRect(lstParam->IndexOfNode(node, 2));
    // The cell's rectangle is relative to the viewport, but the editor is a child of the tree
    // itself. The mapping adds what lies above the viewport, such as the header; without it the
    // editor would sit too high.
    const QPoint topLeft = lstParam->viewport()->mapTo(lstParam, r.topLeft());
    QHeaderView *h = lstParam->header();
    const int left = h->sectionViewportPosition(2) + 2;
    // The column can reach past the visible part, so the editor ends where the viewport does. A
    // column at 310, 300 wide, in a viewport of 500 gives left 312, right 500 and a width of 188.
    // Scrolled out of view, the width stops at 0.
    const int right = std::min(lstParam->viewport()->width(), h->sectionViewportPosition(2) + h->sectionSize(2));
    txtParam->setGeometry(left, topLeft.y(), std::max(0, right - left), r.height());
}

void TfrmExecProc::lstParamChange(TzkTreeNode *node)
{
    // Comes first, while FPreNode still names the row being left: its text has to be stored before
    // the editor is filled for the new row.
    StoreEditor();
    if (!node) {
        txtParam->hide();
        FPreNode = nullptr;
        return;
    }
    PlaceEditor(node);
    txtParam->setText(node->SubItems().value(1));
    txtParam->show();
    txtParam->raise();
    txtParam->setFocus();
    txtParam->selectAll();
    FPreNode = node;
}

void TfrmExecProc::pnlParamResize()
{
    // While no row is being edited FPreNode is null, and PlaceEditor then just hides the editor.
    PlaceEditor(FPreNode);
}

bool TfrmExecProc::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtParam && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        TzkTreeNode *sel = lstParam->Selected();
        int step = 0;
        // Qt usually reports Shift+Tab as Backtab, but Tab with the Shift modifier is accepted
        // too. That test must precede plain Tab, which would otherwise step forward.
        if (ke->key() == Qt::Key_Backtab || ke->key() == Qt::Key_Up
            || (ke->key() == Qt::Key_Tab && (ke->modifiers() & Qt::ShiftModifier)))
            step = -1;
        else if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Down)
            step = 1;
        if (step && sel && sel->Level() == 0) {
            const int next = sel->Index() + step;
            // The steps do not wrap round: Up on the first row or Down on the last stays there,
            // and the key is still consumed.
            if (next >= 0 && next < lstParam->TopCount()) {
                lstParam->SetSelected(lstParam->TopItem(next));
                // Selecting the row may already have run this through OnChange. A second pass
                // changes nothing, since it stores back the text it has just loaded.
                lstParamChange(lstParam->TopItem(next));
            }
            return true; // Tab must not leave the editor
        }
    } else if (watched == pnlParam && event->type() == QEvent::Resize) {
        pnlParamResize();
    } else if (watched == lstParam && event->type() == QEvent::FocusIn) {
        // Focus that reaches the tree is handed on to the open editor, so that typing goes into
        // the value.
        if (lstParam->Selected() && txtParam->isVisible())
            txtParam->setFocus();
    }
    return TzkForm::eventFilter(watched, event);
}

void TfrmExecProc::SetParams()
{
    QStringList names;
    QList<int> images;
    for (int i = 0; i < lstParam->TopCount(); ++i) {
        TzkTreeNode *n = lstParam->TopItem(i);
        // The row is left out of the names because ExecProcCallSQL writes :zk_ret itself. The
        // binding loop below does not skip it: with the rows RESULT, @a and @b, the call has three
        // parameters that match rows 0, 1 and 2.
        if (n->Text() == QLatin1String("RESULT"))
            continue;
        names << n->Text();
        images << n->ImageIndex();
    }
    const QString call = ExecProcCallSQL(cmbSchema->currentText(), txtName->text(), names, images);
    qryExec->Close();
    // Set before the SQL text, so that assigning the text makes the parameters which the loop
    // below fills.
    qryExec->SetParamCreate(true);
    // This is done for a table function too, although its call is not executed: the bound
    // parameters hold the converted values from which ShowResult makes the arguments.
    qryExec->SetSQL(m_owner ? m_owner->Use(cmbDataBase->currentText()) + call : call);
    // Every row is checked before anything is kept: a bad value sends nothing.
    for (int i = 0; i < lstParam->TopCount() && i < qryExec->Params().Count(); ++i) {
        TzkTreeNode *n = lstParam->TopItem(i);
        ExecProcBindParam(qryExec->Params()[i], n->Text(), n->SubItems().value(0), n->SubItems().value(1),
                          n->ImageIndex());
    }
}

void TfrmExecProc::btnExecClick()
{
    TSQLWaitCursor wait;
    // The order counts: the open editor's text goes into its row, then SetParams reads the rows,
    // and the clock starts after both. A value that cannot be converted therefore ends the click
    // with the previous output still in place.
    StoreEditor();
    SetParams();
    tm = Now();
    TzkStatusBar *bar = zkMainForm ? zkMainForm->stsMain() : nullptr;
    if (bar && bar->PanelCount() > 2)
        bar->SetPanelText(2, QStringLiteral("ストアドプログラム実行中..."));
    // The outcome fields are reset before each run. ShowResult reads them even when no call is
    // made, and would otherwise report the loss or the messages of an earlier run.
    ExecStatus = esEndComplite;
    m_callMessages.clear();
    m_callLost.clear();
    m_callCancelled = false;
    // The call is the user's SQL: a COMMIT inside the program holds until
    // its result is read.
    const TFDUserRun userRun(qryExec->Connection());
    // A table function is not called here: ShowResult runs it by opening its select, still inside
    // the scope of userRun.
    if (!flg_TblFnc) {
        try {
            qryExec->ExecSQL();
            m_callMessages = qryExec->Messages();
        } catch (const std::exception &e) {
            ExecStatus = esEndError;
            // The time the call took, not the time the error stays on screen.
            m_failedAt = Now();
            if (const auto *db = dynamic_cast<const EDBError *>(&e)) {
                m_callMessages = db->Messages();
                // The output tells the loss in the box's own words (the
                // call may have run, the transaction went), not as a refusal.
                if (db->Kind() == TDBErrorKind::LinkLost)
                    m_callLost = LossAccount(*db);
            }
            m_callCancelled = IsStatementCancelled(e);
            // Shown but not thrown further, so that ShowResult still writes the output and
            // replaces the "running" text in the status bar.
            TzkApplication::HandleException(e);
        }
    }
    ShowResult();
    // Closed after ShowResult, which still reads the parameters of this query.
    qryExec->Close();
}

void TfrmExecProc::ShowResult()
{
    txtOutput->clear();
    QStringList lines{kOutputHead};
    QStringList args;
    // The arguments are collected in a pass of their own. The TABLE row stands first in the list,
    // and its select needs the values of the rows after it.
    for (int i = 0; i < lstParam->TopCount() && i < qryExec->Params().Count(); ++i) {
        TzkTreeNode *n = lstParam->TopItem(i);
        const QString a = ExecProcFunctionArg(n->SubItems().value(0), qryExec->Params()[i]);
        if (!a.isEmpty())
            args << a;
    }
    // Tells of the call alone. A table function fails later, while its rows are read, and that
    // error is kept apart in tableError.
    const bool failed = ExecStatus == esEndError;
    if (failed && !m_callLost.isEmpty())
        lines << m_callLost << QStringLiteral("戻り値と出力パラメータの値は返っていません。");
    else if (failed && m_callCancelled)
        lines << QStringLiteral("ストアドプログラムの実行はキャンセルされました。戻り値はありません。");
    else if (failed)
        lines << QStringLiteral("ストアドプログラムの実行に失敗しました。戻り値はありません。");
    // The read of a table function's rows is its run: its failure is the
    // run's, told after the output is written.
    std::exception_ptr tableError;
    for (int i = 0; i < lstParam->TopCount() && i < qryExec->Params().Count(); ++i) {
        TzkTreeNode *n = lstParam->TopItem(i);
        const TFDParam &p = qryExec->Params()[i];
        const QString type = n->SubItems().value(0);
        // A call that failed gave no return value: what its row holds is
        // only what was sent.
        if (failed && n->ImageIndex() == kParamImageResult)
            continue;
        // Nor, when its link dropped, any output: what the row holds was sent.
        if (!m_callLost.isEmpty() && (n->ImageIndex() == kParamImageOutput || n->ImageIndex() == kParamImageInOut)) {
            lines << n->Text() + QStringLiteral(" : (返っていません)");
            continue;
        }
        try {
            if (type == QLatin1String("TABLE")) {
                lines << n->Text() + QStringLiteral(" : TABLE");
                qryTblOpen->Close();
                qryTblOpen->SetSQL(
                    ExecProcTableSQL(cmbDataBase->currentText(), cmbSchema->currentText(), txtName->text(), args));
                bool lost = false;
                // Caught here rather than by the outer handler, so that rows which arrived before
                // the error can still be printed. The exception itself is kept and shown at the
                // end.
                try {
                    qryTblOpen->Open();
                } catch (const std::exception &e) {
                    tableError = std::current_exception();
                    m_failedAt = Now();
                    const auto *db = dynamic_cast<const EDBError *>(&e);
                    lost = db && db->Kind() == TDBErrorKind::LinkLost;
                }
                // Active is tested before Eof, because a failed open may have left no result to
                // ask. An error with no rows and a function that returns none get different lines,
                // so that a failure does not read as an empty result.
                if (tableError && (!qryTblOpen->Active() || qryTblOpen->Eof())) {
                    lines << QStringLiteral("(結果を読み取れませんでした)");
                } else if (qryTblOpen->Eof()) {
                    lines << QStringLiteral("(レコードが見つかりませんでした)");
                } else {
                    QStringList fields;
                    for (int f = 0; f < qryTblOpen->FieldCount(); ++f)
                        fields << qryTblOpen->Fields(f)->FieldName();
                    lines << fields.join(QLatin1Char('\t'));
                    for (; !qryTblOpen->Eof(); qryTblOpen->Next()) {
                        QStringList values;
                        for (int f = 0; f < qryTblOpen->FieldCount(); ++f)
                            values << qryTblOpen->Fields(f)->AsString();
                        lines << values.join(QLatin1Char('\t'));
                    }
                    // The rows that came before the failure, kept and shown
                    // as a part.
                    if (tableError)
                        lines << (lost ? QStringLiteral(
                                      "(結果の途中で接続が切断されました。表示している行は結果の一部です)")
                                       : QStringLiteral(
                                           "(結果の途中でエラーが発生しました。表示している行は結果の一部です)"));
                }
                qryTblOpen->Close();
                lines << QString();
            } else if (p.IsNull()) {
                lines << n->Text() + QStringLiteral(" : (null)");
                continue;
            } else {
                // A value the driver cut says so before it: the value may be
                // too long for the line to show its end.
                QString note;
                // The messages come from the finished call or from its error. If several match
                // this parameter, the last one is shown.
                for (const TDBMessage &m : std::as_const(m_callMessages))
                    if (IsOutputCutMessage(m, p.Name()))
                        note = QStringLiteral("※") + m.text + QLatin1Char(' ');
                lines << n->Text() + QStringLiteral(" : ") + note + ExecProcValueText(type, p);
            }
            QStringList sub = n->SubItems();
            if (sub.size() > 1) {
                // The row keeps the value that was typed, merely trimmed. What the server returned
                // goes to the output text, so the next run starts from the input and not from the
                // last result.
                sub[1] = sub[1].trimmed();
                n->SetSubItems(sub);
            }
        } catch (const std::exception &) {
            // One row's failure ends only that row's entry.
            qryTblOpen->Close();
        }
    }
    txtOutput->setPlainText(lines.join(QLatin1Char('\n')));
    // Set after the rows are written, so that the end time below is the moment the read failed
    // rather than the present.
    if (tableError)
        ExecStatus = esEndError;
    // A failed call shows its time too: the status must not go on saying
    // that the program runs.
    const QDateTime ended = ExecStatus == esEndError ? m_failedAt : Now();
    if (TzkStatusBar *bar = zkMainForm ? zkMainForm->stsMain() : nullptr; bar && bar->PanelCount() > 2)
        bar->SetPanelText(2, QStringLiteral("処理時間(HH:MM:SS.Ms)：") + ExecProcElapsed(tm.msecsTo(ended)));
    // Messages come last, when the output and the status bar are already up to date. A failed call
    // gets none here, because btnExecClick has shown its error.
    if (tableError) {
        try {
            std::rethrow_exception(tableError);
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
    } else if (!failed) {
        ShowAppMessage(QStringLiteral("プログラムを実行しました。"), MB_OK | MB_ICONINFORMATION);
    }
}

void TfrmExecProc::LoadWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // A maximised or minimised window keeps its size. Values missing from the store fall back to
    // the present width and height.
    if (windowState() == Qt::WindowNoState)
        resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
    // Not shown yet: laid out now, so that the splitter's room is known.
    if (layout())
        layout()->activate();
    const int total = spl1->height() - spl1->handleWidth();
    // Without a stored height, or with one that leaves either part too
    // small to use, the output takes two fifths.
    const int least = txtOutput->fontMetrics().lineSpacing() * 5;
    const int share = total * 2 / 5;
    int out =
        reg.ValueExists(QStringLiteral("OutputHeight")) ? reg.GetInteger(QStringLiteral("OutputHeight"), share) : share;
    if (out < least || out > total - least)
        out = share;
    // If the layout has given the splitter no height yet, the sizes set in the constructor stand.
    if (total > 0)
        spl1->setSizes({total - out, out});
}

void TfrmExecProc::SaveWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // Width and height are stored from the normal state alone, so closing a maximised window
    // leaves the last normal size in the store. The output's height is written in either case.
    if (windowState() == Qt::WindowNoState) {
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
    reg.WriteInteger(QStringLiteral("OutputHeight"), txtOutput->height());
}
