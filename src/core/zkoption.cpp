/*
 * Moves the option globals between memory and the settings store behind zkReg. Each exchange
 * function lists one key's value names, fields and defaults, and an Exchange carrying a mode turns
 * that list into a load, a save or a clear. exchangeKey opens a key around its list; exchangeAll
 * walks the keys below the root and calls the registered section handlers. Saves go through
 * savingChanges and compare passwords with those remembered from the last load or save, so
 * LoadSettings comes first and FinalizeSettings last.
 */
#include "core/zkoption.h"

#include "core/zkreg.h"
#include "core/zkscramble.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"

#include <QHash>

TzkOption zkOption;
TzkPrintOption zkPrintOption;
TScriptOption ScriptOption;
TLoadOption LoadOption;
TFormatOption FormatOption;
TCompOption CompOption;
TDBTestOption DBTestOption;
TTrcOption TrcOption;
TLockOption LockOption;
TPerformOption PerformOption;
TAttachOption AttachOption;
TExpOption ExpOption;
TImpOption ImpOption;
TCodeAssistOption CodeAssistOption;

TScriptOption::TScriptOption()
    : NameTable(NameTableList)
{
}

TTrcOption::TTrcOption()
    : Path(TracePathList)
{
}

TLockOption::TLockOption()
    : AlertPath(LockAlertList)
{
}

namespace {

// Store saves as Save does (both write what changed in this copy only).
enum class Mode { Load, Save, Store, Clear };

// The passwords as this copy loaded or last wrote them, by key path and
// value name, with their stored texts; and those written by a save not yet
// known to have reached the file.
struct TKnownPassword
{
    QString plain;
    QString stored;
};
// The path is part of the key because EXPORT, IMPORT and LOADER each store a password under the
// same name, Pass.
QHash<QString, TKnownPassword> g_passwords;
QHash<QString, TKnownPassword> g_passwordsWritten;

// Runs a save: every value goes through zkReg keeping others' changes
// (a copy writes only what changed in it), and the passwords written count
// as known once the save has reached the file.
template<typename Save>
void savingChanges(Save save)
{
    g_passwordsWritten.clear();
    TRegistryKeepOthers keep(*zkReg);
    try {
        save();
    } catch (...) {
        // A failed save's texts are forgotten. If "a" was loaded and "b" typed, g_passwords still
        // says "a", so the next save sees the change again instead of taking "b" for stored.
        g_passwordsWritten.clear();
        throw;
    }
    // QHash::insert replaces entries whose keys both hashes hold and leaves the rest, so passwords
    // not written this time stay known with their earlier text.
    g_passwords.insert(g_passwordsWritten);
    g_passwordsWritten.clear();
}

// Values that move one way only.
enum class Dir { Both, LoadOnly, SaveOnly };

// One list of a key's values serves loading, saving and clearing, so the
// names, types and defaults are written once.
class Exchange
{
public:
    explicit Exchange(Mode mode)
        : m_mode(mode)
    {
    }

    bool loading() const { return m_mode == Mode::Load; }
    bool saving() const { return m_mode == Mode::Save || m_mode == Mode::Store; }

    // A clear passes through without touching the field: only texts, lists and passwords are
    // emptied, while flags, numbers, enums and dates keep their values.
    void Bool(const QString &name, bool &field, bool def)
    {
        if (m_mode == Mode::Load)
            field = zkReg->GetBool(name, def);
        else if (saving())
            zkReg->WriteBool(name, field);
    }

    void Int(const QString &name, int &field, int def)
    {
        if (m_mode == Mode::Load)
            field = zkReg->GetInteger(name, def);
        else if (saving())
            zkReg->WriteInteger(name, field);
    }

    // Stores the enum as its number, so renumbering the enumerators would change what existing
    // settings mean.
    template<typename E>
    void Enum(const QString &name, E &field, E def)
    {
        int v = int(field);
        Int(name, v, int(def));
        field = E(v);
    }

    // LoadOnly writes nothing on a save; SaveOnly leaves the field as it was on a load, so def has
    // no effect there. A clear empties the field whatever dir says.
    void Str(const QString &name, QString &field, const QString &def, Dir dir = Dir::Both)
    {
        if (m_mode == Mode::Load) {
            if (dir != Dir::SaveOnly)
                field = zkReg->GetString(name, def);
        } else if (saving()) {
            if (dir != Dir::LoadOnly)
                zkReg->WriteString(name, field);
        } else {
            field.clear();
        }
    }

    // A string list kept as one text, each line followed by CR LF.
    void Lines(const QString &name, QStringList &field)
    {
        if (m_mode == Mode::Load)
            field = TextToList(zkReg->GetString(name, QString()));
        else if (saving())
            zkReg->WriteString(name, ListToText(field));
        else
            field.clear();
    }

    // A password kept scrambled. With plainFallback, a stored value that is
    // not a scrambled text is taken as it stands.
    void Secret(const QString &name, QString &field, bool plainFallback = false)
    {
        if (m_mode == Mode::Load) {
            const QString stored = zkReg->GetString(name, QString());
            // Without plainFallback the result of UnscrambleText is taken as it comes. With it, a
            // failed attempt puts the stored text into field, overwriting anything the attempt
            // left there.
            if (!plainFallback)
                field = UnscrambleText(stored);
            else if (!TryUnscrambleText(stored, field))
                field = stored;
            g_passwords[zkReg->CurrentPath() + QLatin1Char('\\') + name] = {field, stored};
        } else if (saving()) {
            // Scrambling differs at every call: an unchanged password keeps
            // its stored text, so that settings nobody changed stay as the
            // file holds them. Unchanged here is what this copy loaded or
            // last wrote: another copy's password stored since stays.
            const QString key = zkReg->CurrentPath() + QLatin1Char('\\') + name;
            // There is no entry for a password this copy has neither loaded nor written; the
            // comparison with the store further down then decides.
            const auto known = g_passwords.constFind(key);
            if (known != g_passwords.constEnd() && known->plain == field) {
                // Its text as loaded or last written, which the store leaves
                // out where the file holds it or another copy's since.
                zkReg->WriteString(name, known->stored);
                return;
            }
            // A changed password is written only if the store does not hold it already. With "a"
            // loaded and "b" typed, a stored text that unscrambles to "b" means no write; one that
            // gives "c", or cannot be unscrambled, is replaced by "b" newly scrambled.
            QString stored;
            if (!TryUnscrambleText(zkReg->GetString(name, QString()), stored) || stored != field) {
                const QString scrambled = ScrambleText(field);
                zkReg->WriteString(name, scrambled);
                // Both forms are kept, so that the next save of an unchanged field can repeat this
                // very text instead of scrambling again.
                g_passwordsWritten[key] = {field, scrambled};
            }
        } else {
            field.clear();
        }
    }

    void DateTime(const QString &name, TDateTime &field, TDateTime def)
    {
        if (m_mode == Mode::Load)
            field = zkReg->GetDateTime(name, def);
        else if (saving())
            zkReg->WriteDateTime(name, field);
    }

private:
    Mode m_mode;
};

// For a load or a save the root key must already be open. The quoted names are what the store
// holds, and several differ from their fields, such as TypeTable for ShowTable; changing one makes
// existing stores fall back to the default.
void exchangeRoot(Exchange &x)
{
    TzkOption &o = zkOption;
    x.Int("TreeSort", o.TreeSort, 0);
    x.Bool("ShowLevel0", o.ShowLevel0, true);
    x.Bool("ShowLevel1", o.ShowLevel1, true);
    x.Bool("TypeTable", o.ShowTable, true);
    x.Bool("TypeIndex", o.ShowIndex, true);
    x.Bool("TypeView", o.ShowView, true);
    x.Bool("TypeProc", o.ShowProc, true);
    x.Bool("TypeFunc", o.ShowFunc, true);
    x.Bool("TypeTrigger", o.ShowTrigger, true);
    x.Bool("TypeSeq", o.ShowSeq, true);
    x.Bool("TypeSynonym", o.ShowSynonym, true);
    x.Bool("TypeConst", o.ShowConst, true);
    x.Bool("UserFirst", o.UserFirst, false);
    x.Bool("TreeData", o.TreeData, true);
    x.Bool("Progress", o.Progress, true);
    x.Bool("RowSelect", o.RowSelect, false);
    x.Bool("DelErr", o.DelErr, false);
    x.Bool("Find", o.Find, true);
    x.Bool("FindAuto", o.FindAuto, true);
    x.Enum("OpenMode", o.OpenMode, omDefine);
    x.Bool("DefaultAutoQuote", o.DefaultAutoQuote, false);
    x.Bool("ShowSysObj", o.ShowSysObj, false);
    x.Bool("ShowDDL", o.ShowDDL, false);
    x.Bool("CloseDDL", o.CloseDDL, true);
    x.Bool("BackupData", o.BackupData, true);
    x.Bool("PurgeTable", o.PurgeTable, false);
    x.Bool("ShowStorageSource", o.ShowStorageSource, true);
    x.Bool("ShowColumnSource", o.ShowColumnSource, true);
    x.Bool("SaveBeforeSource", o.SaveBeforeSrc, false);
    x.Bool("SaveBeforeSrcDialog", o.SaveBeforeSrcDialog, false);
    x.Bool("SaveBeforeSrcRenum", o.SaveBeforeSrcRenum, false);
    x.Bool("SaveBeforeSrcHead", o.SaveBeforeSrcHead, false);
    // Folder defaults come from DataPath and OutputPath at the moment the list runs, so a load
    // needs both set beforehand.
    x.Str("SaveBeforeSrcDir", o.SaveBeforeSrcDir, DataPath);
    x.Bool("SaveAfterSource", o.SaveAfterSrc, false);
    x.Bool("SaveAfterSrcDialog", o.SaveAfterSrcDialog, false);
    x.Bool("SaveAfterSrcRenum", o.SaveAfterSrcRenum, false);
    x.Bool("SaveAfterSrcHead", o.SaveAfterSrcHead, false);
    x.Str("SaveAfterSrcDir", o.SaveAfterSrcDir, DataPath);
    x.Bool("ShowFragment", o.ShowFragment, false);
    x.Str("DataFontName", o.DataFontName, QStringLiteral("ＭＳ ゴシック"));
    x.Int("DataFontSize", o.DataFontSize, 10);
    x.Int("DataShowMode", o.DataShowMode, 0);
    x.Int("DataColWidthV", o.DataColWidthV, 30);
    x.Int("DataColWidthH", o.DataColWidthH, 20);
    x.Bool("Draw100ColOver", o.Draw100ColOver, false);
    x.Bool("ShowWhereGrid", o.ShowWhereGrid, true);
    x.Bool("WhereAutoQuote", o.WhereAutoQuote, true);
    x.Bool("ShowNull", o.ShowNull, true);
    x.Int("DefTopRecord", o.DefTopRecord, 1000);
    x.Int("TestRecord", o.TestRecord, 1000);
    x.Str("DateFormat", o.DateFormat, QStringLiteral("yyyy/MM/dd"));
    x.Str("TimeFormat", o.TimeDelphi, QStringLiteral("HH:mm:ss"));
    x.Int("DefaultDateFormat", o.NLSDateFormat, 0);
    x.Int("SQLBuf", o.SQLBuf, 200);
    x.Bool("AddStripe", o.AddStripe, true);
    x.Bool("CurrecyInNumericFormat", o.CurrecyInNumericFormat, false);
    x.Bool("UsePartial", o.UsePartial, true);
    x.Str("DiagramFontName", o.DiagramFontName, QStringLiteral("ＭＳ ゴシック"));
    x.Int("DiagramFontSize", o.DiagramFontSize, 9);
    x.Str("GridFontName", o.GridFontName, QStringLiteral("ＭＳ ゴシック"));
    x.Int("GridFontSize", o.GridFontSize, 9);
    x.Bool("PasteHeader", o.PasteHeader, true);
    x.Int("PasteColumn", o.PasteColumn, 0);
    x.Bool("PasteDialog", o.PasteDialog, false);
    x.Str("FileDir", o.FileDir, OutputPath);
    x.Str("ExcelDir", o.ExcelDir, OutputPath);
    x.Str("ScrExecDir", o.ScrExecDir, QString());
    x.Str("ExcelSheet", o.ExcelSheet, QString());
    x.Str("ExcelForm", o.ExcelForm, QString());
    x.Int("ExcelTop", o.ExcelTop, 0);
    x.Int("ExcelLeft", o.ExcelLeft, 0);
    // .xls templates are refused here, so the default template is an .xlsx.
    x.Str("ExcelFormMatrix", o.ExcelFormMatrix, DataPath + QStringLiteral("xlsdef/zkmatrix.xlsx"));
    x.Int("ExcelMatrixRow", o.ExcelMatrixRow, 60);
    x.Int("ExcelMatrixCol", o.ExcelMatrixCol, 30);
    x.Bool("ExcelHeader", o.ExcelHeader, true);
    x.Int("ExcelMode", o.ExcelMode, 0);
    x.Bool("ExcelRefresh", o.ExcelRefresh, false);
    x.Bool("ExcelDialog", o.ExcelDialog, false);
    x.Bool("ExcelExportAsString", o.ExcelExportAsString, false);
    x.Bool("CSVHeader", o.CSVHeader, true);
    x.Bool("CSVRefresh", o.CSVRefresh, false);
    x.Int("CSVQuotation", o.CSVQuotation, 0);
    x.Int("CSVLineBreak", o.CSVLineBreak, 0);
    x.Str("CSVDir", o.CSVDir, OutputPath);
    x.Bool("UpdateMode", o.UpdateMode, true);
    x.Bool("ScriptCompDel", o.ScriptCompDel, false);
    x.Bool("ScriptErrStop", o.ScriptErrStop, false);
    x.Int("CrossLevel", o.CrossLevel, 3);
    x.Int("DataGenCommit", o.DataGenCommit, 500);
    x.Int("OutputBuf", o.OutputBuf, 65535);
    x.Str("PlanTable", o.PlanTable, QStringLiteral("PLAN_TABLE"));
    x.Str("PlanTableID", o.PlanTableID, QStringLiteral("ZKP"));
    // The two spellings differ: existing stores know this value as UserLowerName, so the text must
    // stay as it is.
    x.Bool("UserLowerName", o.UseLowerName, true);
    x.Bool("DebugDialog", o.DebugDialog, true);
    x.Bool("AutoTran", o.AutoTran, false);
    x.Bool("CodeAssist", o.CodeAssist, true);
    // Plain concatenation: DataPath has to end with a separator, so that "C:/d/" gives
    // "C:/d/temp/".
    x.Str("TempDir", o.TempDir, DataPath + QStringLiteral("temp/"));
    // A user override only: the main window fills it when empty, nothing
    // writes it.
    x.Str("ExcelExt", o.ExcelExt, QString(), Dir::LoadOnly);
    // Runs after the value is read, so a stored "XLSX" becomes "xlsx" in memory.
    if (x.loading())
        o.ExcelExt = o.ExcelExt.toLower();
    x.Int("IdxReorganize", o.IdxReorganize, 5);
    x.Int("IdxRebuild", o.IdxRebuild, 31);
    x.Bool("MS_Cooperation", o.MS_Cooperation, false);
    x.Str("DTS_EXE", o.DTS_EXE, QString());
    x.Str("SPF_EXE", o.SPF_EXE, QString());
    x.Str("MS_EXE", o.MS_EXE, QString());
    x.Int("Encoding", o.Encoding, 2);
    x.Int("SleepTime", o.SleepTime, 50);
    x.Int("RetryCnt", o.RetryCnt, 100);
    x.Bool("CheckInternet", o.CheckInternet, false);
    x.Enum("SessionKilledMode", o.SessionKilledMode, skmCommit);
    x.Bool("KeepAliveEnabled", o.KeepAliveEnabled, false);
    x.Int("KeepAliveInterval", o.KeepAliveInterval, 180);
    x.Bool("KeepAliveInvalidStandby", o.KeepAliveInvalidStandby, true);
}

void exchangePrint(Exchange &x)
{
    TzkPrintOption &o = zkPrintOption;
    x.Enum("Orientation", o.Orientation, poPortrait);
    x.Int("LeftMargin", o.MMLeftMargin, 20);
    x.Int("TopMargin", o.MMTopMargin, 20);
    x.Int("RightMargin", o.MMRightMargin, 20);
    x.Int("BottomMargin", o.MMBottomMargin, 20);
    x.Str("FontName", o.FontName, QStringLiteral("ＭＳ ゴシック"));
    x.Int("FontSize", o.FontSize, 10);
}

void exchangeScript(Exchange &x)
{
    TScriptOption &o = ScriptOption;
    x.Bool("OneScript", o.OneScript, false);
    x.Bool("SubDir", o.Dir, false);
    x.Bool("SameName", o.SameName, true);
    x.Str("Path", o.Path, OutputPath);
    x.Lines("NameTable", o.NameTable);
    x.Int("Database", o.Database, 3);
    x.Int("Schema", o.Owner, 2);
    x.Bool("Index", o.Index, false);
    x.Bool("Insert", o.Insert, false);
    x.Int("InsertMode", o.InsertMode, 0);
    x.Bool("ViewCol", o.ViewCol, true);
    x.Bool("FileGroup", o.Filegroup, true);
    x.Bool("Grant", o.Grant, false);
    x.Int("GrantMode", o.GrantMode, 0);
    x.Bool("NullLine", o.NullLine, false);
    x.Bool("Drop", o.Drop, false);
    x.Bool("MaskOutput", o.MaskOutput, true);
}

void exchangeExport(Exchange &x)
{
    TExpOption &o = ExpOption;
    x.Str("FileName", o.ExpFile, OutputPath + QStringLiteral("EXPDAT.DMP"));
    x.Str("UserID", o.UserID, QString());
    x.Secret("Pass", o.Pass);
    x.Int("BufSize", o.BufSize, 4096);
    x.Int("RecSize", o.RecSize, 1024);
    x.Bool("Grants", o.Grants, true);
    x.Bool("Indexes", o.Indexes, true);
    x.Bool("Rows", o.Rows, true);
    x.Bool("Constraints", o.Constraints, true);
    x.Bool("Compress", o.Compress, true);
    x.Int("IncType", o.IncType, 0);
    x.Int("IncType", o.Statics, 0);
    x.Bool("Record", o.Records, true);
    x.Bool("Consistent", o.Consistent, false);
    x.Str("ExpPgm", o.ExpPgm, QString());
    x.Bool("Background", o.Background, false);
    x.Str("LogFile", o.LogFile, OutputPath + QStringLiteral("EXP.LOG"));
}

void exchangeImport(Exchange &x)
{
    TImpOption &o = ImpOption;
    x.Str("FileName", o.ImpFile, OutputPath + QStringLiteral("EXPDAT.DMP"));
    x.Str("UserID", o.UserID, QString());
    x.Secret("Pass", o.Pass);
    x.Int("BufSize", o.BufSize, 4096);
    x.Int("RecSize", o.RecSize, 1024);
    x.Bool("Grants", o.Grants, true);
    x.Bool("Indexes", o.Indexes, true);
    x.Bool("Rows", o.Rows, true);
    // Only a load touches this value; a save writes nothing for it, so the store keeps what it
    // had.
    if (x.loading())
        x.Bool("Constraints", o.Constraints, true);
    x.Int("IncType", o.IncType, 0);
    x.Str("IndexFile", o.IndexFile, QString());
    x.Bool("Ignore", o.Ignore, false);
    x.Bool("Commit", o.Commit, false);
    x.Bool("Destroy", o.Destroy, false);
    x.Str("ImpPgm", o.ImpPgm, QString());
    x.Bool("Background", o.Background, false);
    x.Str("LogFile", o.LogFile, OutputPath + QStringLiteral("IMP.LOG"));
    x.Str("UserList", o.UserList, QString());
    x.Str("TableList", o.TableList, QString());
}

void exchangeAttach(Exchange &x)
{
    x.Str("Path", AttachOption.Path, QString());
}

void exchangeLoader(Exchange &x)
{
    TLoadOption &o = LoadOption;
    x.Bool("WriteDataFile", o.WriteDataFile, true);
    x.Bool("WriteCtlFile", o.WriteCtlFile, true);
    x.Str("SaveDir", o.SaveDir, OutputPath);
    x.Str("LogFile", o.LogFile, QString());
    x.Str("BadFile", o.BadFile, QString());
    x.Bool("Windows", o.Windows, false);
    x.Str("UserID", o.UserID, QString());
    x.Secret("Pass", o.Pass);
    x.Int("FirstRow", o.FirstRow, 0);
    x.Int("LastRow", o.LastRow, 0);
    x.Int("Rows", o.Rows, 0);
    x.Int("Errors", o.Errors, 50);
    x.Int("BindSize", o.BindSize, 4096);
    x.Bool("Quoted", o.Quoted, false);
    x.Bool("Background", o.Background, false);
    x.Str("Loader", o.Loader, QString());
}

void exchangeTrace(Exchange &x)
{
    TTrcOption &o = TrcOption;
    x.Lines("Path", o.Path);
    x.Str("ClientPath", o.ClientPath, QString());
    x.Bool("TKPROF", o.TKProf, false);
    x.Bool("Explan", o.ExplainPlan, true);
    x.Str("PlanUser", o.PlanUserID, QString());
    x.Secret("PlanPass", o.PlanPass);
    x.Str("PlanTable", o.PlanTable, QString());
    x.Bool("Aggregate", o.Aggregate, true);
    x.Bool("Sys", o.Sys, false);
    x.Str("Sort", o.Sort, QString());
    x.Str("Print", o.Print, QString());
    // A load leaves TrcPgm as it is in memory, so the default given here is not used.
    x.Str("TrcPgm", o.TrcPgm, QString(), Dir::SaveOnly);
}

void exchangeComp(Exchange &x)
{
    TCompOption &o = CompOption;
    x.Bool("Equrl", o.Equrl, true);
    x.Bool("NotEqurl", o.NotEqurl, true);
    x.Bool("Only1", o.Only1, true);
    x.Bool("Only2", o.Only2, true);
}

void exchangePerform(Exchange &x)
{
    x.DateTime("LastAutoSave", PerformOption.LastAutoSave, 0);
}

void exchangeLock(Exchange &x)
{
    x.Lines("AlertPath", LockOption.AlertPath);
    x.Bool("ShowSysObj", LockOption.ShowSysObj, true);
}

void exchangeFormat(Exchange &x)
{
    TFormatOption &o = FormatOption;
    x.Int("Indent", o.Indent, 4);
    x.Int("ItemReturn", o.ItemReturn, 0);
    x.Int("ReservePos", o.ReservePos, 0);
    x.Int("CommaPos", o.CommaPos, 0);
    x.Int("AndPos", o.AndPos, 0);
    x.Int("ReserveTrans", o.ReserveTrans, 0);
    x.Int("ItemTrans", o.ItemTrans, 0);
}

void exchangeDBTest(Exchange &x)
{
    TDBTestOption &o = DBTestOption;
    x.Int("Session", o.Session, 10);
    x.Int("SpanTime", o.SpanTime, 0);
    x.Str("UserId", o.UserId, QString());
    // Stores of older builds hold the password in plain text.
    x.Secret("Password", o.Password, true);
    x.Bool("Error", o.Error, true);
}

struct Key
{
    const char *name; // below the settings root; empty for the root itself
    void (*exchange)(Exchange &);
};

// In load order; saving uses the same order.
constexpr Key kRootKey = {"", exchangeRoot};
// Kept out of kToolKeys because exchangeAll runs the ShortCut section between this key and
// TEXTOUT.
constexpr Key kPrintKey = {"PRINTOPTION", exchangePrint};
constexpr Key kTextOutKey = {"TEXTOUT", exchangeScript};
// A new key needs a list function and a row here; loading, saving and clearing then all include
// it. Rows run from first to last.
constexpr Key kToolKeys[] = {
    {"EXPORT", exchangeExport}, {"IMPORT", exchangeImport}, {"ATTACH", exchangeAttach},   {"LOADER", exchangeLoader},
    {"TRACE", exchangeTrace},   {"COMP", exchangeComp},     {"PERFORM", exchangePerform}, {"LOCK", exchangeLock},
    {"FORMAT", exchangeFormat}, {"DBTEST", exchangeDBTest},
};

struct SectionHandlers
{
    TSettingsHandler load;
    TSettingsHandler save;
};
// Indexed by the number of the TSettingsSection value without a range check, so the size has to
// grow with that enum.
SectionHandlers g_sections[3];

SectionHandlers &handlers(TSettingsSection s)
{
    return g_sections[int(s)];
}

// Every mode but Load picks the save handler, so this must not be called for a clear; exchangeAll
// sees to that. A section without a handler is skipped.
void runSection(TSettingsSection s, Mode mode)
{
    const SectionHandlers &h = handlers(s);
    const TSettingsHandler &f = mode == Mode::Load ? h.load : h.save;
    if (f)
        f();
}

// An empty name gives ZK_REG_ROOT itself; "EXPORT" gives ZK_REG_ROOT, a backslash and EXPORT.
QString keyPath(const char *name)
{
    return *name ? ZK_REG_ROOT + QLatin1Char('\\') + QLatin1String(name) : ZK_REG_ROOT;
}

// Throws when the key cannot be opened, which ends the whole load or save before any value is read
// or written in the wrong place.
void openKey(const char *name)
{
    const QString path = keyPath(name);
    if (!zkReg->OpenKey(path, true))
        throw ERegistryException(QStringLiteral("レジストリキー「%1」を開けません。").arg(path));
}

void exchangeKey(const Key &key, Mode mode)
{
    Exchange x(mode);
    // A clear works on memory alone: it returns before zkReg is touched, so it also works when
    // there is no store.
    if (mode == Mode::Clear) {
        key.exchange(x);
        return;
    }
    openKey(key.name);
    key.exchange(x);
    // Section handlers run after this close, so they have to open their own keys.
    zkReg->CloseKey();
}

// Covers everything but the root key, which each caller handles before calling this.
void exchangeAll(Mode mode)
{
    exchangeKey(kPrintKey, mode);
    if (mode != Mode::Clear)
        runSection(TSettingsSection::ShortCut, mode);
    exchangeKey(kTextOutKey, mode);
    for (const Key &key : kToolKeys)
        exchangeKey(key, mode);
    // The last two sections change places: a load runs Reserve before Editor, a save Editor before
    // Reserve. A clear matches neither branch.
    if (mode == Mode::Load) {
        runSection(TSettingsSection::Reserve, mode);
        runSection(TSettingsSection::Editor, mode);
    } else if (mode == Mode::Save || mode == Mode::Store) {
        runSection(TSettingsSection::Editor, mode);
        runSection(TSettingsSection::Reserve, mode);
    }
}

} // namespace

// Opens the root key itself instead of using exchangeKey, because the version has to be checked in
// the open key before the values are read.
void LoadSettings()
{
    openKey("");
    // A store of an older version loses its window layouts, so they start
    // from the built-in ones.
    if (zkReg->GetInteger(QStringLiteral("Version"), 0) < ZK_SETTINGS_VERSION) {
        // A store without a Version counts as 0. The layouts go before the number is written: the
        // other way round, a failure in between would leave the old layouts for good, since the
        // next start would find the current version.
        zkReg->DeleteKey(QStringLiteral("GUI"));
        zkReg->WriteInteger(QStringLiteral("Version"), ZK_SETTINGS_VERSION);
    }
    Exchange x(Mode::Load);
    exchangeRoot(x);
    zkReg->CloseKey();
    exchangeAll(Mode::Load);
}

// Writes without a TRegistryBatch, unlike StoreSettings, and lets exceptions through to the
// caller. zkReg must exist, as savingChanges dereferences it at once.
void SaveSettings()
{
    savingChanges([] {
        exchangeKey(kRootKey, Mode::Save);
        exchangeAll(Mode::Save);
    });
}

void StoreSettings()
{
    // Before the core's start-up (and after its end) there is no store.
    if (!zkReg)
        return;
    savingChanges([] {
        TRegistryBatch batch;
        exchangeKey(kRootKey, Mode::Store);
        exchangeAll(Mode::Store);
        // The last step inside the lambda: an exception in any key or handler skips it, and
        // savingChanges counts the passwords as known only after it has returned.
        batch.Commit();
    });
}

// Turns a registry failure into a message box and false. True also covers the case without a
// store, where nothing was written. Exceptions of other types pass on to the caller.
bool StoreSettingsTold()
{
    try {
        StoreSettings();
        return true;
    } catch (const ERegistryException &e) {
        ShowAppMessage(QStringLiteral("設定を保存できませんでした。\n") + e.message(), MB_ICONERROR);
        return false;
    }
}

// Empties the texts, lists and passwords in the option globals. Saving must be finished by then: a
// save made afterwards, with zkReg still there, would take the emptied fields for changes.
void FinalizeSettings()
{
    exchangeKey(kRootKey, Mode::Clear);
    exchangeAll(Mode::Clear);
}

// Answers "Yes" or "No" from the DATABASE key under the current user's root, whatever root zkReg
// is set to. zkReg is only borrowed: its root and access are put back, but a key the caller had
// open ends up closed.
QString GetEncryptOption()
{
    zkReg->CloseKey();
    const HKEY root = zkReg->RootKey();
    const quint32 access = zkReg->Access();
    // A local guard, so that both returns and an exception from zkReg restore the root and access
    // alike.
    struct Restore
    {
        HKEY root;
        quint32 access;
        ~Restore()
        {
            // A destructor is noexcept by default, so an exception leaving it would end the
            // program.
            try {
                zkReg->SetRootKey(root);
                zkReg->SetAccess(access);
                zkReg->CloseKey();
            } catch (const ERegistryException &) {
                // Only reading happened; there is nothing to lose.
            }
        }
    } restore{root, access};

    zkReg->SetRootKey(HKEY_CURRENT_USER);
    zkReg->SetAccess(KEY_READ);
    // Without the key the answer is "No"; a key that lacks the value gives the same through
    // GetBool's default.
    if (!zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\DATABASE"), false))
        return QStringLiteral("No");
    return zkReg->GetBool(QStringLiteral("EncryptOption"), false) ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Only stores the handlers; they run at the next load or save. Register before LoadSettings, or
// the section misses that load. A second call for the same section replaces both handlers.
void RegisterSettingsSection(TSettingsSection section, TSettingsHandler load, TSettingsHandler save)
{
    handlers(section) = {std::move(load), std::move(save)};
}
