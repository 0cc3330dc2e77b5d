#!/usr/bin/env bash
# Latency of the program's "list load" statement through velmora-service
# (plain HTTP on loopback, keep-alive, one and 100 statements a request)
# against the same statement sent straight to PostgreSQL (pgbench), on a
# throw-away server of scripts/pg-test-server.sh. Needs a build in build/.
#   bash bench/service_latency.sh [BUILD_DIR]
set -euo pipefail
WT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$WT/build}
D=$(mktemp -d)
chmod 755 $D # the server runs as postgres and needs to reach its folder
cp "$WT/bench/service_cbor.py" $D/cbor.py
bash $WT/scripts/pg-test-server.sh start $D/pg > /dev/null 2>&1
PORT=$(cat $D/pg/port)
SVC=
trap 'kill $SVC 2>/dev/null; bash $WT/scripts/pg-test-server.sh stop $D/pg >/dev/null; rm -rf $D' EXIT
echo plumbax > $D/password
cat > $D/service.ini <<INI
catalogue=postgresql://velmora@127.0.0.1:$PORT
password-file=$D/password
listen=127.0.0.1:18555
pool-size=4
statements-per-minute=1000000
statement-burst=1000000
max-statements=500
INI
$BUILD/service/velmora-service --config $D/service.ini 2> $D/service.log &
SVC=$!
sleep 1.5
python3 $D/cbor.py enrol BENCH > $D/enrol.cbor
KEY=$(curl -s --data-binary @$D/enrol.cbor -H 'Content-Type: application/cbor' http://127.0.0.1:18555/v1/enrol | python3 $D/cbor.py key)
# Ten rows in the machine's list.
for i in $(seq 1 10); do
  PGPASSWORD=plumbax psql -q -h 127.0.0.1 -p $PORT -U velmora_admin Net -c "insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,UseCount) values('BENCH','u','site $i','www.s$i.cn','x',$i)"
done
python3 $D/cbor.py statements 1 > $D/one.cbor
python3 $D/cbor.py statements 100 > $D/hundred.cbor
N=500
urls=(); for i in $(seq 1 $N); do urls+=(http://127.0.0.1:18555/v1/statements); done
# warm-up
curl -s -o /dev/null --data-binary @$D/one.cbor -H 'Content-Type: application/cbor' -H "Authorization: Bearer $KEY" "${urls[@]:0:20}" > /dev/null
S=$(date +%s.%N)
curl -s -o /dev/null --data-binary @$D/one.cbor -H 'Content-Type: application/cbor' -H "Authorization: Bearer $KEY" "${urls[@]}" > /dev/null
E=$(date +%s.%N)
echo "service, one statement a request, keep-alive: $(python3 -c "print(round(($E-$S)/$N*1000,3))") ms a request ($N requests)"
S=$(date +%s.%N)
curl -s -o /dev/null --data-binary @$D/hundred.cbor -H 'Content-Type: application/cbor' -H "Authorization: Bearer $KEY" "${urls[@]:0:50}" > /dev/null
E=$(date +%s.%N)
echo "service, 100 statements a request: $(python3 -c "print(round(($E-$S)/50*1000,3))") ms a request, $(python3 -c "print(round(($E-$S)/5000*1000,3))") ms a statement (50 requests)"
curl -s --data-binary @$D/one.cbor -H 'Content-Type: application/cbor' -H "Authorization: Bearer $KEY" -o $D/answer.cbor http://127.0.0.1:18555/v1/statements
echo "answer bytes of the 10-row read: $(stat -c %s $D/answer.cbor); request bytes: $(stat -c %s $D/one.cbor)"
echo "select * from UsersM where UserID='BENCH' order by UseCount Desc;" > $D/direct.sql
PGPASSWORD=plumbax /usr/lib/postgresql/15/bin/pgbench -n -M extended -h 127.0.0.1 -p $PORT -U velmora Net -f $D/direct.sql -t $N -c 1 2>/dev/null | grep -E "latency average"
curl -s http://127.0.0.1:18555/metrics | grep -E "requests_total|seconds_count|seconds_sum"
