#pragma once

#include <QString>

#include <cstdint>

// The vocabulary of the Excel definition reports: report kinds and the
// values a report writes. Definition files store an item's ID, the editor
// shows its label. The files are read and written in zkxlsdef.h, a sheet is
// laid out in zkxlslayout.h.

// The report items; the ordinal is the item's number.
enum TzkRepData {
    rtObject,
    rtTable,
    rtView,
    rtIndex,
    rtObjectType,
    rtSeq,
    rtObjectName,
    rtSchema,
    rtDatabase,
    rtCreateDate,
    rtUpdateDate,
    rtComment,
    rtTableName,
    rtStorageType,
    rtTableSpace,
    rtLogging,
    rtPctFree,
    rtPctUsed,
    rtIniTrans,
    rtMaxTrans,
    rtInitExtent,
    rtNextExtent,
    rtPctIncrease,
    rtMinExtent,
    rtMaxExtent,
    rtFreeLists,
    rtFreeGroup,
    rtBufferPool,
    rtCache,
    rtPartitionKey,
    rtCross,
    rtCoverCross,
    rtViewName,
    rtDDL,
    rtIndexName,
    rtIndexType,
    rtColumnName,
    rtDataType,
    rtDataLength,
    rtDataScale,
    rtNotNull,
    rtDefaultValue,
    rtIsPrimaryKey,
    rtConstName,
    rtConstValue,
    rtDataMask,
};
inline constexpr int RepDataCount = rtDataMask + 1;

// Column 0 the item's label, column 1 its identifier in definition files.
QString RepDataText(TzkRepData item, int Column);
// The first item whose text in the column equals Text exactly; rtObject when
// none does.
TzkRepData FindRepData(const QString &Text, int Column);

// A set of items, one bit per ordinal (46 items fit in 64 bits).
using TzkRepDataSet = std::uint64_t;
constexpr TzkRepDataSet RepDataBit(TzkRepData item)
{
    return TzkRepDataSet(1) << int(item);
}
