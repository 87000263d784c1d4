#pragma once

#include <QCollator>
#include <QString>

#include <functional>
#include <vector>

// The sort rule of the program's lists: captions in the user's word order,
// right-aligned columns as numbers.
namespace zklistsort {

// The user's word order, case sensitive; the program's own language where
// the process has none (the C locale).
QCollator captionCollator();

struct AsciiCollation;

// Sort keys of texts, all from the table or all from the collator, in one
// block: a table key is the primary ranks, a zero, then the ranks within
// them, so that a byte comparison orders as the collator's levels do.
class TextSortKeys
{
public:
    TextSortKeys(const QCollator &collator, int count, const std::function<QString(int)> &text);

    int compare(int a, int b) const;

    // The sorted order (order[new position] = old position), equal texts
    // in their present order, as a stable sort by compare gives it; false
    // for the collator's keys. The first sixteen bytes of each key are
    // compared as one number, which settles most comparisons.
    bool tableOrder(bool descending, std::vector<int> &order) const;

private:
    bool makeTableKeys(const AsciiCollation &table, int count, const std::function<QString(int)> &text);

    std::vector<quint8> m_bytes;
    std::vector<size_t> m_offsets;
    std::vector<QCollatorSortKey> m_collated;
};

// A right-aligned column's text as a number: commas dropped, anything that
// does not read as a number is 0.
double numberOf(QString text);

// Numbers closer than 0.005 are equal: the difference in hundredths,
// rounded half to even.
int compareNumbers(double a, double b);

} // namespace zklistsort
