/*
 * Implements the settings objects: setters that limit a value and report a real change, and Assign
 * methods that copy a whole object. Most values are plain fields stored by a generated setter. The
 * colouring view keeps its values in the scheme it owns instead, so its setters compare with the
 * scheme, write to it and then report. Containers hear of their parts through ChangedProc, which
 * is hooked up on construction and unhooked on destruction. The speed settings stand apart: they
 * are limited but report nothing.
 */
#include "editorcontrol/edcontrol_settings.h"
#include "editorcontrol/edsettings_p.h"

#include <algorithm>

using namespace EdSettings;

namespace {

// Shared by the text margins, the left bar and the image bar, so one limit governs them all: -5
// becomes 0, 40 stays 40 and 250 becomes 100.
int clampMargin(int Value)
{
    return std::clamp(Value, 0, TEditorMargin::MaxMargin);
}

} // namespace

// A setter that stores the value as Expr gives it (clamped) when it differs,
// and reports the change.
#define ZK_NOTIFYING_SETTER(Class, Name, Type, Expr) \
    void Class::Set##Name(Type Value) \
    { \
        if (store(F##Name, Expr)) \
            Changed(); \
    }

// ---- TEditorCursors ----

TEditorCursors::TEditorCursors(QObject *Parent)
    : TNotifyPersistent(Parent)
{
}

// The single setters of the cursors are silent, but this copy reports, and does so even when every
// cursor was already equal.
void TEditorCursors::Assign(const QObject *Source)
{
    const TEditorCursors &s = sourceAs<TEditorCursors>(Source, this);
    FDefaultCursor = s.FDefaultCursor;
    FDragSelCursor = s.FDragSelCursor;
    FDragSelCopyCursor = s.FDragSelCopyCursor;
    FInSelCursor = s.FInSelCursor;
    FLeftMarginCursor = s.FLeftMarginCursor;
    FTopMarginCursor = s.FTopMarginCursor;
    Changed();
}

// ---- TEditorCaret ----

TEditorCaret::TEditorCaret(QObject *Parent)
    : TNotifyPersistent(Parent)
    , FCursors(std::make_unique<TEditorCursors>())
{
}

TEditorCaret::~TEditorCaret() = default;

// The tab width is limited first and then loses its lowest bit: 5 gives 4, 1 gives 2 and 20 gives
// 8. Both limits are even, so clearing the bit cannot leave the range.
ZK_NOTIFYING_SETTER(TEditorCaret, Style, TEditorCaretStyle, Value)
ZK_NOTIFYING_SETTER(TEditorCaret, TabSpaceCount, int, std::max(2, std::min(8, Value)) & ~1)

void TEditorCaret::Assign(const QObject *Source)
{
    const TEditorCaret &s = sourceAs<TEditorCaret>(Source, this);
    // Fields are written directly, not through the setters, so that Style and TabSpaceCount do not
    // each send a report of their own during the copy.
    inUpdate(*this, [&] {
        FAutoCursor = s.FAutoCursor;
        FAutoIndent = s.FAutoIndent;
        FBackSpaceUnIndent = s.FBackSpaceUnIndent;
        // Copies into the existing cursors object, so a pointer obtained from Cursors() stays
        // valid and the two carets never share one.
        FCursors->Assign(s.FCursors.get());
        FFreeCaret = s.FFreeCaret;
        FFreeRow = s.FFreeRow;
        FInTab = s.FInTab;
        FKeepCaret = s.FKeepCaret;
        FLockScroll = s.FLockScroll;
        FNextLine = s.FNextLine;
        FPrevSpaceIndent = s.FPrevSpaceIndent;
        FRowSelect = s.FRowSelect;
        FSelDragMode = s.FSelDragMode;
        FSelMove = s.FSelMove;
        FSoftTab = s.FSoftTab;
        FStyle = s.FStyle;
        FTabIndent = s.FTabIndent;
        FTabSpaceCount = s.FTabSpaceCount;
    });
}

// ---- TEditorMargin ----

TEditorMargin::TEditorMargin(QObject *Parent)
    : TNotifyPersistent(Parent)
{
}

ZK_NOTIFYING_SETTER(TEditorMargin, Character, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorMargin, Left, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorMargin, Line, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorMargin, Top, int, clampMargin(Value))

void TEditorMargin::Assign(const QObject *Source)
{
    const TEditorMargin &s = sourceAs<TEditorMargin>(Source, this);
    // The values are not limited again here; they rely on the source having been filled through
    // its own setters.
    inUpdate(*this, [&] {
        FCharacter = s.FCharacter;
        FLeft = s.FLeft;
        FLine = s.FLine;
        FTop = s.FTop;
        FUnderline = s.FUnderline;
    });
}

// ---- TEditorMark, TEditorMarks ----

TEditorMark::TEditorMark(QObject *Parent)
    : TNotifyPersistent(Parent)
{
}

ZK_NOTIFYING_SETTER(TEditorMark, Color, TColor, Value)
ZK_NOTIFYING_SETTER(TEditorMark, Visible, bool, Value)

void TEditorMark::Assign(const QObject *Source)
{
    const TEditorMark &s = sourceAs<TEditorMark>(Source, this);
    FColor = s.FColor;
    FVisible = s.FVisible;
    Changed();
}

// Each mark is made without a Qt parent, because the unique_ptr alone owns it. Its OnChange leads
// to this object's ChangedProc, which turns a change of one mark into a change of the whole set.
TEditorMarks::TEditorMarks(QObject *Parent)
    : TNotifyPersistent(Parent)
{
    for (auto &mark : FMarks) {
        mark = std::make_unique<TEditorMark>();
        mark->OnChange = TNotifyEvent(static_cast<TNotifyPersistent *>(this), &TNotifyPersistent::ChangedProc);
    }
}

// Cuts the link back to this object first, as the marks themselves are destroyed only after this
// body has run.
TEditorMarks::~TEditorMarks()
{
    for (auto &mark : FMarks)
        mark->OnChange = {};
}

void TEditorMarks::Assign(const QObject *Source)
{
    const TEditorMarks &s = sourceAs<TEditorMarks>(Source, this);
    // Every mark reports its own Assign to this object, so without the update bracket one copy
    // could send eight reports.
    inUpdate(*this, [&] {
        for (int i = 0; i < 8; ++i)
            FMarks[i]->Assign(s.FMarks[i].get());
    });
}

// ---- TEditorViewInfo ----

TEditorViewInfo::TEditorViewInfo(QObject *Owner)
    : m_owner(Owner)
    , FEditorFountain(CreateEditorFountain())
{
}

// The event removed must be built from the same object and method as the one added in
// CreateEditorFountain. The scheme still exists here, since members are destroyed after the body.
TEditorViewInfo::~TEditorViewInfo()
{
    FEditorFountain->NotifyEventList()->Remove(
        TNotifyEvent(static_cast<TNotifyPersistent *>(this), &TNotifyPersistent::ChangedProc));
}

// Called while the constructor runs, when a virtual call reaches this class's version and not an
// override in a derived class. The scheme is returned with the view already in its notify list.
std::unique_ptr<TEditorFountain> TEditorViewInfo::CreateEditorFountain()
{
    auto fountain = std::make_unique<TEditorFountain>();
    fountain->NotifyEventList()->Add(
        TNotifyEvent(static_cast<TNotifyPersistent *>(this), &TNotifyPersistent::ChangedProc));
    return fountain;
}

// Compares with the scheme's current value, as the view holds no copy; an equal value leaves both
// the scheme and the listeners alone.
void TEditorViewInfo::SetCommenter(const QString &Value)
{
    if (Value == Commenter())
        return;
    FEditorFountain->SetCommenter(Value);
    Changed();
}

void TEditorViewInfo::SetControlCode(bool Value)
{
    if (Value == ControlCode())
        return;
    FEditorFountain->SetControlCode(Value);
    Changed();
}

void TEditorViewInfo::SetHexPrefix(const QString &Value)
{
    if (Value == HexPrefix())
        return;
    FEditorFountain->SetHexPrefix(Value);
    Changed();
}

void TEditorViewInfo::SetMail(bool Value)
{
    if (Value == Mail())
        return;
    FEditorFountain->SetMail(Value);
    Changed();
}

// The value is cut before the comparison, so setting a two-character string twice reports only
// once: the second time its first character already matches. An empty string stays empty.
void TEditorViewInfo::SetQuotation(const QString &Value)
{
    const QString first = Value.left(1);
    if (first == Quotation())
        return;
    FEditorFountain->SetQuotation(first);
    Changed();
}

void TEditorViewInfo::SetDoubleQuotation(const QString &Value)
{
    const QString first = Value.left(1);
    if (first == DoubleQuotation())
        return;
    FEditorFountain->SetDoubleQuotation(first);
    Changed();
}

void TEditorViewInfo::SetUrl(bool Value)
{
    if (Value == Url())
        return;
    FEditorFountain->SetUrl(Value);
    Changed();
}

void TEditorViewInfo::SetQuotedNames(bool Value)
{
    if (Value == QuotedNames())
        return;
    FEditorFountain->SetQuotedNames(Value);
    Changed();
}

// Goes through the setters because the values live in the scheme. Each view keeps its own scheme,
// and the update bracket gathers the reports of the single steps.
void TEditorViewInfo::Assign(const QObject *Source)
{
    const TEditorViewInfo &s = sourceAs<TEditorViewInfo>(Source, this);
    inUpdate(*this, [&] {
        SetBrackets(s.Brackets());
        SetColors(s.Colors());
        SetCommenter(s.Commenter());
        SetControlCode(s.ControlCode());
        SetHexPrefix(s.HexPrefix());
        SetMail(s.Mail());
        SetQuotation(s.Quotation());
        SetDoubleQuotation(s.DoubleQuotation());
        SetUrl(s.Url());
        SetQuotedNames(s.QuotedNames());
    });
}

// Appends to the list without clearing it. The objects still belong to the scheme, so the caller
// must not delete them.
void TEditorViewInfo::ColorMembers(QList<QObject *> &Members) const
{
    Members << Brackets() << Colors();
}

// ---- TEditorRuler ----

TEditorRuler::TEditorRuler(QObject *Parent)
    : TNotifyPersistent(Parent)
{
}

// For GaugeRange only 8 and 10 can result: 3 gives 8, 9 loses its lowest bit and gives 8, and 12
// gives 10.
ZK_NOTIFYING_SETTER(TEditorRuler, BkColor, TColor, Value)
ZK_NOTIFYING_SETTER(TEditorRuler, Color, TColor, Value)
ZK_NOTIFYING_SETTER(TEditorRuler, Edge, bool, Value)
ZK_NOTIFYING_SETTER(TEditorRuler, GaugeRange, int, std::max(8, std::min(10, Value)) & ~1)
ZK_NOTIFYING_SETTER(TEditorRuler, MarkColor, TColor, Value)
ZK_NOTIFYING_SETTER(TEditorRuler, Visible, bool, Value)

void TEditorRuler::Assign(const QObject *Source)
{
    const TEditorRuler &s = sourceAs<TEditorRuler>(Source, this);
    FBkColor = s.FBkColor;
    FColor = s.FColor;
    FEdge = s.FEdge;
    FGaugeRange = s.FGaugeRange;
    FMarkColor = s.FMarkColor;
    FVisible = s.FVisible;
    Changed();
}

// ---- TEditorLeftbar ----

TEditorLeftbar::TEditorLeftbar(QObject *Parent)
    : TNotifyPersistent(Parent)
{
}

ZK_NOTIFYING_SETTER(TEditorLeftbar, BkColor, TColor, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, Color, TColor, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, Column, int, std::clamp(Value, 1, 8))
ZK_NOTIFYING_SETTER(TEditorLeftbar, Edge, bool, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, LeftMargin, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorLeftbar, RightMargin, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorLeftbar, ShowNumber, bool, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, ShowNumberMode, TEditorShowNumberMode, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, Visible, bool, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, ZeroBase, bool, Value)
ZK_NOTIFYING_SETTER(TEditorLeftbar, ZeroLead, bool, Value)

void TEditorLeftbar::Assign(const QObject *Source)
{
    // Plain field copies send nothing by themselves, so the single Changed() at the end is enough
    // and no update bracket is needed.
    const TEditorLeftbar &s = sourceAs<TEditorLeftbar>(Source, this);
    FBkColor = s.FBkColor;
    FColor = s.FColor;
    FColumn = s.FColumn;
    FEdge = s.FEdge;
    FLeftMargin = s.FLeftMargin;
    FRightMargin = s.FRightMargin;
    FShowNumber = s.FShowNumber;
    FShowNumberMode = s.FShowNumberMode;
    FVisible = s.FVisible;
    FZeroBase = s.FZeroBase;
    FZeroLead = s.FZeroLead;
    Changed();
}

// ---- TEditorImagebar ----

TEditorImagebar::TEditorImagebar(QObject *Parent)
    : TNotifyPersistent(Parent)
{
}

ZK_NOTIFYING_SETTER(TEditorImagebar, DigitWidth, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorImagebar, LeftMargin, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorImagebar, MarkWidth, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorImagebar, RightMargin, int, clampMargin(Value))
ZK_NOTIFYING_SETTER(TEditorImagebar, Visible, bool, Value)

void TEditorImagebar::Assign(const QObject *Source)
{
    const TEditorImagebar &s = sourceAs<TEditorImagebar>(Source, this);
    FDigitWidth = s.FDigitWidth;
    FLeftMargin = s.FLeftMargin;
    FMarkWidth = s.FMarkWidth;
    FRightMargin = s.FRightMargin;
    FVisible = s.FVisible;
    Changed();
}

// ---- TEditorSpeed ----

TEditorSpeed::TEditorSpeed(QObject *Parent)
    : QObject(Parent)
{
}

// Limits without reporting: 0 is stored as 1 and 9 as 4.
void TEditorSpeed::SetCaretVerticalAc(int Value)
{
    FCaretVerticalAc = std::clamp(Value, MinSpeed, MaxSpeed);
}

void TEditorSpeed::SetPageVerticalRange(int Value)
{
    FPageVerticalRange = std::clamp(Value, MinSpeed, MaxSpeed);
}

void TEditorSpeed::SetPageVerticalRangeAc(int Value)
{
    FPageVerticalRangeAc = std::clamp(Value, MinSpeed, MaxSpeed);
}

void TEditorSpeed::Assign(const QObject *Source)
{
    const TEditorSpeed &s = sourceAs<TEditorSpeed>(Source, this);
    FCaretVerticalAc = s.FCaretVerticalAc;
    FInitBracketsFull = s.FInitBracketsFull;
    FPageVerticalRange = s.FPageVerticalRange;
    FPageVerticalRangeAc = s.FPageVerticalRangeAc;
}

// The destructor is the only member of this interface with a body; defining it here gives the
// class one home for its virtual table.
TEditorSettingsHost::~TEditorSettingsHost() = default;
