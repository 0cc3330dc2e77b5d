-- Upgrades a SQL Server catalogue (database "Net") made by an earlier
-- version to the current one, in place, keeping every row. Run it in "Net"
-- as the owner of the tables (dbo), after sqlserver.sql on a new catalogue
-- and before grants-sqlserver.sql:
--
--   sqlcmd -b -S HOST -d Net -i upgrade-sqlserver.sql
--
-- It can be run any number of times: every step first looks whether it is
-- already in place and then changes nothing. The probes ask the server
-- (object_id, sys.columns); a server that lists no rights at all in
-- sys.database_permissions (the SQL Server-compatible test server) cannot be
-- asked whether a role holds one, so there the rights steps count as in
-- place, and the grants files, run after this script, give the rights. velmora-admin runs the same
-- steps one by one and says which of them changed the catalogue.
--
-- Layout, read by the program as well as by sqlcmd: a step begins with a
-- line "-- step NAME: what it does", followed by a line "-- in place when:
-- SELECT" whose select returns 1 once the step has been applied and 0
-- before. Its batches follow, each ended by a line "go". New steps are
-- appended at the end, never inserted before an existing one; a step, once
-- shipped, is never changed.


-- step UsersMID: an identity column for the rows of UsersM, filled for the rows already there
-- in place when: select count(*) from sys.columns where object_id = object_id('dbo.UsersM') and name = 'UsersMID'
if not exists (select * from sys.columns where object_id = object_id('dbo.UsersM') and name = 'UsersMID')
  alter table dbo.UsersM add UsersMID int identity(1,1) not null
    constraint UsersM_UsersMID primary key nonclustered;
go


-- step UsersMHistory: every update and delete of a UsersM row keeps the old row in UsersMHistory
-- in place when: select case when object_id('dbo.UsersM_Archive', 'TR') is null then 0 else 1 end
if object_id('dbo.UsersMHistory', 'U') is null
begin
  create table dbo.UsersMHistory (
    UsersMHistoryID int identity(1,1) primary key,
    Action          nvarchar(10) not null,
    ChangedAt       datetime not null default getdate(),
    ChangedBy       nvarchar(128) not null default suser_sname(),
    UsersMID        int,
    UserID          nvarchar(128),
    UserName        nvarchar(50),
    UserNetName     nvarchar(100),
    UserNetRuL      nvarchar(255),
    Calling         nvarchar(100),
    Writetime       datetime,
    Remark          nvarchar(20),
    UseCount        int
  );
  create index UsersMHistory_Row on dbo.UsersMHistory(UsersMID, ChangedAt);
  create index UsersMHistory_User on dbo.UsersMHistory(UserID, ChangedAt);
end
go
-- The program's user has no right on UsersMHistory. The trigger and both
-- tables belong to dbo, so the trigger's insert is not checked against the
-- caller's rights (ownership chaining). Its body is static T-SQL: dynamic
-- SQL would break the chain. It is created through exec only because a
-- create trigger must begin its batch.
if not exists (select * from sys.triggers where name = 'UsersM_Archive' and parent_id = object_id('dbo.UsersM'))
  exec (N'create trigger dbo.UsersM_Archive on dbo.UsersM after update, delete as
begin
  set nocount on;
  insert into dbo.UsersMHistory(Action, ChangedAt, ChangedBy, UsersMID, UserID, UserName, UserNetName,
                                UserNetRuL, Calling, Writetime, Remark, UseCount)
  select case when exists (select * from inserted) then N''update'' else N''delete'' end, getdate(), suser_sname(),
         d.UsersMID, d.UserID, d.UserName, d.UserNetName, d.UserNetRuL, d.Calling, d.Writetime, d.Remark, d.UseCount
  from deleted d;
end');
go


-- step SiteListRights: the program's role may correct and remove rows of UsersM (never their UserID)
-- in place when: select case when database_principal_id('velmora_program') is null then 1 when not exists (select * from sys.database_permissions) then 1 when (select count(*) from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_program') and major_id = object_id('dbo.UsersM') and state = 'G' and (permission_name = 'DELETE' or (permission_name = 'UPDATE' and minor_id in (columnproperty(object_id('dbo.UsersM'), 'UserNetName', 'ColumnId'), columnproperty(object_id('dbo.UsersM'), 'UserNetRuL', 'ColumnId'), columnproperty(object_id('dbo.UsersM'), 'Calling', 'ColumnId'))))) = 4 then 1 else 0 end
-- The grants of earlier versions denied delete on UsersM; a denial
-- outweighs a grant, so it is revoked first.
if database_principal_id('velmora_program') is not null
begin
  revoke delete on dbo.UsersM from velmora_program;
  grant update (UserNetName, UserNetRuL, Calling) on dbo.UsersM to velmora_program;
  grant delete on dbo.UsersM to velmora_program;
end
go


-- step LeaveWordAnswer: the maintainer's answer to a suggestion, in a column of its own
-- in place when: select count(*) from sys.columns where object_id = object_id('dbo.LeaveWord') and name = 'Answer'
if not exists (select * from sys.columns where object_id = object_id('dbo.LeaveWord') and name = 'Answer')
  alter table dbo.LeaveWord add Answer nvarchar(max) null;
go


-- step LinkCheck: the results of the maintainer's link checks, one row per site and run (Failures: failed runs in a row, this one included)
-- in place when: select case when object_id('dbo.LinkCheck', 'U') is null then 0 else 1 end
if object_id('dbo.LinkCheck', 'U') is null
create table dbo.LinkCheck (
  LinkCheckID int identity(1,1) primary key,
  NetID       int not null,
  RunTime     datetime,
  CheckTime   datetime,
  Address     nvarchar(255),
  Status      int,
  Error       nvarchar(255),
  MovedTo     nvarchar(255),
  Failures    int not null default 0
);
go
-- The SQL Server-compatible test server stores an index's name with the
-- table's name and a hash after it, hence "like".
if not exists (select * from sys.indexes where object_id = object_id('dbo.LinkCheck') and name like 'LinkCheck[_]NetID%')
  create index LinkCheck_NetID on dbo.LinkCheck(NetID, LinkCheckID);
go


-- step MaintainerRights: the maintainers' role keeps the content, reads what installations write, answers suggestions, records link checks and restores machines' lists (grants-maintainer-sqlserver.sql)
-- in place when: select case when database_principal_id('velmora_upkeep') is null then 1 when not exists (select * from sys.database_permissions) then 1 when (select count(*) from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_upkeep') and state = 'G' and permission_name = 'INSERT' and major_id in (object_id('dbo.Net'), object_id('dbo.LinkCheck'))) = 2 then 1 else 0 end
if database_principal_id('velmora_upkeep') is not null
begin
  if exists (select 1 from sys.database_role_members where role_principal_id = database_principal_id('velmora_program') and member_principal_id = database_principal_id('velmora_upkeep'))
    alter role velmora_program drop member velmora_upkeep;
  grant select, insert, update, delete on dbo.Net to velmora_upkeep;
  grant select, insert, update, delete on dbo.NetType to velmora_upkeep;
  grant select, insert, update, delete on dbo.BigType to velmora_upkeep;
  grant select, insert, update, delete on dbo.GG to velmora_upkeep;
  grant select, insert, update, delete on dbo.Edition to velmora_upkeep;
  grant select, insert, update, delete on dbo.LinkCheck to velmora_upkeep;
  grant select, insert, update, delete on dbo.UsersM to velmora_upkeep;
  grant select on dbo.LoadInfo to velmora_upkeep;
  grant select on dbo.LeaveWord to velmora_upkeep;
  grant update (Remark, Answer) on dbo.LeaveWord to velmora_upkeep;
  grant select on dbo.UsersMHistory to velmora_upkeep;
end


-- step CounterGuards: a counter may only grow by exactly 1; any other change to it is refused to everyone but the owner of the tables and the maintainers
-- in place when: select case when object_id('dbo.Net_CounterGuard', 'TR') is null or object_id('dbo.UsersM_CounterGuard', 'TR') is null or object_id('dbo.NetType_CounterGuard', 'TR') is null then 0 else 1 end
-- A row is matched with its old self by its key (NetID, UsersMID) or, in
-- NetType, by its group and category, which the program's role cannot
-- change. The owner of the tables (dbo, db_owner) and the maintainers
-- (velmora_upkeep) may set a counter.
if not exists (select * from sys.triggers where name = 'Net_CounterGuard' and parent_id = object_id('dbo.Net'))
  exec (N'create trigger dbo.Net_CounterGuard on dbo.Net after update as
begin
  set nocount on;
  if user_name() <> ''dbo'' and isnull(is_member(''db_owner''), 0) = 0 and isnull(is_member(''velmora_upkeep''), 0) = 0 and exists (
      select * from inserted i join deleted d on d.NetID = i.NetID
      where (i.UserCount <> d.UserCount and i.UserCount <> d.UserCount + 1)
         or (i.SumCount <> d.SumCount and i.SumCount <> d.SumCount + 1))
    throw 50001, N''a counter may only grow by 1'', 1;
end')
go
if not exists (select * from sys.triggers where name = 'UsersM_CounterGuard' and parent_id = object_id('dbo.UsersM'))
  exec (N'create trigger dbo.UsersM_CounterGuard on dbo.UsersM after update as
begin
  set nocount on;
  if user_name() <> ''dbo'' and isnull(is_member(''db_owner''), 0) = 0 and isnull(is_member(''velmora_upkeep''), 0) = 0 and exists (
      select * from inserted i join deleted d on d.UsersMID = i.UsersMID
      where i.UseCount <> d.UseCount and i.UseCount <> d.UseCount + 1)
    throw 50001, N''a counter may only grow by 1'', 1;
end')
go
if not exists (select * from sys.triggers where name = 'NetType_CounterGuard' and parent_id = object_id('dbo.NetType'))
  exec (N'create trigger dbo.NetType_CounterGuard on dbo.NetType after update as
begin
  set nocount on;
  if user_name() <> ''dbo'' and isnull(is_member(''db_owner''), 0) = 0 and isnull(is_member(''velmora_upkeep''), 0) = 0 and exists (
      select * from inserted i
      where not exists (select * from deleted d
                        where (d.BigType = i.BigType or (d.BigType is null and i.BigType is null))
                          and (d.Type = i.Type or (d.Type is null and i.Type is null))
                          and (i.N_Count = d.N_Count or i.N_Count = d.N_Count + 1)))
    throw 50001, N''a counter may only grow by 1'', 1;
end')
go


-- step ProgramInsertColumns: rows the program's role adds to UsersM and LeaveWord hold only the program's columns (grants-sqlserver.sql)
-- in place when: select case when object_id('dbo.UsersM_ProgramColumns', 'TR') is null or object_id('dbo.LeaveWord_ProgramColumns', 'TR') is null then 0 else 1 end
-- SQL Server grants insert per table, not per column. The program's inserts
-- name their columns and leave the others to their defaults; a row from a
-- member of velmora_program that gives one of the others a value of its own
-- (a visit count set in advance, a suggestion dated at will or answered by
-- itself) is refused. The owner and the maintainers may add any row.
if not exists (select * from sys.triggers where name = 'UsersM_ProgramColumns' and parent_id = object_id('dbo.UsersM'))
  exec (N'create trigger dbo.UsersM_ProgramColumns on dbo.UsersM after insert as
begin
  if is_member(''velmora_program'') = 1 and exists (select * from inserted where UseCount <> 0)
    throw 50001, N''UsersM: the program login may give only the program columns (UseCount starts at 0)'', 1;
end');
go
if not exists (select * from sys.triggers where name = 'LeaveWord_ProgramColumns' and parent_id = object_id('dbo.LeaveWord'))
  exec (N'create trigger dbo.LeaveWord_ProgramColumns on dbo.LeaveWord after insert as
begin
  if is_member(''velmora_program'') = 1 and
     exists (select * from inserted
             where Answer is not null or LeaveTime is null or abs(datediff(second, LeaveTime, getdate())) > 60)
    throw 50002, N''LeaveWord: the program login may give only the program columns (no LeaveTime, no Answer)'', 1;
end');
go


-- step LoadInfoTime: an index on the start-up times, for counting recent start-ups
-- in place when: select case when exists (select * from sys.indexes where object_id = object_id('dbo.LoadInfo') and name like 'LoadInfo[_]LoadTime%') then 1 else 0 end
if not exists (select * from sys.indexes where object_id = object_id('dbo.LoadInfo') and name like 'LoadInfo[_]LoadTime%')
  create index LoadInfo_LoadTime on dbo.LoadInfo(LoadTime);
go


-- step HistoryUtcEdits: the history's times are the server's clock in UTC, its numbers 64-bit, and a visit (UseCount, Writetime only) is no longer archived
-- in place when: select case when exists (select * from sys.triggers t join sys.sql_modules m on m.object_id = t.object_id where t.name = 'UsersM_Archive' and t.parent_id = object_id('dbo.UsersM') and m.definition like '%sysutcdatetime()%') and exists (select * from sys.columns c join sys.types y on y.user_type_id = c.user_type_id where c.object_id = object_id('dbo.UsersMHistory') and c.name = 'UsersMHistoryID' and y.name = 'bigint') then 1 else 0 end
-- Before this step the trigger wrote getdate(), the server's local time.
-- The times already in the history are turned into UTC with the server's
-- present offset, once: the batch looks at the trigger, which this step
-- replaces.
if not exists (select * from sys.triggers t join sys.sql_modules m on m.object_id = t.object_id
               where t.name = 'UsersM_Archive' and t.parent_id = object_id('dbo.UsersM') and m.definition like '%sysutcdatetime()%')
  update dbo.UsersMHistory set ChangedAt = dateadd(minute, datediff(minute, getdate(), getutcdate()), ChangedAt);
go
-- SQL Server changes the type of a key column only with its key taken off;
-- the SQL Server-compatible test server changes it in place and refuses the
-- "not null" of the other form.
if exists (select * from sys.columns c join sys.types y on y.user_type_id = c.user_type_id
           where c.object_id = object_id('dbo.UsersMHistory') and c.name = 'UsersMHistoryID' and y.name = 'int')
begin
  if @@version like '%Babelfish%'
    exec (N'alter table dbo.UsersMHistory alter column UsersMHistoryID bigint');
  else
  begin
    declare @key sysname = (select name from sys.key_constraints
                            where parent_object_id = object_id('dbo.UsersMHistory') and type = 'PK');
    if @key is not null
      exec (N'alter table dbo.UsersMHistory drop constraint ' + @key);
    exec (N'alter table dbo.UsersMHistory alter column UsersMHistoryID bigint not null');
    exec (N'alter table dbo.UsersMHistory add constraint UsersMHistory_Key primary key (UsersMHistoryID)');
  end
end
go
-- A visit only counts and dates the row (UseCount, Writetime); archiving it
-- would add a row per visit, which any holder of the login could repeat
-- without end. A row is archived when any other column changed, compared as
-- bytes (the collation would take "Baidu" and "baidu" for the same), and on
-- every removal. The trigger gives every row its time; the column's old
-- default (getdate()) serves only rows the owner adds by hand.
-- Run again (by hand), the step finds the trigger's present body and
-- leaves it.
if not exists (select * from sys.triggers t join sys.sql_modules m on m.object_id = t.object_id
               where t.name = 'UsersM_Archive' and t.parent_id = object_id('dbo.UsersM') and m.definition like '%sysutcdatetime()%')
begin
if object_id('dbo.UsersM_Archive', 'TR') is not null
  drop trigger dbo.UsersM_Archive;
exec (N'create trigger dbo.UsersM_Archive on dbo.UsersM after update, delete as
begin
  set nocount on;
  insert into dbo.UsersMHistory(Action, ChangedAt, ChangedBy, UsersMID, UserID, UserName, UserNetName,
                                UserNetRuL, Calling, Writetime, Remark, UseCount)
  select case when exists (select * from inserted) then N''update'' else N''delete'' end, sysutcdatetime(), suser_sname(),
         d.UsersMID, d.UserID, d.UserName, d.UserNetName, d.UserNetRuL, d.Calling, d.Writetime, d.Remark, d.UseCount
  from deleted d
  where not exists (
    select * from inserted i
    where i.UsersMID = d.UsersMID
      and exists (select cast(i.UserID as varbinary(max)), cast(i.UserName as varbinary(max)),
                         cast(i.UserNetName as varbinary(max)), cast(i.UserNetRuL as varbinary(max)),
                         cast(i.Calling as varbinary(max)), cast(i.Remark as varbinary(max))
                  intersect
                  select cast(d.UserID as varbinary(max)), cast(d.UserName as varbinary(max)),
                         cast(d.UserNetName as varbinary(max)), cast(d.UserNetRuL as varbinary(max)),
                         cast(d.Calling as varbinary(max)), cast(d.Remark as varbinary(max))));
end');
end
go


-- step SuggestionLength: an answer of a suggestion (LeaveWord.one, LeaveWord.two) holds at most 4000 characters
-- in place when: select case when object_id('dbo.LeaveWord_TextLength', 'TR') is null then 0 else 1 end
-- The library window's two boxes set no limit, and the columns are
-- nvarchar(max), so a single press could store megabytes. A longer answer
-- is refused whole, with a message the window shows, and nothing is written.
-- len() would not count trailing blanks, so a dot is counted with the text
-- and taken off again. Rows already there stay as they are.
if not exists (select * from sys.triggers where name = 'LeaveWord_TextLength' and parent_id = object_id('dbo.LeaveWord'))
  exec (N'create trigger dbo.LeaveWord_TextLength on dbo.LeaveWord after insert, update as
begin
  if exists (select * from inserted where len(one + N''.'') - 1 > 4000 or len(two + N''.'') - 1 > 4000)
    throw 50003, N''留言太长：每个回答最多 4000 个字。'', 1;
end');


-- step SiteListRestoreRights: the program's role may put back a deleted row of a machine's list as it was (UsersM_Restore, with the owner's rights)
-- in place when: select case when object_id('dbo.UsersM_Restore', 'P') is null then 0 when database_principal_id('velmora_program') is null then 1 when not exists (select * from sys.database_permissions) then 1 when exists (select * from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_program') and major_id = object_id('dbo.UsersM_Restore') and permission_name = 'EXECUTE' and state = 'G') then 1 else 0 end
-- Ctrl+Z of a deletion brings back the very row: its UsersMID, visit count
-- and times, which the role may not write itself. The procedure takes only
-- the machine and the row's number; the values come from UsersMHistory, from
-- that row's latest deletion in that machine's list, and nothing is written
-- when the row, or a row of the list with its address, is there. It runs as
-- its owner (dbo), who may give an identity column its value.
-- The SQL Server-compatible test server knows no "execute as"; there the
-- procedure is given its owner's rights underneath (see README).
declare @runsAs nvarchar(40) = case when @@version like '%Babelfish%' then N'' else N'with execute as owner ' end;
if object_id('dbo.UsersM_Restore', 'P') is null
  exec (N'create procedure dbo.UsersM_Restore @UserID nvarchar(128), @UsersMID bigint
' + @runsAs + N'as
begin
  set nocount on;
  declare @kept bigint;
  select top 1 @kept = UsersMHistoryID from dbo.UsersMHistory
   where UsersMID = @UsersMID and UserID = @UserID and Action = N''delete''
   order by UsersMHistoryID desc;
  if @kept is null
    return 0;
  if exists (select * from dbo.UsersM where UsersMID = @UsersMID)
     or exists (select * from dbo.UsersM u join dbo.UsersMHistory h on h.UsersMHistoryID = @kept
                where u.UserID = @UserID and u.UserNetRuL = h.UserNetRuL)
    return 0;
  set identity_insert dbo.UsersM on;
  insert into dbo.UsersM(UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount)
    select UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount
    from dbo.UsersMHistory where UsersMHistoryID = @kept;
  set identity_insert dbo.UsersM off;
  return 1;
end');
go
if database_principal_id('velmora_program') is not null
  grant execute on dbo.UsersM_Restore to velmora_program;
go


-- step Installations: the installations enrolled with the catalogue service, each machine with the SHA-256 of its key (the program's role may read and add them, the maintainers read and release them)
-- in place when: select case when object_id('dbo.Installations', 'U') is null then 0 when database_principal_id('velmora_program') is null then 1 when not exists (select * from sys.database_permissions) then 1 when exists (select * from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_program') and major_id = object_id('dbo.Installations') and permission_name = 'INSERT' and state = 'G') then 1 else 0 end
-- velmora-service holds the program's login; an installation proves itself
-- with the key it received when it enrolled, and the service keeps only the
-- key's hash (hex). A machine has one key: a second enrolment is refused
-- until a maintainer releases the machine (velmora-admin installations release).
if object_id('dbo.Installations', 'U') is null
  create table dbo.Installations (
    MachineID  nvarchar(128) not null primary key,
    KeyHash    varchar(64) not null unique,
    EnrolledAt datetime2 not null default sysutcdatetime()
  );
go
if database_principal_id('velmora_program') is not null
  grant select, insert on dbo.Installations to velmora_program;
if database_principal_id('velmora_upkeep') is not null
  grant select, delete on dbo.Installations to velmora_upkeep;
go


-- step MaintainerStartRights: the maintainers' role may record a maintainer's own start of the program (LoadInfo: add a machine's row, set its LoadTime)
-- in place when: select case when database_principal_id('velmora_upkeep') is null then 1 when not exists (select * from sys.database_permissions) then 1 when (select count(*) from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_upkeep') and major_id = object_id('dbo.LoadInfo') and state = 'G' and (permission_name = 'INSERT' or (permission_name = 'UPDATE' and minor_id = columnproperty(object_id('dbo.LoadInfo'), 'LoadTime', 'ColumnId')))) = 2 then 1 else 0 end
-- A maintainer who runs the program under a maintainer's login writes the
-- start-up record as every installation does (windows/StartSequence).
if database_principal_id('velmora_upkeep') is not null
begin
  grant insert on dbo.LoadInfo to velmora_upkeep;
  grant update (LoadTime) on dbo.LoadInfo to velmora_upkeep;
end
go


-- step MaintainerRestoreRights: the maintainers' role may put back deleted rows of a machine's list with their own numbers (UsersM_Restore)
-- in place when: select case when object_id('dbo.UsersM_Restore', 'P') is null then 0 when database_principal_id('velmora_upkeep') is null then 1 when not exists (select * from sys.database_permissions) then 1 when exists (select * from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_upkeep') and major_id = object_id('dbo.UsersM_Restore') and permission_name = 'EXECUTE' and state = 'G') then 1 else 0 end
-- Giving an identity column its value ("set identity_insert") needs the
-- right to alter the table, which no maintainer has; velmora-admin restore
-- puts a row back through the procedure, which runs as its owner, and then
-- sets the row's columns to what they were at the chosen time.
if object_id('dbo.UsersM_Restore', 'P') is not null and database_principal_id('velmora_upkeep') is not null
  grant execute on dbo.UsersM_Restore to velmora_upkeep;
go


-- step InstallationRequests: the catalogue service keeps each installation's last write request (its identifier and how many of its statements ran) in the same transaction as the write, so that a write whose answer was lost is settled, never sent twice (the program's role may set those two columns)
-- in place when: select case when col_length('dbo.Installations', 'RequestID') is null or col_length('dbo.Installations', 'RequestRan') is null then 0 when database_principal_id('velmora_program') is null then 1 when not exists (select * from sys.database_permissions) then 1 when (select count(*) from sys.database_permissions where grantee_principal_id = database_principal_id('velmora_program') and major_id = object_id('dbo.Installations') and state = 'G' and permission_name = 'UPDATE' and minor_id in (columnproperty(object_id('dbo.Installations'), 'RequestID', 'ColumnId'), columnproperty(object_id('dbo.Installations'), 'RequestRan', 'ColumnId'))) = 2 then 1 else 0 end
-- RequestID is the identifier of the installation's last request that
-- committed, or "!" and the identifier of a request settled as not
-- committed, which then never runs (service/RequestLedger).
if col_length('dbo.Installations', 'RequestID') is null
  alter table dbo.Installations add RequestID varchar(32) null;
if col_length('dbo.Installations', 'RequestRan') is null
  alter table dbo.Installations add RequestRan int not null constraint Installations_RequestRan default 0;
go
if database_principal_id('velmora_program') is not null
  grant update (RequestID, RequestRan) on dbo.Installations to velmora_program;
go
