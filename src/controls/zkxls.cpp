/*
 * Translates report items to and from their two texts, the label and the identifier, through one
 * table indexed by the item's ordinal. FindRepData searches by calling RepDataText for each
 * ordinal, so both directions always agree.
 */
#include "controls/zkxls.h"

namespace {

struct RepDataEntry
{
    const char *label;
    const char *id;
};

// Row order must follow TzkRepData exactly, as nothing but position ties a row to its item. A row
// left out at the end still compiles and leaves null texts there.
const RepDataEntry kRepData[RepDataCount] = {
    {"オブジェクト一覧", "OBJECT"},
    {"テーブル定義", "TABLE"},
    {"ビュー定義", "VIEW"},
    {"インデックス定義", "INDEX"},
    {"オブジェクトタイプ", "OBJECTTYPE"},
    {"連番", "SEQ"},
    {"オブジェクト名", "OBJECTNAME"},
    {"スキーマ", "SCHEMA"},
    {"データベース", "DATABASE"},
    {"作成日", "CDATE"},
    {"更新日", "UDATE"},
    {"コメント", "COMMENT"},
    {"テーブル名", "TABLENAME"},
    {"格納タイプ", "STORAGETYPE"},
    {"表領域名", "STORAGE"},
    {"LOGGING", "LOGGING"},
    {"PCTFREE", "PCTFREE"},
    {"PCTUSED", "PCTUSED"},
    {"INITRANS", "INITRANS"},
    {"MAXTRANS", "MAXTRANS"},
    {"INIT EXTENT", "INITEXT"},
    {"NEXT EXTENT", "NEXTEXT"},
    {"PCT INCREASE", "PCTINC"},
    {"MIN EXTENT", "MINEXT"},
    {"MAX EXTENT", "MAXEXT"},
    {"FREE LIST", "FLIST"},
    {"FREE GROUP", "FGROUP"},
    {"BUFFER POOL", "BPOOL"},
    {"CACHE", "CACHE"},
    {"PARTITION KEY", "PARTKEY"},
    {"参照", "CROSS"},
    {"被参照", "COVERCROSS"},
    {"ビュー名", "VIEWNAME"},
    {"DDL文", "DDL"},
    {"インデックス名", "INDEXNAME"},
    {"インデックスタイプ", "INDEXTYPE"},
    {"カラム名", "COLUMNNAME"},
    {"データ型", "DTYPE"},
    {"長さ", "LENGTH"},
    {"精度", "SCALE"},
    {"必須", "NOTNULL"},
    {"デフォルト値", "DEFAULT"},
    {"主キー", "PK"},
    {"制約・索引名", "CONSTNAME"},
    {"制約・索引情報", "CONSTVALUE"},
    {"動的データマスク", "MASK"},
};

} // namespace

QString RepDataText(TzkRepData item, int Column)
{
    // The guard covers numbers cast to the enum from outside its range; they give an empty text.
    if (item < 0 || item >= RepDataCount)
        return QString();
    return QString::fromUtf8(Column == 0 ? kRepData[item].label : kRepData[item].id);
}

TzkRepData FindRepData(const QString &Text, int Column)
{
    for (int i = 0; i < RepDataCount; ++i)
        if (RepDataText(TzkRepData(i), Column) == Text)
            return TzkRepData(i);
    // The fallback equals a real match for "OBJECT", so a caller cannot tell an unknown text from
    // that item.
    return rtObject;
}
