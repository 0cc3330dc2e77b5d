-- Rights on the PostgreSQL catalogue (database "Net"), applied by the owner
-- of the tables after postgresql.sql and upgrade-postgresql.sql. The
-- program's login gets exactly what the program's statements need and
-- nothing more:
--
--   read     every content table and the machine tables it selects from:
--            Net, UsersM, NetType, BigType, GG, LoadInfo, Edition
--   insert   UsersM, LoadInfo, LeaveWord, only the columns the program gives
--   update   the counters and the time written with them:
--            Net.UserCount, Net.SumCount, Net.WriteTime, UsersM.UseCount,
--            UsersM.Writetime, NetType.N_Count, LoadInfo.LoadTime
--            and, for correcting a site of the machine's list, its name,
--            address and trade: UsersM.UserNetName, UsersM.UserNetRuL,
--            UsersM.Calling
--   delete   UsersM, for removing sites from the machine's list
--
-- and never truncate, drop, alter, create, read LeaveWord, delete from any
-- other table, or touch UsersMHistory. An
-- update's WHERE clause reads columns, which needs select on them; every
-- table the program updates is also one it selects from, so the table-wide
-- select covers it. LeaveWord gets no select at all: a statement of the form
-- "update ... where" on it would need one, and the program only inserts.
--
-- LeaveWord.LeaveWordID is an identity column. PostgreSQL draws an identity
-- column's value from its sequence without checking rights on the sequence,
-- so the insert needs no usage on LeaveWord_LeaveWordID_seq (a serial
-- column would). The integration suite runs that insert under this login.
--
-- Net.NetAddress. The one statement that rewrites it is the address tidy-up
-- of the main window, "Update net set NetAddress=:NetAddress where
-- NetID=:NetID". Its button is never visible, so no user of the program can
-- run it; it is a maintainer's command. Every installation connects with the
-- same login and the password every copy of the program carries, so a right
-- given to the program's login is a right given to anyone holding a copy.
-- Rewriting addresses would let anyone redirect every catalogue link of every
-- installation. The program's login therefore does NOT get update on
-- NetAddress: under it the tidy-up stops at the first address it would change
-- with the server's "permission denied", and nothing is written. The role
-- velmora_upkeep holds that one extra right for a maintainer's own login, on
-- which the same program runs the tidy-up to completion.
--
-- UsersM: correcting and removing. Every copy of the program carries the
-- same login and password, and the machine key UserID is whatever a client
-- sends, so whoever holds a copy can change or delete any machine's list.
-- That is made recoverable, not prevented: the trigger UsersM_Archive
-- (upgrade-postgresql.sql) copies the old row of every update and delete
-- into UsersMHistory, with the action and the server's time. The login gets
-- no right at all on UsersMHistory (no select, insert, update, delete,
-- truncate), so it can neither read other machines' old rows nor forge or
-- empty the history; the trigger writes it through a security-definer
-- function owned by the tables' owner. UserID stays out of the update
-- grant, so no row can be moved to another machine's list, and truncate is
-- not granted, since it would bypass the row trigger.
--
-- The program's login is called velmora here; a deployment with another
-- login name grants velmora_program to that login instead (last lines).

revoke all on database "Net" from public;
revoke all on schema public from public;

create role velmora_program nologin;
grant connect on database "Net" to velmora_program;
grant usage on schema public to velmora_program;

grant select on Net, UsersM, NetType, BigType, GG, LoadInfo, Edition to velmora_program;

grant insert (UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark) on UsersM to velmora_program;
grant insert (UseID, LoadTime) on LoadInfo to velmora_program;
grant insert (one, two, UseID, OtherUseID, Remark) on LeaveWord to velmora_program;

grant update (UserCount, SumCount, WriteTime) on Net to velmora_program;
grant update (UseCount, Writetime) on UsersM to velmora_program;
grant update (UserNetName, UserNetRuL, Calling) on UsersM to velmora_program;
grant delete on UsersM to velmora_program;
-- Putting a removed row back as it was: only through UsersM_Restore, which
-- runs with the owner's rights and writes nothing but that row.
grant execute on function UsersM_Restore(text, bigint) to velmora_program;
revoke all on UsersMHistory from public;
grant update (N_Count) on NetType to velmora_program;
grant update (LoadTime) on LoadInfo to velmora_program;

-- The maintainer: everything the program may do, and the address tidy-up.
create role velmora_upkeep nologin;
grant velmora_program to velmora_upkeep;
grant update (NetAddress) on Net to velmora_upkeep;

grant velmora_program to velmora;
