#!/bin/bash
# florrim-host serve under load beside nginx, with the same load tool (wrk, 32 connections):
# seconds per 10,000 requests and the 99th-percentile latency, for the demo page, a page
# whose tags only read, and a static file. nginx serves the same static file, and for the
# pages the page's rendered bytes as a file (what the page costs beyond sending it).
# Rows as in bench/common.sh: workload, florrim s, peer, peer s, ratio, peak MB (serve's).
#
#   FLORRIM_HOST=build/linux32/bin/florrim-host BENCH_SCRATCH=$(mktemp -d) bash bench/serve/bench.sh
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
S="${BENCH_SCRATCH:?}"
H="${FLORRIM_HOST:-$here/build/linux32/bin/florrim-host}"
if [ "${BENCH_SMALL:-0}" = 1 ]; then SECONDS_EACH=2; else SECONDS_EACH=5; fi
CONNECTIONS=32

row() {  # WORKLOAD FLORRIM PEER_NAME PEER PEAK
  local ratio=-
  if [ "$4" != - ] && [ "$4" != nan ] && [ "$2" != nan ]; then
    ratio=$(awk -v a="$2" -v b="$4" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$ratio" "$5"
}

for tool in wrk /usr/sbin/nginx; do
  command -v "$tool" >/dev/null || { echo "bench/serve: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# "SECONDS_PER_10K P99_SECONDS" of a wrk run against a URL.
load() {
  wrk -t4 -c$CONNECTIONS -d${SECONDS_EACH}s --latency "$1" 2>/dev/null | awk '
    function seconds(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1e6
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) / 1e3
      if (v ~ /s$/) return substr(v, 1, length(v) - 1) + 0
      return v + 0
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "99%" { p99 = seconds($2) }
    END { if (rps > 0) printf "%.4f %.5f\n", 10000 / rps, p99; else print "nan nan" }'
}

# The site: the demo, a page that only reads, and a 64 KiB static file.
site="$S/site"
cp -r "$here/examples/site" "$site"
rm -rf "$site/logs" "$site/scratch"
head -c 65536 /dev/urandom > "$site/static.bin"
cat > "$site/reads.html" <<'HTML'
<!DOCTYPE html>
<html><body>
<quibIncludeFile fileLocation="/parts/header.html">
<p><quibListFolder folderLocation="docs" filter="files" delimiter=", " resultVariableName="docs"></p>
<p><quibGetFileInfo info="size" fileLocation="docs/changes.txt"> bytes</p>
</body></html>
HTML
mkdir -p "$S/state"

port=$(free_port)
# shellcheck disable=SC2086
$H serve --site "$site" --state "$S/state" --listen "127.0.0.1:$port" --log /dev/null --no-admin \
  >"$S/serve.out" 2>"$S/serve.err" &
serve_pid=$!
nginx_pid=
cleanup() {
  kill "$serve_pid" 2>/dev/null; wait "$serve_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; }
}
trap cleanup EXIT
for _ in $(seq 300); do grep -q "serving" "$S/serve.out" 2>/dev/null && break; sleep 0.1; done
grep -q "serving" "$S/serve.out" || { echo "bench/serve: florrim-host serve did not start" >&2; cat "$S/serve.err" >&2; exit 1; }

# nginx's files: the static file and each page as serve renders it.
mkdir -p "$S/peer/html"
cp "$site/static.bin" "$S/peer/html/static.bin"
curl -s "http://127.0.0.1:$port/" >"$S/peer/html/index.html"
curl -s "http://127.0.0.1:$port/reads.html" >"$S/peer/html/reads.html"
peer_port=$(free_port)
cat >"$S/peer/nginx.conf" <<CONF
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
daemon off;
worker_processes 4;
pid nginx.pid;
error_log error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path client_body; proxy_temp_path proxy; fastcgi_temp_path fastcgi;
  uwsgi_temp_path uwsgi; scgi_temp_path scgi;
  server { listen 127.0.0.1:$peer_port; root $S/peer/html; }
}
CONF
/usr/sbin/nginx -p "$S/peer" -c "$S/peer/nginx.conf" >/dev/null 2>&1 &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$peer_port/static.bin" && break; sleep 0.05; done

peak() { awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$serve_pid/status" 2>/dev/null || echo -; }

for case in "demo page|/|/index.html" "reading page|/reads.html|/reads.html" "static 64 KiB|/static.bin|/static.bin"; do
  IFS='|' read -r name path peer_path <<<"$case"
  read -r f_s f_p99 <<<"$(load "http://127.0.0.1:$port$path")"
  read -r n_s n_p99 <<<"$(load "http://127.0.0.1:$peer_port$peer_path")"
  row "serve $name: s per 10k requests, c$CONNECTIONS" "$f_s" "nginx" "$n_s" "$(peak)"
  row "serve $name: p99 latency s" "$f_p99" "nginx" "$n_p99" "$(peak)"
done
