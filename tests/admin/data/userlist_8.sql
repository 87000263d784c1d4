use [master]
select o.loginname,                                            case                                                               when o.isntname = '1' and o.isntgroup = '1' then '0'     when o.isntname = '1' and o.isntgroup = '0' then '1'     when o.isntname = '0' and o.isntgroup = '0' then '2' end as logintype,                                              o.dbname, o.denylogin, o.createdate from syslogins o           where not o.name in (N'##MS_SQLResourceSigningCertificate##', N'##MS_SQLReplicationSigningCertificate##',                      N'##MS_SQLAuthenticatorCertificate##', N'##MS_AgentSigningCertificate##')            order by o.loginname                                           
--
use [Sales]
SELECT u.name, db_name(), suser_sname(u.sid), createdate FROM sysusers AS u  WHERE (((u.issqlrole != 1 and u.isapprole != 1 ) or (u.sid=0x00)) and u.isaliased != 1 and u.hasdbaccess != 0)                      
--
use [Sales]
SELECT sc.name, db_name(), ow.name, ow.create_date from sys.schemas sc     inner join sys.database_principals ow on sc.principal_id = ow.principal_id 
--
use [Sales]
select a.name as Rolename, db_name(), b.name,                                                                                case                                                                                                                  when a.name in (N'db_owner', N'db_accessadmin', N'db_datareader', N'db_datawriter', N'db_ddladmin',                   N'db_securityadmin', N'db_backupoperator', N'db_denydatareader', N'db_denydatawriter')      then '0'                                else '1'                            end as Roletype, b.createdate             from sysusers a                           inner join sysusers b on a.altuid = b.uid where a.issqlrole = 1 order by Rolename   
--
set nocount on create table #SrvRoletemp (ServerRole sysname NOT NULL, Description sysname NOT NULL) insert into #SrvRoletemp (ServerRole, Description) exec sp_helpsrvrole                               select ServerRole as Rolename from #SrvRoletemp order by Rolename                                    drop table #SrvRoletemp set nocount off                                                              
