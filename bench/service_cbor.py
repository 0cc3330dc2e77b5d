# A small CBOR writer and key reader for bench/service_latency.sh.
import struct, sys
def head(major, n):
    if n < 24: return bytes([major << 5 | n])
    if n < 256: return bytes([major << 5 | 24, n])
    if n < 65536: return bytes([major << 5 | 25]) + struct.pack('>H', n)
    return bytes([major << 5 | 26]) + struct.pack('>I', n)
def enc(v):
    if isinstance(v, bool): return b'\xf5' if v else b'\xf4'
    if isinstance(v, int): return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, str): b = v.encode(); return head(3, len(b)) + b
    if isinstance(v, list): return head(4, len(v)) + b''.join(enc(x) for x in v)
    if isinstance(v, dict): return head(5, len(v)) + b''.join(enc(k) + enc(x) for k, x in v.items())
    raise TypeError(v)
def key_of(data):
    i = data.index(b'ckey') + 4
    n = data[i] & 31; i += 1
    if n == 24: n = data[i]; i += 1
    return data[i:i+n].decode()
if sys.argv[1] == 'enrol':
    sys.stdout.buffer.write(enc({'machine': sys.argv[2]}))
elif sys.argv[1] == 'key':
    print(key_of(sys.stdin.buffer.read()))
elif sys.argv[1] == 'statements':
    n = int(sys.argv[2])
    st = {'text': 'select * from UsersM where UserID=:UserID order by UseCount Desc', 'names': ['UserID'], 'values': ['x'], 'read': True, 'timeout': 30}
    sys.stdout.buffer.write(enc({'statements': [st] * n}))
