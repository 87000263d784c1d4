#pragma once

#include "platform/db/dbbackend.h"

#include <memory>

// The program's backend: the ODBC API (unixODBC) with the FreeTDS driver, or
// another SQL Server ODBC driver named by "ODBCDriver" / $ZK_ODBC_DRIVER.
// Every driver call goes through one wrapper that traces it to the logging
// category "zk.odbc" (QT_LOGGING_RULES="zk.odbc.debug=true").
class TDBOdbcBackend : public TDBBackend
{
public:
    TDBOdbcBackend();
    ~TDBOdbcBackend() override;

    void Connect(const TFDConnectionParams &params) override;
    void Disconnect() override;
    TDBBatch Execute(const TDBRequest &request) override;
    // Binds the rows as parameter arrays (SQL_ATTR_PARAMSET_SIZE); the
    // statement stays prepared while its text, row count and types stay.
    // Without array binding: TDBBackend::ExecuteArrayAsInserts.
    TDBBatch ExecuteArray(const TDBRequest &request) override;
    // Never waits: a cancel the worker cannot take at its next driver call
    // goes from a thread of the backend's own.
    void Cancel() override;
    void BeginSeries() override;
    void SetAutoCommit(bool on) override;
    void EndTransaction(bool commit) override;
    // The driver keeps it from the server's answers (ENVCHANGE).
    QString CurrentDatabase() const override;
    // From the logon's answer (SQL_DBMS_VER).
    int ServerMajorVersion() const override;
    QString DriverName() const override;
    QStringList InfoReport() const override;
    // FreeTDS's client errors ("Unexpected EOF from the server") and its
    // "Unknown error" of a closed link count too.
    bool IsLinkRecord(const TDBMessage &m) const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// What an output parameter of a (max) type takes back, in bytes (16 MB): the
// driver cuts a longer value to it, and the cut is told (OutputCutMessage).
// Tests make it small.
qsizetype OdbcLongOutputRoom();
void SetOdbcLongOutputRoom(qsizetype bytes);

// The driver the parameters ask for: "ODBCDriver", else $ZK_ODBC_DRIVER,
// else TFDConnection::DefaultODBCDriver(), else "FreeTDS".
QString OdbcDriverFor(const TFDConnectionParams &params);
bool IsFreeTDSDriver(const QString &driver);
// A connection-string value in braces, so that ";", "=" or "}" inside it
// can neither end it nor add keys: "}" doubled as ODBC has it, or for
// FreeTDS (which does not read "}}" back as "}") left single, refusing with
// EDBError a value it could not read back safely.
QString OdbcBraced(const QString &value, bool freetds = false);
// The connection string for the parameters and the driver (FreeTDS keys,
// or the keys of Microsoft's driver for any other); EDBError as above.
QString OdbcConnectionString(const TFDConnectionParams &params, const QString &driver);
