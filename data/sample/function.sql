/*
  ユーザー定義関数のサンプル（SQL Server 2012 以降）

  関数には 3 つの形があります。
  ・スカラー関数             : 値を 1 つ返す
  ・インライン表関数         : SELECT 1 文の結果を表として返す
  ・複数ステートメント表関数 : 表変数に行を入れて返す
  関数の中ではテーブルのデータを変更できません（表変数は除く）。
  TRY...CATCH、一時テーブル、動的 SQL も使えません。
*/

-- スカラー関数: 税込み金額（1 円未満は四捨五入）
CREATE FUNCTION dbo.fn_PriceWithTax (@Price decimal(12,2), @Rate decimal(5,3) = 0.10)
RETURNS decimal(12,0)
AS
BEGIN
    RETURN ROUND(@Price * (1 + @Rate), 0);
END
go

-- インライン表関数: 顧客の受注一覧
CREATE FUNCTION dbo.fn_OrdersOfCustomer (@CustomerID int)
RETURNS TABLE
AS
RETURN
(
    SELECT OrderID, OrderDate, Amount
    FROM dbo.Orders
    WHERE CustomerID = @CustomerID
);
go

-- 複数ステートメント表関数: 月別の受注合計
CREATE FUNCTION dbo.fn_MonthlyTotals (@Year int)
RETURNS @Totals TABLE (MonthNo int PRIMARY KEY, Total decimal(14,2) NOT NULL)
AS
BEGIN
    INSERT INTO @Totals (MonthNo, Total)
    SELECT MONTH(OrderDate), SUM(Amount)
    FROM dbo.Orders
    WHERE OrderDate >= DATEFROMPARTS(@Year, 1, 1) AND OrderDate < DATEFROMPARTS(@Year + 1, 1, 1)
    GROUP BY MONTH(OrderDate);
    RETURN;
END
go

/* 呼び出し方（スカラー関数はスキーマ名を付け、省略する引数には DEFAULT を書きます）
SELECT dbo.fn_PriceWithTax(1000, DEFAULT) AS 税込み;
SELECT * FROM dbo.fn_OrdersOfCustomer(1);
SELECT * FROM dbo.fn_MonthlyTotals(2024) ORDER BY MonthNo;
*/
