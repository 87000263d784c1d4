/*
 * Keeps the SQL editor's appearance and behaviour settings in the registry and in one shared
 * holder, prpEditor. A table built by editorValues() pairs stored value names with a default, a
 * reader and a writer, and both loading and saving run through it. Loading opens the key, fills
 * the holder from the table, then lays fixed settings and the comment brackets on top, while the
 * code completion options go to the global CodeAssistOption. Saving writes the holder and those
 * options back under the same names. RegisterEditorSettings hands both functions to the settings
 * registry, and ReleaseEditorSettings withdraws them before it deletes the holder.
 */
#include "sqleditor/zksub_editor.h"

#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "editorcontrol/edprops.h"

#include <functional>
#include <type_traits>
#include <vector>

// Owned by this file: created by RegisterEditorSettings or LoadEditorSettings, whichever runs
// first, and deleted by ReleaseEditorSettings. It is null outside that span, so a pointer taken
// from it must not be kept past the release.
TEditorProp *prpEditor = nullptr;

namespace {

// One stored value of the holder: how to read it from the holder and how to
// give it back. Load and save walk the same table, so the two can never
// disagree on a name, a type or a default.
struct EditorValue
{
    QString name;
    // Chooses the registry type: true goes through GetBool and WriteBool, false through GetInteger
    // and WriteInteger.
    bool isBool;
    // Used when the value is not in the registry. Booleans are held as 0 or 1 and colours as their
    // integer value.
    int def;
    // Both functions trade in plain int whatever the property's real type, so that one loop can
    // serve booleans, numbers and colours alike.
    std::function<int(const TEditorProp &)> get;
    std::function<void(TEditorProp &, int)> set;
};

// Builds a table entry from a getter and setter pair. T is deduced from the default, the getter
// and the setter together, so the three must agree exactly or the call does not compile; that is
// why colour defaults are spelled TColor(0). For example, "TabSize" with 4 gives isBool false and
// def 4, while "InTab" with false gives isBool true and def 0.
template<class Sub, class T>
EditorValue value(const char *name, T def, Sub *(*sub)(const TEditorProp &), T (Sub::*get)() const, void (Sub::*set)(T))
{
    return {QLatin1String(name), std::is_same_v<T, bool>, int(def),
            [sub, get](const TEditorProp &p) { return int((sub(p)->*get)()); },
            [sub, set](TEditorProp &p, int v) { (sub(p)->*set)(T(v)); }};
}

// Lets properties of the holder itself, such as Color and WordWrap, use value() as if the holder
// were its own sub-object. The cast is sound as long as the object was not created const, which
// holds for prpEditor.
TEditorProp *holder(const TEditorProp &p)
{
    return const_cast<TEditorProp *>(&p);
}
// Like the accessors after it, gives a modifiable sub-object from a const holder, so a single
// function serves both the reader and the writer of an entry.
TEditorMargin *margin(const TEditorProp &p)
{
    return p.Margin();
}
TEditorLeftbar *leftbar(const TEditorProp &p)
{
    return p.Leftbar();
}
TEditorRuler *ruler(const TEditorProp &p)
{
    return p.Ruler();
}
TEditorCaret *caret(const TEditorProp &p)
{
    return p.Caret();
}
TEditorWrapOption *wrap(const TEditorProp &p)
{
    return p.WrapOption();
}

using MarkOf = TEditorMark *(*)(const TEditorProp &);
using ColorOf = TFountainColor *(*)(const TEditorProp &);

// Adds two entries for one mark, its colour and its visibility, under names given in full because
// they share no common pattern with the colour items below.
void addMark(std::vector<EditorValue> &v, const char *colorName, const char *visibleName, MarkOf mark, TColor color,
             bool visible)
{
    v.push_back(value(colorName, color, mark, &TEditorMark::Color, &TEditorMark::SetColor));
    v.push_back(value(visibleName, visible, mark, &TEditorMark::Visible, &TEditorMark::SetVisible));
}

// Stores one bit of a font style as a boolean of its own. The writer starts from the current style
// and touches just its bit, so the order of the bold and underline entries does not matter: with
// both set, loading 0 for bold leaves underline on.
EditorValue styleBit(const QString &name, bool def, ColorOf item, TFontStyles bit)
{
    return {name, true, int(def), [item, bit](const TEditorProp &p) { return int((item(p)->Style() & bit) != 0); },
            [item, bit](TEditorProp &p, int on) {
                TFountainColor *c = item(p);
                c->SetStyle(on ? TFontStyles(c->Style() | bit) : TFontStyles(c->Style() & ~bit));
            }};
}

// Adds five entries for one colour item, named from the prefix: "Comment" gives CommentVisible,
// CommentColor, CommentBkColor, CommentBold and CommentULine. Visible defaults to true and
// underline to false for every item. Changing a prefix or suffix changes the stored names, and
// values already saved would no longer be found.
void addColorItem(std::vector<EditorValue> &v, const char *prefix, ColorOf item, TColor color, TColor bkColor,
                  bool bold)
{
    const QString p = QLatin1String(prefix);
    // The byte array returned here is a temporary that lives until the end of the calling
    // statement. That is long enough, because value() copies the characters into a QString before
    // it returns.
    auto named = [&p](const char *suffix) { return (p + QLatin1String(suffix)).toLatin1(); };
    v.push_back(value(named("Visible").constData(), true, item, &TFountainColor::Visible, &TFountainColor::SetVisible));
    v.push_back(value(named("Color").constData(), color, item, &TFountainColor::Color, &TFountainColor::SetColor));
    v.push_back(
        value(named("BkColor").constData(), bkColor, item, &TFountainColor::BkColor, &TFountainColor::SetBkColor));
    v.push_back(styleBit(p + QLatin1String("Bold"), bold, item, fsBold));
    v.push_back(styleBit(p + QLatin1String("ULine"), false, item, fsUnderline));
}

// Kept out of the table because its entries carry integers and this is text; loading and saving
// handle it separately.
const QString kFontName = QStringLiteral("FontName");
const QString kDefaultFontName = QStringLiteral("ＭＳ ゴシック");

// Every value after "FontName", in the stored order.
const std::vector<EditorValue> &editorValues()
{
    // Built once, on the first call, by a lambda that is run on the spot, and constant from then
    // on.
    static const std::vector<EditorValue> values = [] {
        std::vector<EditorValue> v;
        v.push_back({QStringLiteral("FontSize"), false, 10, [](const TEditorProp &p) { return p.Font().pointSize(); },
                     [](TEditorProp &p, int size) {
                         TFont f = p.Font();
                         if (size > 0) // a point size below 1 is no size: the font keeps its own
                             f.setPointSize(size);
                         p.SetFont(f);
                     }});
        // The colour lives inside the font, so the writer changes a copy of the font and sets it
        // back, which keeps the family and size loaded before it.
        v.push_back({QStringLiteral("FontColor"), false, clBlack, [](const TEditorProp &p) { return p.Font().Color(); },
                     [](TEditorProp &p, int color) {
                         TFont f = p.Font();
                         f.SetColor(color);
                         p.SetFont(f);
                     }});
        v.push_back(value("MarginTop", 2, margin, &TEditorMargin::Top, &TEditorMargin::SetTop));
        v.push_back(value("MarginLeft", 2, margin, &TEditorMargin::Left, &TEditorMargin::SetLeft));
        v.push_back(value("MarginChar", 1, margin, &TEditorMargin::Character, &TEditorMargin::SetCharacter));
        v.push_back(value("MarginLine", 0, margin, &TEditorMargin::Line, &TEditorMargin::SetLine));
        v.push_back(value("Color", TColor(0xFFFFFF), holder, &TEditorProp::Color, &TEditorProp::SetColor));
        v.push_back(value("LBarVisible", true, leftbar, &TEditorLeftbar::Visible, &TEditorLeftbar::SetVisible));
        v.push_back(value("LBarZeroBase", false, leftbar, &TEditorLeftbar::ZeroBase, &TEditorLeftbar::SetZeroBase));
        v.push_back(value("LBarZeroLead", false, leftbar, &TEditorLeftbar::ZeroLead, &TEditorLeftbar::SetZeroLead));
        v.push_back(value("LBarColor", TColor(0), leftbar, &TEditorLeftbar::Color, &TEditorLeftbar::SetColor));
        v.push_back(
            value("LBarBkColor", TColor(0xE6E6E6), leftbar, &TEditorLeftbar::BkColor, &TEditorLeftbar::SetBkColor));
        v.push_back(value("RulerVisible", true, ruler, &TEditorRuler::Visible, &TEditorRuler::SetVisible));
        v.push_back(value("RulerColor", TColor(0), ruler, &TEditorRuler::Color, &TEditorRuler::SetColor));
        v.push_back(value("RulerBkColor", TColor(0xE6E6E6), ruler, &TEditorRuler::BkColor, &TEditorRuler::SetBkColor));
        v.push_back(
            value("RulerMarkColor", TColor(0x800080), ruler, &TEditorRuler::MarkColor, &TEditorRuler::SetMarkColor));
        v.push_back(value("RulerSize", 10, ruler, &TEditorRuler::GaugeRange, &TEditorRuler::SetGaugeRange));
        v.push_back(value("AutoIndent", true, caret, &TEditorCaret::AutoIndent, &TEditorCaret::SetAutoIndent));
        v.push_back(value("BackSpaceUnIndent", true, caret, &TEditorCaret::BackSpaceUnIndent,
                          &TEditorCaret::SetBackSpaceUnIndent));
        v.push_back(value("FreeCaret", false, caret, &TEditorCaret::FreeCaret, &TEditorCaret::SetFreeCaret));
        v.push_back(value("InTab", false, caret, &TEditorCaret::InTab, &TEditorCaret::SetInTab));
        v.push_back(value("NextLine", true, caret, &TEditorCaret::NextLine, &TEditorCaret::SetNextLine));
        v.push_back(value("TabIndent", false, caret, &TEditorCaret::TabIndent, &TEditorCaret::SetTabIndent));
        v.push_back(value("SoftTab", true, caret, &TEditorCaret::SoftTab, &TEditorCaret::SetSoftTab));
        v.push_back(value("TabSize", 4, caret, &TEditorCaret::TabSpaceCount, &TEditorCaret::SetTabSpaceCount));
        v.push_back(value("SelMove", true, caret, &TEditorCaret::SelMove, &TEditorCaret::SetSelMove));
        addMark(
            v, "EOFColor", "EOFVisible", [](const TEditorProp &p) { return p.Marks()->EofMark(); }, 0x808000, true);
        addMark(
            v, "CRColor", "CRVisible", [](const TEditorProp &p) { return p.Marks()->RetMark(); }, 0x808000, true);
        addMark(
            v, "ULColor", "ULVisible", [](const TEditorProp &p) { return p.Marks()->Underline(); }, 0x800080, true);
        addMark(
            v, "TABColor", "TABVisible", [](const TEditorProp &p) { return p.Marks()->TabMark(); }, 0xC0C0C0, true);
        addMark(
            v, "SemiSpaceColor", "SemiSpaceVisible", [](const TEditorProp &p) { return p.Marks()->SemiSpaceMark(); },
            clNone, false);
        addMark(
            v, "SpaceColor", "SpaceVisible", [](const TEditorProp &p) { return p.Marks()->SpaceMark(); }, 0xC0C0C0,
            true);
        // The explicit return type is needed because Comment() returns a TEditorColor pointer, and
        // a lambda converts to the ColorOf function pointer only when the return type is exactly
        // TFountainColor *. The Reserve entry does without it since its accessor already has that
        // type.
        addColorItem(
            v, "Comment", [](const TEditorProp &p) -> TFountainColor * { return p.View()->Colors()->Comment(); },
            0x008000, clNone, false);
        addColorItem(
            v, "Str", [](const TEditorProp &p) -> TFountainColor * { return p.View()->Colors()->Str(); }, 0x0000FF,
            clNone, false);
        addColorItem(
            v, "Symbol", [](const TEditorProp &p) -> TFountainColor * { return p.View()->Colors()->Symbol(); },
            0x0063C6, clNone, false);
        addColorItem(
            v, "Int", [](const TEditorProp &p) -> TFountainColor * { return p.View()->Colors()->Int(); }, 0xFF0000,
            clNone, false);
        addColorItem(
            v, "Reserve", [](const TEditorProp &p) { return p.View()->Colors()->Reserve(); }, 0x800000, clNone, true);
        addColorItem(
            v, "Hit", [](const TEditorProp &p) -> TFountainColor * { return p.View()->Colors()->Hit(); }, 0x000000,
            0x00FFFF, false);
        addColorItem(
            v, "Select", [](const TEditorProp &p) -> TFountainColor * { return p.View()->Colors()->Select(); },
            0xFFFFFF, 0x800000, false);
        v.push_back(value("WordWrap", false, holder, &TEditorProp::WordWrap, &TEditorProp::SetWordWrap));
        v.push_back(value("WrapByte", 200, wrap, &TEditorWrapOption::WrapByte, &TEditorWrapOption::SetWrapByte));
        return v;
    }();
    return values;
}

const QString &editorKey()
{
    static const QString key = ZK_REG_ROOT + QStringLiteral("\\EDITOR");
    return key;
}

// Leaves the shared zkReg positioned on the editor key, creating the key if it is missing; the
// caller closes it. A key that cannot be opened ends in an exception, so the code after this call
// can read and write without checking.
void openEditorKey()
{
    if (!zkReg->OpenKey(editorKey(), true))
        throw ERegistryException(QStringLiteral("レジストリキー「%1」を開けません。").arg(editorKey()));
}

// These four belong to CodeAssistOption and not to the holder, so they are read and written
// outside the table. The first also serves as the mark that the key has the present layout.
const QString kCallOfDot = QStringLiteral("CodeAssistCallOfDot");
const QString kDelayShow = QStringLiteral("CodeAssistDelayShow");
const QString kDelayTime = QStringLiteral("CodeAssistDelayTime");
const QString kShowToolPalette = QStringLiteral("ShowToolPalette");

// What no stored value changes.
void applyFixedSettings(TEditorProp &p)
{
    // Runs after the stored family has been set, so the fixed pitch request is added to whichever
    // font was loaded.
    TFont font = p.Font();
    font.setFixedPitch(true);
    p.SetFont(font);
    TEditorImagebar *image = p.Imagebar();
    image->SetVisible(false);
    image->SetLeftMargin(0);
    image->SetDigitWidth(0);
    image->SetMarkWidth(0);
    image->SetRightMargin(0);
    TEditorLeftbar *left = p.Leftbar();
    left->SetShowNumberMode(nmLine);
    left->SetLeftMargin(2);
    left->SetRightMargin(2);
    left->SetColumn(4);
    p.SetScrollBars(ssBoth);
    TEditorCaret *c = p.Caret();
    c->SetAutoCursor(true);
    c->SetLockScroll(false);
    c->SetKeepCaret(true);
    TEditorViewInfo *view = p.View();
    // Covers comments that run to the end of the line; block comments come from the bracket pair
    // in applyBrackets.
    view->SetCommenter(QStringLiteral("--"));
    // Both quotation marks are the single quote: a double-quoted name is no
    // string literal in SQL.
    view->SetQuotation(QStringLiteral("'"));
    view->SetDoubleQuotation(QStringLiteral("'"));
    // [..] and ".." are names: "]]" or a quote inside one starts nothing.
    view->SetQuotedNames(true);
    view->SetMail(false);
    view->SetUrl(false);
    view->SetControlCode(false);
    view->SetHexPrefix(QString());
}

// The one bracket pair: block comments, in the comment colours. Rebuilt on
// every load so that a second load does not add a second pair.
void applyBrackets(TEditorProp &p)
{
    TEditorBracketCollection *brackets = p.View()->Brackets();
    brackets->BeginUpdate();
    brackets->Clear();
    TFountainBracketItem *pair = brackets->Add();
    pair->SetLeftBracket(QStringLiteral("/*"));
    pair->SetRightBracket(QStringLiteral("*/"));
    // Reads the comment colours from the holder, so this has to run after the table has been
    // loaded, or the block comments would take the earlier colours. Text and background colour are
    // copied, bold and underline are not.
    const TEditorColor *comment = p.View()->Colors()->Comment();
    pair->ItemColor()->SetColor(comment->Color());
    pair->ItemColor()->SetBkColor(comment->BkColor());
    brackets->EndUpdate();
}

} // namespace

// Can be called again at any time to reread the key. The key is opened, and recreated if need be,
// before any property is changed, so a failure to open it leaves an existing holder as it was.
void LoadEditorSettings()
{
    if (!prpEditor)
        prpEditor = new TEditorProp;
    TEditorProp &p = *prpEditor;
    // A fresh object supplies the fallbacks, so on a repeated load a missing value returns to its
    // built-in default and not to what CodeAssistOption currently holds.
    const TCodeAssistOption defaults;
    openEditorKey();
    bool callOfDot = defaults.CodeAssistCallOfDot;
    // Also true on a first start, when openEditorKey has just created an empty key; deleting and
    // recreating it then loses nothing.
    if (!zkReg->ValueExists(kCallOfDot)) {
        // Written by a version older than code completion: its values and
        // subkeys do not fit this one.
        zkReg->CloseKey();
        // The key is closed before it is deleted and opened anew afterwards, since everything
        // below reads and writes relative to the open key.
        zkReg->DeleteKey(editorKey());
        openEditorKey();
    } else {
        callOfDot = zkReg->GetBool(kCallOfDot, callOfDot);
    }
    // The mark goes in at once, not at the next store: a second copy started
    // meanwhile, or a start after this one was killed, would otherwise take
    // the key for an old one and drop what was written under it since (the
    // conversion rules, the search history).
    zkReg->WriteBool(kCallOfDot, callOfDot);
    p.SetReserveWordList(ReserveWords);
    TFont font = p.Font();
    font.setFamily(zkReg->GetString(kFontName, kDefaultFontName));
    p.SetFont(font);
    // Missing values are set to their defaults too, so after the loop no table property keeps a
    // value from an earlier load: without a stored TabSize, 4 is set.
    for (const EditorValue &v : editorValues())
        v.set(p, v.isBool ? int(zkReg->GetBool(v.name, v.def != 0)) : zkReg->GetInteger(v.name, v.def));
    // These two come after the loop on purpose: the first overlays the loaded font, the second
    // copies the loaded comment colours.
    applyFixedSettings(p);
    applyBrackets(p);

    TCodeAssistOption &o = CodeAssistOption;
    o.CodeAssistCallOfDot = callOfDot;
    o.CodeAssistDelayShow = zkReg->GetBool(kDelayShow, defaults.CodeAssistDelayShow);
    o.CodeAssistDelayTime = zkReg->GetInteger(kDelayTime, defaults.CodeAssistDelayTime);
    o.ShowToolPalette = zkReg->GetBool(kShowToolPalette, defaults.ShowToolPalette);
    zkReg->CloseKey();
}

// Writes the current state of the holder and of CodeAssistOption. Without a holder there is
// nothing to save, and the registry is left untouched.
void SaveEditorSettings()
{
    if (!prpEditor)
        return;
    const TEditorProp &p = *prpEditor;
    // What the user changed in this copy, not its copy of what another copy
    // stored since.
    TRegistryKeepOthers keep(*zkReg);
    openEditorKey();
    {
        // The mark whatever the file holds: a key without it is taken for an
        // old one at the next start and emptied, these values and the
        // conversion rules with it.
        TRegistryKeepOthers always(*zkReg, false);
        zkReg->WriteBool(kCallOfDot, CodeAssistOption.CodeAssistCallOfDot);
    }
    // Pairs with the separate read of the family in LoadEditorSettings, under the same name.
    zkReg->WriteString(kFontName, p.Font().family());
    for (const EditorValue &v : editorValues()) {
        if (v.isBool)
            zkReg->WriteBool(v.name, v.get(p) != 0);
        else
            zkReg->WriteInteger(v.name, v.get(p));
    }
    const TCodeAssistOption &o = CodeAssistOption;
    zkReg->WriteBool(kDelayShow, o.CodeAssistDelayShow);
    zkReg->WriteInteger(kDelayTime, o.CodeAssistDelayTime);
    zkReg->WriteBool(kShowToolPalette, o.ShowToolPalette);
    zkReg->CloseKey();
}

// Makes sure the holder exists before the callbacks are registered, so prpEditor can be used from
// here on, with the holder's own initial values until a load has run.
void RegisterEditorSettings()
{
    if (!prpEditor)
        prpEditor = new TEditorProp;
    RegisterSettingsSection(TSettingsSection::Editor, LoadEditorSettings, SaveEditorSettings);
}

void ReleaseEditorSettings()
{
    // Empty functions replace the callbacks first, because a later call to LoadEditorSettings
    // through them would create the holder again.
    RegisterSettingsSection(TSettingsSection::Editor, {}, {});
    delete prpEditor;
    // Resetting the pointer makes SaveEditorSettings return early, lets a later load or
    // registration create a new holder, and makes a second release harmless, as deleting null does
    // nothing.
    prpEditor = nullptr;
}
