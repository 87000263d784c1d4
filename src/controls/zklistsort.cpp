#include "controls/zklistsort.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zklistsort {

QCollator captionCollator()
{
    // The user's word order. A process without a language (the C locale)
    // would compare code points, every capital before every small letter;
    // it takes the order of the program's own language instead.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Japanese, QLocale::Japan);
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

// The collator's order of the printable ASCII characters, so that a text
// made of them alone (object names mostly are) gets its sort key from a
// table rather than from the collator, which costs more than the sort
// itself. The table is the collator's own order of the single characters:
// a primary rank (case and accents aside) and a rank within it. Keys from
// it order texts as the collator does where each character is one
// collation element and no two characters form one, as in the root order
// that Japanese and English use; other languages (a Czech "ch", a Danish
// "aa") always ask the collator.
struct AsciiCollation
{
    bool usable = false;
    quint8 primary[128] = {};
    quint8 tertiary[128] = {};
};

namespace {

AsciiCollation makeAsciiCollation(const QCollator &collator)
{
    AsciiCollation table;
    const QLocale::Language language = collator.locale().language();
    if (language != QLocale::Japanese && language != QLocale::English)
        return table;
    QCollator loose = collator;
    loose.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<char16_t> chars;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        chars.push_back(c);
    const auto compare = [](const QCollator &by, char16_t a, char16_t b) {
        return by.compare(QStringView(&a, 1), QStringView(&b, 1));
    };
    std::stable_sort(chars.begin(), chars.end(), [&](char16_t a, char16_t b) { return compare(collator, a, b) < 0; });
    int primary = 1, tertiary = 1;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i > 0) {
            if (compare(loose, chars[i - 1], chars[i]) != 0) {
                ++primary;
                tertiary = 1;
            } else if (compare(collator, chars[i - 1], chars[i]) != 0) {
                ++tertiary;
            }
        }
        table.primary[chars[i]] = quint8(primary);
        table.tertiary[chars[i]] = quint8(tertiary);
    }
    table.usable = true;
    return table;
}

// The table of the collator's language, made once per language (list views
// sort on the GUI thread only).
const AsciiCollation &asciiCollation(const QCollator &collator)
{
    static QString language;
    static AsciiCollation table;
    const QString name = collator.locale().name();
    if (name != language) {
        table = makeAsciiCollation(collator);
        language = name;
    }
    return table;
}

} // namespace

TextSortKeys::TextSortKeys(const QCollator &collator, int count, const std::function<QString(int)> &text)
{
    const AsciiCollation &table = asciiCollation(collator);
    if (table.usable && makeTableKeys(table, count, text))
        return;
    m_bytes.clear();
    m_offsets.clear();
    m_collated.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_collated.push_back(collator.sortKey(text(i)));
}

int TextSortKeys::compare(int a, int b) const
{
    if (!m_collated.empty())
        return m_collated[size_t(a)].compare(m_collated[size_t(b)]);
    const size_t aFrom = m_offsets[size_t(a)], aLength = m_offsets[size_t(a) + 1] - aFrom;
    const size_t bFrom = m_offsets[size_t(b)], bLength = m_offsets[size_t(b) + 1] - bFrom;
    const int r = std::memcmp(m_bytes.data() + aFrom, m_bytes.data() + bFrom, std::min(aLength, bLength));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

bool TextSortKeys::tableOrder(bool descending, std::vector<int> &order) const
{
    if (!m_collated.empty())
        return false;
    struct Entry
    {
        unsigned __int128 head;
        int index;
    };
    const int count = int(m_offsets.size()) - 1;
    std::vector<Entry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const size_t from = m_offsets[size_t(i)], length = m_offsets[size_t(i) + 1] - from;
        unsigned __int128 head = 0;
        for (size_t k = 0; k < sizeof head; ++k)
            head = (head << 8) | (k < length ? m_bytes[from + k] : 0);
        entries[size_t(i)] = {head, i};
    }
    const auto less = [&](const Entry &a, const Entry &b) {
        int r = a.head < b.head ? -1 : a.head > b.head ? 1 : compare(a.index, b.index);
        if (descending)
            r = -r;
        return r != 0 ? r < 0 : a.index < b.index;
    };
    // Rows often come in a few ordered runs (the catalogue's own order,
    // a binary collation's): merging the runs costs far less than a sort.
    constexpr size_t MaxRuns = 64;
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < entries.size() && bounds.size() <= MaxRuns; ++i) {
        if (less(entries[i], entries[i - 1]))
            bounds.push_back(i);
    }
    if (bounds.size() > MaxRuns) {
        std::sort(entries.begin(), entries.end(), less);
    } else {
        bounds.push_back(entries.size());
        while (bounds.size() > 2) {
            std::vector<size_t> merged;
            for (size_t k = 0; k + 1 < bounds.size(); k += 2) {
                merged.push_back(bounds[k]);
                if (k + 2 < bounds.size())
                    std::inplace_merge(entries.begin() + qsizetype(bounds[k]),
                                       entries.begin() + qsizetype(bounds[k + 1]),
                                       entries.begin() + qsizetype(bounds[k + 2]), less);
            }
            merged.push_back(entries.size());
            bounds.swap(merged);
        }
    }
    order.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = entries[size_t(i)].index;
    return true;
}

bool TextSortKeys::makeTableKeys(const AsciiCollation &table, int count, const std::function<QString(int)> &text)
{
    m_offsets.reserve(size_t(count) + 1);
    m_offsets.push_back(0);
    for (int i = 0; i < count; ++i) {
        const QString t = text(i);
        const size_t from = m_bytes.size();
        m_bytes.resize(from + size_t(t.size()) * 2 + 1);
        quint8 *primary = m_bytes.data() + from;
        quint8 *tertiary = primary + t.size() + 1;
        for (qsizetype k = 0; k < t.size(); ++k) {
            const char16_t c = t.at(k).unicode();
            if (c < 0x20 || c >= 0x7F)
                return false;
            primary[k] = table.primary[c];
            tertiary[k] = table.tertiary[c];
        }
        primary[t.size()] = 0;
        m_offsets.push_back(m_bytes.size());
    }
    return true;
}

double numberOf(QString text)
{
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

int compareNumbers(double a, double b)
{
    const double hundredths = std::nearbyint((a - b) * 100.0);
    return hundredths < 0 ? -1 : hundredths > 0 ? 1 : 0;
}

} // namespace zklistsort
