/*
 * Tests that settings survive the trip between the registry-like store and the global option
 * objects. A table of stored values with their defaults drives the broad round trip: rows are
 * written straight to the store, LoadSettings fills the globals, SaveSettings writes them out, and
 * the rows are read back independently. The later tests write a few chosen values and look at
 * single rules such as version handling, list and password formats, file writes, handler order and
 * failures. All tests share the global options and zkReg, so the fixture empties the store and
 * starts the core before each test and shuts it down afterwards.
 */
#include "common/settingsfile.h"
#include "common/testenv.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zkscramble.h"
#include "core/zksub.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

enum Kind { B, I, S, P, L, D };

struct Row
{
    const char *key; // below the settings root; "" for the root
    // Name of the value in the store, which is not always the name of the option field it fills.
    const char *name;
    Kind kind;
    // The folder marks are replaced only when a default is compared, by expandFolders, and only
    // for rows of kind S.
    QVariant def; // "{out}" and "{data}" stand for the output and data folders
};

// Every stored value that is written back, with its default.
const Row kRows[] = {
    {"", "TreeSort", I, 0},
    {"", "ShowLevel0", B, true},
    {"", "ShowLevel1", B, true},
    {"", "TypeTable", B, true},
    {"", "TypeIndex", B, true},
    {"", "TypeView", B, true},
    {"", "TypeProc", B, true},
    {"", "TypeFunc", B, true},
    {"", "TypeTrigger", B, true},
    {"", "TypeSeq", B, true},
    {"", "TypeSynonym", B, true},
    {"", "TypeConst", B, true},
    {"", "UserFirst", B, false},
    {"", "TreeData", B, true},
    {"", "Progress", B, true},
    {"", "RowSelect", B, false},
    {"", "DelErr", B, false},
    {"", "Find", B, true},
    {"", "FindAuto", B, true},
    {"", "OpenMode", I, 0},
    {"", "DefaultAutoQuote", B, false},
    {"", "ShowSysObj", B, false},
    {"", "ShowDDL", B, false},
    {"", "CloseDDL", B, true},
    {"", "BackupData", B, true},
    {"", "PurgeTable", B, false},
    {"", "ShowStorageSource", B, true},
    {"", "ShowColumnSource", B, true},
    {"", "SaveBeforeSource", B, false},
    {"", "SaveBeforeSrcDialog", B, false},
    {"", "SaveBeforeSrcRenum", B, false},
    {"", "SaveBeforeSrcHead", B, false},
    {"", "SaveBeforeSrcDir", S, "{data}"},
    {"", "SaveAfterSource", B, false},
    {"", "SaveAfterSrcDialog", B, false},
    {"", "SaveAfterSrcRenum", B, false},
    {"", "SaveAfterSrcHead", B, false},
    {"", "SaveAfterSrcDir", S, "{data}"},
    {"", "ShowFragment", B, false},
    {"", "DataFontName", S, "ＭＳ ゴシック"},
    {"", "DataFontSize", I, 10},
    {"", "DataShowMode", I, 0},
    {"", "DataColWidthV", I, 30},
    {"", "DataColWidthH", I, 20},
    {"", "Draw100ColOver", B, false},
    {"", "ShowWhereGrid", B, true},
    {"", "WhereAutoQuote", B, true},
    {"", "ShowNull", B, true},
    {"", "DefTopRecord", I, 1000},
    {"", "TestRecord", I, 1000},
    {"", "DateFormat", S, "yyyy/MM/dd"},
    {"", "TimeFormat", S, "HH:mm:ss"},
    {"", "DefaultDateFormat", I, 0},
    {"", "SQLBuf", I, 200},
    {"", "AddStripe", B, true},
    {"", "CurrecyInNumericFormat", B, false},
    {"", "UsePartial", B, true},
    {"", "DiagramFontName", S, "ＭＳ ゴシック"},
    {"", "DiagramFontSize", I, 9},
    {"", "GridFontName", S, "ＭＳ ゴシック"},
    {"", "GridFontSize", I, 9},
    {"", "PasteHeader", B, true},
    {"", "PasteColumn", I, 0},
    {"", "PasteDialog", B, false},
    {"", "FileDir", S, "{out}"},
    {"", "ExcelDir", S, "{out}"},
    {"", "ScrExecDir", S, ""},
    {"", "ExcelSheet", S, ""},
    {"", "ExcelForm", S, ""},
    {"", "ExcelTop", I, 0},
    {"", "ExcelLeft", I, 0},
    {"", "ExcelFormMatrix", S, "{data}xlsdef/zkmatrix.xlsx"},
    {"", "ExcelMatrixRow", I, 60},
    {"", "ExcelMatrixCol", I, 30},
    {"", "ExcelHeader", B, true},
    {"", "ExcelMode", I, 0},
    {"", "ExcelRefresh", B, false},
    {"", "ExcelDialog", B, false},
    {"", "ExcelExportAsString", B, false},
    {"", "CSVHeader", B, true},
    {"", "CSVRefresh", B, false},
    {"", "CSVQuotation", I, 0},
    {"", "CSVLineBreak", I, 0},
    {"", "CSVDir", S, "{out}"},
    {"", "UpdateMode", B, true},
    {"", "ScriptCompDel", B, false},
    {"", "ScriptErrStop", B, false},
    {"", "CrossLevel", I, 3},
    {"", "DataGenCommit", I, 500},
    {"", "OutputBuf", I, 65535},
    {"", "PlanTable", S, "PLAN_TABLE"},
    {"", "PlanTableID", S, "ZKP"},
    {"", "UserLowerName", B, true},
    {"", "DebugDialog", B, true},
    {"", "AutoTran", B, false},
    {"", "CodeAssist", B, true},
    {"", "TempDir", S, "{data}temp/"},
    {"", "IdxReorganize", I, 5},
    {"", "IdxRebuild", I, 31},
    {"", "MS_Cooperation", B, false},
    {"", "DTS_EXE", S, ""},
    {"", "SPF_EXE", S, ""},
    {"", "MS_EXE", S, ""},
    {"", "Encoding", I, 2},
    {"", "SleepTime", I, 50},
    {"", "RetryCnt", I, 100},
    {"", "CheckInternet", B, false},
    {"", "SessionKilledMode", I, 0},
    {"", "KeepAliveEnabled", B, false},
    {"", "KeepAliveInterval", I, 180},
    {"", "KeepAliveInvalidStandby", B, true},

    {"PRINTOPTION", "Orientation", I, 0},
    {"PRINTOPTION", "LeftMargin", I, 20},
    {"PRINTOPTION", "TopMargin", I, 20},
    {"PRINTOPTION", "RightMargin", I, 20},
    {"PRINTOPTION", "BottomMargin", I, 20},
    {"PRINTOPTION", "FontName", S, "ＭＳ ゴシック"},
    {"PRINTOPTION", "FontSize", I, 10},

    {"TEXTOUT", "OneScript", B, false},
    {"TEXTOUT", "SubDir", B, false},
    {"TEXTOUT", "SameName", B, true},
    {"TEXTOUT", "Path", S, "{out}"},
    {"TEXTOUT", "NameTable", L, ""},
    {"TEXTOUT", "Database", I, 3},
    {"TEXTOUT", "Schema", I, 2},
    {"TEXTOUT", "Index", B, false},
    {"TEXTOUT", "Insert", B, false},
    {"TEXTOUT", "InsertMode", I, 0},
    {"TEXTOUT", "FileGroup", B, true},
    {"TEXTOUT", "ViewCol", B, true},
    {"TEXTOUT", "Grant", B, false},
    {"TEXTOUT", "GrantMode", I, 0},
    {"TEXTOUT", "NullLine", B, false},
    {"TEXTOUT", "Drop", B, false},
    {"TEXTOUT", "MaskOutput", B, true},

    {"LOADER", "WriteDataFile", B, true},
    {"LOADER", "WriteCtlFile", B, true},
    {"LOADER", "SaveDir", S, "{out}"},
    {"LOADER", "LogFile", S, ""},
    {"LOADER", "BadFile", S, ""},
    {"LOADER", "Windows", B, false},
    {"LOADER", "UserID", S, ""},
    {"LOADER", "Pass", P, ""},
    {"LOADER", "FirstRow", I, 0},
    {"LOADER", "LastRow", I, 0},
    {"LOADER", "Rows", I, 0},
    {"LOADER", "Errors", I, 50},
    {"LOADER", "BindSize", I, 4096},
    {"LOADER", "Quoted", B, false},
    {"LOADER", "Background", B, false},
    {"LOADER", "Loader", S, ""},

    {"FORMAT", "Indent", I, 4},
    {"FORMAT", "ItemReturn", I, 0},
    {"FORMAT", "ReservePos", I, 0},
    {"FORMAT", "CommaPos", I, 0},
    {"FORMAT", "AndPos", I, 0},
    {"FORMAT", "ReserveTrans", I, 0},
    {"FORMAT", "ItemTrans", I, 0},

    {"COMP", "Equrl", B, true},
    {"COMP", "NotEqurl", B, true},
    {"COMP", "Only1", B, true},
    {"COMP", "Only2", B, true},

    {"DBTEST", "Session", I, 10},
    {"DBTEST", "SpanTime", I, 0},
    {"DBTEST", "UserId", S, ""},
    {"DBTEST", "Password", P, ""},
    {"DBTEST", "Error", B, true},

    {"TRACE", "Path", L, ""},
    {"TRACE", "ClientPath", S, ""},
    {"TRACE", "TKPROF", B, false},
    {"TRACE", "Explan", B, true},
    {"TRACE", "PlanUser", S, ""},
    {"TRACE", "PlanPass", P, ""},
    {"TRACE", "PlanTable", S, ""},
    {"TRACE", "Aggregate", B, true},
    {"TRACE", "Sys", B, false},
    {"TRACE", "Sort", S, ""},
    {"TRACE", "Print", S, ""},

    {"LOCK", "AlertPath", L, ""},
    {"LOCK", "ShowSysObj", B, true},

    {"PERFORM", "LastAutoSave", D, 0.0},

    {"ATTACH", "Path", S, ""},

    {"EXPORT", "FileName", S, "{out}EXPDAT.DMP"},
    {"EXPORT", "UserID", S, ""},
    {"EXPORT", "Pass", P, ""},
    {"EXPORT", "BufSize", I, 4096},
    {"EXPORT", "RecSize", I, 1024},
    {"EXPORT", "Grants", B, true},
    {"EXPORT", "Indexes", B, true},
    {"EXPORT", "Rows", B, true},
    {"EXPORT", "Constraints", B, true},
    {"EXPORT", "Compress", B, true},
    {"EXPORT", "IncType", I, 0},
    {"EXPORT", "Record", B, true},
    {"EXPORT", "Consistent", B, false},
    {"EXPORT", "ExpPgm", S, ""},
    {"EXPORT", "Background", B, false},
    {"EXPORT", "LogFile", S, "{out}EXP.LOG"},

    {"IMPORT", "FileName", S, "{out}EXPDAT.DMP"},
    {"IMPORT", "UserID", S, ""},
    {"IMPORT", "Pass", P, ""},
    {"IMPORT", "BufSize", I, 4096},
    {"IMPORT", "RecSize", I, 1024},
    {"IMPORT", "Grants", B, true},
    {"IMPORT", "Indexes", B, true},
    {"IMPORT", "Rows", B, true},
    {"IMPORT", "IncType", I, 0},
    {"IMPORT", "IndexFile", S, ""},
    {"IMPORT", "Ignore", B, false},
    {"IMPORT", "Commit", B, false},
    {"IMPORT", "Destroy", B, false},
    {"IMPORT", "ImpPgm", S, ""},
    {"IMPORT", "Background", B, false},
    {"IMPORT", "LogFile", S, "{out}IMP.LOG"},
    {"IMPORT", "UserList", S, ""},
    {"IMPORT", "TableList", S, ""},
};

// An empty key must give the root itself, without a trailing backslash; "TEXTOUT" gives the root
// followed by "\TEXTOUT".
QString keyOf(const Row &r)
{
    return *r.key ? ZK_REG_ROOT + "\\" + r.key : ZK_REG_ROOT;
}

// No separator is added, so both folders have to end with one: "{data}temp/" becomes DataPath
// directly followed by "temp/".
QString expandFolders(QString s)
{
    return s.replace("{out}", OutputPath).replace("{data}", DataPath);
}

// Readable in a failure message.
std::string show(const QVariant &v)
{
    // The type name in front keeps values of different types apart, so "bool true" never equals
    // "int 1". Passing both texts to one arg call means a percent mark inside the value is not
    // taken for a placeholder.
    return QStringLiteral("%1 %2").arg(v.typeName(), v.toString()).toStdString();
}

// Names the failing row; for a row at the root the key part is empty, as in "\TreeSort".
QString trace(const Row &r)
{
    return QStringLiteral("%1\\%2").arg(r.key, r.name);
}

// A value that differs from the default and from every other row's value.
QVariant changedValue(const Row &r, int index, int pass)
{
    switch (r.kind) {
    // A bool has only two values, so it can't be unique; instead neighbours alternate. Row 4 is
    // flipped in pass 0 and keeps its default in pass 1, row 5 the other way round, so over the
    // two passes each bool row is seen both true and false.
    case B: return (index % 2 == pass) ? !r.def.toBool() : r.def.toBool();
    // The same in both passes. OpenMode has index 19 and default 0, so it gets 20; numbers that
    // are no sensible choice for their option are meant to come through a load and save unchanged.
    case I: return r.def.toInt() + 1 + index;
    case S:
    // Row and pass are both in the text, so row 5 in pass 1 gets "値5-1". The leading character
    // makes each text, scrambled passwords included, prove that non-ASCII survives.
    case P: return QStringLiteral("値%1-%2").arg(index).arg(pass);
    // Ends with a line break because that is how a saved list ends; without it the text read back
    // would differ from the one stored.
    case L: return QStringLiteral("a%1\r\nb%2\r\n").arg(index).arg(pass);
    // The quarter is exact in binary, so the number can be compared as text without rounding, and
    // the fraction shows that more than the whole part is kept.
    case D: return 45000.25 + index;
    }
    // Reached only if a kind is added to the enum without a case above.
    return {};
}

// Gives each test an empty store and a started core. Its helpers use a TzkRegistry of their own,
// so they neither depend on nor disturb the key, root or access set on the shared zkReg.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied before the core starts, so nothing left by an earlier test can be seen during
        // InitializeCore.
        TestEnv::resetRegistry();
        InitializeCore();
    }
    void TearDown() override
    {
        // Handlers registered by a test hold references to its local variables, which are gone by
        // now. Registering empty functions replaces them, so no later load or save can call into a
        // dead stack frame.
        for (TSettingsSection s : {TSettingsSection::ShortCut, TSettingsSection::Reserve, TSettingsSection::Editor})
            RegisterSettingsSection(s, {}, {});
        FinalizeCore();
    }

    // The store's value as the row's kind, passwords unscrambled.
    QVariant stored(const Row &r)
    {
        // Problems come back as a text in angle brackets instead of stopping the test. Such a text
        // equals no expected value, so the comparison fails for that row, shows the reason, and
        // the loop goes on with the next row.
        TzkRegistry reg;
        if (!reg.OpenKey(keyOf(r), false))
            return QStringLiteral("<no key>");
        // The stored type is checked before reading, so a value saved in the wrong form is
        // reported as such and not hidden by a conversion in the read call.
        const RegDataType type = reg.GetDataType(r.name);
        switch (r.kind) {
        case B:
            // A bool has no type of its own in the store; it is an Integer.
            if (type != RegDataType::Integer)
                return QStringLiteral("<not a number>");
            return reg.ReadBool(r.name);
        case I:
            if (type != RegDataType::Integer)
                return QStringLiteral("<not a number>");
            return reg.ReadInteger(r.name);
        case S:
        case L:
            if (type != RegDataType::String)
                return QStringLiteral("<not a text>");
            return reg.ReadString(r.name);
        case P:
            if (type != RegDataType::String)
                return QStringLiteral("<not a text>");
            // Compared in plain form, because scrambling the same password again need not give the
            // same text.
            return UnscrambleText(reg.ReadString(r.name));
        case D:
            if (type != RegDataType::Binary)
                return QStringLiteral("<not binary>");
            return reg.ReadDateTime(r.name);
        }
        return {};
    }

    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function,
    // so the calling loop still goes on to the next row.
    void store(const Row &r, const QVariant &v)
    {
        TzkRegistry reg;
        // The second argument creates the key if it is absent, which is needed as the store has
        // just been emptied.
        ASSERT_TRUE(reg.OpenKey(keyOf(r), true));
        switch (r.kind) {
        case B: reg.WriteBool(r.name, v.toBool()); break;
        case I: reg.WriteInteger(r.name, v.toInt()); break;
        case S:
        case L: reg.WriteString(r.name, v.toString()); break;
        // Scrambled as a save would leave it, so that LoadSettings finds the form it normally
        // reads.
        case P: reg.WriteString(r.name, ScrambleText(v.toString())); break;
        case D: reg.WriteDateTime(r.name, v.toDouble()); break;
        }
        reg.CloseKey();
    }
};

// Every value of a changed store survives a load and a save; then an empty
// store gives every default again (so the load reassigned every field), and
// the first save writes them all.
TEST_F(SettingsTest, EveryValueRoundTripsAndAnEmptyStoreGivesTheDefaults)
{
    // Two passes, because a bool row differs from its default in only one of them; texts and lists
    // also change from pass to pass.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        TestEnv::resetRegistry();
        int index = 0;
        for (const Row &r : kRows)
            store(r, changedValue(r, index++, pass));
        LoadSettings();
        // Emptied between load and save: whatever is found afterwards must have come from the
        // option fields, not from the values written by the loop above.
        TestEnv::resetRegistry();
        SaveSettings();
        // Restarted so that changedValue gives each row the same value as when it was stored; the
        // index has to advance exactly once per row in both loops.
        index = 0;
        for (const Row &r : kRows) {
            SCOPED_TRACE(trace(r).toStdString());
            EXPECT_EQ(show(stored(r)), show(changedValue(r, index++, pass)));
        }
    }

    // The fields still hold the values of pass 1 here, so a field that the load skips would show
    // up as a changed value instead of its default.
    TestEnv::resetRegistry();
    LoadSettings();
    SaveSettings();
    for (const Row &r : kRows) {
        SCOPED_TRACE(trace(r).toStdString());
        QVariant want = r.def;
        if (r.kind == S)
            want = expandFolders(want.toString());
        EXPECT_EQ(show(stored(r)), show(want));
    }

    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT, false));
    // These two have fields that a load fills, but a save does not create them, which is why they
    // are absent from the table. Version is the opposite: it gets written although no row lists
    // it.
    EXPECT_FALSE(reg.ValueExists("ExcelExt"));
    EXPECT_EQ(reg.GetInteger("Version", 0), 80004);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\IMPORT", false));
    EXPECT_FALSE(reg.ValueExists("Constraints"));
}

// Fields whose names differ from their stored names, read from a store.
TEST_F(SettingsTest, StoredNamesReachTheirFields)
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT, true));
    // Each value written here differs from its default, for example Schema is 0 where the default
    // is 2, so a field still at its default means that its stored name was not read.
    reg.WriteBool("UserLowerName", false);
    reg.WriteString("TimeFormat", "hh:mm");
    reg.WriteInteger("DefaultDateFormat", 7);
    reg.WriteBool("SaveBeforeSource", true);
    reg.WriteBool("TypeSynonym", false);
    reg.WriteInteger("OpenMode", 3);
    reg.WriteInteger("SessionKilledMode", 2);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TEXTOUT", true));
    reg.WriteBool("SubDir", true);
    reg.WriteInteger("Schema", 0);
    reg.WriteBool("FileGroup", false);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\PRINTOPTION", true));
    reg.WriteInteger("Orientation", 1);
    reg.WriteInteger("BottomMargin", 5);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TRACE", true));
    reg.WriteBool("Explan", false);
    reg.WriteString("PlanUser", "planner");
    reg.CloseKey();

    LoadSettings();
    EXPECT_FALSE(zkOption.UseLowerName);
    EXPECT_EQ(zkOption.TimeDelphi, "hh:mm");
    EXPECT_EQ(zkOption.NLSDateFormat, 7);
    EXPECT_TRUE(zkOption.SaveBeforeSrc);
    EXPECT_FALSE(zkOption.ShowSynonym);
    // Enums are stored as plain numbers: 3 must stay omCross, 2 skmConfirm and 1 poLandscape.
    // Reordering one of these enums would change the meaning of settings that are already stored.
    EXPECT_EQ(zkOption.OpenMode, omCross);
    EXPECT_EQ(zkOption.SessionKilledMode, skmConfirm);
    EXPECT_TRUE(ScriptOption.Dir);
    EXPECT_EQ(ScriptOption.Owner, 0);
    EXPECT_FALSE(ScriptOption.Filegroup);
    EXPECT_EQ(zkPrintOption.Orientation, poLandscape);
    EXPECT_EQ(zkPrintOption.MMBottomMargin, 5);
    EXPECT_FALSE(TrcOption.ExplainPlan);
    EXPECT_EQ(TrcOption.PlanUserID, "planner");
}

// The check is part of the load; no save takes place here. A Version below 80004, or none, removes
// the layouts and is raised to 80004, while an equal or higher one leaves both alone, so 90000 is
// not lowered.
TEST_F(SettingsTest, VersionBelowTheCurrentDropsTheWindowLayouts)
{
    struct Case
    {
        const char *name;
        int version; // -1: no value
        // Whether the GUI\MAIN key must still exist after the load.
        bool guiKept;
        int versionAfter;
    };
    const Case cases[] = {
        {"older", 80003, false, 80004},
        {"missing", -1, false, 80004},
        {"current", 80004, true, 80004},
        {"newer", 90000, true, 90000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv::resetRegistry();
        TzkRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\MAIN", true));
        reg.WriteInteger("Width", 800);
        // Needs no create flag, because creating GUI\MAIN has also created the root above it.
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT, false));
        if (c.version >= 0)
            reg.WriteInteger("Version", c.version);
        reg.CloseKey();

        LoadSettings();
        EXPECT_EQ(reg.KeyExists(ZK_REG_ROOT + "\\GUI\\MAIN"), c.guiKept);
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT, false));
        EXPECT_EQ(reg.GetInteger("Version", 0), c.versionAfter);
        reg.CloseKey();
    }
}

// Two rules side by side. An empty text where one is needed, or a value of the wrong type, gives
// the default; a number of the right type is taken as it is, whatever its size.
TEST_F(SettingsTest, ValuesLoadWithoutRangeChecksAndBadOnesFallBack)
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT, true));
    reg.WriteString("DateFormat", "");
    reg.WriteString("TempDir", "");
    // A text where a number belongs: it is not converted, so TreeSort becomes its default 0 and
    // not 1.
    reg.WriteString("TreeSort", "1");
    reg.WriteInteger("KeepAliveInterval", 5000);
    // Neither 0 nor 1, yet it has to load as true.
    reg.WriteInteger("ShowNull", 2);
    reg.WriteString("ExcelExt", ".XLSX");
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\PRINTOPTION", true));
    reg.WriteInteger("Orientation", 7);
    reg.CloseKey();

    LoadSettings();
    EXPECT_EQ(zkOption.DateFormat, "yyyy/MM/dd");
    EXPECT_EQ(zkOption.TempDir, DataPath + "temp/");
    EXPECT_EQ(zkOption.TreeSort, 0);
    EXPECT_EQ(zkOption.KeepAliveInterval, 5000);
    EXPECT_TRUE(zkOption.ShowNull);
    // The extension is lower-cased in the field only; the stored text keeps its capitals, as
    // checked after the save.
    EXPECT_EQ(zkOption.ExcelExt, ".xlsx");
    EXPECT_EQ(int(zkPrintOption.Orientation), 7);

    // Changed so that a save which did write ExcelExt would be noticed: the store would then hold
    // ".xlsm" instead of ".XLSX".
    zkOption.ExcelExt = ".xlsm";
    SaveSettings();
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT, false));
    // Saving repairs the type: the text "1" has been replaced by a number.
    EXPECT_EQ(reg.GetDataType("TreeSort"), RegDataType::Integer);
    EXPECT_EQ(reg.GetInteger("KeepAliveInterval", 0), 5000);
    EXPECT_EQ(reg.ReadString("ExcelExt"), ".XLSX"); // never written
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\PRINTOPTION", false));
    EXPECT_EQ(reg.GetInteger("Orientation", 0), 7);
    reg.CloseKey();
}

// In the store a list is a single text with "\r\n" after each line, the last one included. Reading
// must not turn that final break into an extra empty entry, so two lines with two breaks give two
// entries.
TEST_F(SettingsTest, StringListsAreOneTextWithALineBreakAfterEachLine)
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TEXTOUT", true));
    reg.WriteString("NameTable", "SRV1=db.dbo.names\r\nSRV2=x.y\r\n");
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TRACE", true));
    reg.WriteString("Path", "/var/trace/\r\n");
    reg.CloseKey();

    LoadSettings();
    EXPECT_EQ(ScriptOption.NameTable, QStringList({"SRV1=db.dbo.names", "SRV2=x.y"}));
    // The option members are references to separate global lists, so equal addresses are expected
    // and a change through either name is seen through the other. A copy here would let the two
    // drift apart.
    EXPECT_EQ(&ScriptOption.NameTable, &NameTableList);
    EXPECT_EQ(TrcOption.Path, QStringList({"/var/trace/"}));
    EXPECT_EQ(&TrcOption.Path, &TracePathList);
    EXPECT_EQ(&LockOption.AlertPath, &LockAlertList);
    EXPECT_TRUE(LockOption.AlertPath.isEmpty());

    ScriptOption.NameTable.clear();
    // Assigning through the reference replaces the contents of LockAlertList; the reference itself
    // can't be made to point elsewhere.
    LockOption.AlertPath = QStringList({"a", "b"});
    SaveSettings();
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TEXTOUT", false));
    // An empty list is still written, as an empty text. Were the value left out, an old list in
    // the store would come back at the next load.
    EXPECT_EQ(reg.GetDataType("NameTable"), RegDataType::String);
    EXPECT_EQ(reg.ReadString("NameTable"), "");
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\LOCK", false));
    EXPECT_EQ(reg.ReadString("AlertPath"), "a\r\nb\r\n");
    reg.CloseKey();
}

// Covers values whose load and save are not mirror images, which is why a plain table row can't
// describe them fully.
TEST_F(SettingsTest, OddValuesOfTheToolKeys)
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\EXPORT", true));
    reg.WriteInteger("IncType", 2);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\IMPORT", true));
    reg.WriteBool("Constraints", false);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TRACE", true));
    reg.WriteString("TrcPgm", "trace.exe");
    reg.CloseKey();

    LoadSettings();
    EXPECT_EQ(ExpOption.IncType, 2);
    // The one stored number IncType fills both fields on load.
    EXPECT_EQ(ExpOption.Statics, 2);
    EXPECT_FALSE(ImpOption.Constraints);
    EXPECT_TRUE(TrcOption.TrcPgm.isEmpty());

    // Given different numbers to show which one is saved: 3 is found under IncType afterwards, so
    // the value comes from Statics.
    ExpOption.IncType = 1;
    ExpOption.Statics = 3;
    ImpOption.Constraints = true;
    SaveSettings();
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\EXPORT", false));
    EXPECT_EQ(reg.GetInteger("IncType", 0), 3);
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\IMPORT", false));
    // Constraints is read but not written, so the stored false stays although the field is now
    // true.
    EXPECT_FALSE(reg.GetBool("Constraints", true));
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TRACE", false));
    EXPECT_EQ(reg.GetDataType("TrcPgm"), RegDataType::String);
    // TrcPgm goes the other way: the load ignores the stored text and leaves the field empty, and
    // the save then overwrites "trace.exe" with an empty text.
    EXPECT_EQ(reg.ReadString("TrcPgm"), "");
    reg.CloseKey();
}

TEST_F(SettingsTest, PasswordsAreStoredScrambled)
{
    LoadSettings();
    // The outer spaces and the non-ASCII characters must come back exactly, so nothing on the way
    // may trim or narrow the text.
    LoadOption.Pass = " pass 秘密 ";
    DBTestOption.Password = "load-test";
    SaveSettings();

    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\LOADER", false));
    // Kept to tell later whether a save left the scrambled text alone or produced a new one.
    const QString first = reg.ReadString("Pass");
    EXPECT_FALSE(first.contains("pass"));
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\DBTEST", false));
    EXPECT_NE(reg.ReadString("Password"), "load-test");
    reg.CloseKey();

    LoadSettings();
    EXPECT_EQ(LoadOption.Pass, " pass 秘密 ");
    EXPECT_EQ(DBTestOption.Password, "load-test");
    // Unchanged, its text stays (a copy writes what changed in it only);
    // changed, it is scrambled anew.
    SaveSettings();
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\LOADER", false));
    EXPECT_EQ(reg.ReadString("Pass"), first);
    reg.CloseKey();
    LoadOption.Pass = "another";
    SaveSettings();
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\LOADER", false));
    EXPECT_NE(reg.ReadString("Pass"), first);
    EXPECT_EQ(UnscrambleText(reg.ReadString("Pass")), "another");

    // A load-test password written in plain text by an older build.
    for (const QString &plain : {QString("plain"), QString(132, '~')}) {
        SCOPED_TRACE(plain.toStdString());
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\DBTEST", false));
        // Written directly, past SaveSettings, so the load meets a text that ScrambleText did not
        // make. It has to notice this and return the text as it stands, also for the long run of
        // tildes.
        reg.WriteString("Password", plain);
        reg.CloseKey();
        LoadSettings();
        EXPECT_EQ(DBTestOption.Password, plain);
    }
}

// A store writes the file only when a value differs from what the file
// held when last read or written: not with passwords set (scrambled anew at
// every save) nor with a section that writes its key anew, also after a new
// start; then each kind of change is one write, and a refused write is
// tried again by the next store, the values being still unwritten.
TEST_F(SettingsTest, AStoreWritesTheFileOnlyWhenAValueChanged)
{
    QStringList words{"SELECT", "FROM"};
    // This save handler deletes its key and builds it again each time, so the store is touched
    // even when the words are the same. Only a comparison of the resulting values can tell that
    // nothing changed.
    RegisterSettingsSection(TSettingsSection::Reserve, {}, [&words] {
        const QString key = ZK_REG_ROOT + "\\RESERVE";
        zkReg->DeleteKey(key);
        ASSERT_TRUE(zkReg->OpenKey(key, true));
        // The const view keeps the loop from detaching, and so copying, the shared Qt list.
        for (const QString &word : std::as_const(words))
            zkReg->WriteString(word, QString());
        zkReg->CloseKey();
    });
    LoadSettings();
    LoadOption.Pass = "secret";
    DBTestOption.Password = "load-test";
    StoreSettings();
    // Held across resetAll below and used again afterwards, so the reset must keep this hive
    // object alive and only drop its contents.
    RegistryStore &hive = RegistryStore::hive(RegHive::CurrentUser);
    const TSettingsFileState before = SettingsFileNow();
    ASSERT_TRUE(before.exists);
    StoreSettings();
    EXPECT_TRUE(SettingsFileNow() == before);
    // Stands for a restart: the values in memory are dropped, so the next load has to take them
    // from the file.
    RegistryStore::resetAll();
    LoadSettings();
    StoreSettings();
    EXPECT_TRUE(SettingsFileNow() == before) << "after a new start";

    // The changes are applied one after another and not undone, so each one is measured against
    // the file that the previous one left.
    const struct
    {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"a value", [] { CompOption.Only1 = false; }},
        {"a password", [] { LoadOption.Pass = "another"; }},
        {"a section's values", [&words] { words << "WHERE"; }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        // Counted around a single store. Exactly one more is expected: none would mean the change
        // was missed, several that the file is written per value or key.
        const quint64 writes = hive.writeCount();
        c.change();
        StoreSettings();
        EXPECT_EQ(hive.writeCount(), writes + 1);
    }

    // The failing store may already have put the new path into the store in memory. The retry must
    // therefore compare with what reached the file, or it would see no difference and lose the
    // path.
    hive.setReadOnly(true);
    ScriptOption.Path = "/scripts/";
    EXPECT_THROW(StoreSettings(), ERegistryException);
    hive.setReadOnly(false);
    StoreSettings();
    // Read from the file, not from memory, to prove that the retry got that far.
    EXPECT_EQ(SettingInFile("TEXTOUT", "Path"), "/scripts/");
    // Set by the first change in the loop above and still there; false is held as the number 0.
    EXPECT_EQ(SettingInFile("COMP", "Only1", true), "0");
}

TEST_F(SettingsTest, SectionsOfHigherUnitsRunInTheirPlace)
{
    QStringList log;
    // Builds one handler per label. Each handler keeps its own copy of the label pointer and
    // appends to the shared log, so the log shows both the order of the calls and the state of the
    // store at each.
    auto handler = [&log](const char *what) {
        return [&log, what] {
            // No key is left open, and the keys before have been handled.
            EXPECT_FALSE(zkReg->HasCurrentKey());
            // The existence of these two keys marks how far a load has come, since loading from an
            // empty store creates keys as it goes.
            const bool textOut = zkReg->KeyExists(ZK_REG_ROOT + "\\TEXTOUT");
            const bool dbTest = zkReg->KeyExists(ZK_REG_ROOT + "\\DBTEST");
            log << QStringLiteral("%1 textout=%2 dbtest=%3").arg(what).arg(textOut).arg(dbTest);
        };
    };
    RegisterSettingsSection(TSettingsSection::ShortCut, handler("load SHORTCUT"), handler("save SHORTCUT"));
    RegisterSettingsSection(TSettingsSection::Reserve, handler("load RESERVE"), handler("save RESERVE"));
    RegisterSettingsSection(TSettingsSection::Editor, handler("load EDITOR"), handler("save EDITOR"));

    LoadSettings();
    SaveSettings();
    // Load runs ShortCut, Reserve, Editor, but save runs ShortCut, Editor, Reserve. The load has
    // already created both marker keys, so the save lines show only the order among the handlers.
    EXPECT_EQ(log, QStringList({
                       "load SHORTCUT textout=0 dbtest=0",
                       "load RESERVE textout=1 dbtest=1",
                       "load EDITOR textout=1 dbtest=1",
                       "save SHORTCUT textout=1 dbtest=1",
                       "save EDITOR textout=1 dbtest=1",
                       "save RESERVE textout=1 dbtest=1",
                   }));
}

// A save is not undone on failure: keys handled before the exception keep their new values and
// those after it are untouched. PRINTOPTION comes before the ShortCut handler and TEXTOUT after
// it, so FontSize is stored and Path is not.
TEST_F(SettingsTest, SaveStopsAtTheFirstFailureAndPassesItOn)
{
    LoadSettings();
    RegisterSettingsSection(TSettingsSection::ShortCut, {}, [] { throw std::runtime_error("shortcut failed"); });
    zkPrintOption.FontSize = 12;
    ScriptOption.Path = "/scripts/";
    EXPECT_THROW(SaveSettings(), std::runtime_error);

    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\PRINTOPTION", false));
    EXPECT_EQ(reg.GetInteger("FontSize", 0), 12);
    // The key can be opened because the load created it; only the value is absent.
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\TEXTOUT", false));
    EXPECT_FALSE(reg.ValueExists("Path"));
    reg.CloseKey();

    // Replaces the throwing handler, so the next failure can come only from the read-only access.
    RegisterSettingsSection(TSettingsSection::ShortCut, {}, {});
    zkReg->SetAccess(KEY_READ);
    EXPECT_THROW(SaveSettings(), ERegistryException);
    // zkReg is shared by the whole program, so full access has to be given back before anything
    // else writes.
    zkReg->SetAccess(KEY_ALL_ACCESS);
}

// GetEncryptOption turns a stored number into "Yes" or "No". A missing key or value counts as 0
// and any other number as on, so 2 gives "Yes".
TEST_F(SettingsTest, EncryptOptionOfTheLastLogon)
{
    struct Case
    {
        const char *name;
        // Separates a missing key from a key without the value; the number is used only if the key
        // is created.
        bool createKey;
        int value; // -1: no value
        const char *want;
    };
    const Case cases[] = {
        {"no key", false, -1, "No"}, {"no value", true, -1, "No"},     {"off", true, 0, "No"},
        {"on", true, 1, "Yes"},      {"any non-zero", true, 2, "Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv::resetRegistry();
        if (c.createKey) {
            TzkRegistry reg;
            ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\DATABASE", true));
            if (c.value >= 0)
                reg.WriteInteger("EncryptOption", c.value);
            reg.CloseKey();
        }
        // Root and access are deliberately set to something unsuitable for reading the user's
        // settings. The function must find the value all the same and put both back as the caller
        // had them.
        zkReg->SetRootKey(HKEY_LOCAL_MACHINE);
        zkReg->SetAccess(KEY_WRITE);
        EXPECT_EQ(GetEncryptOption(), c.want);
        EXPECT_EQ(zkReg->RootKey(), HKEY_LOCAL_MACHINE);
        EXPECT_EQ(zkReg->Access(), KEY_WRITE);
        EXPECT_FALSE(zkReg->HasCurrentKey());
        // The usual state is restored by hand for the next case and for the teardown, which use
        // the same zkReg.
        zkReg->SetRootKey(HKEY_CURRENT_USER);
        zkReg->SetAccess(KEY_ALL_ACCESS);
    }
}

// Shutting the core down must clear the texts held in the global options, passwords included. The
// date format, font names and log file have non-empty defaults, so finding them empty shows that
// they really were cleared.
TEST_F(SettingsTest, ShutDownEmptiesTheTexts)
{
    LoadSettings();
    ScriptOption.NameTable << "SRV=a.b.c";
    LoadOption.Pass = "pw";
    FinalizeCore();
    EXPECT_TRUE(zkOption.DateFormat.isEmpty());
    EXPECT_TRUE(zkOption.DataFontName.isEmpty());
    EXPECT_TRUE(zkPrintOption.FontName.isEmpty());
    EXPECT_TRUE(ScriptOption.NameTable.isEmpty());
    EXPECT_TRUE(LoadOption.Pass.isEmpty());
    EXPECT_TRUE(ExpOption.LogFile.isEmpty());
    EXPECT_TRUE(DBTestOption.Password.isEmpty());
    // Started again because TearDown calls FinalizeCore once more and expects a running core.
    InitializeCore();
}

} // namespace
