/*
 * Maps Windows font names to installed faces through one constant table that every function here
 * reads. The table feeds Qt's substitution list once install has run, while the lookups and the
 * family lists read it directly and work without that step. Names are matched without regard to
 * case but with regard to width, so full-width and ASCII spellings need rows of their own.
 */
#include "platform/fonts/fontmap.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {
// The pitch flag belongs to the Windows name, not to the face: "ＭＳ 明朝" and "ＭＳ Ｐ明朝" share one
// face, yet only the first counts as fixed.
struct Entry
{
    const char16_t *windowsName;
    const char16_t *face;
    bool fixedPitch;
};

// One table for the whole program.
constexpr Entry kTable[] = {
    {u"ＭＳ ゴシック", u"Noto Sans Mono CJK JP", true},
    {u"MS Gothic", u"Noto Sans Mono CJK JP", true},
    {u"ＭＳ Ｐゴシック", u"Noto Sans CJK JP", false},
    {u"MS PGothic", u"Noto Sans CJK JP", false},
    {u"MS UI Gothic", u"Noto Sans CJK JP", false},
    {u"ＭＳ 明朝", u"Noto Serif CJK JP", true},
    {u"ＭＳ Ｐ明朝", u"Noto Serif CJK JP", false},
    {u"メイリオ", u"Noto Sans CJK JP", false},
    {u"Meiryo", u"Noto Sans CJK JP", false},
    {u"Meiryo UI", u"Noto Sans CJK JP", false},
    {u"Yu Gothic UI", u"Noto Sans CJK JP", false},
    {u"FixedSys", u"Noto Sans Mono CJK JP", true},
    {u"Terminal", u"Noto Sans Mono CJK JP", true},
    {u"Courier New", u"Noto Sans Mono CJK JP", true},
    {u"Consolas", u"Noto Sans Mono CJK JP", true},
    {u"Tahoma", u"Noto Sans CJK JP", false},
    {u"Segoe UI", u"Noto Sans CJK JP", false},
    {u"Arial", u"Noto Sans CJK JP", false},
};

// Gives a pointer into the static table, valid for the whole run, or nullptr for a name without a
// row; "ms gothic" finds "MS Gothic".
const Entry *find(const QString &name)
{
    for (const Entry &e : kTable)
        if (name.compare(QString::fromUtf16(e.windowsName), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}
} // namespace

void FontMap::install()
{
    for (const Entry &e : kTable) {
        const QString face = QString::fromUtf16(e.face);
        // Qt tries the substitutes in order, so this one serves where the first face is not
        // installed, keeping the pitch.
        const QString fallback = e.fixedPitch ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans");
        QFont::insertSubstitutions(QString::fromUtf16(e.windowsName), QStringList{face, fallback});
    }
}

QString FontMap::substitute(const QString &windowsName)
{
    const Entry *e = find(windowsName);
    return e ? QString::fromUtf16(e->face) : windowsName;
}

bool FontMap::isFixedPitchName(const QString &windowsName)
{
    const Entry *e = find(windowsName);
    return e && e->fixedPitch;
}

QStringList FontMap::families()
{
    QStringList list = QFontDatabase::families();
    for (const Entry &e : kTable)
        if (QFontDatabase::hasFamily(QString::fromUtf16(e.face)))
            list.append(QString::fromUtf16(e.windowsName));
    // An installed family can carry the same name as a table row, for example a real Arial, and
    // must be listed once.
    list.removeDuplicates();
    return list;
}

QStringList FontMap::fixedPitchFamilies()
{
    QStringList list;
    for (const QString &family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family))
            list.append(family);
    // The table's flag decides here, not the database, because a shared face cannot tell the pitch
    // of the name.
    for (const Entry &e : kTable)
        if (e.fixedPitch && QFontDatabase::hasFamily(QString::fromUtf16(e.face)))
            list.append(QString::fromUtf16(e.windowsName));
    list.removeDuplicates();
    return list;
}
