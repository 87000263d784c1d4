select o.name,                                        case                                                      when o.type = 'G' then '0'                        when o.type = 'U' then '1'                        when o.type = 'S' then '2'                        when o.type = 'C' then '3'                        when o.type = 'K' then '4'                    end as logintype,                                     o.default_database_name, o.is_disabled, dateadd(HOUR, 9, o.create_date) from sys.sql_logins o                                 where o.type in ('U', 'G', 'S', 'C', 'K')   AND o.principal_id not between 101 and 255            AND o.name <> N'##MS_AgentSigningCertificate##'     
--
use [Sales]
select u.name, db_name(), cast(null as varchar), u.default_schema_name, dateadd(HOUR, 9, u.create_date) from sys.database_principals as u where u.type in ('U', 'S', 'G', 'C', 'K') 
--
use [Sales]
SELECT sc.name, db_name(), ow.name, dateadd(HOUR, 9, ow.create_date) from sys.schemas sc inner join sys.database_principals ow on sc.principal_id = ow.principal_id 
--
use [Sales]
select a.name as Rolename, db_name(), b.name, case                                             when a.is_fixed_role = 1                      then '0'                                    else '1'                                 end as Roletype, dateadd(HOUR, 9, a.create_date) from sys.database_principals a                inner join sys.database_principals b          on a.OWning_Principal_id = b.Principal_id     where a.type = N'R'                         order by Rolename                             
--
select cast(null as varchar)
--
use [Master]
select u.name, db_name(), l.name, u.default_schema_name, dateadd(HOUR, 9, u.create_date) from sys.database_principals u inner join sys.sql_logins l on u.sid = l.sid where u.type in ('U', 'S', 'G', 'C', 'K') 
