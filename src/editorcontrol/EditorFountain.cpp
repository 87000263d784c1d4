/*
 * Splits SQL-like text into coloured tokens and holds the colours they are drawn in. A change of
 * one of the set's own colours passes to the TEditorColors that holds it, and from there to the
 * fountain's event list. The parser reads its options from the fountain at each token, finds the
 * kind in DispatchProc, and TokenToFountainColor maps that kind to a colour. The test methods also
 * move FP past the opening text they recognise, so a scan method must follow its successful test
 * and starts behind the opener.
 */
#include "editorcontrol/EditorFountain.h"
#include "editorcontrol/edsettings_p.h"

using EdSettings::inUpdate;

// ---- TEditorColors ----

TEditorColors::TEditorColors(TEditorFountain *Fountain)
    : FAnk(makeColor())
    , FComment(makeColor())
    , FDBCS(makeColor())
    , FHit(makeColor())
    , FInt(makeColor())
    , FMail(makeColor())
    , FSelect(makeColor())
    , FStr(makeColor())
    , FSymbol(makeColor())
    , FUrl(makeColor())
    , FFountain(Fountain)
{
    FSelect->SetColor(clWhite);
    FSelect->SetBkColor(clNavy);
    // Hooked only now: the defaults are no change.
    for (TEditorColor *c : {FAnk.get(), FComment.get(), FDBCS.get(), FHit.get(), FInt.get(), FMail.get(), FSelect.get(),
                            FStr.get(), FSymbol.get(), FUrl.get()})
        c->OnChange = TNotifyEvent(static_cast<TNotifyPersistent *>(this), &TNotifyPersistent::ChangedProc);
}

TEditorColors::~TEditorColors()
{
    // The handlers point at this object, so they are cleared before the colours are destroyed and
    // none of them can call back into a set that is going away.
    for (TEditorColor *c : {FAnk.get(), FComment.get(), FDBCS.get(), FHit.get(), FInt.get(), FMail.get(), FSelect.get(),
                            FStr.get(), FSymbol.get(), FUrl.get()})
        c->OnChange = {};
}

std::unique_ptr<TEditorColor> TEditorColors::makeColor()
{
    return std::make_unique<TEditorColor>();
}

// The reserved-word colour lives in the fountain. This set only forwards to it, so FFountain must
// outlive every use of Reserve or SetReserve.
TFountainColor *TEditorColors::Reserve() const
{
    return FFountain->Reserve();
}

void TEditorColors::SetReserve(const TFountainColor *Value)
{
    FFountain->SetReserve(Value);
}

void TEditorColors::Assign(const QObject *Source)
{
    const auto &source = EdSettings::sourceAs<TEditorColors>(Source, this);
    inUpdate(*this, [&] {
        FAnk->Assign(source.FAnk.get());
        FComment->Assign(source.FComment.get());
        FDBCS->Assign(source.FDBCS.get());
        FHit->Assign(source.FHit.get());
        FInt->Assign(source.FInt.get());
        FMail->Assign(source.FMail.get());
        // Written through to this set's own fountain, so copying a colour set also changes the
        // reserved-word colour of the scheme it belongs to.
        SetReserve(source.Reserve());
        FSelect->Assign(source.FSelect.get());
        FStr->Assign(source.FStr.get());
        FSymbol->Assign(source.FSymbol.get());
        FUrl->Assign(source.FUrl.get());
    });
}

// Appends borrowed pointers and leaves what is already in Members. A colour added to the class has
// to be added here, in Assign, and in the hooking lists of the constructor and destructor.
void TEditorColors::ColorMembers(QList<QObject *> &Members) const
{
    Members << FAnk.get() << FComment.get() << FDBCS.get() << FHit.get() << FInt.get() << FMail.get() << Reserve()
            << FSelect.get() << FStr.get() << FSymbol.get() << FUrl.get();
}

// ---- TEditorBracketCollection ----

namespace {

// Runs Set on the colour of each bracket pair between the start and end of one update of the
// collection. Set gets the live colour by reference and changes it in place.
template<class F>
void forEachPairColor(TEditorBracketCollection &Pairs, F Set)
{
    inUpdate(Pairs, [&] {
        for (int i = 0; i < Pairs.Count(); ++i)
            Set(*Pairs.GetBracketItem(i)->ItemColor());
    });
}

} // namespace

void TEditorBracketCollection::SameBkColor(TColor Value)
{
    forEachPairColor(*this, [Value](TFountainColor &c) { c.SetBkColor(Value); });
}

void TEditorBracketCollection::SameColor(TColor Value)
{
    forEachPairColor(*this, [Value](TFountainColor &c) { c.SetColor(Value); });
}

void TEditorBracketCollection::SameStyle(TFontStyles Value)
{
    forEachPairColor(*this, [Value](TFountainColor &c) { c.SetStyle(Value); });
}

// ---- TEditorFountain ----

TEditorFountain::TEditorFountain(QObject *AOwner)
    : TFountain(AOwner)
{
    // The base constructor could not reach this class's bracket factory.
    FBrackets = CreateBrackets();
    // A virtual call in a constructor stops at this class, so an override of CreateColors in a
    // descendant is not reached from here. It also needs FNotifyEventList, which the base
    // constructor has made by then.
    FColors = CreateColors();
}

TEditorFountain::~TEditorFountain()
{
    // FColors is destroyed after this body, so it is cut off from the event list first and cannot
    // report anything during teardown.
    if (FColors)
        FColors->OnChange = {};
}

std::unique_ptr<TEditorColors> TEditorFountain::CreateColors()
{
    auto colors = std::make_unique<TEditorColors>(this);
    colors->OnChange =
        TNotifyEvent(static_cast<TNotifyPersistent *>(FNotifyEventList.get()), &TNotifyPersistent::ChangedProc);
    return colors;
}

std::unique_ptr<TFountainBracketCollection> TEditorFountain::CreateBrackets()
{
    auto brackets = std::make_unique<TEditorBracketCollection>(this);
    brackets->OnChange =
        TNotifyEvent(static_cast<TNotifyPersistent *>(FNotifyEventList.get()), &TNotifyPersistent::ChangedProc);
    return brackets;
}

// The returned function captures nothing and works on the fountain it is handed. A fountain of
// another class becomes null in the cast, which the parser's constructor rejects by raising.
TFountainParserClass TEditorFountain::GetParserClass() const
{
    return [](TFountain *Fountain) -> std::unique_ptr<TFountainParser> {
        return std::make_unique<TEditorParser>(qobject_cast<TEditorFountain *>(Fountain));
    };
}

// Value is a sample of which only the part named by Operations is meant to be taken; its other
// attributes are just defaults. The update is opened on the event list, not on FColors, so that
// the separate colour changes reach each handler as one.
void TEditorFountain::spread(const TFountainColor &Value, TFountainColorOperations Operations)
{
    inUpdate(*FNotifyEventList, [&] { SameFountainColor(FColors.get(), &Value, Operations); });
}

void TEditorFountain::SameBkColor(TColor Value)
{
    TFountainColor color;
    color.SetBkColor(Value);
    spread(color, coBkColor);
}

void TEditorFountain::SameColor(TColor Value)
{
    TFountainColor color;
    color.SetColor(Value);
    spread(color, coColor);
}

void TEditorFountain::SameStyle(TFontStyles Value)
{
    TFountainColor color;
    color.SetStyle(Value);
    spread(color, coStyle);
}

void TEditorFountain::SameFountainColorProc(QObject *Value)
{
    // The selection and search-hit colours keep their own.
    if (Value == FColors->Select() || Value == FColors->Hit())
        return;
    TFountain::SameFountainColorProc(Value);
}

// FReserve is listed here and again by the ColorMembers of FColors, so a walk through both levels
// meets the same object twice.
void TEditorFountain::ColorMembers(QList<QObject *> &Members) const
{
    Members << FBrackets.get() << FColors.get() << FReserve.get();
}

// ---- TEditorParser ----

TEditorParser::TEditorParser(TEditorFountain *Fountain)
    : TFountainParser(Fountain)
{
    // Called here because a virtual call from the base constructor could not reach this class's
    // version.
    InitMethodTable();
}

void TEditorParser::InitMethodTable()
{
    // The base goes first, so that its filling of the table cannot replace the entries set below.
    TFountainParser::InitMethodTable();
    FTokenMethodTable[ftkQuotation] = static_cast<TParserMethod>(&TEditorParser::QuotationProc);
    FTokenMethodTable[ftkControlCode] = static_cast<TParserMethod>(&TEditorParser::ControlCodeProc);
    FTokenMethodTable[ftkControlCodeHex] = static_cast<TParserMethod>(&TEditorParser::ControlCodeHexProc);
    FTokenMethodTable[ftkBracketName] = static_cast<TParserMethod>(&TEditorParser::BracketNameProc);
    FTokenMethodTable[ftkQuotedName] = static_cast<TParserMethod>(&TEditorParser::QuotedNameProc);
}

// A string left open at the end of a row keeps the kind ftkQuotation, and this answer marks it as
// able to go on in the next row. The other kinds added by this class get the base's answer.
bool TEditorParser::IsMultiRowToken(char16_t Kind) const
{
    return Kind == ftkQuotation || TFountainParser::IsMultiRowToken(Kind);
}

// The first match wins, so the order is part of the grammar. Quoted names come before strings, and
// IsQuotedName leaves a double quote alone when it opens strings. "#$" must be tried before "#":
// otherwise "#$0D" would give the token "#" and leave "$0D" behind. The hexadecimal prefix comes
// before the per-character methods, which would otherwise get its first character.
void TEditorParser::DispatchProc()
{
    const TEditorFountain *fountain = editorFountain();
    if (FBracketIndex == -1 && IsBracketStart())
        BracketProc();
    else if (fountain->Mail() && IsMailStart())
        MailProc();
    else if (fountain->Url() && IsUrlStart())
        UrlProc();
    else if (IsCommenter())
        CommentProc();
    else if (IsQuotedName()) {
        // FP is already behind the opening unit, so the token's start tells which of the two forms
        // was found.
        if (*FTokenPtr == u'[')
            BracketNameProc();
        else
            QuotedNameProc();
    } else if (IsQuotation())
        QuotationProc();
    else if (IsControlCodeHex())
        ControlCodeHexProc();
    else if (IsControlCode())
        ControlCodeProc();
    else if (IsHexPrefix())
        HexProc();
    else
        callCharMethod();
}

bool TEditorParser::IsCommenter()
{
    const QString &commenter = editorFountain()->Commenter();
    // An empty commenter turns line comments off.
    if (commenter.isEmpty() || !matchAt(FP, commenter))
        return false;
    FP += commenter.size();
    return true;
}

namespace {

// Only the first unit of a quotation setting counts; 0 stands for a setting that is empty.
char16_t firstUnit(const QString &S)
{
    return S.isEmpty() ? 0 : S.front().unicode();
}

char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

} // namespace

bool TEditorParser::IsQuotation()
{
    const char16_t q = firstUnit(editorFountain()->Quotation());
    const char16_t dq = firstUnit(editorFountain()->DoubleQuotation());
    // Without the tests against 0, an empty setting would match the 0 that ends the text and FP
    // would step past it.
    if ((q != 0 && *FP == q) || (dq != 0 && *FP == dq)) {
        ++FP;
        return true;
    }
    return false;
}

void TEditorParser::QuotationProc()
{
    FToken = ftkQuotation;
    // Either quotation character closes, whichever opened.
    const char16_t q = firstUnit(editorFountain()->Quotation());
    const char16_t dq = firstUnit(editorFountain()->DoubleQuotation());
    // The test against 0 matters for FP[1]: with one setting empty, a closing quote right before
    // the terminator would otherwise look doubled, and FP would jump over the end.
    auto closes = [q, dq](char16_t c) { return c != 0 && (c == q || c == dq); };
    while (!IsEndUnit(*FP)) {
        if (!closes(*FP)) {
            ++FP;
        } else if (closes(FP[1])) {
            FP += 2; // a doubled closing character is one character of the string
        } else {
            ++FP;
            return;
        }
    }
}

bool TEditorParser::IsQuotedName()
{
    const TEditorFountain *fountain = editorFountain();
    if (!fountain->QuotedNames())
        return false;
    const bool doubleQuoteOpensStrings =
        firstUnit(fountain->Quotation()) == u'"' || firstUnit(fountain->DoubleQuotation()) == u'"';
    if (*FP == u'[' || (*FP == u'"' && !doubleQuoteOpensStrings)) {
        ++FP;
        return true;
    }
    return false;
}

namespace {

// Moves p past a quoted name's rest: to the closing unit that is not
// doubled (consumed), or to the end of the row.
const char16_t *skipQuotedName(const char16_t *p, char16_t close)
{
    while (!IsEndUnit(*p)) {
        if (*p != close) {
            ++p;
        } else if (p[1] == close) {
            // With "]" as the closing unit, the rest "a]]b] c" is read as a, the pair, b, and then
            // a single "]", so the name ends before the space.
            p += 2;
        } else {
            return p + 1;
        }
    }
    return p;
}

} // namespace

void TEditorParser::BracketNameProc()
{
    FToken = ftkBracketName;
    FP = skipQuotedName(FP, u']');
}

void TEditorParser::QuotedNameProc()
{
    FToken = ftkQuotedName;
    FP = skipQuotedName(FP, u'"');
}

bool TEditorParser::IsControlCodeHex()
{
    if (!editorFountain()->ControlCode() || FP[0] != u'#' || FP[1] != u'$')
        return false;
    FP += 2;
    return true;
}

void TEditorParser::ControlCodeHexProc()
{
    FToken = ftkControlCodeHex;
    // No digit is required, so "#$" alone is still a token of this kind.
    while (IsHexDigitUnit(*FP))
        ++FP;
}

bool TEditorParser::IsControlCode()
{
    if (!editorFountain()->ControlCode() || *FP != u'#')
        return false;
    ++FP;
    return true;
}

void TEditorParser::ControlCodeProc()
{
    FToken = ftkControlCode;
    // Stops at the next "#", so "#13#10" becomes two tokens.
    while (IsDigitUnit(*FP))
        ++FP;
}

bool TEditorParser::IsHexPrefix()
{
    const QString &prefix = editorFountain()->HexPrefix();
    if (prefix.isEmpty())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        // The test for 0 ends the comparison at the end of the text. Case is ignored for ASCII
        // letters only, so the prefix "0x" also matches "0X1F" and leaves FP on "1".
        if (FP[i] == 0 || upperAscii(FP[i]) != upperAscii(prefix[i].unicode()))
            return false;
    }
    FP += prefix.size();
    return true;
}

// The reserved-word test comes before the token kind and overrides it. A null result means the
// token has no colour of its own, and callers must expect it. Select and Hit belong to no token
// kind and are not returned here.
TFountainColor *TEditorParser::TokenToFountainColor()
{
    if (IsReserveWord())
        return FFountain->Reserve();
    const TEditorColors *colors = editorFountain()->Colors();
    switch (FToken) {
    case ftkSymbol: return colors->Symbol();
    case ftkInteger:
    case ftkFloat:
    case ftkHex: return colors->Int();
    case ftkBracket: {
        const TFountainBracketCollection *brackets = FFountain->Brackets();
        // The index is checked against the present number of pairs; one outside it gives null.
        if (FDrawBracketIndex >= 0 && FDrawBracketIndex < brackets->Count())
            return brackets->GetBracketItem(FDrawBracketIndex)->ItemColor();
        return nullptr;
    }
    case ftkComment: return colors->Comment();
    case ftkReserve: return FFountain->Reserve();
    case ftkAnk:
    case ftkBracketName:
    case ftkQuotedName: return colors->Ank();
    case ftkWide:
    case 14:
    case 15:
    case 16:
    case 17:
    case ftkDbcsRun:
    case ftkKanaSymbol:
    case ftkKana: return colors->DBCS();
    case ftkUrl: return colors->Url();
    case ftkMail: return colors->Mail();
    case ftkQuotation:
    case ftkControlCode:
    case ftkControlCodeHex: return colors->Str();
    default: return nullptr;
    }
}
