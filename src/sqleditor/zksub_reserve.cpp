#include "sqleditor/zksub_reserve.h"

#include "sqleditor/zksub_reserve_p.h"

#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Per UTF-16 unit, as everywhere in the SQL text engines.
int compareFolded(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].toUpper().unicode();
        const char16_t y = b[i].toUpper().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const std::vector<QString> &sortedWords()
{
    static const std::vector<QString> words = [] {
        std::vector<QString> v;
        v.reserve(DefaultReserveWordCount);
        for (const char *w : DefaultReserveWords)
            v.push_back(QString::fromLatin1(w));
        std::sort(v.begin(), v.end(), [](const QString &a, const QString &b) { return compareFolded(a, b) < 0; });
        v.erase(std::unique(v.begin(), v.end(),
                            [](const QString &a, const QString &b) { return compareFolded(a, b) == 0; }),
                v.end());
        return v;
    }();
    return words;
}

const QString &reserveKey()
{
    static const QString key = ZK_REG_ROOT + QStringLiteral("\\RESERVE");
    return key;
}

void openReserveKey()
{
    if (!zkReg->OpenKey(reserveKey(), true))
        throw ERegistryException(QStringLiteral("レジストリキー「%1」を開けません。").arg(reserveKey()));
}

// Without regard to case, in the user's locale order.
void sortAsLoaded(QStringList &words)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(words.begin(), words.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

// The words as the key holds them: value names are unique without regard to
// case, so repeats are one, under their first spelling; an empty name would
// be the key's default value.
QStringList storedForm(const QStringList &words)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &word : words) {
        if (!word.isEmpty() && !seen.contains(word.toCaseFolded())) {
            seen.insert(word.toCaseFolded());
            names << word;
        }
    }
    return names;
}

} // namespace

void LoadReserveWords(QStringList &List)
{
    List.reserve(List.size() + DefaultReserveWordCount);
    for (const char *w : DefaultReserveWords)
        List.append(QString::fromLatin1(w));
}

bool IsDefaultReserveWord(QStringView Word)
{
    const std::vector<QString> &words = sortedWords();
    auto it = std::lower_bound(words.begin(), words.end(), Word,
                               [](const QString &a, QStringView b) { return compareFolded(a, b) < 0; });
    return it != words.end() && compareFolded(*it, Word) == 0;
}

void LoadReserveWordSettings()
{
    openReserveKey();
    QStringList words = zkReg->GetValueNames();
    zkReg->CloseKey();
    // An emptied list does not survive a restart: the defaults come back.
    if (words.isEmpty())
        LoadReserveWords(words);
    sortAsLoaded(words);
    ReserveWords = words;
}

void SaveReserveWordSettings()
{
    const QStringList names = storedForm(ReserveWords);
    openReserveKey();
    // Written by the words this copy added and removed since it read or
    // last wrote the key, so that another copy's words stay. A key that held
    // none was the default list, as this copy loaded it.
    QStringList known = zkReg->GetKnownValueNames();
    if (known.isEmpty()) {
        LoadReserveWords(known);
        sortAsLoaded(known);
        known = storedForm(known);
    }
    const QSet<QString> now(names.begin(), names.end());
    const QSet<QString> before(known.begin(), known.end());
    // A word spelt otherwise is removed and added: value names ignore case.
    QStringList removed;
    for (const QString &word : std::as_const(known))
        if (!now.contains(word))
            removed << word;
    QStringList added;
    for (const QString &word : names)
        if (!before.contains(word))
            added << word;
    if (!zkReg->HasValues()) {
        // An empty key stands for the default list: the list goes in whole
        // (an emptied list leaves it empty).
        added = names;
        removed.clear();
    }
    for (const QString &word : std::as_const(removed))
        zkReg->DeleteValue(word);
    for (const QString &word : std::as_const(added))
        zkReg->WriteString(word, QString());
    zkReg->CloseKey();
}

void RegisterReserveWordSettings()
{
    RegisterSettingsSection(TSettingsSection::Reserve, LoadReserveWordSettings, SaveReserveWordSettings);
}
