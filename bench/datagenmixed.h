/*
 * Builds the model in one call: the local add appends a column with its type, length, scale and
 * set type, and the lines after each call fill in the further fields that column needs. Fields
 * left unset keep what TColParams starts with. The model is returned by value, so a caller may
 * change its own.
 */
#pragma once

// The ten mixed generator columns of the generator's benchmarks: sequences,
// random numbers, texts and dates, a value list, a template, NULLs by
// percentage.

#include "datagen/datagenmodel.h"

#include <QStringList>

inline DataGenModel MixedDataGenModel()
{
    DataGenModel m;
    auto add = [&m](const char *type, int length, int scale, TSetType setType) -> TColParams & {
        TColParams r;
        // Numbered from the count before the push, so the columns are C0 to C9 in the order of the
        // calls.
        r.ColumnName = QStringLiteral("C%1").arg(m.ColParams.size());
        r.DataType = QString::fromLatin1(type);
        r.Length = length;
        r.Scale = scale;
        r.SetType = setType;
        m.ColParams.push_back(r);
        // This refers into ColParams, and a later push_back may move the elements: finish one
        // column before adding the next.
        return m.ColParams.back();
    };
    TColParams &seq = add("INT", 0, 0, stSeqNum);
    seq.NumFrom = 1;
    seq.Marume = 1;
    TColParams &code = add("NCHAR", 8, 0, stSeqNum);
    code.NumFrom = 1;
    code.Marume = 1;
    code.StrFull = true;
    TColParams &qty = add("INT", 0, 0, stRandNum);
    qty.NumFrom = 1;
    qty.NumTo = 1000;
    TColParams &price = add("DECIMAL", 10, 2, stRandNum);
    price.NumTo = 100000;
    price.Marume = 0.5;
    price.NullPar = 10;
    TColParams &name = add("NVARCHAR", 40, 0, stRandStr);
    name.StrDigit = QStringLiteral("12");
    TColParams &phone = add("VARCHAR", 20, 0, stRandStr);
    phone.StrType = 6;
    TColParams &when = add("DATETIME", 0, 0, stRandDate);
    when.DateFrom = 45000;
    when.DateTo = 45365;
    TColParams &day = add("DATE", 0, 0, stSeqDate);
    day.DateFrom = 45000;
    day.DateType = 1;
    TColParams &kind = add("NVARCHAR", 10, 0, stIn);
    kind.Variable = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    TColParams &full = add("NVARCHAR", 20, 0, stTemplate);
    full.Template1 = QStringList{QStringLiteral("山田"), QStringLiteral("佐藤"), QStringLiteral("鈴木")};
    full.Template2 = QStringList{QStringLiteral("太郎"), QStringLiteral("花子")};
    full.TemplateSep = QStringLiteral(" ");
    return m;
}
