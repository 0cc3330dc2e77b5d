-- The maintainer's rights on the PostgreSQL catalogue, applied by the owner
-- after grants-postgresql.sql (the upgrade step MaintainerRights gives the
-- same rights to a catalogue of an earlier version). velmora-admin runs under a maintainer's own
-- login that holds velmora_upkeep; the program's login never gets these.
--
--   content   Net, NetType, BigType, GG, Edition: read, add, change, remove
--   links     LinkCheck: the results of the link checks
--   machines  UsersM, LoadInfo: read (candidates, usage figures); UsersM
--             also add and change, and UsersMHistory read, for restoring a
--             machine's list; LoadInfo also add and date, for a
--             maintainer's own start of the program (upgrade step
--             MaintainerStartRights)
--   LeaveWord read, and answer (Remark and Answer only)
--   Installations  read, and release a machine (delete)
--

grant select, insert, update, delete on Net, NetType, BigType, GG, Edition to velmora_upkeep;
grant select, insert, update, delete on LinkCheck to velmora_upkeep;
grant select on UsersM, LoadInfo, LeaveWord, UsersMHistory to velmora_upkeep;
grant insert, update on UsersM to velmora_upkeep;
grant update (Remark, Answer) on LeaveWord to velmora_upkeep;
grant select, delete on Installations to velmora_upkeep;
grant insert (UseID, LoadTime) on LoadInfo to velmora_upkeep;
grant update (LoadTime) on LoadInfo to velmora_upkeep;
