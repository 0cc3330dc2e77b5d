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
-- Limits on what the shared login can take from everyone else (last lines):
--
-- Connections. Each running installation holds one connection for the whole
-- run, so without a limit anyone holding the login can open idle sessions
-- until the server's max_connections is reached, after which new
-- installations, the maintainers and the owner are refused too (only the
-- superuser_reserved_connections remain). Every login granted
-- velmora_program directly gets a connection limit of max_connections less
-- the reserved ones less 10, which keeps ten connections for the owner and
-- the maintainers. To size it for a deployment: at least the number of
-- installations running at the same time at the peak (behind PgBouncer: the
-- pooler's server connections for this login, default_pool_size plus
-- reserve_pool_size, not the installations), and at most max_connections −
-- superuser_reserved_connections − the connections the owner, the
-- maintainers and monitoring need. Set another value with
--   alter role velmora connection limit N;
-- and again whenever max_connections changes.
--
-- Other databases. PUBLIC may connect to every database by default, so the
-- login could reach "postgres" and "template1" (and create temporary tables
-- there). Only the owner of those databases or a superuser can take that
-- away; this script does it when run as such, and otherwise says so in a
-- notice. The deployment then runs, as the server's superuser:
--   revoke connect, temporary on database postgres, template1 from public;
-- (the superuser still connects to both; give connect back to a maintainer's
-- login that needs "postgres" by name).
--
-- Large objects. Every role may create large objects (lo_creat, lo_create,
-- lo_from_bytea), which no table right covers: the login could fill the
-- server's disk with them. The program uses none. Those functions belong to
-- the superuser, so, as for the databases above, this script takes them
-- from PUBLIC in "Net" when run by a superuser and otherwise says so; the
-- deployment then runs in "Net", as the superuser:
--   revoke execute on function lo_creat(integer), lo_create(oid), lo_from_bytea(oid, bytea) from public;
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
-- The catalogue service's installations: it enrols a machine (insert),
-- finds the machine of a key by the key's hash (select), and keeps the
-- machine's last write request (update of RequestID, RequestRan); nothing else.
grant select, insert on Installations to velmora_program;
grant update (RequestID, RequestRan) on Installations to velmora_program;

-- The maintainer: everything the program may do, and the address tidy-up.
create role velmora_upkeep nologin;
grant velmora_program to velmora_upkeep;
grant update (NetAddress) on Net to velmora_upkeep;

grant velmora_program to velmora;

-- Connection limit of every login that holds velmora_program directly (the
-- maintainers' logins hold it through velmora_upkeep and keep theirs).
do $$
declare
  login name;
  most int := current_setting('max_connections')::int - current_setting('superuser_reserved_connections')::int - 10;
begin
  for login in select r.rolname from pg_auth_members m join pg_roles r on r.oid = m.member
               where m.roleid = 'velmora_program'::regrole and r.rolcanlogin loop
    execute format('alter role %I connection limit %s', login, greatest(most, 1));
  end loop;
end
$$;

-- No connection to the server's other databases for PUBLIC, where this
-- script's user may take it away.
do $$
declare
  database name;
begin
  for database in select datname from pg_database where datname in ('postgres', 'template1') loop
    if pg_has_role((select datdba from pg_database where datname = database), 'member')
       or (select rolsuper from pg_roles where rolname = current_user) then
      execute format('revoke connect, temporary on database %I from public', database);
    else
      raise notice 'run as the server''s superuser: revoke connect, temporary on database % from public', database;
    end if;
  end loop;
end
$$;

-- No large objects in "Net" for PUBLIC, where this script's user may take the right away.
do $$
begin
  if (select rolsuper from pg_roles where rolname = current_user) then
    revoke execute on function lo_creat(integer), lo_create(oid), lo_from_bytea(oid, bytea) from public;
  else
    raise notice 'run in "Net" as the server''s superuser: revoke execute on function lo_creat(integer), lo_create(oid), lo_from_bytea(oid, bytea) from public';
  end if;
end
$$;
