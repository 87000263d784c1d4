#pragma once

// Statements read back from a scripted backend's log, to be sent again
// through the database layer alone (the "statements alone" half of a
// benchmark).

#include "platform/db/dbquery.h"
#include "support/scripted/scriptedbackend.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <benchmark/benchmark.h>

// "@P1 nvarchar(4000) = N'dbo', @P2 bigint = 7001" back into the query's
// parameters P1, P2, ...
inline void BindLogged(TFDQuery &q, const QString &params)
{
    static const QRegularExpression one(QStringLiteral(R"(@P(\d+) (\w+)(?:\([^)]*\))? = (N?'(?:[^']|'')*'|[^,]+))"));
    for (auto it = one.globalMatch(params); it.hasNext();) {
        const auto m = it.next();
        TFDParam &p = q.ParamByName(QStringLiteral("P") + m.captured(1));
        QString value = m.captured(3).trimmed();
        if (value.startsWith(QLatin1Char('N')) || value.startsWith(QLatin1Char('\''))) {
            value = value.mid(value.indexOf(QLatin1Char('\'')) + 1);
            value.chop(1);
            p.SetAsWideString(value.replace(QStringLiteral("''"), QStringLiteral("'")));
        } else if (m.captured(2) == QLatin1String("bigint")) {
            p.SetAsLargeInt(value.toLongLong());
        } else {
            p.SetAsInteger(value.toInt());
        }
    }
}

// The logged texts with the RPCs' @P1, @P2 ... as :P1, :P2 ... markers.
inline QList<QString> LoggedTexts(const QList<TScriptEntry> &entries)
{
    static const QRegularExpression marker(QStringLiteral(R"(@P(\d+)\b)"));
    QList<QString> texts;
    for (const TScriptEntry &e : entries) {
        QString text = e.text;
        if (e.kind == TScriptEntry::Rpc)
            text.replace(marker, QStringLiteral(":P\\1"));
        texts << text;
    }
    return texts;
}

// The logged statements sent again on `q`, each opened and its rows read to
// the end with every field; a lone use line is executed.
inline void SendLoggedReadingAll(TFDQuery &q, const QList<TScriptEntry> &entries, const QList<QString> &texts)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        q.Close();
        q.SetSQL(texts[i]);
        if (entries[i].kind == TScriptEntry::Rpc)
            BindLogged(q, entries[i].params);
        if (texts[i].trimmed().startsWith(QLatin1String("use "), Qt::CaseInsensitive)
            && !texts[i].trimmed().contains(QLatin1Char('\n'))) {
            q.ExecSQL();
            continue;
        }
        q.Open();
        for (; q.Active() && !q.Eof(); q.Next())
            for (int f = 0; f < q.FieldCount(); ++f)
                benchmark::DoNotOptimize(q.Fields(f)->AsString());
    }
    q.Close();
}
