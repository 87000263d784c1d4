/*
 * Reads one database's collation, files, filegroups and options from the server and turns them
 * into the state and context from which its creation or drop script is built. DbWriteScript shows
 * the whole path: a creation script goes through ReadDbCatalogue, DbStateOfCatalogue and
 * DbScriptContextOf to DbCreateScript, while a drop checks that the database exists and skips the
 * rest of the reading. Connection, version numbers and the Azure flag come from the owner object.
 * Option values carry no names and meet their captions by position, so ReadDbCatalogue and
 * DbStateOfCatalogue must both walk the DbOptionRowsFor list of the same version.
 */
#include "admin/fdb_read.h"

#include "admin/fdb_sql.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub_text.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/floatstr.h"

namespace {

// A bit arrives as "True"/"False"; grid check boxes count only "1".
QString flagText(const TField *field)
{
    // A null stays an empty text, so an unknown flag remains distinct from "0".
    if (field->IsNull())
        return QString();
    if (field->DataType() == ftBoolean)
        return field->AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    // Columns of other types pass through as the server sent them, so a numeric 1 already reads
    // "1".
    return field->AsString();
}

// Closes the query however the reading ends.
struct TCloseQuery
{
    // Held by reference, so the guard must not outlive the query. ReadDbCatalogue sends its
    // statements one after another through a single query; each guard sits in its own block so
    // that the query is closed before the next SetSQL.
    TFDQuery &q;
    ~TCloseQuery() { q.Close(); }
};

} // namespace

// Counts 8 KB pages: "1280" gives 10 and "200" gives 1.5625. The cast to double comes first so
// that fractions of a megabyte survive; text that is no number counts as 0 pages.
QString DbPagesToMb(const QString &pages)
{
    return FloatToStr(double(pages.toLongLong()) * 8 / 1024);
}

// The order is fixed by the catalogue: entry i stands for recovery model i + 1, which is how
// ReadDbCatalogue computes its index.
const QStringList &DbRecoveryEntries()
{
    static const QStringList modes{QStringLiteral("完全"), QStringLiteral("一括"), QStringLiteral("単純")};
    return modes;
}

// The position equals the catalogue's containment value, 0 or 1, so the entries must not be
// reordered.
const QStringList &DbContainmentEntries()
{
    static const QStringList entries{QStringLiteral("なし"), QStringLiteral("部分")};
    return entries;
}

namespace {

// The database's collation; nullopt when the catalogue has no such database.
std::optional<QString> readCollation(TFDQuery &q, const TDbQueryTexts &texts, const QString &name)
{
    TCloseQuery close{q};
    q.SetSQL(texts.Syogo);
    q.ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
    q.Open();
    // Only a missing row means "not found"; a row whose collation is empty still returns a value,
    // and callers must test the optional rather than the text.
    if (q.Eof())
        return std::nullopt;
    return q.Fields(0)->AsString();
}

} // namespace

// Returns nullopt only for a missing database; errors of the collation, file, filegroup and option
// queries reach the caller. The result may be partial: Azure yields the collation alone, and
// g_DBVer up to 8 ends after the filegroups with OptionsRead left unset.
std::optional<TDbCatalogue> ReadDbCatalogue(TfrmObject *owner, const QString &name, int serverVersion)
{
    const TDbQueryTexts texts = DbQueryTexts(owner->g_DBVer, owner->IsAzure, owner->Use(name));
    TFDQuery q;
    q.SetConnection(owner->dmSQLServer->Connection);
    TDbCatalogue c;
    const std::optional<QString> collation = readCollation(q, texts, name);
    if (!collation)
        return std::nullopt;
    c.Collation = *collation;
    if (owner->IsAzure)
        return c;

    {
        TCloseQuery close{q};
        q.SetSQL(texts.DataFile);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            auto f = [&q](const char *field) { return q.FieldByName(QLatin1String(field)); };
            QString folder, file;
            SplitServerPath(f("filename")->AsString(), folder, file);
            const QString group = f("group_name")->AsString();
            // Columns 0 to 8 in the file grid's order; the folder must stay in column 4, where the
            // window's folder picker works. Any file kind other than 0 is a log, and a file
            // without a group gets the kDbNoFilegroup text.
            c.Files << QStringList{f("name")->AsString().trimmed(),
                                   f("filekind")->AsInteger() != 0 ? QStringLiteral("ログ") : QStringLiteral("データ"),
                                   group.isEmpty() ? QString::fromUtf8(kDbNoFilegroup) : group,
                                   DbPagesToMb(f("size")->AsString()),
                                   folder,
                                   file,
                                   f("growth")->AsString(),
                                   f("persentgrowth")->AsString(),
                                   f("maxsize")->AsString()};
        }
        // A blank row always ends the list, even when no file was read, so code that walks Files
        // has to expect it. Its nine cells match the rows above.
        c.Files << QStringList(9);
    }

    {
        TCloseQuery close{q};
        q.SetSQL(texts.FileGroup);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            auto f = [&q](const char *field) { return q.FieldByName(QLatin1String(field)); };
            const QString cnt = f("cnt")->AsString();
            c.Groups << QStringList{f("groupname")->AsString(), cnt.isEmpty() ? QStringLiteral("0") : cnt,
                                    flagText(f("readonly")), flagText(f("def"))};
        }
        // The same blank end row as for the files, here with the four filegroup columns.
        c.Groups << QStringList(4);
    }

    if (owner->g_DBVer <= 8)
        return c;
    const int dbVer = owner->DBVer;
    // The containment combo lists its entries from version 11 only; the
    // containment rows stay empty while it shows "なし" (or nothing).
    c.ContainmentIndex = serverVersion >= 11 ? 0 : -1;
    // The vardecimal state and language aliases come from queries of their
    // own, sent once the option row is read.
    enum class TLookup { None, Vardecimal, Alias };
    // One entry per option row, in row order. The follow-up lookups are only marked here and run
    // after the block has closed the option query.
    QList<std::pair<QString, TLookup>> values;
    {
        TCloseQuery close{q};
        q.SetSQL(texts.Option);
        q.ParamByName(QStringLiteral("dbname")).SetAsWideString(name);
        q.Open();
        // Without an option row, OptionsRead stays false and OptionValues empty;
        // DbStateOfCatalogue then falls back to its defaults.
        if (q.Eof())
            return c;
        c.OptionsRead = true;
        auto field = [&q](const char *alias) { return q.FieldByName(QLatin1String(alias)); };
        c.FullText = field("FulltextIndex")->AsString() == QLatin1String("ON");
        const int model = field("RecoveryModel")->AsInteger();
        // Models 1 to 3 become indexes 0 to 2, so 3 selects "単純"; any other value gives -1.
        c.RecoveryIndex = model >= 1 && model <= 3 ? model - 1 : -1;
        c.CompatIndex = CompatibilityIndex(dbVer, field("cmptlevel")->AsInteger());
        // Both versions must reach 11: the server's, which made the index 0 above, and the
        // database's. A version 10 database on a version 11 server keeps index 0 without the field
        // being read.
        if (dbVer >= 11 && c.ContainmentIndex >= 0) {
            const int containment = field("Containment")->AsInteger();
            c.ContainmentIndex = containment == 0 || containment == 1 ? containment : -1;
        }
        for (const TDbOptionRow *r : DbOptionRowsFor(dbVer)) {
            const bool containmentRow =
                r->Containment || QString::fromUtf8(r->Caption) == QStringLiteral("■コンテインメント");
            // This test must come first, because a row with an empty Source has no field that
            // FieldByName could fetch.
            if (r->FromVersion == 10 && !*r->Source)
                values.append({QString(), TLookup::Vardecimal});
            else if (containmentRow && c.ContainmentIndex == 0)
                values.append({QString(), TLookup::None});
            else
                values.append({q.FieldByName(QString::fromUtf8(r->Source))->AsString(),
                               r->Edit == oeLanguage ? TLookup::Alias : TLookup::None});
        }
    }
    // Each pass appends exactly one value, empty if a lookup fails; a skipped one would shift
    // every later value onto the wrong caption.
    for (const auto &[value, lookup] : values) {
        if (lookup == TLookup::Alias) {
            c.OptionValues << DbLanguageAlias(owner, value);
        } else if (lookup == TLookup::Vardecimal) {
            QString state; // one value always, whatever the call gives
            try {
                TFDQuery *v = owner->OpenSQL(VardecimalQuery(name));
                if (!v->Eof() && v->FindField(QStringLiteral("Vardecimal State")))
                    state = v->FieldByName(QStringLiteral("Vardecimal State"))->AsString();
            } catch (const std::exception &) {
            }
            c.OptionValues << state;
        } else {
            c.OptionValues << value;
        }
    }
    return c;
}

// Only the collation text of the query set is used, so no database name is given for the others. A
// failing query raises instead of answering false.
bool DbExists(TfrmObject *owner, const QString &name)
{
    TFDQuery q;
    q.SetConnection(owner->dmSQLServer->Connection);
    return readCollation(q, DbQueryTexts(owner->g_DBVer, owner->IsAzure, QString()), name).has_value();
}

// An unknown alias and a failed query both give an empty text, so callers cannot tell them apart.
QString DbLanguageLcid(TfrmObject *owner, const QString &alias)
{
    try {
        TFDQuery *q = owner->OpenSQL(LanguageLcidQuery(alias));
        return q->Eof() ? QString() : q->Fields(0)->AsString();
    } catch (const std::exception &) {
        return QString();
    }
}

// The reverse of DbLanguageLcid, with the same empty answer on failure, which keeps the option
// list in ReadDbCatalogue complete.
QString DbLanguageAlias(TfrmObject *owner, const QString &lcid)
{
    try {
        TFDQuery *q = owner->OpenSQL(LanguageAliasQuery(lcid));
        return q->Eof() ? QString() : q->Fields(0)->AsString();
    } catch (const std::exception &) {
        return QString();
    }
}

// The two callbacks keep the owner pointer and query through it later, so the context must not
// outlive the owner; the name is copied into the probe.
TDbScriptContext DbScriptContextOf(TfrmObject *owner, const QString &name, int serverVersion, bool catalogueNames)
{
    TDbScriptContext c;
    c.Azure = owner->IsAzure;
    c.DBVer = owner->DBVer;
    // A server version of 0 means "not known" and is replaced by the database's version.
    c.ServerVersion = serverVersion ? serverVersion : owner->DBVer;
    c.Login = owner->dmSQLServer ? owner->dmSQLServer->Login() : QString();
    c.CatalogueNames = catalogueNames;
    c.LcidOf = [owner](const QString &alias) { return DbLanguageLcid(owner, alias); };
    // Answers whether the filegroup has bit 0x08 set in its status; nullopt when the group is not
    // found or the status is null. Unlike the language lookups, it lets query errors through.
    c.ReadOnlyProbe = [owner, name](const QString &group) -> std::optional<bool> {
        // In the edited database whatever another window made current.
        TFDQuery *q = owner->OpenSQL(owner->Use(name)
                                     + QStringLiteral("SELECT convert(bit, (status & 0x08)) FROM sysfilegroups WHERE "
                                                      "groupname=N")
                                     + QuoteSQLStr(group));
        if (q->Eof() || q->Fields(0)->IsNull())
            return std::nullopt;
        const QString v = q->Fields(0)->AsString();
        // The bit may arrive as "1" or as "True", depending on how the field is typed.
        return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    };
    return c;
}

// Fills the state that the window's controls would otherwise supply, so the same script builders
// serve without a window.
TDbScriptState DbStateOfCatalogue(const TDbCatalogue &catalogue, TfrmObject *owner, const QString &name,
                                  const QString &ownerName, int serverVersion)
{
    TDbScriptState s;
    s.Name = name;
    s.Owner = ownerName;
    // The read collation itself (the window shows it in its list).
    s.Collation = catalogue.Collation;
    // Serves as a chosen or not chosen mark here: 0 with a collation, -1 without.
    s.CollationIndex = catalogue.Collation.isEmpty() ? -1 : 0;
    // Azure's size and edition combos start on their first entries.
    s.SizeIndex = 0;
    s.SizeText = QStringLiteral("1GB");
    s.EditionIndex = 0;
    s.EditionText = QStringLiteral("Web");
    if (owner->IsAzure)
        return s;

    s.Files = catalogue.Files;
    s.Groups = catalogue.Groups;
    // An unrecognised recovery model (-1) falls back to the first entry, "完全".
    s.RecoveryIndex = catalogue.RecoveryIndex >= 0 ? catalogue.RecoveryIndex : 0;
    s.RecoveryText = DbRecoveryEntries().value(s.RecoveryIndex);
    int selected = 0;
    const QStringList levels = CompatibilityEntries(serverVersion, &selected);
    // A compatibility index of -1 that was really read is kept; value() then gives an empty text.
    // The preselected level applies only when no options were read.
    s.CompatIndex = catalogue.OptionsRead ? catalogue.CompatIndex : selected;
    s.CompatText = levels.value(s.CompatIndex);
    s.ContainmentIndex = serverVersion >= 11 ? 0 : -1;
    if (catalogue.OptionsRead)
        s.ContainmentIndex = catalogue.ContainmentIndex;
    s.ContainmentText = DbContainmentEntries().value(s.ContainmentIndex);
    s.FullText = catalogue.OptionsRead && catalogue.FullText;
    s.DbOwner = true;
    if (owner->g_DBVer <= 8) {
        // Servers before version 9 show fixed defaults, not the database's.
        s.AutoUpdate = s.PageVerify = s.AutoCreate = true;
    } else {
        const QList<const TDbOptionRow *> rows = DbOptionRowsFor(owner->DBVer);
        // Every caption gets a row; value(i) supplies an empty text where nothing was read.
        for (int i = 0; i < rows.size(); ++i)
            s.Options << QStringList{QString::fromUtf8(rows[i]->Caption), catalogue.OptionValues.value(i)};
    }
    return s;
}

void DbWriteScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options, TScriptSink &sink)
{
    const QString name = request.ObjectName;
    QStringList lines;
    if (options.Drop) {
        // A drop needs only to know that the database is there.
        TFDQuery q;
        q.SetConnection(owner->dmSQLServer->Connection);
        // Tests whether a row was found, not whether the collation text is filled.
        if (!readCollation(q, DbQueryTexts(owner->g_DBVer, owner->IsAzure, QString()), name))
            return; // a missing database writes nothing
        lines =
            DbDropScript(name, options.Database == 0 || options.Database == 1, DbScriptContextOf(owner, name, 0, true));
    } else {
        // Azure is not asked for its version; the 0 makes DbScriptContextOf use the owner's DBVer.
        const int serverVersion = owner->IsAzure ? 0 : owner->dmSQLServer->GetDBVersion(0);
        const std::optional<TDbCatalogue> catalogue = ReadDbCatalogue(owner, name, serverVersion);
        if (!catalogue)
            return;
        // The request's Schema is passed as the database's owner name.
        TDbScriptState state = DbStateOfCatalogue(*catalogue, owner, name, request.Schema, serverVersion);
        lines = DbCreateScript(state, DbScriptContextOf(owner, name, serverVersion, true));
    }
    TfrmObjectEditor::WriteScriptLines(lines, options, sink);
}
