/*
 * Builds the T-SQL lines that create, drop or alter a database from an editor state and, for a
 * change, the state it was loaded with. The lines are returned in execution order with go lines
 * between batches; they are not run here. Creating writes the whole state, while altering writes
 * the differences and moves with USE between master and the database as its steps need. Both take
 * Azure databases on a short path of their own and choose option statements by version. The state
 * is not const because file rows are padded and their folders gain a separator on the way.
 */
#include "admin/fdb_script.h"

#include "admin/fdb_sql.h"
#include "core/zksub_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatstr.h"

#include <algorithm>
#include <limits>

namespace {

const QString kGo = QStringLiteral("go");
const QString kData = QStringLiteral("データ");
const QString kLog = QStringLiteral("ログ");
const QString kPrimary = QStringLiteral("PRIMARY");
// In KB, just under 2 TB: the ceiling maxPart puts on a limited size.
constexpr qint64 kMaxKb = std::numeric_limits<qint32>::max();

// The order is that of the cells in a file row, so it must follow the grid's columns. fcMax, the
// last one, also sets how far short rows are padded.
enum TFileCol { fcName, fcKind, fcGroup, fcSize, fcPath, fcFile, fcGrowth, fcGrowthKind, fcMax };

QString cell(const QStringList &row, int col)
{
    // A cell past the end reads as empty, which lets a short row or an empty QStringList stand for
    // missing values.
    return row.value(col);
}

QString bracket(const QString &name, const TDbScriptContext &c)
{
    // Names read from the catalogue and names typed by the user are quoted by different functions;
    // the context says which kind this script holds.
    return c.CatalogueNames ? BracketCatalogName(name) : BracketName(name);
}

// A filegroup after TO FILEGROUP or MODIFY FILEGROUP: PRIMARY is a keyword
// there and needs its brackets whatever the option says.
QString groupName(const QString &group, bool catalogue)
{
    if (group == kPrimary)
        return QStringLiteral("[PRIMARY]");
    return catalogue ? BracketCatalogName(group) : BracketName(group);
}

[[noreturn]] void notANumber(const QString &text)
{
    throw Exception(QStringLiteral("'%1' は有効な数値ではありません。").arg(text));
}

double strictFloat(const QString &text)
{
    // Blanks around the number are allowed, but empty text is not a number and raises. The message
    // quotes the text as it was typed.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        notANumber(text);
    return v;
}

qint64 strictInt(const QString &text)
{
    // Whole numbers only: 10.5 raises here, though strictFloat takes it.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        notANumber(text);
    return v;
}

qint64 intOrZero(const QString &text)
{
    // toLongLong returns 0 for text it cannot read, which is the fallback wanted here.
    return text.trimmed().toLongLong();
}

// The folder with its final separator, by the server's kind of path.
QString withSeparator(const QString &folder)
{
    // A folder that already ends in a separator comes back unchanged, so repeated calls add
    // nothing, and an empty one stays empty. Otherwise /var/data gains a slash and C:\Data a
    // backslash; a folder with neither kind gets the backslash.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder;
    const bool unix = folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\'));
    return folder + (unix ? QLatin1Char('/') : QLatin1Char('\\'));
}

QString maxPart(const QString &pages, bool limit, bool strict)
{
    if (pages == QLatin1String("-1"))
        return QStringLiteral(", MAXSIZE = UNLIMITED");
    // The count is in pages of 8 KB. With `limit`, 268435456 pages make 2147483648 KB, one more
    // than kMaxKb, and are cut to 2147483647.
    qint64 kb = (strict ? strictInt(pages) : intOrZero(pages)) * 8;
    if (limit && kb > kMaxKb)
        kb = kMaxKb;
    return QStringLiteral(", MAXSIZE = ") + QString::number(kb) + QStringLiteral("KB");
}

QString growthPart(const QString &growth, const QString &kind, bool strict)
{
    // Zero is tested before the kind, so "no growth" is written the same way for percent and for
    // pages.
    if (growth == QLatin1String("0"))
        return QStringLiteral(", FILEGROWTH = 0");
    // Kind 2 is a percentage and goes out as it stands. Any other kind is a page count, so 128
    // becomes 1024KB.
    if (kind == QLatin1String("2"))
        return QStringLiteral(", FILEGROWTH = ") + growth + QLatin1Char('%');
    return QStringLiteral(", FILEGROWTH = ") + QString::number((strict ? strictInt(growth) : intOrZero(growth)) * 8)
           + QStringLiteral("KB");
}

QString sizeKb(const QString &mb, bool strict)
{
    // The cell is in MB and may have a fraction: 1.5 gives 1536KB. Unreadable text raises when
    // `strict` is set and counts as 0 otherwise.
    double v = 0;
    if (strict) {
        v = strictFloat(mb);
    } else {
        bool ok = false;
        v = mb.trimmed().toDouble(&ok);
        if (!ok)
            v = 0;
    }
    return FloatToStr(v * 1024) + QStringLiteral("KB");
}

// The file line of a CREATE DATABASE; the folder gains its separator.
QString fileLine(QStringList &row, const QString &ext, bool primary)
{
    // Without a file name the logical name plus `ext` is used: Sales with .ndf gives Sales.ndf.
    const QString file = cell(row, fcFile).isEmpty() ? cell(row, fcName) + ext : cell(row, fcFile);
    while (row.size() <= fcMax)
        row << QString();
    // Written back into the caller's row, so the state afterwards holds the folder as the script
    // used it.
    row[fcPath] = withSeparator(row[fcPath]);
    // Each line ends in a comma, and chopLast takes off the one that closes a list. A primary file
    // has its size read strictly and its maximum left uncut; for other files it is the reverse.
    return QStringLiteral("( NAME = N") + QuoteSQLStr(row[fcName]) + QStringLiteral(", FILENAME = N")
           + QuoteSQLStr(row[fcPath] + file) + QStringLiteral(", SIZE = ") + sizeKb(row[fcSize], primary)
           + maxPart(row[fcMax], !primary, false) + growthPart(row[fcGrowth], row[fcGrowthKind], false)
           + QStringLiteral(") ,");
}

void chopLast(QStringList &lines)
{
    // Takes off exactly one character, so the caller must know what the last line ends with.
    if (!lines.isEmpty())
        lines.last().chop(1);
}

QString recoveryClause(int index)
{
    // An index outside 0 to 2, such as the -1 of a model the combo does not list, gives an empty
    // clause. Callers test for that before they write the ALTER.
    switch (index) {
    case 0: return QStringLiteral(" SET RECOVERY FULL");
    case 1: return QStringLiteral(" SET RECOVERY BULK_LOGGED");
    case 2: return QStringLiteral(" SET RECOVERY SIMPLE");
    default: return QString();
    }
}

QString containmentClause(int index)
{
    switch (index) {
    case 0: return QStringLiteral(" SET CONTAINMENT = NONE");
    case 1: return QStringLiteral(" SET CONTAINMENT = PARTIAL");
    default: return QString();
    }
}

// An option row's statement and its "go"; `creating` applies the creation
// script's rule for the encryption row.
void optionStatement(QStringList &out, const QString &db, const QString &caption, const QString &value,
                     int containmentIndex, bool creating, const TDbScriptContext &c)
{
    // A caption the option table does not know, or an empty value, writes nothing at all.
    const TDbOptionRow *row = FindDbOptionRow(caption);
    if (!row || value.isEmpty())
        return;
    // Options that depend on containment are left out while containment is NONE (index 0).
    if (row->Containment && containmentIndex == 0)
        return;
    // A new database starts unencrypted, so only ON needs a statement. When altering, OFF passes
    // this test too.
    if (creating && caption == QStringLiteral("暗号化有効") && value != QLatin1String("ON"))
        return;
    const QString clause = DbOptionClause(*row, value, c.LcidOf);
    if (!clause.isEmpty())
        out << QStringLiteral("ALTER DATABASE ") + db + clause;
    // The broker row keeps its go even when its clause is empty; for the other rows the go depends
    // on the clause.
    if (!clause.isEmpty() || row->ClauseKind == ocBroker)
        out << kGo;
}

void fullTextLines(QStringList &out, const QString &db, bool on)
{
    // The test runs on the server, so the script also works where full-text search is not
    // installed. The procedure name carries the database, so it acts on `db` whichever database is
    // current.
    out << QStringLiteral("IF (1 = FULLTEXTSERVICEPROPERTY('IsFullTextInstalled'))") << QStringLiteral("begin")
        << QStringLiteral("EXEC ") + db + QStringLiteral(".[dbo].[sp_fulltext_database] @action = ")
               + (on ? QStringLiteral("'enable'") : QStringLiteral("'disable'"))
        << QStringLiteral("end") << kGo;
}

QString compatStatement(const QString &name, const QString &level)
{
    // The name is a string argument here, so it is quoted as text and not bracketed; the level
    // goes in as a bare number.
    return QStringLiteral("EXEC dbo.sp_dbcmptlevel @dbname=N") + QuoteSQLStr(name) + QStringLiteral(", @new_cmptlevel=")
           + level;
}

QString ownerStatement(const QString &owner)
{
    // The procedure changes the owner of the current database, so a USE of the right one must come
    // before this line.
    return QStringLiteral("EXEC dbo.sp_changedbowner @loginame = N") + QuoteSQLStr(owner)
           + QStringLiteral(", @map = false ");
}

QString azureSize(int index)
{
    // The index is the position in this list; one outside 0 to 6 gives empty text.
    static const char *const sizes[] = {"1GB", "5GB", "10GB", "20GB", "30GB", "40GB", "50GB"};
    return index >= 0 && index < 7 ? QLatin1String(sizes[index]) : QString();
}

QString azureEdition(int index)
{
    return index == 0   ? QuoteSQLStr(QStringLiteral("web"))
           : index == 1 ? QuoteSQLStr(QStringLiteral("business"))
                        : QString();
}

bool checked(const QString &text)
{
    return text == QLatin1String("1");
}

} // namespace

QString DbCompatLevel(int serverVersion, int index)
{
    static const int all[] = {70, 80, 90, 100, 110, 120, 130, 140, 150};
    // `first` and `count` cut out of the table the levels a server offers. For version 11 they are
    // 2 and 3, giving 90, 100 and 110, so index 1 means 100. A version not listed, 0 included,
    // gets all nine.
    int first = 0;
    int count = 9;
    switch (serverVersion) {
    case 8: count = 2; break;
    case 9: count = 3; break;
    case 10: first = 1, count = 3; break;
    case 11: first = 2, count = 3; break;
    case 12: first = 3, count = 3; break;
    case 13: first = 3, count = 4; break;
    case 14: first = 3, count = 5; break;
    case 15: first = 3, count = 6; break;
    default: break;
    }
    // The bound is the server's own count, not the table's length. Index 3 on version 11 gives
    // empty text, and the callers then leave the statement out.
    if (index < 0 || index >= count)
        return QString();
    return QString::number(all[first + index]);
}

QStringList DbCreateScript(TDbScriptState &s, const TDbScriptContext &c)
{
    QStringList out;
    const QString db = bracket(s.Name, c);
    // Azure gets size and edition only; files, filegroups, options and owner are not written.
    if (c.Azure) {
        out << QStringLiteral("CREATE DATABASE ") + db << QStringLiteral("(")
            << QStringLiteral("    MAXSIZE = ") + azureSize(s.SizeIndex) + QLatin1Char(',')
            << QStringLiteral("    EDITION = ") + azureEdition(s.EditionIndex) << QStringLiteral(")") << kGo;
        return out;
    }

    // The data rows: all but the empty entry row.
    const qsizetype dataRows = std::max<qsizetype>(0, s.Files.size() - 1);
    out << QStringLiteral("CREATE DATABASE ") + db + QStringLiteral(" ON  PRIMARY ");
    // Files of PRIMARY must follow the ON PRIMARY line directly, before another FILEGROUP opens.
    // The .mdf or .ndf ending matters only to a row without a file name of its own.
    for (qsizetype r = 0; r < dataRows; ++r)
        if (cell(s.Files[r], fcGroup) == kPrimary)
            out << fileLine(s.Files[r], r == 0 ? QStringLiteral(".mdf") : QStringLiteral(".ndf"), true);

    // The other filegroups of data files, sorted, each once whatever its case.
    QStringList groups;
    for (qsizetype r = 0; r < dataRows; ++r) {
        const QString g = cell(s.Files[r], fcGroup);
        // Log rows belong to no filegroup and get their own LOG ON section below.
        if (g == kPrimary || cell(s.Files[r], fcKind) == kLog)
            continue;
        bool known = false;
        for (const QString &k : groups)
            known = known || k.compare(g, Qt::CaseInsensitive) == 0;
        if (!known)
            groups << g;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &g : groups) {
        out << QStringLiteral(" FILEGROUP ") + bracket(g, c);
        for (qsizetype r = 0; r < s.Files.size(); ++r)
            if (cell(s.Files[r], fcGroup) == g && cell(s.Files[r], fcKind) != kLog)
                out << fileLine(s.Files[r], QStringLiteral(".ndf"), false);
    }
    // The last file line ends in a blank and a comma, and the comma must go before LOG ON or the
    // end of the statement. The second chop below then takes the comma of the last log line or,
    // when there are no logs, the blank left here.
    chopLast(out);

    bool logs = false;
    for (qsizetype r = 0; r < dataRows; ++r)
        logs = logs || cell(s.Files[r], fcKind) == kLog;
    if (logs) {
        out << QStringLiteral(" LOG ON");
        for (qsizetype r = 0; r < dataRows; ++r)
            if (cell(s.Files[r], fcKind) == kLog)
                out << fileLine(s.Files[r], QStringLiteral(".ldf"), false);
    }
    chopLast(out);

    // With no collation chosen the clause is left out, and the server gives the database its own
    // default.
    if (s.CollationIndex >= 0 && !s.Collation.isEmpty())
        out << QStringLiteral(" COLLATE ") + s.Collation;
    // All the lines so far form one CREATE DATABASE statement, so no go may come earlier.
    out << kGo;

    // Filegroups without files, and the default filegroup.
    QString defaultGroup;
    for (const QStringList &group : s.Groups) {
        const QString n = cell(group, 0);
        if (n.isEmpty())
            continue;
        bool used = false;
        for (qsizetype r = 0; r < dataRows; ++r) {
            if (checked(cell(group, 3)))
                defaultGroup = n;
            used = used || cell(s.Files[r], fcGroup) == n;
        }
        // A group that a file row names was already made by the CREATE statement, and adding it a
        // second time would fail. Only groups without files are added here.
        if (!used)
            out << QStringLiteral("ALTER DATABASE ") + db + QStringLiteral(" ADD FILEGROUP ") + bracket(n, c) << kGo;
    }

    // The level list goes by ServerVersion, while the option blocks below go by DBVer.
    const QString level = DbCompatLevel(c.ServerVersion, s.CompatIndex);
    if (!level.isEmpty())
        out << compatStatement(s.Name, level) << kGo;
    fullTextLines(out, db, s.FullText);

    const QString alter = QStringLiteral("ALTER DATABASE ") + db;
    if (c.DBVer >= 9) {
        const QString recovery = recoveryClause(s.RecoveryIndex);
        if (!recovery.isEmpty())
            out << alter + recovery;
        out << kGo;
        if (c.DBVer >= 11) {
            const QString containment = containmentClause(s.ContainmentIndex);
            if (!containment.isEmpty())
                out << alter + containment;
            out << kGo;
        }
        // These rows follow the containment statement because some of them apply only to a
        // contained database.
        for (const QStringList &row : s.Options)
            optionStatement(out, db, cell(row, 0), cell(row, 1), s.ContainmentIndex, true, c);
    } else {
        // Before version 9 each flag has its own statement. ON and OFF are both written, since a
        // new database has no earlier state to compare with.
        auto onOff = [&](bool on, const char *what) {
            out << alter + QStringLiteral(" SET ") + QLatin1String(what)
                       + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF"))
                << kGo;
        };
        onOff(s.AnsiNull, "ANSI_NULL_DEFAULT");
        onOff(s.AutoClose, "AUTO_CLOSE");
        onOff(s.AutoCreate, "AUTO_CREATE_STATISTICS");
        onOff(s.AutoShrink, "AUTO_SHRINK");
        onOff(s.AutoUpdate, "AUTO_UPDATE_STATISTICS");
        onOff(s.Quote, "QUOTED_IDENTIFIER");
        onOff(s.Trigger, "RECURSIVE_TRIGGERS");
        out << alter + (s.ReadOnly ? QStringLiteral(" SET  READ_ONLY ") : QStringLiteral(" SET  READ_WRITE")) << kGo;
        const QString recovery = recoveryClause(s.RecoveryIndex);
        if (!recovery.isEmpty())
            out << alter + recovery;
        out << kGo;
        // With Access off the database is open to all and DbOwner is ignored. With it on, DbOwner
        // picks RESTRICTED_USER over SINGLE_USER.
        out << alter
                   + (s.Access
                          ? (s.DbOwner ? QStringLiteral(" SET  RESTRICTED_USER") : QStringLiteral(" SET  SINGLE_USER"))
                          : QStringLiteral(" SET  MULTI_USER"))
            << kGo;
        out << alter
                   + (s.PageVerify ? QStringLiteral(" SET  TORN_PAGE_DETECTION ON")
                                   : QStringLiteral(" SET TORN_PAGE_DETECTION OFF"))
            << kGo;
    }

    // What follows works on the current database: dbo.sysfilegroups lists its groups, and
    // sp_changedbowner sets its owner.
    out << QStringLiteral("USE ") + db << kGo;
    if (!defaultGroup.isEmpty())
        out << QStringLiteral("IF NOT EXISTS (SELECT groupname FROM dbo.sysfilegroups WHERE (status & 0x10) != 0 AND "
                              "groupname = N")
                   + QuoteSQLStr(defaultGroup) + QStringLiteral(") ") + alter + QStringLiteral(" MODIFY FILEGROUP ")
                   + groupName(defaultGroup, c.CatalogueNames) + QStringLiteral(" DEFAULT")
            << kGo;
    // Read-only is set after the files exist, and just for groups that hold data files. PRIMARY
    // was kept out of `groups`, so it is not touched.
    for (const QString &g : groups)
        for (const QStringList &group : s.Groups)
            if (cell(group, 0) == g && checked(cell(group, 2)))
                out << alter + QStringLiteral(" MODIFY FILEGROUP ") + groupName(g, c.CatalogueNames)
                           + QStringLiteral(" READONLY")
                    << kGo;

    // The login that creates a database owns it already, so before version 9 the statement is left
    // out for that login. From version 9 an owner that is not blank is written in either case.
    if (!TrimBlanks(s.Owner).isEmpty() && (c.DBVer >= 9 || s.Owner != c.Login))
        out << ownerStatement(s.Owner) << kGo;
    return out;
}

QStringList DbDropScript(const QString &name, bool useMaster, const TDbScriptContext &c)
{
    QStringList out;
    // The server refuses to drop a database that is in use, so the script steps out of it first.
    // Azure does not let USE change the database.
    if (useMaster && !c.Azure)
        out << QStringLiteral("use ") + BracketName(QStringLiteral("master")) << kGo;
    out << QStringLiteral("DROP DATABASE ") + bracket(name, c) << kGo;
    return out;
}

QStringList DbAlterScript(TDbScriptState &s, const TDbScriptState &saved, const TDbScriptContext &c)
{
    // A database being altered exists, so its name takes the catalogue quoting whatever
    // c.CatalogueNames says.
    const QString db = BracketCatalogName(s.Name);
    const QString alter = QStringLiteral("ALTER DATABASE ") + db;
    QStringList head; // the containment lines, ahead of everything
    QStringList out;

    if (c.Azure) {
        // The texts decide whether anything changed, the indexes what is written. Size and edition
        // go out together even when only one of them changed.
        if (s.SizeText != saved.SizeText || s.EditionText != saved.EditionText)
            out << alter << QStringLiteral("MODIFY") << QStringLiteral("(")
                << QStringLiteral("    MAXSIZE = ") + azureSize(s.SizeIndex) + QLatin1Char(',')
                << QStringLiteral("    EDITION = ") + azureEdition(s.EditionIndex) << QStringLiteral(")") << kGo;
        return out;
    }

    bool master = true; // the statements run outside the database
    // Writes a USE only when useDb came in between, so neighbouring steps that run in master share
    // one.
    auto ensureMaster = [&] {
        if (!master)
            out << QStringLiteral("USE [master]") << kGo;
        master = true;
    };
    // Setting `master` to false is what makes the next ensureMaster write its USE; a USE of the
    // database added elsewhere must do the same.
    auto useDb = [&] {
        out << QStringLiteral("USE ") + db << kGo;
        master = false;
    };

    // 1. Collation, full text, level.
    const bool collation = s.Collation != saved.Collation;
    const bool fullText = s.FullText != saved.FullText;
    const bool compat = s.CompatText != saved.CompatText;
    if (collation || fullText || compat) {
        // Written directly, since `master` is still true here and ensureMaster would write
        // nothing.
        out << QStringLiteral("USE [master]") << kGo;
        master = true;
        if (collation && s.CollationIndex >= 0 && !s.Collation.isEmpty())
            out << alter + QStringLiteral(" COLLATE ") + s.Collation << kGo;
        if (fullText)
            fullTextLines(out, db, s.FullText);
        if (compat) {
            const QString level = DbCompatLevel(c.ServerVersion, s.CompatIndex);
            if (!level.isEmpty())
                out << compatStatement(s.Name, level) << kGo;
        }
    }

    // 2. Filegroups.
    if (s.Groups != saved.Groups) {
        // Groups come before files so that a file added in step 3 can name a group added here.
        ensureMaster();
        for (const QStringList &row : s.Groups) {
            const QString group = cell(row, 0);
            if (group.isEmpty())
                continue;
            // An empty files cell marks a group added in the editor. Only its ADD is written, as
            // there are no loaded flags to compare with.
            if (cell(row, 1).isEmpty()) {
                out << alter + QStringLiteral(" ADD FILEGROUP ") + BracketName(group) << kGo;
                continue;
            }
            // The loaded group of that name, wherever a removal above moved it.
            const auto loaded = std::find_if(saved.Groups.cbegin(), saved.Groups.cend(),
                                             [&](const QStringList &g) { return cell(g, 0) == group; });
            const bool catalogue = loaded != saved.Groups.cend();
            const QStringList before = catalogue ? *loaded : QStringList();
            // The server does not allow PRIMARY to be read-only, so a change of that cell is
            // passed over.
            if (cell(row, 2) != cell(before, 2) && group != kPrimary) {
                const bool wanted = checked(cell(row, 2));
                // The probe reports the state the server holds now. When it already matches what
                // is wanted, nothing is written; when it is unknown, the defaults of value_or let
                // the statement through in both directions.
                const std::optional<bool> flag = c.ReadOnlyProbe ? c.ReadOnlyProbe(group) : std::nullopt;
                if (wanted && !flag.value_or(false))
                    out << alter + QStringLiteral(" MODIFY FILEGROUP ") + groupName(group, catalogue)
                               + QStringLiteral(" READONLY")
                        << kGo;
                else if (!wanted && flag.value_or(true))
                    out << alter + QStringLiteral(" MODIFY FILEGROUP ") + groupName(group, catalogue)
                               + QStringLiteral(" READWRITE")
                        << kGo;
            }
            // Only a newly marked default is written. The server has one default filegroup, so
            // marking the new one clears the old.
            if (cell(row, 3) != cell(before, 3) && checked(cell(row, 3)))
                out << alter + QStringLiteral(" MODIFY FILEGROUP ") + groupName(group, catalogue)
                           + QStringLiteral(" DEFAULT")
                    << kGo;
        }
        for (const QStringList &before : saved.Groups) {
            const QString group = cell(before, 0);
            if (group.isEmpty())
                continue;
            bool kept = false;
            for (const QStringList &row : s.Groups)
                kept = kept || cell(row, 0) == group;
            if (kept)
                continue;
            useDb();
            // A filegroup must be empty before it can be removed, so its files go first.
            for (const QStringList &file : s.Files)
                if (cell(file, fcGroup) == group)
                    out << alter + QStringLiteral("  REMOVE FILE ") + BracketCatalogName(cell(file, fcName)) << kGo;
            out << alter + QStringLiteral("  REMOVE FILEGROUP ") + BracketCatalogName(group) << kGo;
        }
    }

    // 3. Files.
    if (s.Files != saved.Files) {
        ensureMaster();
        for (QStringList &row : s.Files) {
            while (row.size() <= fcMax)
                row << QString();
            const QString name = row[fcName];
            if (name.isEmpty())
                continue;
            // A filled file name means the server holds the file, so it is modified. A row without
            // one is new and goes on to the ADD below.
            if (!row[fcFile].isEmpty()) {
                for (const QStringList &before : saved.Files) {
                    if (cell(before, fcFile) != row[fcFile])
                        continue;
                    // The rename goes first because the MODIFY FILE lines after it already use the
                    // new logical name.
                    if (cell(before, fcName) != name)
                        out << alter + QStringLiteral(" MODIFY FILE (NAME=N") + QuoteSQLStr(cell(before, fcName))
                                   + QStringLiteral(", NEWNAME=N") + QuoteSQLStr(name) + QStringLiteral(")")
                            << kGo;
                    // Each part opens with its own comma, so any selection of them can follow
                    // NAME. A size changed from 10 to 20 gives a single SIZE = 20480KB.
                    QStringList parts;
                    if (row[fcSize] != cell(before, fcSize))
                        parts << QStringLiteral(", SIZE = ") + sizeKb(row[fcSize], true);
                    if (row[fcMax] != cell(before, fcMax))
                        parts << maxPart(row[fcMax], true, true);
                    // A new kind with the same number is a change of growth too.
                    if (row[fcGrowth] != cell(before, fcGrowth) || row[fcGrowthKind] != cell(before, fcGrowthKind))
                        parts << growthPart(row[fcGrowth], row[fcGrowthKind], true);
                    const QString modify = alter + QStringLiteral(" MODIFY FILE  ( NAME = N") + QuoteSQLStr(name);
                    if (parts.isEmpty())
                        continue;
                    if (c.DBVer <= 8) {
                        // Version 8 takes one property per MODIFY FILE.
                        for (const QString &part : parts)
                            out << modify + part + QStringLiteral(")") << kGo;
                    } else {
                        out << modify + parts.join(QString()) + QStringLiteral(")") << kGo;
                    }
                }
                continue;
            }
            // The new file is named after its logical name, with .ndf for data and .ldf for a log.
            // Its numbers are read strictly, so one that cannot be read raises before any part of
            // the script is returned.
            row[fcPath] = withSeparator(row[fcPath]);
            const bool data = row[fcKind] == kData;
            QString line = alter + QStringLiteral(" ADD ");
            if (data)
                line += QStringLiteral("FILE  ( NAME = N") + QuoteSQLStr(name) + QStringLiteral(", FILENAME = N")
                        + QuoteSQLStr(row[fcPath] + name + QStringLiteral(".ndf"));
            else
                line += QStringLiteral("LOG FILE ( NAME = N") + QuoteSQLStr(name) + QStringLiteral(", FILENAME = N")
                        + QuoteSQLStr(row[fcPath] + name + QStringLiteral(".ldf"));
            line += QStringLiteral(", SIZE = ") + sizeKb(row[fcSize], true) + maxPart(row[fcMax], true, true)
                    + growthPart(row[fcGrowth], row[fcGrowthKind], true);
            // A filegroup of the loaded database is the catalogue's name; a
            // group added in the editor was typed.
            const bool loadedGroup = std::any_of(saved.Groups.cbegin(), saved.Groups.cend(),
                                                 [&](const QStringList &g) { return cell(g, 0) == row[fcGroup]; });
            // A log file belongs to no filegroup, so only a data file's line ends with TO
            // FILEGROUP.
            line +=
                data ? QStringLiteral(") TO FILEGROUP ") + groupName(row[fcGroup], loadedGroup) : QStringLiteral(")");
            out << line << kGo;
        }
        for (const QStringList &before : saved.Files) {
            if (cell(before, fcName).isEmpty())
                continue;
            // Files are compared by file name, so a new logical name does not look like a removal.
            bool kept = false;
            for (const QStringList &row : s.Files)
                kept = kept || cell(row, fcFile) == cell(before, fcFile);
            if (kept)
                continue;
            useDb();
            out << alter + QStringLiteral("  REMOVE FILE ") + BracketCatalogName(cell(before, fcName)) << kGo;
        }
    }

    if (c.DBVer >= 9) {
        // 4. Options of the grid, recovery and containment.
        const bool recovery = s.RecoveryText != saved.RecoveryText;
        const bool containment = s.ContainmentText != saved.ContainmentText;
        if (s.Options != saved.Options || recovery || containment) {
            ensureMaster();
            if (recovery) {
                const QString clause = recoveryClause(s.RecoveryIndex);
                if (!clause.isEmpty())
                    out << alter + clause;
                out << kGo;
            }
            if (containment) {
                // Going into `head` puts the containment change before the grid options below that
                // depend on it.
                const QString clause = containmentClause(s.ContainmentIndex);
                if (!clause.isEmpty())
                    head << alter + clause;
                head << kGo;
            }
            // Options are compared by row position, so both states must list them in the same
            // order. A row the saved state lacks is compared with empty text.
            for (qsizetype r = 0; r < s.Options.size(); ++r) {
                const QString value = cell(s.Options[r], 1);
                if (value != cell(saved.Options.value(r), 1))
                    optionStatement(out, db, cell(s.Options[r], 0), value, s.ContainmentIndex, false, c);
            }
        }
    } else {
        // 5. Options before version 9.
        const bool access = s.Access != saved.Access;
        const bool dbOwner = s.DbOwner != saved.DbOwner;
        const bool any =
            access || dbOwner || s.Single != saved.Single || s.ReadOnly != saved.ReadOnly
            || s.RecoveryText != saved.RecoveryText || s.AnsiNull != saved.AnsiNull || s.Trigger != saved.Trigger
            || s.AutoUpdate != saved.AutoUpdate || s.PageVerify != saved.PageVerify || s.AutoClose != saved.AutoClose
            || s.AutoShrink != saved.AutoShrink || s.AutoCreate != saved.AutoCreate || s.Quote != saved.Quote;
        if (any) {
            ensureMaster();
            // Unlike its namesake in the CREATE script, this one writes a flag only when it
            // differs from the loaded state.
            auto onOff = [&](bool now, bool before, const char *what) {
                if (now != before)
                    out << alter + QStringLiteral(" SET ") + QLatin1String(what)
                               + (now ? QStringLiteral(" ON") : QStringLiteral(" OFF"))
                        << kGo;
            };
            onOff(s.AnsiNull, saved.AnsiNull, "ANSI_NULL_DEFAULT");
            onOff(s.AutoClose, saved.AutoClose, "AUTO_CLOSE");
            onOff(s.AutoCreate, saved.AutoCreate, "AUTO_CREATE_STATISTICS");
            onOff(s.AutoShrink, saved.AutoShrink, "AUTO_SHRINK");
            onOff(s.AutoUpdate, saved.AutoUpdate, "AUTO_UPDATE_STATISTICS");
            onOff(s.Quote, saved.Quote, "QUOTED_IDENTIFIER");
            onOff(s.Trigger, saved.Trigger, "RECURSIVE_TRIGGERS");
            if (s.RecoveryText != saved.RecoveryText) {
                const QString clause = recoveryClause(s.RecoveryIndex);
                if (!clause.isEmpty())
                    out << alter + clause;
                out << kGo;
            }
            if (access) {
                out << alter
                           + (s.Access ? (s.DbOwner ? QStringLiteral(" SET  RESTRICTED_USER")
                                                    : QStringLiteral(" SET  SINGLE_USER"))
                                       : QStringLiteral(" SET  MULTI_USER"))
                    << kGo;
            } else if (dbOwner) {
                // No batch of its own: it shares the one of what follows.
                out << alter
                           + (s.DbOwner ? QStringLiteral(" SET  RESTRICTED_USER")
                                        : QStringLiteral(" SET  SINGLE_USER"));
            }
            if (s.PageVerify != saved.PageVerify)
                out << alter
                           + (s.PageVerify ? QStringLiteral(" SET  TORN_PAGE_DETECTION ON")
                                           : QStringLiteral(" SET TORN_PAGE_DETECTION OFF"))
                    << kGo;
        }
    }

    // 6. Owner.
    if (s.Owner != saved.Owner) {
        // Written even if an earlier step already entered the database; a repeated USE changes
        // nothing.
        useDb();
        out << ownerStatement(s.Owner) << kGo;
    }
    // 7. Read-only state.
    if (s.ReadOnly != saved.ReadOnly) {
        // Comes last because a database once made read-only refuses changes such as those above.
        // After the owner step `master` is false, so this call writes USE [master].
        ensureMaster();
        out << alter + (s.ReadOnly ? QStringLiteral(" SET  READ_ONLY ") : QStringLiteral(" SET  READ_WRITE")) << kGo;
    }
    // `head` carries no USE of its own and runs in whatever database the connection starts in.
    return head + out;
}
