/*
 * Copies database objects to files and files into tables by running freebcp. The window gathers
 * its controls into a TLoaderSettings snapshot, the Loader*Command functions turn that and an
 * object into a program, arguments and standard input, and RunCommands first writes the parameter
 * file and then runs the commands, either in turn with output on the log page or through an
 * application-wide keeper of background processes. The object lists and the combo box share one
 * sorted model type whose entries carry the database, schema and name apart from the shown text.
 * File names are built from those three parts and read back into them when a file is chosen for
 * import. Options are stored before a run starts, and login data joins a command only after its
 * parameter line has been taken.
 */
#include "tools/floader.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "core/zkstdctl.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_history.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editorcontrol/edlines.h"
#include "platform/db/db.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QAbstractListModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

const QString kLayoutKey = QStringLiteral("LOADER");
const QString kStarted = QStringLiteral("BCPを開始しました。\r\n終了確認はプロセス情報画面で行って下さい。");
const QString kFinished = QStringLiteral("BCPを完了しました。");

// Gives an empty icon while there is no main window or it has no image list, so the controls can
// be built without either.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// Appends a switch and its value when the value is not blank.
void addSwitch(QStringList &arguments, const char *name, const QString &value)
{
    // A blank value must drop the switch as well, because a lone "-F" would take the next argument
    // as its value. " 100 " is passed as "100", and "0" counts as a value.
    const QString v = value.trimmed();
    if (!v.isEmpty())
        arguments << QLatin1String(name) << v;
}

// The optional switches every command line ends with, then the server.
void addTail(QStringList &arguments, const TLoaderSettings &s)
{
    addSwitch(arguments, "-e", s.BadFile);
    addSwitch(arguments, "-F", s.FirstRow);
    addSwitch(arguments, "-L", s.LastRow);
    addSwitch(arguments, "-m", s.Errors);
    addSwitch(arguments, "-b", s.Rows);
    addSwitch(arguments, "-A", s.BindSize);
    arguments << QStringLiteral("-S") << ClientToolServer(s.Server);
}

// The parameter-file form of a run: program and arguments, blank-joined.
QString parameterLine(const QString &program, const QStringList &arguments)
{
    // This text only goes into the parameter file. The runs take the argument list itself, so a
    // blank inside an argument does not split it there, although it looks like two words here.
    return (QStringList{program} + arguments).join(QLatin1Char(' '));
}

// The login switches and the standard input: "-P -" makes freebcp read the
// password from its input, so it never stands in the arguments. Windows
// authentication sends neither (FreeTDS takes the Kerberos ticket).
void addCredentials(TLoaderCommand &command, const TLoaderSettings &s)
{
    bool windows;
    QString login;
    QString password;
    // A connection without a login counts as Windows authentication even when its flag is not set.
    // CheckLoaderCredentials decides by the same rule, so the two must change together. The typed
    // user goes by the check box alone.
    if (s.CurrentUser) {
        windows = s.ConnectionWindowsAuth || s.ConnectionLogin.trimmed().isEmpty();
        login = s.ConnectionLogin.trimmed();
        password = s.ConnectionPassword;
    } else {
        windows = s.TypedWindowsAuth;
        login = s.TypedLogin.trimmed();
        password = s.TypedPassword;
    }
    if (windows)
        return;
    command.Arguments << QStringLiteral("-U") << login << QStringLiteral("-P") << QStringLiteral("-");
    // The line feed ends the password for the reader of the input. A password that held a line
    // break would end early, which is why CheckLoaderCredentials refuses one before the run.
    command.Input = password.toUtf8() + '\n';
}

// The last step of both command kinds, and its order matters: the parameter line is taken after
// the optional switches but before the credentials, so neither the login nor "-P -" reaches the
// parameter file. The caller has already put the table, direction and file first, where the tool
// expects them.
TLoaderCommand finish(TLoaderCommand command, const TLoaderSettings &s)
{
    addTail(command.Arguments, s);
    command.ParameterLine = parameterLine(command.Program, command.Arguments);
    addCredentials(command, s);
    return command;
}

// The log page's sink during a run: passes the lines on and notes a server
// error message ("Msg n, Level 11" or above), which freebcp can print and
// still end with status 0 (a refused bulk load, seen so).
class TLoaderRunSink : public IzkLineSink
{
public:
    // The target is not owned and must outlive the sink. It may be null, in which case the lines
    // are only examined.
    explicit TLoaderRunSink(IzkLineSink *target)
        : m_target(target)
    {
    }
    void AddLine(const QString &line) override
    {
        // "Msg 102, Level 15, State 1" captures 15 and counts as an error, while a message of
        // level 10 or below is passed on as information. The pattern is anchored, so the same
        // words further along a line do not match.
        static const QRegularExpression error(QStringLiteral("^Msg \\d+, Level (\\d+)"));
        const QRegularExpressionMatch m = error.match(line);
        if (m.hasMatch() && m.captured(1).toInt() >= 11)
            Error = true;
        if (m_target)
            m_target->AddLine(line);
    }
    // Once set it stays set, so a sink serves one command; RunCommands makes a new one for each.
    bool Error = false;

private:
    IzkLineSink *m_target;
};

// An empty folder stays empty, since adding the slash would turn a relative file name into one at
// the root. "/tmp" becomes "/tmp/", and "/tmp/" is left alone.
QString withSeparator(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// The background runs the application keeps: their processes live until
// they end, whatever window started them.
class TLoaderBackground : public QObject
{
public:
    // The keeper is a child of the application object, which must exist at the first call. The
    // QPointer turns null when the application deletes it, so no dangling pointer is handed out
    // afterwards.
    static TLoaderBackground *instance()
    {
        static QPointer<TLoaderBackground> keeper;
        if (!keeper) {
            keeper = new TLoaderBackground(QCoreApplication::instance());
            // The application's end must neither hang silently on them nor
            // leave them to be killed unasked.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, keeper,
                             [] { SettleLoaderBackgroundAtExit(); });
        }
        return keeper;
    }

    // Returns true once the process runs, not when it ends. The process belongs to the keeper and
    // removes itself on finishing, so callers get no handle to it.
    bool start(const TLoaderCommand &command)
    {
        auto *process = new QProcess(this);
        process->setProperty("object", command.Object);
        // The tool's output goes to the application's own output channels. With pipes that nobody
        // reads here, the output would have to be held in memory until the process ended.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->start(command.Program, command.Arguments);
        // A process that fails to start emits no finished signal, so the deleteLater connected
        // above would not run and the object is deleted by hand. The wait blocks the caller for up
        // to ten seconds.
        if (!process->waitForStarted(10000)) {
            delete process;
            return false;
        }
        // The password line goes in first and the channel is closed once it has been written, so
        // the tool sees the end of its input instead of waiting for more. With Windows
        // authentication the input is empty.
        process->write(command.Input);
        process->closeWriteChannel();
        return true;
    }

    // A process that has ended can still be a child until its deferred deletion is carried out,
    // hence the test of its state.
    QList<QProcess *> running() const
    {
        QList<QProcess *> out;
        for (QProcess *p : findChildren<QProcess *>(Qt::FindDirectChildrenOnly))
            if (p->state() != QProcess::NotRunning)
                out << p;
        return out;
    }

private:
    using QObject::QObject;
};

} // namespace

// --- Command lines -------------------------------------------------------------------

QString TLoaderObject::Text() const
{
    // Plain dotted text for showing to the user. A name may hold a dot itself, so this cannot be
    // split back reliably; the entries keep the three parts, and commands use LoaderTableArgument.
    return DataBase + QLatin1Char('.') + Schema + QLatin1Char('.') + Name;
}

// Splits typed text at the dots outside brackets and keeps the brackets in the parts. "db.[a.b].t"
// gives "db", "[a.b]" and "t", and "db..t" leaves the schema empty. The result is marked Typed so
// that later steps know the parts may carry brackets. On failure `object` is left unchanged.
bool ParseLoaderObject(const QString &text, TLoaderObject &object)
{
    const QString t = text.trimmed();
    QStringList parts{QString()};
    bool inBracket = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (inBracket) {
            parts.last() += c;
            if (c == QLatin1Char(']')) {
                // A doubled "]" inside brackets stands for one in the name and does not close it.
                // Both characters are kept and the index skips the second, so "[a]]b]" stays a
                // single part.
                if (i + 1 < t.size() && t.at(i + 1) == QLatin1Char(']'))
                    parts.last() += t.at(++i);
                else
                    inBracket = false;
            }
        } else if (c == QLatin1Char('[')) {
            parts.last() += c;
            inBracket = true;
        } else if (c == QLatin1Char('.')) {
            parts << QString();
        } else {
            parts.last() += c;
        }
    }
    // An unclosed bracket or a fourth part, such as a leading server name, is refused rather than
    // guessed at.
    if (inBracket || parts.size() > 3)
        return false;
    for (QString &p : parts)
        p = p.trimmed();
    // Empty text arrives here as one empty part, so this also refuses blank input as well as a
    // trailing dot.
    if (parts.last().isEmpty())
        return false;
    // Missing parts are the leading ones: "dbo.t" becomes an empty database, schema "dbo" and name
    // "t".
    while (parts.size() < 3)
        parts.prepend(QString());
    object = TLoaderObject{parts.at(0), parts.at(1), parts.at(2), true};
    return true;
}

// Writes the object as the tool's table argument with as many parts as are known. A database
// without a schema keeps the empty place, giving two dots between the quoted names, which the
// server takes as the default schema.
QString LoaderTableArgument(const TLoaderObject &object)
{
    const auto part = [&object](const QString &name) {
        // An empty part must stay empty; quoting it would name an object with an empty name. Typed
        // parts may be bracketed already, while listed ones are raw names and are quoted whole,
        // brackets included.
        if (name.isEmpty())
            return QString();
        return object.Typed ? BracketName(name, true) : QuoteName(name);
    };
    if (object.DataBase.isEmpty() && object.Schema.isEmpty())
        return part(object.Name);
    if (object.DataBase.isEmpty())
        return part(object.Schema) + QLatin1Char('.') + part(object.Name);
    return part(object.DataBase) + QLatin1Char('.') + part(object.Schema) + QLatin1Char('.') + part(object.Name);
}

namespace {

// The part with `letters` written as escapes too.
QString filePart(const QString &name, bool letters)
{
    return EscapedFileNamePart(name, letters);
}

// The value of hex digits; -1 when one is no hex digit.
int hexValue(QStringView digits)
{
    // Callers pass exactly four or two digits, so the value cannot overflow. "4f" gives 4 * 16 +
    // 15 = 79. An empty view would give 0, not -1, so the length has to be checked beforehand.
    int v = 0;
    for (const QChar c : digits) {
        const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// The name has the form database.schema.name plus the extension, with both dots written even when
// a part is empty. LoaderObjectFromFile splits on those dots to find the parts again.
QString exportFile(const QString &folder, const TLoaderObject &object, const QString &extension, bool letters)
{
    // A typed part may carry its brackets; a listed one is the name itself.
    const auto part = [&object, letters](const QString &name) {
        return filePart(object.Typed ? UnbracketName(name) : name, letters);
    };
    return withSeparator(folder) + part(object.DataBase) + QLatin1Char('.') + part(object.Schema) + QLatin1Char('.')
           + part(object.Name) + extension;
}

} // namespace

QString LoaderFileNamePart(const QString &name)
{
    return filePart(name, false);
}

// Turns "%uXXXX" and "%XX" back into characters. In "a%2Eb" the digits "2E" give a dot, so the
// result is "a.b". A percent sign not followed by enough hex digits is kept as it stands, so
// "100%" comes back unchanged and foreign file names do no harm.
QString LoaderNameFromFilePart(const QString &part)
{
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (c == QLatin1Char('%')) {
            const QStringView rest = QStringView(part).mid(i + 1);
            // The long form needs "u" and four digits, five characters after the percent sign.
            // Each escape is one UTF-16 unit, so a character outside the basic plane takes two in
            // a row. The index moves on by five and the loop's own step passes the last digit.
            if (rest.startsWith(QLatin1Char('u')) && rest.size() >= 5) {
                if (const int v = hexValue(rest.mid(1, 4)); v >= 0) {
                    out += QChar(char16_t(v));
                    i += 5;
                    continue;
                }
            }
            if (rest.size() >= 2) {
                if (const int v = hexValue(rest.left(2)); v >= 0) {
                    out += QChar(char16_t(v));
                    i += 2;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

// Reads an export's file name back into its parts. Only the folder and the last extension are
// dropped, so "/x/db.dbo.t.dat" gives db, dbo and t, while "t.dat" gives a name alone. More than
// three parts or an empty name is refused and `object` stays unchanged. The parts are real names,
// hence not Typed.
bool LoaderObjectFromFile(const QString &file, TLoaderObject &object)
{
    QStringList parts = QFileInfo(file).completeBaseName().split(QLatin1Char('.'));
    if (parts.size() > 3 || parts.last().isEmpty())
        return false;
    // Decoding comes after the split; the other way round, a dot restored from "%2E" would cut a
    // name in two.
    for (QString &p : parts)
        p = LoaderNameFromFilePart(p);
    while (parts.size() < 3)
        parts.prepend(QString());
    object = TLoaderObject{parts.at(0), parts.at(1), parts.at(2), false};
    return true;
}

QString LoaderExportFile(const QString &folder, const TLoaderObject &object, const QString &extension)
{
    return exportFile(folder, object, extension, false);
}

// Chooses one file per object and returns them in the order of `objects`, which ExecuteUnload
// relies on when it walks both lists by one index. An object keeps its plain name unless that
// clashes with an earlier object's or differs only in case from a file on disk.
QStringList LoaderExportFiles(const QString &folder, const QList<TLoaderObject> &objects, const QString &extension)
{
    // Compared without case: the folder may lie on a file system that
    // ignores it.
    QStringList files;
    // Case-folded path to the index of the object that has it, so that the message about a clash
    // can name both objects.
    QHash<QString, int> taken;
    // A file already there whose name differs only in case is another
    // object's, which a folder that ignores case would have replaced.
    QHash<QString, QString> present;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        present.insert(name.toCaseFolded(), name);
    // The same spelling gives false here, so repeating an export writes to the same file name
    // again instead of moving to an escaped one.
    const auto otherCase = [&present](const QString &file) {
        const QString name = QFileInfo(file).fileName();
        const auto there = present.constFind(name.toCaseFolded());
        return there != present.cend() && *there != name;
    };
    for (int i = 0; i < objects.size(); ++i) {
        QString file = LoaderExportFile(folder, objects.at(i), extension);
        // With the tables Item and ITEM of one schema, the first takes its plain name. The second
        // folds to the same key and is named again with its letters escaped too, while the first
        // one's name is left as it is.
        if (taken.contains(file.toCaseFolded()) || otherCase(file))
            file = exportFile(folder, objects.at(i), extension, true);
        // When the escaped name is taken as well, for instance because an object is listed twice,
        // the whole export stops here, before a command has been run.
        if (const auto other = taken.constFind(file.toCaseFolded()); other != taken.cend())
            throw Exception(QStringLiteral("%1 と %2 は、出力ファイル名が同じになります。")
                                .arg(objects.at(*other).Text(), objects.at(i).Text()));
        taken.insert(file.toCaseFolded(), i);
        files << file;
    }
    return files;
}

// Uses the plain file name without looking for clashes. A run over several objects goes through
// the overload below with the names from LoaderExportFiles.
TLoaderCommand LoaderUnloadCommand(const TLoaderSettings &settings, const TLoaderObject &object)
{
    return LoaderUnloadCommand(settings, object, LoaderExportFile(settings.SaveDir, object, QStringLiteral(".dat")));
}

TLoaderCommand LoaderUnloadCommand(const TLoaderSettings &settings, const TLoaderObject &object,
                                   const QString &dataFile)
{
    TLoaderCommand c;
    c.Program = settings.Program;
    c.Object = LoaderTableArgument(object);
    // "-n" writes the server's native format. LoaderLoadCommand asks for the same when no format
    // file is given, so a file exported here can be read back without one.
    c.Arguments << c.Object << QStringLiteral("out") << dataFile << QStringLiteral("-n");
    // Without it freebcp starts its session with "set textsize 4096", and
    // every (max), text, ntext, xml and image value would be cut there.
    c.Arguments << QStringLiteral("-T") << QString::number(kLoaderTextSize);
    return finish(std::move(c), settings);
}

TLoaderCommand LoaderLoadCommand(const TLoaderSettings &settings, const TLoaderObject &object)
{
    TLoaderCommand c;
    c.Program = settings.Program;
    c.Object = LoaderTableArgument(object);
    c.Arguments << c.Object << QStringLiteral("in") << settings.DataFile;
    // Either native format or a format file, not both: a format file already describes the fields
    // of the data.
    if (settings.ControlFile.isEmpty())
        c.Arguments << QStringLiteral("-n");
    else
        c.Arguments << QStringLiteral("-f") << settings.ControlFile;
    // Only an import hands the log file to the tool. An export leaves it out, and RunCommands
    // saves the log page to that file afterwards.
    addSwitch(c.Arguments, "-o", settings.LogFile);
    return finish(std::move(c), settings);
}

// Throws when the password could not travel as one line of standard input: "ab", a line feed and
// "cd" would be read as "ab". It looks at the same pair of sources as addCredentials. With Windows
// authentication no password is sent, so its content does not matter.
void CheckLoaderCredentials(const TLoaderSettings &settings)
{
    const QString password = settings.CurrentUser ? settings.ConnectionPassword : settings.TypedPassword;
    const bool windows = settings.CurrentUser
                             ? settings.ConnectionWindowsAuth || settings.ConnectionLogin.trimmed().isEmpty()
                             : settings.TypedWindowsAuth;
    if (!windows && (password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r'))))
        throw Exception(QStringLiteral("改行を含むパスワードはBCPに渡せません。"));
}

// The last line gets its line end too: the lines a and b become "a\r\nb\r\n", and an empty log is
// written as a single line end. A failed write reaches the caller as an exception.
void SaveLoaderLogCopy(const QString &fileName, const QStringList &lines)
{
    WriteFileChecked(fileName, lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

QString LoaderParameterFileName()
{
    return withSeparator(zkOption.TempDir) + QStringLiteral("BCP.PRM");
}

// Writes one line per command. Any failure throws, and since RunCommands calls this first, no
// process has been started by then. The write error is replaced by a message that names the file.
void SaveLoaderParameterFile(const QStringList &lines)
{
    if (!ForceDir(zkOption.TempDir))
        throw Exception(QStringLiteral("フォルダ \"%1\" を作成できません。").arg(zkOption.TempDir));
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    try {
        WriteFileChecked(LoaderParameterFileName(), text);
    } catch (const EFileWriteError &) {
        throw Exception(QStringLiteral("ファイル \"%1\" を書き込めません。").arg(LoaderParameterFileName()));
    }
}

// The result has three columns, the shown text, the schema and the name, and LoadObjectList reads
// them by position. Both branches must keep that order.
QString LoaderObjectListSQL(const QString &database, int dbVer, bool showSysObj)
{
    // The database name is needed in two forms: quoted as an identifier in front of the catalog
    // tables and as a string literal inside the shown text. Mixing them up would break on names
    // with brackets or quotes.
    const QString B = QuoteName(database);
    const QString Q = QStringLiteral("N") + QuoteSQLStr(database);
    // The display text first, then the parts it was made of: a name may
    // hold "." itself.
    QString sql = UseText(database);
    // From version 9 on the names come from the catalog views with real schemas; older servers
    // have only sysobjects, where the owner takes the schema's place. System tables, user tables
    // and views are asked for, and tables must also be in sys.tables while views pass without that
    // test. The outer join neither drops objects nor adds a column.
    if (dbVer >= 9)
        sql += QStringLiteral("select ") + Q
               + QStringLiteral(" + '.' + schema_name(a.schema_id) +  '.' + a.name, schema_name(a.schema_id), a.name "
                                "from ")
               + B + QStringLiteral(".sys.objects as a left outer join ") + B
               + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = "
                                "a.object_id and b.minor_id = 0 where a.type in (N'S',N'U',N'V') and (a.type not "
                                "in(N'S',N'U') or a.object_id in (select object_id from ")
               + B + QStringLiteral(".sys.tables)) ");
    else
        sql += QStringLiteral("select ") + Q
               + QStringLiteral(" + '.' + user_name(a.uid) +  '.' + a.name, user_name(a.uid), a.name from ") + B
               + QStringLiteral(".dbo.sysobjects as a left outer join ") + B
               + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and b.id = a.id and "
                                "b.smallid = 0  where a.xtype in (N'S',N'U',N'V')");
    // The filter is appended as text, so both branches above have to end inside their where
    // clause.
    if (!showSysObj)
        sql += SystemObjectFilter(dbVer);
    return sql;
}

// Gives the same three columns as LoaderObjectListSQL because one reader takes both results. The
// view sys.all_views does not exist before version 9, so the caller checks the version first.
QString LoaderSystemViewSQL(const QString &database)
{
    const QString B = QuoteName(database);
    return UseText(database) + QStringLiteral("select N") + QuoteSQLStr(database)
           + QStringLiteral(" + '.' + schema_name(a.schema_id) +  '.' + a.name, schema_name(a.schema_id), a.name from ")
           + B + QStringLiteral(".sys.all_views as a left outer join ") + B
           + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = a.object_id "
                            "and b.minor_id = 0 ");
}

// Looks along the search path and gives an empty string when nothing is found.
QString DefaultLoaderProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("freebcp"));
}

// --- Background runs -------------------------------------------------------------------

bool StartLoaderBackground(const TLoaderCommand &command)
{
    // Returns as soon as the process has started, or false when it has not within ten seconds. The
    // result of the run itself is not reported.
    return TLoaderBackground::instance()->start(command);
}

QStringList RunningLoaderBackground()
{
    QStringList out;
    for (QProcess *p : TLoaderBackground::instance()->running())
        out << p->property("object").toString();
    return out;
}

// Runs when the application is about to quit, and asks nothing when no run is left. A given `ask`
// replaces the message box and also suppresses the progress box; its true means wait, false means
// end the runs.
void SettleLoaderBackgroundAtExit(const std::function<bool(const QString &text)> &ask)
{
    const QList<QProcess *> running = TLoaderBackground::instance()->running();
    if (running.isEmpty())
        return;
    QStringList names;
    for (QProcess *p : running)
        names << p->property("object").toString();
    const QString text = QStringLiteral("次のBCPがまだ実行中です。\r\n") + names.join(QStringLiteral("\r\n"))
                         + QStringLiteral("\r\n\r\n終了を待ちますか？（いいえ：BCPを中止します）");
    const bool wait = ask ? ask(text) : ShowAppMessage(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (wait) {
        // The user can still give up waiting: the box's button ends them.
        std::unique_ptr<QProgressDialog> progress;
        if (!ask) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("BCPの終了を待っています…"),
                                                         QStringLiteral("BCPを中止"), 0, 0);
            progress->setWindowModality(Qt::ApplicationModal);
            progress->setMinimumDuration(0);
            progress->show();
        }
        for (QProcess *p : running) {
            // Waiting goes in slices of 100 ms with the events handled in between, so the progress
            // box is painted and its button answers. There is no time limit; without a progress
            // box only the end of the process leaves the loop.
            while (p->state() != QProcess::NotRunning && !(progress && progress->wasCanceled())) {
                p->waitForFinished(100);
                QCoreApplication::processEvents();
            }
        }
    }
    // Reached after waiting, after a cancelled wait and after the answer no, so it deals only with
    // what still runs. Each process is asked to end and gets three seconds before it is killed,
    // then up to three more to be gone.
    for (QProcess *p : running) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

// --- The window ---------------------------------------------------------------------------

// The objects of a list, sorted by their texts (letter case aside). Lists of
// tens of thousands are filled and moved in one reset each: per-row items
// and insertions would cost more than reading them from the server.
struct TLoaderObjectEntry
{
    // The parts as the server gave them. They are kept because Text cannot be taken apart again
    // when a name holds a dot.
    TLoaderObject Object;
    QString Text;
};
// Moved as bytes when a list grows: its texts do not point into it.
Q_DECLARE_TYPEINFO(TLoaderObjectEntry, Q_RELOCATABLE_TYPE);

// The model behind lstSelect, lstAll and the combo box. Rows change only through Reset, so a view
// loses its selection with every change, and the rows are kept sorted by Less throughout.
class TLoaderObjectModel : public QAbstractListModel
{
public:
    using Entry = TLoaderObjectEntry;
    // Shared until changed: the combo and lstAll start from one sorted list.
    using Entries = QList<Entry>;
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The edit role must answer too, because an editable combo box reads its item texts by
        // that role.
        if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return m_rows.at(index.row()).Text;
    }
    // The row is not checked; callers have to stay within rowCount().
    const Entry &At(int row) const { return m_rows.at(row); }
    const Entries &Rows() const { return m_rows; }

    // Sorts the rows (their keys made where missing) and shows them.
    static bool Less(const Entry &a, const Entry &b) { return CompareIgnoringCase(a.Text, b.Text) < 0; }
    static void Sort(Entries &rows)
    {
        // A server that sent them in order costs one pass.
        if (std::is_sorted(rows.cbegin(), rows.cend(), Less))
            return;
        // Positions are sorted, not the entries: moving the texts of an
        // entry per swap would cost more than the comparisons.
        const std::vector<int> order =
            OrderIgnoringCase(int(rows.size()), [&rows](int i) { return QStringView(rows.at(i).Text); });
        Entries sorted;
        sorted.reserve(rows.size());
        // Each entry is moved out, which leaves an emptied one behind. This relies on `order`
        // holding each position once; the old list is replaced right afterwards.
        for (int i : order)
            sorted.append(std::move(rows[i]));
        rows = std::move(sorted);
    }
    // `sorted` is the caller's promise that the rows are in the order of Less already, which saves
    // the pass. A wrong promise would be shown as it is, since nothing checks it later.
    void Reset(Entries rows, bool sorted = false)
    {
        if (!sorted)
            Sort(rows);
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Removes the rows (any order, each once) and returns them.
    Entries Take(const QList<int> &rows)
    {
        // Rows are marked first and then split in one pass, so their order does not matter, a
        // repeated row counts once and one out of range is ignored. Rows 4 and 1 of five give
        // entries 1 and 4, and 0, 2 and 3 stay. Both parts keep their sorted order, hence the true
        // in the reset.
        std::vector<bool> taken(size_t(m_rows.size()), false);
        for (int r : rows)
            if (r >= 0 && r < m_rows.size())
                taken[size_t(r)] = true;
        Entries out, kept;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            (taken[size_t(i)] ? out : kept).append(m_rows.at(i));
        Reset(std::move(kept), true);
        return out;
    }
    // Sorts the joined list anew, so moved entries land at their place rather than at the end.
    // Equal entries are not merged.
    void Add(const Entries &more)
    {
        Entries rows = m_rows;
        rows.append(more);
        Reset(std::move(rows));
    }

private:
    Entries m_rows;
};

// Abort has to leave the function, as AOwner is used right after the first one. A window found
// under the same caption also ends the call, so an owner does not get a second one for the same
// login, server and database.
TfrmLoader *TfrmLoader::ShowWindow(TfrmObject *AOwner, const QString &item)
{
    if (!AOwner)
        Abort();
    const QString caption = QStringLiteral("BCP - ") + AOwner->g_UserID + QStringLiteral(" @ ") + AOwner->g_Server
                            + QLatin1Char('.') + AOwner->g_DataBase;
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, caption, true, AOwner))
        Abort();
    auto *w = new TfrmLoader(AOwner);
    // Reading the objects can fail on the server. The window is already shown by then, so it is
    // closed before the exception goes on to the caller.
    try {
        w->ShowMDIChild();
        // Replaces the title the constructor set through CaptionConnection, so that a later
        // FindWindow above has this same caption to compare with.
        w->setWindowTitle(caption);
        w->LoadObjectList();
        // Must follow LoadObjectList, because it looks the names up in lstAll.
        w->Preselect(item);
    } catch (...) {
        w->Close();
        throw;
    }
    return w;
}

TfrmLoader::TfrmLoader(TfrmObject *AOwner)
    : TzkForm(ToolWindowOwner(AOwner))
{
    // The base class was given what ToolWindowOwner returned. When that leaves another owner form
    // than AOwner, the link is set here, since Connection() and Settings() read the connection
    // through it.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmLoader"));
    setWindowTitle(QStringLiteral("BCP"));
    SetHelpContext(41600);
    resize(640, 520);
    BuildControls();
    qryTable = new TFDQuery(this);
    qryTable->setObjectName(QStringLiteral("qryTable"));
    InitForm();
    CreateTaskButton();
    SetIcon(9);
    // Needs the controls from BuildControls, and must come before FindLoaderProgram, which
    // replaces the restored program path only when it names no file.
    RestoreOptions();
    FindLoaderProgram();
    {
        // Filling the box must not look like a choice of connection to listeners; the blocker ends
        // with this block.
        const QSignalBlocker block(cmbConnection);
        FillToolConnections(cmbConnection, OwnerForm(), true);
    }
    CaptionConnection();
}

void TfrmLoader::BuildControls()
{
    actExec = new QAction(mainImage(28), QStringLiteral("実行(&E)"), this);
    actExec->setObjectName(QStringLiteral("actExec"));
    actExit = new QAction(mainImage(42), QStringLiteral("終了(&X)"), this);
    actExit->setObjectName(QStringLiteral("actExit"));
    // An exception must not escape from a slot into Qt's event loop, so steps that can throw are
    // wrapped in RunSafely.
    connect(actExec, &QAction::triggered, this, [this] { RunSafely([this] { btnExecClick(); }); });
    connect(actExit, &QAction::triggered, this, [this] { Close(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QAction *a : {actExec, actExit}) {
        auto *b = new QToolButton(tolCmd);
        b->setObjectName(a == actExec ? QStringLiteral("btnExec") : QStringLiteral("btnExit"));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setMinimumWidth(78);
        tolCmd->addWidget(b);
    }
    tolCmd->addSeparator();
    cmbConnection = new TzkConnectionComboBox(tolCmd);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    cmbConnection->setMinimumWidth(260);
    tolCmd->addWidget(cmbConnection);
    // `activated` comes only from the user's choice, not from filling the box in code, so DBChange
    // does not trigger a reload through it.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
    root->addWidget(tolCmd);

    pagLoader = new QTabWidget(this);
    pagLoader->setObjectName(QStringLiteral("pagLoader"));
    root->addWidget(pagLoader, 1);

    const auto browseButton = [](QWidget *parent, const char *name) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setText(QStringLiteral("..."));
        return b;
    };
    const auto edit = [](QWidget *parent, const char *name) {
        auto *e = new TzkStrEdit(parent);
        e->setObjectName(QLatin1String(name));
        return e;
    };

    // --- Export page.
    tabUnload = new QWidget(pagLoader);
    tabUnload->setObjectName(QStringLiteral("tabUnload"));
    auto *unload = new QVBoxLayout(tabUnload);
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("保存先"), tabUnload));
    txtSaveDir = edit(tabUnload, "txtSaveDir");
    dirRow->addWidget(txtSaveDir, 1);
    btnExpFile = browseButton(tabUnload, "btnExpFile");
    dirRow->addWidget(btnExpFile);
    unload->addLayout(dirRow);
    chkCtlFile = new QCheckBox(QStringLiteral("フォーマットファイルを出力する(*.fmt)"), tabUnload);
    chkCtlFile->setObjectName(QStringLiteral("chkCtlFile"));
    // freebcp writes no format files: the box shows the stored choice only.
    chkCtlFile->setEnabled(false);
    chkCtlFile->setToolTip(QStringLiteral("freebcpはフォーマットファイルを出力できません。"));
    chkDataFile = new QCheckBox(QStringLiteral("データファイルを出力する(*.dat)"), tabUnload);
    chkDataFile->setObjectName(QStringLiteral("chkDataFile"));
    unload->addWidget(chkCtlFile);
    unload->addWidget(chkDataFile);
    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("対象オブジェクト"), tabUnload), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("選択可能オブジェクト"), tabUnload), 0, 2);
    // Each list owns its model, and listModel() casts to this type without a check, so a list must
    // not be given another model. The event filter brings the Enter and Delete keys to the window.
    const auto list = [this](const char *name) {
        auto *l = new QListView(tabUnload);
        l->setObjectName(QLatin1String(name));
        l->setModel(new TLoaderObjectModel(l));
        l->setEditTriggers(QAbstractItemView::NoEditTriggers);
        l->setUniformItemSizes(true);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->installEventFilter(this);
        return l;
    };
    lstSelect = list("lstSelect");
    lstAll = list("lstAll");
    lists->addWidget(lstSelect, 1, 0);
    lists->addWidget(lstAll, 1, 2);
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    const auto move = [this, moves](const char *name, const QString &hint, int image) {
        auto *b = new QToolButton(tabUnload);
        b->setObjectName(QLatin1String(name));
        b->setIcon(mainImage(image));
        b->setToolTip(hint);
        moves->addWidget(b);
        return b;
    };
    btnInsAll = move("btnInsAll", QStringLiteral("全て追加"), 31);
    btnIns = move("btnIns", QStringLiteral("追加"), 32);
    btnDel = move("btnDel", QStringLiteral("削除"), 33);
    btnDelAll = move("btnDelAll", QStringLiteral("全て削除"), 34);
    moves->addStretch(1);
    lists->addLayout(moves, 1, 1);
    lists->setColumnStretch(0, 1);
    lists->setColumnStretch(2, 1);
    unload->addLayout(lists, 1);
    pagLoader->addTab(tabUnload, QStringLiteral("DB→ファイル"));
    connect(btnInsAll, &QToolButton::clicked, this, [this] { btnInsAllClick(); });
    connect(btnIns, &QToolButton::clicked, this, [this] { btnInsClick(); });
    connect(btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(btnDelAll, &QToolButton::clicked, this, [this] { btnDelAllClick(); });
    connect(lstAll, &QListView::doubleClicked, this, [this] { btnInsClick(); });
    connect(lstSelect, &QListView::doubleClicked, this, [this] { btnDelClick(); });
    connect(btnExpFile, &QToolButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QStringLiteral("出力先を選択して下さい。"), txtSaveDir->text());
        if (!chosen.isEmpty())
            txtSaveDir->setText(chosen);
    });

    // --- Import page.
    TabLoad = new QWidget(pagLoader);
    TabLoad->setObjectName(QStringLiteral("TabLoad"));
    auto *load = new QGridLayout(TabLoad);
    int row = 0;
    // Places a label, a field and perhaps a button in the next grid row. The counter is captured
    // by reference and shared with the groups below, so the order of the calls is the order on the
    // page.
    const auto fileRow = [&](const QString &label, QWidget *field, QWidget *button) {
        load->addWidget(new QLabel(label, TabLoad), row, 0);
        load->addWidget(field, row, 1, 1, 3);
        if (button)
            load->addWidget(button, row, 4);
        ++row;
    };
    cmbObject = new QComboBox(TabLoad);
    cmbObject->setObjectName(QStringLiteral("cmbObject"));
    cmbObject->setEditable(true);
    // Typed text is no entry of the list. By default the Enter key would try to add it to the
    // model.
    cmbObject->setInsertPolicy(QComboBox::NoInsert);
    cmbObject->setModel(new TLoaderObjectModel(cmbObject));
    // Tens of thousands of objects: the box is not sized to its items.
    cmbObject->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbObject->setMinimumContentsLength(30);
    if (auto *view = qobject_cast<QListView *>(cmbObject->view()))
        view->setUniformItemSizes(true);
    fileRow(QStringLiteral("対象オブジェクト"), cmbObject, nullptr);
    txtControlFile = edit(TabLoad, "txtControlFile");
    auto *btnLoadFile = browseButton(TabLoad, "btnLoadFile");
    fileRow(QStringLiteral("フォーマットファイル"), txtControlFile, btnLoadFile);
    txtDataFile = edit(TabLoad, "txtDataFile");
    auto *btnDataFile = browseButton(TabLoad, "btnDataFile");
    fileRow(QStringLiteral("データファイル"), txtDataFile, btnDataFile);
    txtLogFile = edit(TabLoad, "txtLogFile");
    fileRow(QStringLiteral("ログファイル"), txtLogFile, nullptr);
    txtBadFile = edit(TabLoad, "txtBadFile");
    fileRow(QStringLiteral("不良ファイル"), txtBadFile, nullptr);

    auto *rdoUserID = new QGroupBox(QStringLiteral(" 接続ユーザー"), TabLoad);
    rdoUserID->setObjectName(QStringLiteral("rdoUserID"));
    auto *users = new QGridLayout(rdoUserID);
    rdoCurrentUser = new QRadioButton(QStringLiteral("現行ユーザーを使用"), rdoUserID);
    rdoCurrentUser->setObjectName(QStringLiteral("rdoCurrentUser"));
    rdoTypedUser = new QRadioButton(QStringLiteral("ユーザーを指定"), rdoUserID);
    rdoTypedUser->setObjectName(QStringLiteral("rdoTypedUser"));
    chkSQLWindow = new QCheckBox(QStringLiteral("WINDOWS認証"), rdoUserID);
    chkSQLWindow->setObjectName(QStringLiteral("chkSQLWindow"));
    txtUserID = edit(rdoUserID, "txtUserID");
    txtPass = edit(rdoUserID, "txtPass");
    txtPass->setEchoMode(QLineEdit::Password);
    lblUserID = new QLabel(QStringLiteral("(ログイン)"), rdoUserID);
    lblPass = new QLabel(QStringLiteral("(パスワード)"), rdoUserID);
    users->addWidget(rdoCurrentUser, 0, 0, 1, 2);
    users->addWidget(rdoTypedUser, 1, 0);
    users->addWidget(chkSQLWindow, 1, 1);
    users->addWidget(txtUserID, 2, 0);
    users->addWidget(lblUserID, 2, 1);
    users->addWidget(txtPass, 3, 0);
    users->addWidget(lblPass, 3, 1);
    load->addWidget(rdoUserID, row, 0, 1, 5);
    ++row;
    // `clicked` is not emitted by setChecked, so code that sets these boxes has to bring the
    // dependent fields in line itself, as RestoreOptions does.
    connect(rdoCurrentUser, &QRadioButton::clicked, this, [this] { rdoUserIDClick(); });
    connect(rdoTypedUser, &QRadioButton::clicked, this, [this] { rdoUserIDClick(); });
    connect(chkSQLWindow, &QCheckBox::clicked, this, [this] { chkSQLWindowClick(); });

    const auto number = [this](const char *name) {
        auto *e = new TzkNumEdit(TabLoad);
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(90);
        return e;
    };
    txtFirstRow = number("txtFirstRow");
    txtLastRow = number("txtLastRow");
    txtErrors = number("txtErrors");
    txtRows = number("txtRows");
    txtBindSize = number("txtBindSize");
    const auto numberRow = [&](const QString &l1, QWidget *f1, const QString &l2, QWidget *f2) {
        load->addWidget(new QLabel(l1, TabLoad), row, 0);
        load->addWidget(f1, row, 1);
        if (f2) {
            load->addWidget(new QLabel(l2, TabLoad), row, 2);
            load->addWidget(f2, row, 3);
        }
        ++row;
    };
    numberRow(QStringLiteral("開始行"), txtFirstRow, QStringLiteral("終了行"), txtLastRow);
    numberRow(QStringLiteral("許容エラー数"), txtErrors, QStringLiteral("コミットあたり行数"), txtRows);
    numberRow(QStringLiteral("パケットサイズ"), txtBindSize, QString(), nullptr);
    chkQuoted = new QCheckBox(QStringLiteral("2重引用符を有効"), TabLoad);
    chkQuoted->setObjectName(QStringLiteral("chkQuoted"));
    chkBackground = new QCheckBox(QStringLiteral("バックグラウンド実行"), TabLoad);
    chkBackground->setObjectName(QStringLiteral("chkBackground"));
    load->addWidget(chkQuoted, row, 0, 1, 2);
    load->addWidget(chkBackground, row, 2, 1, 2);
    ++row;
    txtLoader = edit(TabLoad, "txtLoader");
    btnLoaderPgm = browseButton(TabLoad, "btnLoaderPgm");
    fileRow(QStringLiteral("使用ツール"), txtLoader, btnLoaderPgm);
    load->setRowStretch(row, 1);
    load->setColumnStretch(3, 1);
    pagLoader->addTab(TabLoad, QStringLiteral("ファイル→DB"));

    const auto openFile = [this](const QString &filter, const QString &start, bool mustExist) {
        return QFileDialog::getOpenFileName(this, QString(), start, filter, nullptr,
                                            mustExist ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
    };
    connect(btnLoaderPgm, &QToolButton::clicked, this, [this, openFile] {
        const QString f = openFile(QStringLiteral("すべてのファイル(*)"), txtLoader->text(), false);
        if (!f.isEmpty())
            txtLoader->setText(f);
    });
    connect(btnLoadFile, &QToolButton::clicked, this, [this, openFile] {
        const QString f =
            openFile(QStringLiteral("フォーマットファイル(*.fmt);;すべてのファイル(*)"), txtControlFile->text(), true);
        if (!f.isEmpty()) {
            txtControlFile->setText(f);
            // Setting the text in code emits no editingFinished, so the follow-up is called
            // directly. The data file button does the same.
            txtControlFileExit();
        }
    });
    connect(btnDataFile, &QToolButton::clicked, this, [this, openFile] {
        const QString f =
            openFile(QStringLiteral("データファイル(*.dat);;すべてのファイル(*)"), txtDataFile->text(), true);
        if (!f.isEmpty()) {
            txtDataFile->setText(f);
            txtDataFileExit();
        }
    });
    connect(txtControlFile, &QLineEdit::editingFinished, this, [this] { txtControlFileExit(); });
    connect(txtDataFile, &QLineEdit::editingFinished, this, [this] { txtDataFileExit(); });

    // --- Log page.
    tabLog = new QWidget(pagLoader);
    tabLog->setObjectName(QStringLiteral("tabLog"));
    auto *logLayout = new QVBoxLayout(tabLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    txtLog = new TzkMemo(tabLog);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->SetReadOnly(true);
    logLayout->addWidget(txtLog);
    pagLoader->addTab(tabLog, QStringLiteral("結果ログ"));
    connect(pagLoader, &QTabWidget::currentChanged, this, [this] { pagLoaderChange(); });
}

// Fills the controls from the stored options. A stored login decides the user choice: with one,
// the typed user is set, and without one the connection's user. The file names and the row range
// are not taken over, so a new window starts without them.
void TfrmLoader::RestoreOptions()
{
    const TLoadOption &o = LoadOption;
    txtSaveDir->setText(o.SaveDir);
    chkCtlFile->setChecked(o.WriteCtlFile);
    chkDataFile->setChecked(o.WriteDataFile);
    txtLogFile->setText(o.LogFile);
    txtBadFile->setText(o.BadFile);
    txtErrors->SetValueInt(o.Errors);
    txtRows->SetValueInt(o.Rows);
    txtBindSize->SetValueInt(o.BindSize);
    chkBackground->setChecked(o.Background);
    txtLoader->setText(o.Loader);
    if (!o.UserID.trimmed().isEmpty()) {
        rdoTypedUser->setChecked(true);
        txtUserID->setText(o.UserID);
        txtPass->setText(o.Pass);
    } else {
        rdoCurrentUser->setChecked(true);
        // The same state that rdoUserIDClick would set, done here because checking the button in
        // code does not call it.
        for (QWidget *w :
             {static_cast<QWidget *>(chkSQLWindow), static_cast<QWidget *>(txtUserID), static_cast<QWidget *>(txtPass),
              static_cast<QWidget *>(lblUserID), static_cast<QWidget *>(lblPass)})
            w->setEnabled(false);
    }
}

// Takes the controls into the shared LoadOption and saves the settings. `withFiles` is true for an
// import only; an export leaves the stored format and data file names as they were.
void TfrmLoader::StoreOptions(bool withFiles)
{
    TLoadOption &o = LoadOption;
    o.SaveDir = txtSaveDir->text();
    o.WriteCtlFile = chkCtlFile->isChecked();
    o.WriteDataFile = chkDataFile->isChecked();
    if (withFiles) {
        o.ControlFile = txtControlFile->text();
        o.DataFile = txtDataFile->text();
    }
    o.LogFile = txtLogFile->text();
    o.BadFile = txtBadFile->text();
    o.Windows = chkSQLWindow->isChecked();
    o.UserID = txtUserID->text();
    o.Pass = txtPass->text();
    o.FirstRow = txtFirstRow->ValueInt();
    o.LastRow = txtLastRow->ValueInt();
    o.Errors = txtErrors->ValueInt();
    o.Rows = txtRows->ValueInt();
    o.BindSize = txtBindSize->ValueInt();
    o.Quoted = chkQuoted->isChecked();
    o.Background = chkBackground->isChecked();
    o.Loader = txtLoader->text();
    // What the user set is on disk before the tool runs.
    StoreSettingsTold();
}

// Null when there is no owner form or the form behind it is no TfrmObject. Callers test for that
// and do nothing.
TfrmObject *TfrmLoader::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Reports an exception to the user instead of letting it pass. The step is left at the point where
// it threw, so what it did before stays done.
void TfrmLoader::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// A path that names an existing file is kept. Otherwise the program found on the search path
// replaces it, and when there is none the text stays, so the user still sees what was stored.
void TfrmLoader::FindLoaderProgram()
{
    const QString current = txtLoader->text().trimmed();
    if (!current.isEmpty() && QFileInfo(current).isFile())
        return;
    const QString found = DefaultLoaderProgram();
    if (!found.isEmpty())
        txtLoader->setText(found);
}

void TfrmLoader::CaptionConnection()
{
    TfrmObject *form = Connection();
    if (!form)
        return;
    setWindowTitle(QStringLiteral("BCP - ") + form->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(QStringLiteral("BCP"), form->GetConnectInfo(QString(), QString(), false));
}

// Nothing changes when the switch does not take place. After a switch the objects are read again,
// which also empties the chosen ones, as they belonged to the previous connection.
void TfrmLoader::cmbConnectionChange()
{
    if (!SwitchToolConnection(this, cmbConnection, false))
        return;
    CaptionConnection();
    LoadObjectList();
}

// Refills the connection box with its signals blocked. A negative index from the refill closes the
// window, after the blocker has ended.
void TfrmLoader::DBChange()
{
    int index;
    {
        const QSignalBlocker block(cmbConnection);
        index = FillToolConnections(cmbConnection, OwnerForm(), true);
    }
    if (index < 0)
        Close();
}

namespace {

// The model class has no Q_OBJECT, so qobject_cast is not available, and the cast holds only for
// the two lists made in BuildControls.
TLoaderObjectModel *listModel(const QListView *list)
{
    return static_cast<TLoaderObjectModel *>(list->model());
}

} // namespace

QStringList TfrmLoader::Texts(const QListView *list)
{
    QStringList out;
    const TLoaderObjectModel *m = listModel(list);
    for (int i = 0; i < m->rowCount(); ++i)
        out << m->At(i).Text;
    return out;
}

// Reads the database names, then the objects of each database, and sorts the whole once. The combo
// box and lstAll receive the same list and lstSelect starts empty.
void TfrmLoader::LoadObjectList()
{
    TfrmObject *form = Connection();
    if (!form)
        return;
    TSQLWaitCursor busy;
    // A reload mostly finds what the lists held: room for that many at once.
    const qsizetype before = listModel(lstAll)->rowCount() + listModel(lstSelect)->rowCount();
    // The lists are emptied before the first read, so a failure on the way leaves them empty
    // instead of showing objects of the previous connection.
    listModel(lstAll)->Reset({});
    listModel(lstSelect)->Reset({});
    // Resetting the model and the index changes the box's edit text, so what the user typed is
    // kept here and put back at the end.
    const QString typed = cmbObject->currentText();
    auto *objects = static_cast<TLoaderObjectModel *>(cmbObject->model());
    objects->Reset({});
    TLoaderObjectModel::Entries found;
    found.reserve(before);
    // The names first, then the per-database reads: one result at a time.
    QStringList databases;
    for (TFDQuery *q = form->OpenSQL(GetDatabaseSQL(false)); !q->Eof(); q->Next())
        databases << q->Fields(0)->AsString();
    const bool sys = zkOption.ShowSysObj;
    // Reads the columns by position: shown text, schema, name. The entries are marked as not
    // typed, so their names are later quoted whole even when they begin with a bracket.
    const auto read = [this, &found](const QString &database, const QString &sql) {
        qryTable->Close();
        qryTable->SetSQL(sql);
        qryTable->Open();
        for (; !qryTable->Eof(); qryTable->Next())
            found.append(
                {TLoaderObject{database, qryTable->Fields(1)->AsString(), qryTable->Fields(2)->AsString(), false},
                 qryTable->Fields(0)->AsString()});
        qryTable->Close();
    };
    for (const QString &D : databases) {
        read(D, LoaderObjectListSQL(D, form->DBVer, sys));
        // Version 9 and above, the same limit at which LoaderObjectListSQL turns to the catalog
        // views. System views are added only when system objects are to be shown.
        if (form->DBVer > 8 && sys)
            read(D, LoaderSystemViewSQL(D));
    }
    TLoaderObjectModel::Sort(found);
    // The first reset copies the list and the second takes it over. QList shares its data until
    // one side changes, so the entries exist once until the user moves some.
    objects->Reset(found, true);
    listModel(lstAll)->Reset(std::move(found), true);
    // Clears the edit text as well, so it must come before the typed text is put back.
    cmbObject->setCurrentIndex(-1);
    cmbObject->setEditText(typed);
}

// Takes lines of shown texts and moves the matching entries to lstSelect. Lines that match no
// entry are passed over, and a repeated line counts once.
void TfrmLoader::Preselect(const QString &item)
{
    TLoaderObjectModel *all = listModel(lstAll);
    QHash<QString, int> rows;
    // Goes backwards because a later insert replaces an earlier one: for equal texts at rows 3 and
    // 5 the map ends with 3, the first.
    for (int i = all->rowCount() - 1; i >= 0; --i)
        rows.insert(all->At(i).Text, i);
    QList<int> chosen;
    for (const QString &line : item.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const auto it = rows.constFind(line);
        if (it != rows.constEnd() && !chosen.contains(*it))
            chosen << *it;
    }
    MoveRows(all, listModel(lstSelect), chosen);
}

// A row outside the list gives an empty object instead of reading past the end.
TLoaderObject TfrmLoader::ObjectAt(const QListView *list, int row)
{
    const TLoaderObjectModel *m = listModel(list);
    return row >= 0 && row < m->rowCount() ? m->At(row).Object : TLoaderObject{};
}

// The text decides, not the current index, since the user may have typed over a chosen entry. An
// exact match with a listed text comes first, so a name holding dots or brackets is taken as read;
// only other text is parsed.
bool TfrmLoader::TargetObject(TLoaderObject &object) const
{
    const QString text = cmbObject->currentText();
    const int index = cmbObject->findText(text, Qt::MatchExactly);
    if (index >= 0) {
        object = static_cast<const TLoaderObjectModel *>(cmbObject->model())->At(index).Object;
        return true;
    }
    return ParseLoaderObject(text, object);
}

void TfrmLoader::MoveRows(TLoaderObjectModel *from, TLoaderObjectModel *to, const QList<int> &rows)
{
    // With nothing to move, the resets are spared; they would clear the selection in both lists.
    if (rows.isEmpty())
        return;
    // Take removes the entries before Add puts them into the other list, so an object is in one of
    // the two and keeps its separate parts on the way.
    to->Add(from->Take(rows));
}

void TfrmLoader::MoveItems(QListView *from, QListView *to, bool all)
{
    QList<int> rows;
    if (all) {
        for (int i = 0; i < from->model()->rowCount(); ++i)
            rows << i;
    } else {
        for (const QModelIndex &index : from->selectionModel()->selectedRows())
            rows << index.row();
    }
    MoveRows(listModel(from), listModel(to), rows);
}

void TfrmLoader::btnInsAllClick()
{
    MoveItems(lstAll, lstSelect, true);
}

void TfrmLoader::btnInsClick()
{
    MoveItems(lstAll, lstSelect, false);
}

void TfrmLoader::btnDelClick()
{
    MoveItems(lstSelect, lstAll, false);
}

void TfrmLoader::btnDelAllClick()
{
    MoveItems(lstSelect, lstAll, true);
}

bool TfrmLoader::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true ends the key press here, so the list view does not act on it as well.
        // Other keys go on to the base class.
        if (watched == lstAll && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            btnInsClick();
            return true;
        }
        if (watched == lstSelect && key == Qt::Key_Delete) {
            btnDelClick();
            return true;
        }
    }
    return TzkForm::eventFilter(watched, event);
}

// Login and password can be typed only for a typed user without Windows authentication. Otherwise
// they are cleared, not just disabled, so StoreOptions saves an empty login and the next window
// starts with the connection's user.
void TfrmLoader::chkSQLWindowClick()
{
    const bool typed = !chkSQLWindow->isChecked() && rdoTypedUser->isChecked();
    for (TzkStrEdit *e : {txtUserID, txtPass}) {
        e->setEnabled(typed);
        if (!typed)
            e->clear();
    }
}

void TfrmLoader::rdoUserIDClick()
{
    const bool typed = rdoTypedUser->isChecked();
    chkSQLWindow->setEnabled(typed);
    lblUserID->setEnabled(typed);
    lblPass->setEnabled(typed);
    // The box must be unchecked before chkSQLWindowClick, which works out the state of the fields
    // from both buttons. Unchecking in code does not call it, hence the direct call.
    if (!typed)
        chkSQLWindow->setChecked(false);
    chkSQLWindowClick();
}

// The run action is off on the log page, where btnExecClick would do nothing. Opening the page
// shows the log file again if one is named, but not while the window is disabled.
void TfrmLoader::pagLoaderChange()
{
    const bool log = pagLoader->currentWidget() == tabLog;
    actExec->setEnabled(!log);
    if (log && isEnabled() && !txtLogFile->text().isEmpty())
        ReloadLogFile();
}

void TfrmLoader::ReloadLogFile()
{
    const QString file = txtLogFile->text().trimmed();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    try {
        // The file is read completely before the page's text is replaced, so a failed read leaves
        // the old text in place.
        txtLog->Lines()->SetTextStr(ReadTextFile(file, GetFileEncoding()));
    } catch (const std::exception &) {
        // The log file is the tool's; an unreadable one leaves the log as it is.
    }
}

// Chooses the target from a file name in three steps: the bare name when it has no export's form,
// else the listed entry with the same three parts, else typed text that ParseLoaderObject can
// split again.
void TfrmLoader::SetObjectFromFile(const QString &file)
{
    TLoaderObject object;
    if (!LoaderObjectFromFile(file, object)) {
        // Not named by an export: the name as it stands.
        cmbObject->setEditText(QFileInfo(file).completeBaseName());
        return;
    }
    // A listed object by its entry, so that its names are taken as read.
    const auto *model = static_cast<const TLoaderObjectModel *>(cmbObject->model());
    for (int i = 0; i < model->rowCount(); ++i) {
        const TLoaderObject &listed = model->At(i).Object;
        // All three parts must agree, letter case included. A file named "t.dat" has no database
        // part, so it matches no listed entry and goes on as typed text.
        if (listed.DataBase == object.DataBase && listed.Schema == object.Schema && listed.Name == object.Name) {
            cmbObject->setCurrentIndex(i);
            return;
        }
    }
    // Typed, each part bracketed where a dot or bracket would split it.
    const auto typed = [](const QString &name) {
        // "a.b" has to be quoted or it would be split at its dot, and a name with blanks at its
        // ends would be trimmed. An ordinary name stays readable without brackets.
        const bool plain =
            !name.contains(QLatin1Char('.')) && !name.startsWith(QLatin1Char('[')) && name.trimmed() == name;
        return plain ? name : QuoteName(name);
    };
    // With only the database missing, the text starts with a dot: ".dbo.t". ParseLoaderObject
    // reads that as an empty database, schema dbo and name t, and LoaderTableArgument then leaves
    // the database out.
    cmbObject->setEditText(object.DataBase.isEmpty() && object.Schema.isEmpty()
                               ? typed(object.Name)
                               : typed(object.DataBase) + QLatin1Char('.') + typed(object.Schema) + QLatin1Char('.')
                                     + typed(object.Name));
}

// Derives the data file and the log file from the format file's name. The target is filled in only
// when it is empty, so a chosen object is kept. An empty log field stays empty, as that means no
// log is wanted.
void TfrmLoader::txtControlFileExit()
{
    const QString fmt = txtControlFile->text().trimmed();
    if (fmt.isEmpty())
        return;
    const QFileInfo info(fmt);
    txtDataFile->setText(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".DAT"));
    if (cmbObject->currentText().isEmpty())
        SetObjectFromFile(fmt);
    if (!txtLogFile->text().isEmpty())
        txtLogFile->setText(withSeparator(zkOption.TempDir) + info.completeBaseName() + QStringLiteral(".LOG"));
}

void TfrmLoader::txtDataFileExit()
{
    const QString data = txtDataFile->text().trimmed();
    if (data.isEmpty())
        return;
    const QFileInfo info(data);
    QString logFolder;
    // Only when the target was still empty does the log go to the folder of the stored log file;
    // otherwise it goes to the temporary folder. With "/logs/old.LOG" stored and "/x/db.dbo.t.dat"
    // chosen, the log becomes "/logs/db.dbo.t.LOG".
    if (cmbObject->currentText().isEmpty()) {
        SetObjectFromFile(data);
        if (!LoadOption.LogFile.isEmpty())
            logFolder = QFileInfo(LoadOption.LogFile).path();
    }
    if (!txtLogFile->text().isEmpty())
        txtLogFile->setText((logFolder.isEmpty() ? withSeparator(zkOption.TempDir) : withSeparator(logFolder))
                            + info.completeBaseName() + QStringLiteral(".LOG"));
}

// A copy of the controls and the connection's login, so commands built from it do not change with
// later input. Numbers stay text because an empty field means no switch. Passwords are not
// trimmed, since blanks may belong to them.
TLoaderSettings TfrmLoader::Settings() const
{
    TLoaderSettings s;
    s.Program = txtLoader->text().trimmed();
    s.SaveDir = txtSaveDir->text().trimmed();
    s.DataFile = txtDataFile->text().trimmed();
    s.ControlFile = txtControlFile->text().trimmed();
    s.LogFile = txtLogFile->text().trimmed();
    s.BadFile = txtBadFile->text().trimmed();
    s.FirstRow = txtFirstRow->text();
    s.LastRow = txtLastRow->text();
    s.Errors = txtErrors->text();
    s.Rows = txtRows->text();
    s.BindSize = txtBindSize->text();
    s.CurrentUser = rdoCurrentUser->isChecked();
    // Without an owner form the server and the connection's login keep their default values.
    if (TzkConnectionWindow *form = OwnerForm()) {
        s.Server = form->g_Server.trimmed();
        s.ConnectionWindowsAuth = form->g_Win_Attest;
        s.ConnectionLogin = form->g_UserID;
        s.ConnectionPassword = form->g_Password;
    }
    s.TypedWindowsAuth = chkSQLWindow->isChecked();
    s.TypedLogin = txtUserID->text();
    s.TypedPassword = txtPass->text();
    return s;
}

void TfrmLoader::Refuse(const QString &text, QWidget *page, QWidget *field)
{
    ShowAppMessage(text, MB_ICONWARNING);
    // The page comes first, as a field on a hidden page could not take the focus. The field may be
    // on another page than the one the user started from, as the tool's path is for an export.
    pagLoader->setCurrentWidget(page);
    if (field)
        field->setFocus();
}

// Checks the input for the page shown, asks, stores the options and runs. Each check returns or
// throws before the question, so nothing has been stored or written when the input is refused.
void TfrmLoader::btnExecClick()
{
    if (pagLoader->currentWidget() == tabLog)
        return;
    if (pagLoader->currentWidget() == tabUnload) {
        if (txtSaveDir->text().trimmed().isEmpty())
            return Refuse(QStringLiteral("保存先ディレクトリ名を入力して下さい。"), tabUnload, txtSaveDir);
        if (lstSelect->model()->rowCount() == 0)
            return Refuse(QStringLiteral("対象ファイルを選択して下さい。"), tabUnload, lstAll);
        if (txtLoader->text().trimmed().isEmpty())
            return Refuse(QStringLiteral("使用ツールを指定して下さい。"), TabLoad, txtLoader);
        // freebcp writes no format file: without data files nothing would run.
        if (!chkDataFile->isChecked())
            return Refuse(QStringLiteral("データファイルを出力する(*.dat)を選択して下さい。"), tabUnload, chkDataFile);
        // Throws on a password that cannot be passed, and RunSafely shows it. The check stands
        // before the question so that the user does not confirm a run that cannot start.
        CheckLoaderCredentials(Settings());
        if (ShowAppMessage(QStringLiteral("データベースの内容をファイルに書き込みます。よろしいですか？"),
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return;
        QString dir = txtSaveDir->text().trimmed();
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        txtSaveDir->setText(dir);
        // The folder has to exist before LoaderExportFiles looks for names already in it and
        // before the tool writes there. If it cannot be made, the options stay unstored.
        if (!ForceDir(dir))
            throw Exception(QStringLiteral("フォルダ \"%1\" を作成できません。").arg(dir));
        StoreOptions(false);
        ExecuteUnload();
        return;
    }
    // The format file may be left out, but one that is named must exist; without one the data is
    // read in native format.
    const QString fmt = txtControlFile->text().trimmed();
    if (!fmt.isEmpty() && !QFileInfo(fmt).isFile())
        return Refuse(QStringLiteral("フォーマットファイルが見つかりません。"), TabLoad, txtControlFile);
    if (txtDataFile->text().trimmed().isEmpty())
        return Refuse(QStringLiteral("データファイル名を入力して下さい。"), TabLoad, txtDataFile);
    if (!QFileInfo(txtDataFile->text().trimmed()).isFile())
        return Refuse(QStringLiteral("データファイルが見つかりません。"), TabLoad, txtDataFile);
    if (txtLoader->text().trimmed().isEmpty())
        return Refuse(QStringLiteral("使用ツールを指定して下さい。"), TabLoad, txtLoader);
    TLoaderObject target;
    // Here the target is only tested; ExecuteLoad works it out again from the same text.
    if (!TargetObject(target))
        return Refuse(QStringLiteral("対象オブジェクトを入力して下さい。"), TabLoad, cmbObject);
    CheckLoaderCredentials(Settings());
    if (ShowAppMessage(QStringLiteral("ファイルの内容をデータベースに読み込みます。よろしいですか？"),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    StoreOptions(true);
    ExecuteLoad();
}

// Builds the commands for all chosen objects before the first one runs, so a clash of file names
// stops the export as a whole.
void TfrmLoader::ExecuteUnload()
{
    txtLog->Clear();
    const TLoaderSettings settings = Settings();
    QList<TLoaderCommand> commands;
    if (chkDataFile->isChecked()) {
        QList<TLoaderObject> objects;
        for (int i = 0; i < lstSelect->model()->rowCount(); ++i)
            objects << ObjectAt(lstSelect, i);
        const QString extension = QStringLiteral(".dat");
        const QStringList files = LoaderExportFiles(settings.SaveDir, objects, extension);
        // `files` is in step with `objects`, so one index serves both. A name that differs from
        // the plain one is reported on the log page, which was cleared above.
        for (int i = 0; i < objects.size(); ++i) {
            // A file named apart from its object's name is told first.
            if (files.at(i) != LoaderExportFile(settings.SaveDir, objects.at(i), extension))
                txtLog->AddLine(
                    QStringLiteral("%1 は、ほかのオブジェクトとファイル名が同じになるため、%2 に出力します。")
                        .arg(objects.at(i).Text(), QFileInfo(files.at(i)).fileName()));
            commands << LoaderUnloadCommand(settings, objects.at(i), files.at(i));
        }
    }
    RunCommands(commands, true);
}

void TfrmLoader::ExecuteLoad()
{
    TLoaderObject target;
    if (!TargetObject(target))
        return;
    txtLog->Clear();
    RunCommands({LoaderLoadCommand(Settings(), target)}, false);
}

// Runs the commands in the background or one after another on the log page. `exportRun` only
// decides what becomes of the log at the end.
void TfrmLoader::RunCommands(const QList<TLoaderCommand> &commands, bool exportRun)
{
    QStringList lines;
    for (const TLoaderCommand &c : commands)
        lines << c.ParameterLine;
    // Comes before any start, so when the file cannot be written the exception stops the run with
    // nothing begun.
    SaveLoaderParameterFile(lines);
    const QString program = txtLoader->text();
    if (chkBackground->isChecked()) {
        // The processes are started without waiting for the previous one to end, so they run side
        // by side. If one fails to start, the rest are not tried, while those already started go
        // on.
        for (const TLoaderCommand &c : commands)
            if (!StartLoaderBackground(c)) {
                ShowAppMessage(program + QStringLiteral(" の実行に失敗しました。"), MB_ICONWARNING);
                return;
            }
        ShowAppMessage(kStarted, MB_ICONINFORMATION);
        return;
    }
    pagLoader->setCurrentWidget(tabLog);
    QStringList failed;
    for (const TLoaderCommand &c : commands) {
        // A new sink for each command, so that an error in one object's output is not counted
        // against the next.
        TLoaderRunSink sink(txtLog);
        const TProcessResult r = RunCommandToMemo(c.Program, c.Arguments, c.Input, &sink);
        // A program that did not start or a cancelled run ends everything at once, without the log
        // copy or the summary. A crash or an error is only noted, and the next object still gets
        // its turn.
        switch (r.Result) {
        case TProcessResult::NotStarted:
            ShowAppMessage(program + QStringLiteral(" の実行に失敗しました。"), MB_ICONWARNING);
            return;
        case TProcessResult::Cancelled:
            txtLog->AddLine(QStringLiteral("BCPを中断しました。"));
            ShowAppMessage(QStringLiteral("BCPを中断しました。"), MB_ICONWARNING);
            return;
        case TProcessResult::Crashed: failed << c.Object; break;
        case TProcessResult::Finished:
            // Either sign is enough: with exit code 0, a line "Msg 102, Level 15" in the output
            // still puts the object on the failed list.
            if (r.ExitCode != 0 || sink.Error)
                failed << c.Object;
            break;
        }
    }
    // An export saves the log page to the file even when some objects failed. An import reads the
    // tool's log file into the page only after success, so after a failure the messages collected
    // during the run stay visible.
    if (exportRun) {
        const QString log = txtLogFile->text().trimmed();
        if (!log.isEmpty()) {
            // The log page stays the record; the copy that could not be
            // written is told, not taken for written.
            try {
                SaveLoaderLogCopy(log, txtLog->Lines()->SaveStrings());
            } catch (const EFileWriteError &e) {
                ShowAppMessage(QStringLiteral("結果ログをファイルに保存できませんでした。\r\n") + e.message(),
                               MB_ICONWARNING);
            }
        }
    } else if (failed.isEmpty()) {
        ReloadLogFile();
    }
    if (!failed.isEmpty())
        ShowAppMessage(QStringLiteral("次のBCPが失敗しました。結果ログを確認して下さい。\r\n")
                           + failed.join(QStringLiteral("\r\n")),
                       MB_ICONWARNING);
    else
        ShowAppMessage(kFinished, MB_ICONINFORMATION);
}

void TfrmLoader::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmLoader::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

// --- Opening --------------------------------------------------------------------

void RegisterLoaderWindow()
{
    // Lets the window be opened by its class name. The text of the arguments becomes the list of
    // objects to preselect, one per line, and an Abort in ShowWindow leaves through here as an
    // exception.
    RegisterWindow(QStringLiteral("TfrmLoader"), [](TfrmObject *owner, const TOpenArgs &args) -> QWidget * {
        return TfrmLoader::ShowWindow(owner, args.Text);
    });
}
