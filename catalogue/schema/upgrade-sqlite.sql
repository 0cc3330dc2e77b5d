-- Upgrades an SQLite catalogue file made by an earlier version to the
-- current one, in place, keeping every row. The program runs it on the
-- embedded catalogue when it starts, and after sqlite.sql on a new file.
--
-- Layout: a step begins with a line "-- step NAME: what it does", followed
-- by a line "-- in place when: SELECT" whose select returns 1 once the step
-- has been applied and 0 before. Its statements follow, each ending with ";"
-- at the end of a line (a trigger ends with its line "end;"). A step runs in
-- one transaction: it is applied whole or not at all. New steps are appended
-- at the end, never inserted before an existing one; a step, once shipped, is
-- never changed.


-- step UsersMID: an identity column for the rows of UsersM, filled for the rows already there
-- in place when: select count(*) from pragma_table_info('UsersM') where name = 'UsersMID' collate nocase
-- SQLite adds no key column to a table that has rows, so the table is built
-- anew with it; a row keeps its rowid as its UsersMID, and autoincrement
-- never gives the number of a removed row to a new one.
create table UsersM_upgrading (
  UserID      text,
  UserName    text,
  UserNetName text,
  UserNetRuL  text,
  Calling     text,
  Writetime   text,
  Remark      text,
  UseCount    integer not null default 0,
  UsersMID    integer primary key autoincrement
);
insert into UsersM_upgrading(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount, UsersMID)
  select UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount, rowid from UsersM order by rowid;
drop table UsersM;
alter table UsersM_upgrading rename to UsersM;
create index UsersM_Site on UsersM(UserID, UserNetRuL);


-- step UsersMHistory: every update and delete of a UsersM row keeps the old row in UsersMHistory
-- in place when: select count(*) = 2 from sqlite_master where type = 'trigger' and name collate nocase in ('UsersM_ArchiveUpdate', 'UsersM_ArchiveDelete')
create table if not exists UsersMHistory (
  UsersMHistoryID integer primary key autoincrement,
  Action          text not null,
  ChangedAt       text not null,
  ChangedBy       text not null default '',
  UsersMID        integer,
  UserID          text,
  UserName        text,
  UserNetName     text,
  UserNetRuL      text,
  Calling         text,
  Writetime       text,
  Remark          text,
  UseCount        integer
);
create index if not exists UsersMHistory_Row on UsersMHistory(UsersMID, ChangedAt);
create index if not exists UsersMHistory_User on UsersMHistory(UserID, ChangedAt);
create trigger if not exists UsersM_ArchiveUpdate after update on UsersM
begin
  insert into UsersMHistory(Action, ChangedAt, UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling,
                            Writetime, Remark, UseCount)
  values ('update', strftime('%Y-%m-%dT%H:%M:%f', 'now', 'localtime'), old.UsersMID, old.UserID, old.UserName,
          old.UserNetName, old.UserNetRuL, old.Calling, old.Writetime, old.Remark, old.UseCount);
end;
create trigger if not exists UsersM_ArchiveDelete after delete on UsersM
begin
  insert into UsersMHistory(Action, ChangedAt, UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling,
                            Writetime, Remark, UseCount)
  values ('delete', strftime('%Y-%m-%dT%H:%M:%f', 'now', 'localtime'), old.UsersMID, old.UserID, old.UserName,
          old.UserNetName, old.UserNetRuL, old.Calling, old.Writetime, old.Remark, old.UseCount);
end;


-- step LeaveWordAnswer: the maintainer's answer to a suggestion, in a column of its own
-- in place when: select count(*) from pragma_table_info('LeaveWord') where name = 'Answer' collate nocase
alter table LeaveWord add column Answer text;


-- step LinkCheck: the results of the maintainer's link checks, one row per site and run (Failures: failed runs in a row, this one included)
-- in place when: select count(*) from sqlite_master where type = 'table' and name = 'LinkCheck' collate nocase
create table if not exists LinkCheck (
  LinkCheckID integer primary key,
  NetID       integer not null,
  RunTime     text,
  CheckTime   text,
  Address     text,
  Status      integer,
  Error       text,
  MovedTo     text,
  Failures    integer not null default 0
);
create index if not exists LinkCheck_NetID on LinkCheck(NetID, LinkCheckID);


-- step CounterGuards: a counter may only grow by exactly 1; any other change to it is refused
-- in place when: select count(*) = 3 from sqlite_master where type = 'trigger' and name collate nocase in ('Net_CounterGuard', 'UsersM_CounterGuard', 'NetType_CounterGuard')
create trigger if not exists Net_CounterGuard before update of UserCount, SumCount on Net
  when (new.UserCount is not old.UserCount and new.UserCount is not old.UserCount + 1)
    or (new.SumCount is not old.SumCount and new.SumCount is not old.SumCount + 1)
begin
  select raise(abort, 'a counter may only grow by 1');
end;
create trigger if not exists UsersM_CounterGuard before update of UseCount on UsersM
  when new.UseCount is not old.UseCount and new.UseCount is not old.UseCount + 1
begin
  select raise(abort, 'a counter may only grow by 1');
end;
create trigger if not exists NetType_CounterGuard before update of N_Count on NetType
  when new.N_Count is not old.N_Count and new.N_Count is not old.N_Count + 1
begin
  select raise(abort, 'a counter may only grow by 1');
end;


-- step LoadInfoTime: an index on the start-up times, for counting recent start-ups
-- in place when: select count(*) from sqlite_master where type = 'index' and name = 'LoadInfo_LoadTime' collate nocase
create index if not exists LoadInfo_LoadTime on LoadInfo(LoadTime);


-- step HistoryUtcEdits: the history's times are UTC, its numbers 64-bit, and a visit (UseCount, Writetime only) is no longer archived
-- in place when: select count(*) = 2 from sqlite_master where type = 'trigger' and name collate nocase in ('UsersM_ArchiveUpdate', 'UsersM_ArchiveDelete') and sql not like '%''localtime''%'
-- The triggers wrote the machine's local time; the times already written are
-- turned into UTC here, on the machine that wrote them. UsersMHistoryID is an
-- integer primary key, which SQLite keeps as a 64-bit number already. A
-- visit only counts and dates the row (UseCount, Writetime); archiving it
-- would add a row per visit. Every other change, and every removal, is kept.
update UsersMHistory set ChangedAt = strftime('%Y-%m-%dT%H:%M:%f', ChangedAt, 'utc') where ChangedAt is not null;
drop trigger if exists UsersM_ArchiveUpdate;
drop trigger if exists UsersM_ArchiveDelete;
create trigger UsersM_ArchiveUpdate after update on UsersM
  when old.UsersMID is not new.UsersMID or old.UserID is not new.UserID or old.UserName is not new.UserName
    or old.UserNetName is not new.UserNetName or old.UserNetRuL is not new.UserNetRuL
    or old.Calling is not new.Calling or old.Remark is not new.Remark
begin
  insert into UsersMHistory(Action, ChangedAt, UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling,
                            Writetime, Remark, UseCount)
  values ('update', strftime('%Y-%m-%dT%H:%M:%f', 'now'), old.UsersMID, old.UserID, old.UserName,
          old.UserNetName, old.UserNetRuL, old.Calling, old.Writetime, old.Remark, old.UseCount);
end;
create trigger UsersM_ArchiveDelete after delete on UsersM
begin
  insert into UsersMHistory(Action, ChangedAt, UsersMID, UserID, UserName, UserNetName, UserNetRuL, Calling,
                            Writetime, Remark, UseCount)
  values ('delete', strftime('%Y-%m-%dT%H:%M:%f', 'now'), old.UsersMID, old.UserID, old.UserName,
          old.UserNetName, old.UserNetRuL, old.Calling, old.Writetime, old.Remark, old.UseCount);
end;


-- step SuggestionLength: an answer of a suggestion (LeaveWord.one, LeaveWord.two) holds at most 4000 characters
-- in place when: select count(*) = 2 from sqlite_master where type = 'trigger' and name collate nocase in ('LeaveWord_TextLengthInsert', 'LeaveWord_TextLengthUpdate')
-- The library window's two boxes set no limit; a longer answer is refused
-- whole, with a message the window shows, and nothing is written.
create trigger if not exists LeaveWord_TextLengthInsert before insert on LeaveWord
  when length(new.one) > 4000 or length(new.two) > 4000
begin
  select raise(abort, '留言太长：每个回答最多 4000 个字。');
end;
create trigger if not exists LeaveWord_TextLengthUpdate before update of one, two on LeaveWord
  when length(new.one) > 4000 or length(new.two) > 4000
begin
  select raise(abort, '留言太长：每个回答最多 4000 个字。');
end;


-- step Installations: the installations enrolled with the catalogue service, each machine with the SHA-256 of its key
-- in place when: select count(*) from sqlite_master where type = 'table' and name = 'Installations' collate nocase
-- velmora-service keeps only the key's hash (hex); a machine has one key
-- until a maintainer releases it (velmora-admin installations release).
-- The keys are named unique indexes, as the other tables' indexes are.
create table if not exists Installations (
  MachineID  text not null,
  KeyHash    text not null,
  EnrolledAt text not null default (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
create unique index if not exists Installations_MachineID on Installations(MachineID);
create unique index if not exists Installations_KeyHash on Installations(KeyHash);


-- step InstallationRequests: the catalogue service keeps each installation's last write request (its identifier and how many of its statements ran) in the same transaction as the write, so that a write whose answer was lost is settled, never sent twice
-- in place when: select count(*) = 2 from pragma_table_info('Installations') where name collate nocase in ('RequestID', 'RequestRan')
-- RequestID is the identifier of the installation's last request that
-- committed, or "!" and the identifier of a request settled as not
-- committed, which then never runs (service/RequestLedger).
alter table Installations add column RequestID text;
alter table Installations add column RequestRan integer not null default 0;
