#!/usr/bin/env bash
# A private loopback Firebird server for the server-mode tests and the demo.
# Source this file, then call koru_firebird_start and koru_firebird_stop.
#
# koru_firebird_start gives each run its own server: a private folder (0700)
# with its own firebird.conf, lock folder and copy of the security database,
# a random SYSDBA password set in that security database, and a free port on
# 127.0.0.1. Several worktrees can run at once without meeting. It exports:
#   KORU_FB_SERVER    127.0.0.1/PORT, the server part of a connection text
#   KORU_FB_SETTINGS  the database utility library's settings file (0600)
#                     holding the user and password for that server
#   KORU_FB_REQUIRE_SERVER=1, so server-mode tests fail instead of skipping
# The password is written only into the settings file, never printed.
# Calling it again while its server runs does nothing; koru_firebird_stop
# stops only the server this shell started and removes its folder.

koru__fb_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

koru__fb_port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The local addresses listening on a TCP port, one a line (from /proc/net).
koru_listen_addresses() {
  python3 - "$1" <<'PY'
import socket, struct, sys
port = int(sys.argv[1])
for name, family in (("/proc/net/tcp", socket.AF_INET), ("/proc/net/tcp6", socket.AF_INET6)):
    try:
        lines = open(name).read().splitlines()[1:]
    except OSError:
        continue
    for line in lines:
        f = line.split()
        addr, p = f[1].split(":")
        if f[3] != "0A" or int(p, 16) != port:
            continue
        raw = bytes.fromhex(addr)
        # The kernel writes each 32-bit word in host order.
        raw = b"".join(struct.pack("<I", struct.unpack(">I", raw[i:i + 4])[0]) for i in range(0, len(raw), 4))
        print(socket.inet_ntop(family, raw))
PY
}

# Folders of earlier runs whose server is gone (a run that was killed) are
# removed; a folder without its pid file yet belongs to a run starting now.
koru__fb_remove_stale() {
  local d p
  for d in "${TMPDIR:-/tmp}"/koru-fbserver-*; do
    [ -f "$d/server.pid" ] || continue
    p=$(cat "$d/server.pid" 2>/dev/null || true)
    if [ -n "$p" ] && ! kill -0 "$p" 2>/dev/null; then
      rm -rf "$d"
    fi
  done
  return 0
}

koru_firebird_start() {
  if [ -n "${KORU_FB_SERVER_PID:-}" ] && kill -0 "$KORU_FB_SERVER_PID" 2>/dev/null; then
    return 0
  fi
  local server=/usr/sbin/firebird
  local sysdb=/var/lib/firebird/3.0/system/security3.fdb
  if [ ! -x "$server" ] || [ ! -r "$sysdb" ]; then
    echo "firebird-server: $server or $sysdb missing" >&2
    return 1
  fi
  koru__fb_remove_stale
  local root
  root=$(mktemp -d "${TMPDIR:-/tmp}/koru-fbserver-XXXXXX") || return 1
  chmod 700 "$root"
  mkdir -m 700 "$root/lock"
  # The rest of the server's folder (plugins, messages) is the installed
  # one; the character set module refuses to load through a link, so that
  # folder is copied.
  local fbdir=/usr/lib/x86_64-linux-gnu/firebird/3.0 entry
  for entry in "$fbdir"/*; do
    case "$(basename "$entry")" in
      firebird.conf|databases.conf) ;;
      intl) cp -r "$entry" "$root/intl" ;;
      *) ln -s "$entry" "$root/$(basename "$entry")" ;;
    esac
  done
  cp "$sysdb" "$root/security3.fdb"
  chmod 600 "$root/security3.fdb"
  local password
  password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')

  local attempt port pid=""
  for attempt in 1 2 3 4 5; do
    port=$(koru__fb_free_port) || return 1
    cat >"$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
ServerMode = Super
AuthServer = Srp
AuthClient = Srp, Legacy_Auth
UserManager = Srp
CONF
    if [ "$attempt" -eq 1 ]; then
      # SYSDBA's password in the private security database, set through the
      # embedded engine before the server owns the file. Read from stdin, so
      # it is in no command line and no log.
      if ! FIREBIRD=$root FIREBIRD_LOCK=$root/lock isql-fb -q -user SYSDBA "$root/security3.fdb" \
        >"$root/isql.out" 2>&1 <<SQL
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
SQL
      then
        echo "firebird-server: cannot set the SYSDBA password:" >&2
        cat "$root/isql.out" >&2
        rm -rf "$root"
        return 1
      fi
    fi
    # The port and the address come from firebird.conf: a port given with -p
    # would make the server listen on every interface.
    FIREBIRD=$root FIREBIRD_LOCK=$root/lock setsid "$server" >"$root/server.out" 2>&1 </dev/null &
    pid=$!
    local i
    for i in $(seq 1 100); do
      koru__fb_port_open "$port" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && koru__fb_port_open "$port"; then
      break
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
  done
  if [ -z "$pid" ]; then
    echo "firebird-server: the server did not start; its output:" >&2
    cat "$root/server.out" >&2
    rm -rf "$root"
    return 1
  fi

  # Only the loopback address may be listening.
  local addresses
  addresses=$(koru_listen_addresses "$port")
  if [ "$addresses" != 127.0.0.1 ]; then
    echo "firebird-server: the server listens on ${addresses//$'\n'/, } instead of 127.0.0.1 only" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$root"
    return 1
  fi

  echo "$pid" >"$root/server.pid"
  (umask 077 && cat >"$root/Basekit.set" <<SET
[Firebird]
User=SYSDBA
Password=$password
Host=127.0.0.1
Port=$port
SET
  )
  export KORU_FB_SERVER="127.0.0.1/$port"
  export KORU_FB_SETTINGS="$root/Basekit.set"
  export KORU_FB_SERVER_ROOT="$root"
  export KORU_FB_SERVER_PID="$pid"
  export KORU_FB_REQUIRE_SERVER=1
  echo "== firebird server on $KORU_FB_SERVER"
}

koru_firebird_stop() {
  local pid=${KORU_FB_SERVER_PID:-}
  local root=${KORU_FB_SERVER_ROOT:-}
  # Every step may fail (the server may be gone already); none may stop a
  # caller that runs under "set -e" before the folder is removed.
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  case "$root" in
    */koru-fbserver-*) rm -rf "$root" ;;
  esac
  unset KORU_FB_SERVER KORU_FB_SETTINGS KORU_FB_SERVER_ROOT KORU_FB_SERVER_PID KORU_FB_REQUIRE_SERVER
  return 0
}
