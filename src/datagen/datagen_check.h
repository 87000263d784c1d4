#pragma once

// The generator's check of a set-up before anything reaches the server,
// without a window: the first refusal in the window's order, with the
// control to focus and the column's row.
//
//   TDataGenCheck c = DataGenInputCheck(model, [&](const TColParams &r) { return triesOnServer(r); });
//   if (!c.Ok()) { show c.Message, select row c.Row, focus the control named c.Focus }

#include "datagen/datagenmodel.h"

#include <QString>

#include <functional>

struct TDataGenCheck
{
    QString Message; // empty: the set-up may run
    // objectName of the control to focus ("txtCount", "lstColumn",
    // "txtStrDigit", ...); empty: the focus stays.
    QString Focus;
    int Row = -1; // the column's row to select first; -1 none

    bool Ok() const { return Message.isEmpty(); }
};

// What trying a "固定値" record's text on the server gave.
struct TDataGenFixedTrialResult
{
    enum Kind {
        Runs,    // the text is a value the server takes
        Invalid, // the server refused the text itself (conversion, type, syntax)
        Failed,  // the trial could not tell: link lost, time-out, permission, cancel
    };
    Kind Result = Runs;
    QString Text; // the server's or driver's message
};
using TDataGenFixedTrial = std::function<TDataGenFixedTrialResult(const TColParams &record)>;

class EDBError;
// The trial's result for the error its statement raised; `afterUse`: the
// statement followed a use line, whose errors are no fault of the value.
TDataGenFixedTrialResult DataGenFixedTrialOutcome(const EDBError &error, bool afterUse);

TDataGenCheck DataGenInputCheck(const DataGenModel &model, const TDataGenFixedTrial &fixedValueRuns);

// The statement that tries a fixed value after the use text: "SELECT " and
// its lines, each ended by CR LF.
QString DataGenFixedTrialSQL(const QStringList &lines);
