#pragma once

// One row of generated values: every column's set type turned into a text
// (or NULL) for the statement's parameters, in the column list's order.
// Values go as wide strings in the server's invariant forms (ISO 8601 dates,
// "." decimals, never an exponent but for FLOAT and REAL), so the server's
// conversion reads them the same under every DATEFORMAT and language.
//
//   TDataGenRandom random(seed);
//   TDataGenArraySink sink(params, rows);
//   TDataGenRowMaker maker(model, random);
//   maker.OpenLinkQuery(connection);          // before a run
//   maker.SetParamValues(sink, rowNo, index); // each row
//   maker.CloseLinkQuery();                   // after it

#include "datagen/datagenmodel.h"
#include "platform/rtl/exceptions.h"

#include <QString>

#include <memory>
#include <random>
#include <vector>

class TFDConnection;
class TFDQuery;

// The random source the values are drawn from.
class IDataGenRandom
{
public:
    virtual ~IDataGenRandom() = default;
    // Uniform whole number 0 .. n - 1; 0 when n is 0 or less.
    virtual qint64 Random(qint64 n) = 0;
    // Uniform real in [0, 1).
    virtual double Random() = 0;
};

// A 64-bit Mersenne twister, seeded once: a run never reseeds it, so rows
// drawn within one clock tick differ.
class TDataGenRandom final : public IDataGenRandom
{
public:
    explicit TDataGenRandom(quint64 seed);
    // Seeded from the clock and the system's random device.
    TDataGenRandom();
    qint64 Random(qint64 n) override;
    double Random() override;

private:
    std::mt19937_64 m_engine;
};

// Where a row's values go: parameter `param` (0-based, in the statement's
// order) at array position `arrayIndex`.
class IDataGenParamSink
{
public:
    virtual ~IDataGenParamSink() = default;
    virtual void SetValue(int param, int arrayIndex, QString value) = 0;
    virtual void SetNull(int param, int arrayIndex) = 0;
};

// The values of an array of rows held in memory (tests, benchmarks).
class TDataGenArraySink final : public IDataGenParamSink
{
public:
    TDataGenArraySink(int params, int rows);
    void SetValue(int param, int arrayIndex, QString value) override;
    void SetNull(int param, int arrayIndex) override;

    int Params() const { return m_params; }
    int Rows() const { return m_rows; }
    bool IsNull(int param, int arrayIndex) const;
    // The value; empty for NULL.
    const QString &Value(int param, int arrayIndex) const;
    // The highest parameter written plus one (-1 when none).
    int Written() const { return m_written; }

private:
    int m_params;
    int m_rows;
    int m_written = -1;
    std::vector<QString> m_values;
    std::vector<char> m_nulls;
};

// Plain number text: at most 15 significant digits, "." for the decimal
// point, no exponent, no trailing zeros ("1e-05" becomes "0.00001").
QString DataGenNumberText(double value);

// The value makers of one set type, for a column's record; RowNo drives the
// sequences. Each returns the parameter's text.
QString SeqNumValue(const TColParams &r, int RowNo);
QString SeqDateValue(const TColParams &r, int RowNo, IDataGenRandom &rnd);
QString RandNumValue(const TColParams &r, IDataGenRandom &rnd);
// The rounding unit of a random number: its decimals e and the unit in
// steps of 10^-e (0: no rounding); RandNumValue with them precomputed.
void RoundingUnit(const TColParams &r, int &e, qint64 &u);
QString RandNumValue(const TColParams &r, IDataGenRandom &rnd, int e, qint64 u);
// The lowest and the highest value RandNumValue can draw for the record.
struct TDataGenNumberEnds
{
    QString First;
    QString Last;
};
TDataGenNumberEnds RandNumEnds(const TColParams &r);

// Whether a value fits its column: a text longer than a CHAR, NCHAR,
// VARCHAR or NVARCHAR column takes (characters for the Unicode types,
// SHIFT-JIS bytes for the others; max and TEXT take any), and a number
// text of a 連番 or 乱数値(数値) outside the range of TINYINT, SMALLINT, INT,
// BIGINT, MONEY, SMALLMONEY, or of DECIMAL and NUMERIC (below 10^(p − s)
// once rounded to the scale), does not.
enum class TDataGenFit { Fits, TooLong, Above, Below };
bool DataGenTextTooLong(const TColParams &r, const QString &value);
TDataGenFit DataGenNumberFit(const TColParams &r, const QString &text);
// The refusal of a first (開始値) or last (終了値) value that does not fit;
// empty for one that does.
QString DataGenNumberRefusal(TDataGenFit fit, bool last);

// A run stops before a 連番 value that does not fit its column where the
// number of rows is known only at run time (parent-table and update runs).
class EDataGenValueRefused : public Exception
{
public:
    using Exception::Exception;
};

QString RandStrValue(const TColParams &r, IDataGenRandom &rnd);
// What RandStrValue reads of a record before its draws: the length limit
// StrDigit gives (0: none) and whether the type is TEXT or NTEXT; and
// RandStrValue with them read beforehand.
struct TRandStrPlan
{
    int Digits = 0;
    bool Clob = false;
};
TRandStrPlan RandStrPlan(const TColParams &r);
QString RandStrValue(const TColParams &r, IDataGenRandom &rnd, const TRandStrPlan &plan);
// The kinds of random text with a form of their own outgrow a short column:
// the length a column needs for every value of kind `strType` to fit
// (URL 13, mail address 12, telephone number 12, postal code 8); 0 for the
// kinds that follow the column's length.
int RandStrLeastLength(int strType);
QString RandDateValue(const TColParams &r, IDataGenRandom &rnd);
QString InValue(const TColParams &r, IDataGenRandom &rnd);
QString TemplateValue(const TColParams &r, IDataGenRandom &rnd);

// The link tables' queries, one per distinct table of the link columns
// (their database, schema and table), each selecting its columns after the
// use text of the model's database; sets each record's LinkQueryTabPos and
// LinkQueryColPos.
QStringList DataGenLinkSQL(DataGenModel &model);

// A link table's query with its empty-table flag.
struct TDataGenLinkQuery
{
    std::unique_ptr<TFDQuery> Query;
    bool Empty = false;
};

// Makes rows of values from a model's records.
class TDataGenRowMaker
{
public:
    TDataGenRowMaker(DataGenModel &model, IDataGenRandom &random);
    ~TDataGenRowMaker();

    // Opens one query per distinct link table of the link columns on the
    // connection (their database, schema and table), and sets each record's
    // LinkQueryTabPos and LinkQueryColPos. Raises what a query raises.
    void OpenLinkQuery(TFDConnection *connection);
    // Moves every link query forward by a random step, back to its first
    // row past its end.
    void MoveLinkQuery();
    void CloseLinkQuery();
    const std::vector<TDataGenLinkQuery> &LinkQueries() const { return FLinkQuery; }

    // The parent query of a parent-table run, on its current row; its
    // fields follow the model's MasterColumns.
    TFDQuery *MasterQuery = nullptr;

    // One row: the link queries move, then each column that takes a
    // parameter gets its value (or NULL, by its percentage) at ArrayIndex.
    // Returns the number of parameters written. In parent-table and update
    // runs a 連番 value that does not fit its column raises
    // EDataGenValueRefused (the refusal, the column and the value).
    int SetParamValues(IDataGenParamSink &sink, int RowNo, int ArrayIndex);
    // Whether a column takes a parameter in the current mode.
    bool TakesParameter(int index) const;
    // What SetParamValues works out once per column (parameter or not, the
    // rounding unit) is worked out again: after a record changed. A change
    // of the mode or of the number of columns does it by itself.
    void ResetPlan() { m_planValid = false; }

private:
    struct TColumnPlan
    {
        bool Takes = false;
        int UnitE = 0;
        qint64 UnitU = 0;
        TRandStrPlan Str;
        // A sequence whose last value the input check could not know: each
        // value is checked as it is made.
        bool CheckFit = false;
    };
    void BuildPlan();

    QString LinkValue(const TColParams &r) const;
    QString MasterValue(const TColParams &r) const;

    DataGenModel &m_model;
    IDataGenRandom &m_random;
    std::vector<TDataGenLinkQuery> FLinkQuery;
    std::vector<TColumnPlan> m_plan;
    TDataGenKind m_planKind = dgkNormal;
    bool m_planValid = false;
};
