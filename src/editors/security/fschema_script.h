#pragma once

// The schema editor's scripts as functions of the window's fields. Every
// statement is followed by a line "go"; the database line is one item
// "use [db]" CR LF "go".

#include "editors/security/fuser_script.h"

#include <QString>
#include <QStringList>

struct TSchemaScriptState
{
    QString Name;
    QString Owner;
    // Names read from the catalogue are bracketed as such (a name may begin
    // with "["); typed ones may come bracketed already.
    bool NameFromCatalogue = false;
    bool OwnerFromCatalogue = false;
    // The permissions on the schema, read for a compile that changes its
    // owner: they go back after it. Empty otherwise.
    QList<TKeptPermission> Grants{};
};

using TSchemaScriptContext = TUserScriptContext;

// The owner of a schema, for the load; parameter NAME (the schema).
QString SchemaOwnerQuery(const QString &useDatabase);

// Each appends to Lines.
void SchemaCreateScript(QStringList &Lines, const TSchemaScriptState &state, const TSchemaScriptContext &context);
// Written on every compile, also when the owner is the one loaded.
void SchemaAlterScript(QStringList &Lines, const TSchemaScriptState &state, const TSchemaScriptContext &context);
void SchemaDropScript(QStringList &Lines, const TSchemaScriptState &state, const TSchemaScriptContext &context);
// The delete command's one statement "USE [db] DROP SCHEMA name".
QString SchemaDeleteStatement(const QString &database, const TSchemaScriptState &state);
