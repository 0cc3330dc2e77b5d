-- Rights on the SQL Server catalogue (database "Net"), run in "Net" by its
-- owner after sqlserver.sql and upgrade-sqlserver.sql. The program's database user gets exactly what
-- the program's statements need and nothing more:
--
--   select   Net, UsersM, NetType, BigType, GG, LoadInfo, Edition
--   insert   UsersM, LoadInfo, LeaveWord, only the columns the program gives
--   update   the counters and the time written with them:
--            Net.UserCount, Net.SumCount, Net.WriteTime, UsersM.UseCount,
--            UsersM.Writetime, NetType.N_Count, LoadInfo.LoadTime
--            and, for correcting a site of the machine's list, its name,
--            address and trade: UsersM.UserNetName, UsersM.UserNetRuL,
--            UsersM.Calling
--   delete   UsersM, for removing sites from the machine's list
--
-- and never drop, alter, create, read LeaveWord, delete from any other
-- table, or touch UsersMHistory: the same rights as grants-postgresql.sql.
-- An update's WHERE clause needs select on the columns it reads; every table
-- the program updates is one it selects from. LeaveWord.LeaveWordID and
-- UsersM.UsersMID are identity columns, filled by the server without any
-- right of the inserting user.
--
-- SQL Server grants insert per table only, not per column. The program's
-- inserts name their columns and leave the others to their defaults, so the
-- triggers UsersM_ProgramColumns and LeaveWord_ProgramColumns
-- (upgrade-sqlserver.sql, step ProgramInsertColumns) refuse a row from the
-- program's role that gives another column a value of its own:
-- UsersM.UseCount other than 0 (a visit count set in advance),
-- LeaveWord.LeaveTime other than the moment of the insert or an Answer. LoadInfo
-- has only the program's columns.
--
-- Net.NetAddress. The one statement that rewrites it is the address tidy-up
-- of the main window, "Update net set NetAddress=:NetAddress where
-- NetID=:NetID". Its button is never visible, so no user of the program can
-- run it; it is a maintainer's command. Every installation connects with the
-- same login and the password every copy of the program carries, so a right
-- given to the program's login is a right given to anyone holding a copy.
-- Rewriting addresses would let anyone redirect every catalogue link of every
-- installation. The program's user therefore does NOT get update on
-- NetAddress: under it the tidy-up stops at the first address it would change
-- with the server's permission error, and nothing is written. The role
-- velmora_upkeep holds that one extra right for a maintainer's own login.
--
-- UsersM: correcting and removing. Every copy of the program carries the
-- same login and password, and the machine key UserID is whatever a client
-- sends, so whoever holds a copy can change or delete any machine's list.
-- That is made recoverable, not prevented: the trigger UsersM_Archive
-- (upgrade-sqlserver.sql) copies the old row of every update and delete
-- into UsersMHistory, with the action and the server's time. The user gets
-- no right at all on UsersMHistory, so it can neither read other machines'
-- old rows nor forge or empty the history; the trigger, owned like both
-- tables by dbo, writes it through ownership chaining. UserID stays out of
-- the update grant, so no row can be moved to another machine's list.
--
-- The explicit denials keep the rule even when someone later adds the user
-- to db_datareader or db_datawriter.
--
-- The program's login is called velmora here (create it on the server with
-- the program's password first: create login velmora with password = '...').
-- A deployment with another login name uses that name in the last lines.

create role velmora_program;

grant select on dbo.Net to velmora_program;
grant select on dbo.UsersM to velmora_program;
grant select on dbo.NetType to velmora_program;
grant select on dbo.BigType to velmora_program;
grant select on dbo.GG to velmora_program;
grant select on dbo.LoadInfo to velmora_program;
grant select on dbo.Edition to velmora_program;

grant insert on dbo.UsersM to velmora_program;
grant insert on dbo.LoadInfo to velmora_program;
grant insert on dbo.LeaveWord to velmora_program;

grant update (UserCount, SumCount, WriteTime) on dbo.Net to velmora_program;
grant update (UseCount, Writetime) on dbo.UsersM to velmora_program;
grant update (UserNetName, UserNetRuL, Calling) on dbo.UsersM to velmora_program;
grant delete on dbo.UsersM to velmora_program;
-- Putting a removed row back as it was: only through UsersM_Restore, which
-- runs as its owner and writes nothing but that row.
grant execute on dbo.UsersM_Restore to velmora_program;
grant update (N_Count) on dbo.NetType to velmora_program;
grant update (LoadTime) on dbo.LoadInfo to velmora_program;
-- The catalogue service's installations: it enrols a machine (insert),
-- finds the machine of a key by the key's hash (select), and keeps the
-- machine's last write request (update of RequestID, RequestRan); nothing else.
grant select, insert on dbo.Installations to velmora_program;
grant update (RequestID, RequestRan) on dbo.Installations to velmora_program;

deny select on dbo.LeaveWord to velmora_program;
deny delete on dbo.Net to velmora_program;
deny delete on dbo.NetType to velmora_program;
deny delete on dbo.BigType to velmora_program;
deny delete on dbo.GG to velmora_program;
deny delete on dbo.LoadInfo to velmora_program;
deny delete on dbo.LeaveWord to velmora_program;
deny delete on dbo.Edition to velmora_program;
deny select, insert, update, delete on dbo.UsersMHistory to velmora_program;
deny update (UserID) on dbo.UsersM to velmora_program;
deny alter on schema::dbo to velmora_program;

-- The maintainer: everything the program may do, and the address tidy-up.
create role velmora_upkeep;
alter role velmora_program add member velmora_upkeep;
grant update (NetAddress) on dbo.Net to velmora_upkeep;

create user velmora for login velmora;
alter role velmora_program add member velmora;
