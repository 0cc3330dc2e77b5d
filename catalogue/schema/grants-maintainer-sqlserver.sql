-- The maintainer's rights on the SQL Server catalogue, run in "Net" by its
-- owner after grants-sqlserver.sql. velmora-admin runs under a maintainer's
-- own login whose database user is a member of velmora_upkeep; the program's
-- user never gets these. The upgrade step MaintainerRights gives the same
-- rights to a catalogue of an earlier version.
--
--   content   Net, NetType, BigType, GG, Edition: read, add, change, remove
--   links     LinkCheck: the results of the link checks
--   machines  UsersM, LoadInfo: read (candidates, usage figures); UsersM
--             also add, change and remove, and UsersMHistory read and
--             UsersM_Restore run, for restoring a machine's list; LoadInfo
--             also add and date, for a maintainer's own start of the
--             program (upgrade steps MaintainerStartRights, MaintainerRestoreRights)
--   LeaveWord read, and answer (Remark and Answer only)
--   Installations  read, and release a machine (delete)
--
-- velmora_upkeep is a member of velmora_program, whose denials would win
-- over these grants; it takes the program's rights directly instead.

alter role velmora_program drop member velmora_upkeep;
grant select, insert, update, delete on dbo.Net to velmora_upkeep;
grant select, insert, update, delete on dbo.NetType to velmora_upkeep;
grant select, insert, update, delete on dbo.BigType to velmora_upkeep;
grant select, insert, update, delete on dbo.GG to velmora_upkeep;
grant select, insert, update, delete on dbo.Edition to velmora_upkeep;
grant select, insert, update, delete on dbo.LinkCheck to velmora_upkeep;
grant select, insert, update, delete on dbo.UsersM to velmora_upkeep;
grant select on dbo.UsersMHistory to velmora_upkeep;
grant select on dbo.LoadInfo to velmora_upkeep;
grant select on dbo.LeaveWord to velmora_upkeep;
grant update (Remark, Answer) on dbo.LeaveWord to velmora_upkeep;
grant select, delete on dbo.Installations to velmora_upkeep;
grant insert on dbo.LoadInfo to velmora_upkeep;
grant update (LoadTime) on dbo.LoadInfo to velmora_upkeep;
grant execute on dbo.UsersM_Restore to velmora_upkeep;
