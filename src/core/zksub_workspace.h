#pragma once

#include <QList>
#include <QString>

// The work space (objects kept aside to open again, across connections) and
// the recent objects (per connection, the objects opened last).

struct TzkWorkSpace
{
    int ObjectType = 0; // object-kind code, also the index of its image
    QString Title;
    QString Schema;
    QString ObjectName;
    QString ParentObject;
    QString DataBase;
    QString Connect; // connection text of the entry's connection
};

struct TzkRecentObject
{
    int ObjectType = 0;
    QString Title;
    QString Schema;
    QString ObjectName;
    QString ParentObject;
    QString DataBase;
    QString Connect;
};

extern QList<TzkWorkSpace> WorkSpaceList;
// One list per connection text, the most recent object first.
extern QList<QList<TzkRecentObject>> RecentObjectLists;

// The settings store holds the work space under WORKSPACE\<n> and the recent
// objects under RECENTOBJECT\DB<i>\<m>, seven values per entry. Loading never
// fails (missing values read as kind 45 and empty texts); saving replaces the
// stored list in one write, and on failure leaves the stored list as it was
// and raises ERegistryException.
void LoadWorkSpace();
void SaveWorkSpace();
void LoadRecentObjects();
void SaveRecentObjects();

// At most this many recent objects are kept per connection in memory; one
// fewer are written and shown.
constexpr int kRecentObjectsKept = 11;
constexpr int kRecentObjectsSaved = 10;

// The changes of the program's commands: each reads the work space again
// under the settings file's lock and writes only the entries it changes
// (another copy of the program may have added or removed others since this
// copy read it); WorkSpaceList then holds what is stored. Entries match as
// in FindWorkSpaceEntry. Raise ERegistryException when the store cannot be
// written, leaving it as it was.
//
// Adds each entry not stored yet after the last one; true when one was.
bool AddWorkSpaceEntries(const QList<TzkWorkSpace> &entries);
// Gives the first matching entry the title; false when none is stored.
bool RenameWorkSpaceEntry(const TzkWorkSpace &entry, const QString &title);
// Removes the first matching entry of each; how many were removed.
int RemoveWorkSpaceEntries(const QList<TzkWorkSpace> &entries);

// Appends the entry to WorkSpaceList unless one with the same kind, name,
// parent, schema, database and connection is there (exact comparison; the
// title does not count). True when it was appended; nothing is saved.
bool AddWorkSpaceEntry(const TzkWorkSpace &entry);
// The first entry of WorkSpaceList that matches `entry` on those six fields;
// -1 when none does.
int FindWorkSpaceEntry(const TzkWorkSpace &entry);

// "name (database.schema)", for an index with a parent table
// "name (database.schema.table)".
QString RecentObjectTitle(int ObjectType, const QString &DataBase, const QString &Schema, const QString &ObjectName,
                          const QString &ParentObject);
// Records an object opened on the connection `Connect` in
// RecentObjectLists: an object in the connection's list moves to the front,
// a new one goes in front (the list keeps kRecentObjectsKept), and a
// connection without a list gets one.
void RecordRecentObject(int ObjectType, const QString &DataBase, const QString &Schema, const QString &ObjectName,
                        const QString &ParentObject, const QString &Connect);
