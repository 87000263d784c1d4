/*
 * Builds the fixed list of queries behind the golden texts by crossing a table of views with a
 * table of dialects and two on/off settings. allCases() fills a fresh vector on each call and
 * keeps no state, so callers get the same cases in the same order. The golden writer emits them in
 * that order under their names, so reordering a table or renaming a row changes the file it
 * writes.
 */
#pragma once

#include "connection/fobject_sql.h"

#include <QString>

#include <string>
#include <vector>

// The object list's statements kept whole in tests/connection/data/
// objectlist_sql.txt: one case per view, dialect, system-object setting and
// fragmentation, on SalesDB with the name pattern %O'NEIL%. The test compares
// the builder with the file; tools/update-objectlist-golden rewrites it.
namespace objectlistgolden {

struct GoldenCase
{
    std::string name;
    TObjectListQuery query;
};

inline std::vector<GoldenCase> allCases()
{
    struct Dialect
    {
        const char *name;
        int version;
        bool azure;
    };
    const Dialect dialects[] = {{"v8", 8, false}, {"v10", 10, false}, {"v16", 16, false}, {"azure", 12, true}};
    struct ViewCase
    {
        const char *name;
        TObjectListView view;
        const char *kind;
        // False keeps just the pass with the setting off, so the view gets no _frag or _sys cases.
        bool fragmentMatters;
        bool sysObjMatters;
    };
    // The tables yield 84 cases: 48 from the six views where only sysObj matters, 32 from the two
    // index views, 4 from synonym.
    const ViewCase views[] = {
        {"source_all", TObjectListView::Source, "%", false, true},
        {"source_view", TObjectListView::Source, "VIEW", false, true},
        {"source_procedure", TObjectListView::Source, "PROCEDURE", false, true},
        {"source_table", TObjectListView::Source, "TABLE", false, true},
        {"table", TObjectListView::Table, "TABLE", false, true},
        {"index", TObjectListView::Index, "INDEX", true, true},
        {"index2", TObjectListView::Index2, "INDEX", true, true},
        {"synonym", TObjectListView::Synonym, "SYNONYM", false, false},
        {"constraint", TObjectListView::Constraint, "CONSTRAINT", false, true},
    };
    std::vector<GoldenCase> cases;
    for (const ViewCase &v : views)
        for (const Dialect &d : dialects)
            for (bool sysObj : {false, true}) {
                if (sysObj && !v.sysObjMatters)
                    continue;
                for (bool fragment : {false, true}) {
                    if (fragment && !v.fragmentMatters)
                        continue;
                    GoldenCase c;
                    // Suffixes keep names distinct: index on v16 with both settings on gives
                    // index_v16_sys_frag.
                    c.name = std::string(v.name) + '_' + d.name + (sysObj ? "_sys" : "") + (fragment ? "_frag" : "");
                    // Filled by position: version, azure, system objects.
                    c.query.Dialect = {d.version, d.azure, sysObj};
                    c.query.View = v.view;
                    c.query.Kind = QString::fromLatin1(v.kind);
                    c.query.Database = QStringLiteral("SalesDB");
                    c.query.Pattern = QStringLiteral("%O'NEIL%");
                    c.query.Fragment = fragment;
                    cases.push_back(c);
                }
            }
    return cases;
}

} // namespace objectlistgolden
