/*
 * Runs the editor's settings through load and save against a test registry and compares the
 * holder, the option record and the stored values. The fixture resets the store and registers the
 * sections; the tests then write values directly, load, change something, save and read back. A
 * restart is played by releasing and registering the editor settings again with a fresh option
 * record. The last tests add a real second copy of the program, to check that a save writes this
 * copy's own changes and leaves the other's alone.
 */
#include "common/othercopystore.h"
#include "common/secondcopy.h"
#include "common/testenv.h"
#include "core/zkscramble.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "editorcontrol/edprops.h"
#include "sqleditor/zksub_editor.h"
#include "sqleditor/zksub_reserve.h"
#include "platform/registry/regstore.h"

#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Values directly under this key belong to the settings, while the subkeys used below, USER_RULE0
// and SEARCH, are written by other parts.
const QString kEditor = ZK_REG_ROOT + QStringLiteral("\\EDITOR");

using Values = QMap<QString, QVariant>;

// The EDITOR key through LoadSettings and SaveSettings, with RESERVE before it
// as the main window registers them.
class EditorSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is emptied before anything can read it. The reserved words are registered
        // ahead of the editor, whose holder takes them over on load. CodeAssistOption is a global
        // and would otherwise keep the values of the test before.
        TestEnv::resetRegistry();
        InitializeCore();
        RegisterReserveWordSettings();
        RegisterEditorSettings();
        CodeAssistOption = TCodeAssistOption();
    }
    void TearDown() override
    {
        ReleaseEditorSettings();
        // Registering empty handlers replaces the ones SetUp put in, so nothing of this test is
        // called by a later load.
        RegisterSettingsSection(TSettingsSection::Reserve, {}, {});
        FinalizeCore();
    }
    // Adds to the key or overwrites single values and leaves the others, so a test can store in
    // several steps. It creates the key even for an empty map.
    static void store(const QString &key, const Values &values)
    {
        TzkRegistry reg;
        // A failure here returns from this helper alone; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(reg.OpenKey(key, true));
        for (auto it = values.begin(); it != values.end(); ++it) {
            // Strings are stored as text and everything else as an integer, so flags are written
            // as 0 or 1.
            if (it.value().typeId() == QMetaType::QString)
                reg.WriteString(it.key(), it.value().toString());
            else
                reg.WriteInteger(it.key(), it.value().toInt());
        }
        reg.CloseKey();
    }
    // Every value directly under EDITOR.
    static Values stored()
    {
        TzkRegistry reg;
        Values values;
        // A missing key and a key without values both give an empty map; keyExists() tells them
        // apart.
        if (!reg.OpenKey(kEditor, false))
            return values;
        for (const QString &name : reg.GetValueNames()) {
            if (reg.GetDataType(name) == RegDataType::String)
                values.insert(name, reg.ReadString(name));
            else
                values.insert(name, reg.ReadInteger(name));
        }
        return values;
    }
    static bool keyExists(const QString &key)
    {
        TzkRegistry reg;
        return reg.KeyExists(key);
    }
    // What the holder and the record would write, without touching the store
    // the test looks at next.
    static Values holderState()
    {
        // Saves for real, reads the result and then puts the old values back. The key has to be
        // deleted in between, because store() only adds and would leave behind the values the save
        // created. Subkeys are not in the copy and are not put back.
        const Values before = stored();
        SaveEditorSettings();
        const Values state = stored();
        TzkRegistry reg;
        reg.DeleteKey(kEditor);
        store(kEditor, before);
        return state;
    }
};

TEST_F(EditorSettings, AnOldKeyIsWipedAndEverySettingTakesItsDefault)
{
    // CodeAssistCallOfDot is missing, and that is what makes the key count as an older version's.
    store(kEditor, {{"FontSize", 20}, {"Color", 0x123456}, {"ItemIndex", 3}, {"SchemaDisp", 1}});
    store(kEditor + QStringLiteral("\\USER_RULE0"), {{"Name", QStringLiteral("rule")}});
    // Set away from the default of 800, to show that loading resets the record and does not merely
    // leave it alone.
    CodeAssistOption.CodeAssistDelayTime = 1;
    LoadSettings();

    EXPECT_FALSE(keyExists(kEditor + QStringLiteral("\\USER_RULE0")));
    EXPECT_EQ(stored(), (Values{{"CodeAssistCallOfDot", 1}})) << "only the mark, written at once";
    // The old key's 20 is not taken over.
    EXPECT_EQ(prpEditor->Font().pointSize(), 10);
    EXPECT_EQ(CodeAssistOption.CodeAssistDelayTime, 800);

    // Saved, every setting shows its default under its stored name.
    SaveSettings();
    const Values expected{
        {"FontName", QStringLiteral("ＭＳ ゴシック")},
        {"FontSize", 10},
        {"FontColor", 0},
        {"MarginTop", 2},
        {"MarginLeft", 2},
        {"MarginChar", 1},
        {"MarginLine", 0},
        {"Color", 0xFFFFFF},
        {"LBarVisible", 1},
        {"LBarZeroBase", 0},
        {"LBarZeroLead", 0},
        {"LBarColor", 0},
        {"LBarBkColor", 0xE6E6E6},
        {"RulerVisible", 1},
        {"RulerColor", 0},
        {"RulerBkColor", 0xE6E6E6},
        {"RulerMarkColor", 0x800080},
        {"RulerSize", 10},
        {"AutoIndent", 1},
        {"BackSpaceUnIndent", 1},
        {"FreeCaret", 0},
        {"InTab", 0},
        {"NextLine", 1},
        {"TabIndent", 0},
        {"SoftTab", 1},
        {"TabSize", 4},
        {"SelMove", 1},
        {"EOFColor", 0x808000},
        {"EOFVisible", 1},
        {"CRColor", 0x808000},
        {"CRVisible", 1},
        {"ULColor", 0x800080},
        {"ULVisible", 1},
        {"TABColor", 0xC0C0C0},
        {"TABVisible", 1},
        {"SemiSpaceColor", 0x1FFFFFFF},
        {"SemiSpaceVisible", 0},
        {"SpaceColor", 0xC0C0C0},
        {"SpaceVisible", 1},
        {"CommentVisible", 1},
        {"CommentColor", 0x008000},
        {"CommentBkColor", 0x1FFFFFFF},
        {"CommentBold", 0},
        {"CommentULine", 0},
        {"StrVisible", 1},
        {"StrColor", 0x0000FF},
        {"StrBkColor", 0x1FFFFFFF},
        {"StrBold", 0},
        {"StrULine", 0},
        {"SymbolVisible", 1},
        {"SymbolColor", 0x0063C6},
        {"SymbolBkColor", 0x1FFFFFFF},
        {"SymbolBold", 0},
        {"SymbolULine", 0},
        {"IntVisible", 1},
        {"IntColor", 0xFF0000},
        {"IntBkColor", 0x1FFFFFFF},
        {"IntBold", 0},
        {"IntULine", 0},
        {"ReserveVisible", 1},
        {"ReserveColor", 0x800000},
        {"ReserveBkColor", 0x1FFFFFFF},
        {"ReserveBold", 1},
        {"ReserveULine", 0},
        {"HitVisible", 1},
        {"HitColor", 0},
        {"HitBkColor", 0x00FFFF},
        {"HitBold", 0},
        {"HitULine", 0},
        {"SelectVisible", 1},
        {"SelectColor", 0xFFFFFF},
        {"SelectBkColor", 0x800000},
        {"SelectBold", 0},
        {"SelectULine", 0},
        {"WordWrap", 0},
        {"WrapByte", 200},
        {"CodeAssistCallOfDot", 1},
        {"CodeAssistDelayShow", 1},
        {"CodeAssistDelayTime", 800},
        {"ShowToolPalette", 1},
    };
    const Values actual = stored();
    // Comparing name by name puts the setting's name into the failure message. The size check
    // after the loop then catches values that are stored but not expected.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(actual.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(actual.size(), expected.size());
}

TEST_F(EditorSettings, ASavedKeyKeepsItsRulesAndWordWrapSurvives)
{
    LoadSettings();
    // Every value set here differs from its default (wrap off, 200 bytes, delayed show on, 800,
    // palette on), so a setting that was not saved or not read shows up after the restart.
    prpEditor->SetWordWrap(true);
    prpEditor->WrapOption()->SetWrapByte(120);
    CodeAssistOption.CodeAssistDelayShow = false;
    CodeAssistOption.CodeAssistDelayTime = 1200;
    CodeAssistOption.ShowToolPalette = false;
    SaveSettings();
    // Neither this value nor the rule below belongs to the editor's settings; they are written
    // after the save, as another part would do it.
    store(kEditor, {{"ItemIndex", 3}});
    store(kEditor + QStringLiteral("\\USER_RULE0"), {{"Name", QStringLiteral("rule")}});

    // A restart: a new holder and record.
    ReleaseEditorSettings();
    RegisterEditorSettings();
    // Without a new record the checks below would see the values set above, even if nothing had
    // been loaded.
    CodeAssistOption = TCodeAssistOption();
    LoadSettings();
    EXPECT_TRUE(prpEditor->WordWrap());
    EXPECT_EQ(prpEditor->WrapOption()->WrapByte(), 120);
    EXPECT_FALSE(CodeAssistOption.CodeAssistDelayShow);
    EXPECT_EQ(CodeAssistOption.CodeAssistDelayTime, 1200);
    EXPECT_FALSE(CodeAssistOption.ShowToolPalette);
    EXPECT_TRUE(CodeAssistOption.CodeAssistCallOfDot);

    // A second save must leave the foreign value and the subkey in place, not just the load before
    // it.
    SaveSettings();
    EXPECT_TRUE(keyExists(kEditor + QStringLiteral("\\USER_RULE0")));
    EXPECT_EQ(stored().value(QStringLiteral("ItemIndex")), 3);
}

// A rule and a search written after the start, then a second load with
// nothing stored in between: a second copy of the program, or a start after
// this one was killed (what was not yet written is gone). The key this
// version made or kept is not taken for an older one's.
TEST_F(EditorSettings, ASecondStartBeforeAnyStoreKeepsWhatWasWrittenUnderTheKey)
{
    // The presence of CodeAssistCallOfDot decides, not its value: with 0 stored the key is kept
    // and the font size stays 12, while without it the 20 is dropped for the default 10.
    const struct
    {
        const char *name;
        Values before; // EDITOR as the first start finds it
        int callOfDot;
        int fontSize; // an older version's is not taken
    } cases[] = {
        {"no key", {}, 1, 10},
        {"an older version's key", {{"FontSize", 20}, {"ItemIndex", 3}}, 1, 10},
        {"this version's key, completion off", {{"CodeAssistCallOfDot", 0}, {"FontSize", 12}}, 0, 12},
    };
    const QString rule = kEditor + QStringLiteral("\\USER_RULE0");
    const QString search = kEditor + QStringLiteral("\\SEARCH");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv::resetRegistry();
        // store() would create the key even with nothing to write, and the "no key" case would no
        // longer be one.
        if (!c.before.isEmpty())
            store(kEditor, c.before);
        // No SaveSettings follows: what the load itself wrote has to be enough for the second load
        // to recognise the key.
        LoadSettings();
        // What the conversion-rule frame and the search dialog write at once.
        store(rule, {{"RuleNm", QStringLiteral("mine")}});
        store(kEditor, {{"ItemIndex", 5}});
        store(search, {{"Text", QStringLiteral("needle\r\n")}});

        RegistryStore::resetAll(); // the file as the other process reads it
        ReleaseEditorSettings();
        RegisterEditorSettings();
        CodeAssistOption = TCodeAssistOption();
        LoadSettings();
        EXPECT_TRUE(keyExists(rule));
        EXPECT_TRUE(keyExists(search));
        const Values after = stored();
        // The older key's 3 went with the first load; the 5 written after it has to survive the
        // second.
        EXPECT_EQ(after.value(QStringLiteral("ItemIndex")), 5);
        EXPECT_EQ(after.value(QStringLiteral("CodeAssistCallOfDot")), c.callOfDot);
        EXPECT_EQ(CodeAssistOption.CodeAssistCallOfDot, c.callOfDot != 0);
        EXPECT_EQ(prpEditor->Font().pointSize(), c.fontSize);
    }
}

TEST_F(EditorSettings, TheHolderTakesTheReservedWordsAndTheFixedSettings)
{
    // The words are the value names and their data is empty.
    store(ZK_REG_ROOT + QStringLiteral("\\RESERVE"), {{"SELECT", QString()}, {"from", QString()}});
    // The mark comes along so that the load keeps the colours and the font instead of wiping them.
    store(kEditor, {{"CodeAssistCallOfDot", 1},
                    {"CommentColor", 0x123456},
                    {"CommentBkColor", 0x654321},
                    {"FontName", QStringLiteral("FixedSys")}});
    LoadSettings();
    // Sorted without regard to case; by character code "SELECT" would come first.
    EXPECT_EQ(prpEditor->ReserveWordList(), (QStringList{"from", "SELECT"}));
    EXPECT_EQ(prpEditor->Font().family(), QStringLiteral("FixedSys")) << "the font table maps the name, not the store";
    EXPECT_TRUE(prpEditor->Font().fixedPitch());

    const TEditorViewInfo *view = prpEditor->View();
    EXPECT_EQ(view->Commenter(), QStringLiteral("--"));
    EXPECT_EQ(view->Quotation(), QStringLiteral("'"));
    EXPECT_EQ(view->DoubleQuotation(), QStringLiteral("'"));
    EXPECT_TRUE(view->QuotedNames()) << "[a'b] and \"a]b\" are names, no string or keywords";
    EXPECT_FALSE(view->Mail() || view->Url() || view->ControlCode());
    // Block comments are a bracket pair, built in code and not stored; the pair takes its colours
    // from the stored CommentColor and CommentBkColor.
    ASSERT_EQ(view->Brackets()->Count(), 1);
    const TFountainBracketItem *pair = view->Brackets()->GetBracketItem(0);
    EXPECT_EQ(pair->LeftBracket(), QStringLiteral("/*"));
    EXPECT_EQ(pair->RightBracket(), QStringLiteral("*/"));
    EXPECT_EQ(pair->ItemColor()->Color(), 0x123456);
    EXPECT_EQ(pair->ItemColor()->BkColor(), 0x654321);

    const TEditorImagebar *image = prpEditor->Imagebar();
    EXPECT_FALSE(image->Visible());
    // The hidden bar's margins and widths add up to nothing.
    EXPECT_EQ(image->LeftMargin() + image->DigitWidth() + image->MarkWidth() + image->RightMargin(), 0);
    EXPECT_EQ(prpEditor->Leftbar()->ShowNumberMode(), nmLine);
    EXPECT_EQ(prpEditor->Leftbar()->RightMargin(), 2);
    EXPECT_EQ(prpEditor->ScrollBars(), ssBoth);
    EXPECT_TRUE(prpEditor->Caret()->KeepCaret());
    EXPECT_TRUE(prpEditor->Caret()->AutoCursor());
}

TEST_F(EditorSettings, ASecondLoadGivesTheStateOfTheFirst)
{
    // The first load sets styles that the store then drops, as a settings
    // import does.
    store(kEditor, {{"CodeAssistCallOfDot", 1}, {"StrBold", 1}, {"StrULine", 1}, {"HitULine", 1}});
    LoadSettings();
    // Makes sure the first load did set the style; otherwise finding it gone later would prove
    // nothing.
    ASSERT_NE(prpEditor->View()->Colors()->Str()->Style() & fsBold, 0);
    // The mark from the first store stays in the key, as store() only overwrites the values named
    // here.
    store(kEditor, {{"StrBold", 0}, {"StrULine", 0}, {"HitULine", 0}, {"ReserveBold", 0}, {"CommentColor", 0x0000AA}});
    LoadSettings();
    // Loading once more would show anything a load adds instead of replacing, such as a second
    // comment bracket pair.
    LoadSettings();
    // The store is put back afterwards, so the new holder below loads the same values as the used
    // one.
    const Values reloaded = holderState();
    EXPECT_EQ(prpEditor->View()->Brackets()->Count(), 1);
    EXPECT_EQ(prpEditor->View()->Brackets()->GetBracketItem(0)->ItemColor()->Color(), 0x0000AA);
    // Zero means that bold and underline are both gone, not just the bold checked above.
    EXPECT_EQ(prpEditor->View()->Colors()->Str()->Style(), 0);
    EXPECT_EQ(prpEditor->View()->Colors()->Reserve()->Style() & fsBold, 0);

    ReleaseEditorSettings();
    RegisterEditorSettings();
    LoadSettings();
    EXPECT_EQ(holderState(), reloaded) << "a used holder loads like a new one";
}

// The other copy of ACopyThatChangedNothingLeavesTheOthersSavedOptions: it
// starts, changes its options and presses OK in the editor options, which
// stores them.
TEST_F(EditorSettings, DISABLED_TheOtherCopyChangesItsOptions)
{
    // The DISABLED_ prefix keeps googletest from running this test in a normal run; TSecondCopy is
    // given its full name below, so renaming it means changing that string too.
    SecondCopyStart();
    LoadSettings();
    TFont font = prpEditor->Font();
    font.setPointSize(14);
    prpEditor->SetFont(font);
    prpEditor->Ruler()->SetGaugeRange(8);
    prpEditor->Caret()->SetAutoIndent(false);
    prpEditor->Caret()->SetFreeCaret(true);
    // The changes reach beyond EDITOR: the record here, then the reserved words, the format, root
    // and loader options, each looked up under its own key by the other test.
    CodeAssistOption.CodeAssistDelayTime = 1200;
    ReserveWords << QStringLiteral("ZZWORD");
    FormatOption.ReserveTrans = 1;
    FormatOption.Indent = 2;
    zkOption.SQLBuf = 50;
    LoadOption.Pass = QStringLiteral("copy2pass");
    StoreSettings();
}

// Two copies on one settings folder: the other changes and stores its
// options while this one runs; this one, which changed nothing, leaves them
// as they are at its exit, and writes what it changed itself at the next.
// On a folder a run left, and on an empty one (every value this copy took
// as a default, and stored by the other copy since).
TEST_F(EditorSettings, ACopyThatChangedNothingLeavesTheOthersSavedOptions)
{
    // A new reader on each call, so the file is seen as it is at that moment. The path drops the
    // first character of ZK_REG_ROOT, and an empty key leads to the values directly under the
    // root.
    auto inFile = [](const char *key, const char *name) {
        TOtherCopyStore reader;
        return reader.Store().value(ZK_REG_ROOT.mid(1) + QLatin1Char('\\') + QLatin1String(key), QLatin1String(name));
    };
    auto number = [&](const char *key, const char *name) {
        const auto v = inFile(key, name);
        // A missing value gives -1, so it cannot pass for a stored 0, which some of the checks
        // below expect.
        return v ? qint64(v->dword) : -1;
    };
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "an empty folder" : "a folder a run left");
        TestEnv::resetRegistry();
        // The first run leaves every default in the file; on an empty folder this copy holds its
        // defaults without their having been stored by an earlier run.
        if (!fresh) {
            LoadSettings();
            SaveSettings();
            RegistryStore::resetAll();
        }
        ReleaseEditorSettings();
        RegisterEditorSettings();
        CodeAssistOption = TCodeAssistOption();
        // Loaded before the other copy starts, so this one goes on holding the old values, such as
        // font size 10, while the file changes under it.
        LoadSettings();
        {
            TSecondCopy other(QStringLiteral("EditorSettings.DISABLED_TheOtherCopyChangesItsOptions"));
            other.Go();
            // The other copy has to be through with storing before this one saves, or the order of
            // the two writes would be left to chance.
            other.Finish();
        }
        SaveSettings();
        // This copy still holds 10, so a save that wrote everything it has would put the 14 back.
        EXPECT_EQ(number("EDITOR", "FontSize"), 14);
        EXPECT_EQ(number("EDITOR", "RulerSize"), 8);
        EXPECT_EQ(number("EDITOR", "AutoIndent"), 0);
        EXPECT_EQ(number("EDITOR", "FreeCaret"), 1);
        EXPECT_EQ(number("EDITOR", "CodeAssistDelayTime"), 1200);
        EXPECT_EQ(number("FORMAT", "ReserveTrans"), 1);
        EXPECT_EQ(number("FORMAT", "Indent"), 2);
        EXPECT_EQ(number("", "SQLBuf"), 50);
        EXPECT_TRUE(inFile("RESERVE", "ZZWORD").has_value());
        const auto pass = inFile("LOADER", "Pass");
        // The password is stored scrambled and has to be turned back before it is compared; a
        // missing one gives an empty string and fails.
        EXPECT_EQ(pass ? UnscrambleText(pass->text) : QString(), QStringLiteral("copy2pass"));
        // Every value exists after this copy's exit, a first one too.
        EXPECT_EQ(number("EDITOR", "MarginTop"), 2);
        // A missing value would read as -1, so the 0 shows that it was written.
        EXPECT_EQ(number("", "TreeSort"), 0);

        // What this copy changes itself it writes, and only that.
        prpEditor->Caret()->SetTabSpaceCount(8);
        SaveSettings();
        // The tab size went from 4 to 8 in this copy and is written; the font size, reserved word
        // and other copy's values must outlast this second save too.
        EXPECT_EQ(number("EDITOR", "TabSize"), 8);
        EXPECT_EQ(number("EDITOR", "FontSize"), 14);
        EXPECT_TRUE(inFile("RESERVE", "ZZWORD").has_value());
    }
}

} // namespace
