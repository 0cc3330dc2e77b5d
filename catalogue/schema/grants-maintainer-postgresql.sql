-- The maintainer's rights on the PostgreSQL catalogue, applied by the owner
-- after grants-postgresql.sql. velmora-admin runs under a maintainer's own
-- login that holds velmora_upkeep; the program's login never gets these.
--
--   content   Net, NetType, BigType, GG, Edition: read, add, change, remove
--   links     LinkCheck: the results of the link checks
--   machines  UsersM, LoadInfo: read only (candidates, usage figures)
--   LeaveWord read, and answer (Remark and Answer only)
--
-- No right here touches a counter that the program keeps for a machine.

grant select, insert, update, delete on Net, NetType, BigType, GG, Edition to velmora_upkeep;
grant select, insert, update, delete on LinkCheck to velmora_upkeep;
grant select on UsersM, LoadInfo, LeaveWord to velmora_upkeep;
grant update (Remark, Answer) on LeaveWord to velmora_upkeep;
