/*
  ストアドプロシージャのサンプル（SQL Server 2012 以降）

  ・パラメータは「@名前 データ型 [= 既定値] [OUTPUT]」の形で、カンマで区切って並べます。
  ・SET NOCOUNT ON で「(n 行処理されました)」のメッセージを抑えます。
  ・エラーは TRY...CATCH で受け、トランザクションを戻してから THROW で呼び出し元へ返します。
  ・RETURN の値は呼び出し元で状態コードとして受け取れます（0 が正常）。
  ・オプションは AS の前に書きます（WITH RECOMPILE、WITH EXECUTE AS OWNER など）。
*/
CREATE PROCEDURE dbo.usp_AddOrder
    @CustomerID int,
    @OrderDate  date          = NULL,   -- 省略時は本日
    @Amount     decimal(12,2),
    @Note       nvarchar(200) = NULL,
    @OrderID    int           OUTPUT    -- 採番した受注ID を返す
AS
BEGIN
    SET NOCOUNT ON;

    IF @Amount <= 0
    BEGIN
        RAISERROR(N'金額には正の値を指定して下さい。', 16, 1);
        RETURN 1;
    END;

    BEGIN TRY
        BEGIN TRANSACTION;

        INSERT INTO dbo.Orders (CustomerID, OrderDate, Amount, Note)
        VALUES (@CustomerID, COALESCE(@OrderDate, CAST(GETDATE() AS date)), @Amount, @Note);

        SET @OrderID = CAST(SCOPE_IDENTITY() AS int);

        COMMIT TRANSACTION;
    END TRY
    BEGIN CATCH
        IF @@TRANCOUNT > 0
            ROLLBACK TRANSACTION;
        THROW;
    END CATCH;

    RETURN 0;
END
go

/* 呼び出し方
DECLARE @rc int, @id int;
EXEC @rc = dbo.usp_AddOrder @CustomerID = 1, @Amount = 1500, @OrderID = @id OUTPUT;
SELECT @rc AS 戻り値, @id AS 受注ID;
*/
