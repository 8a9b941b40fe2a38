#!/bin/bash
# florrim-host serve beside real servers under the same load (wrk at 1, 8, 64 and 256
# connections): Apache httpd with mod_include (event MPM) and PHP-FPM behind nginx, each serving
# the same four pages written for it (include, list, info, append), every body checked against
# the expected bytes before it is timed; the static 64 KiB file beside nginx alone; a page with
# no tags beside the same bytes as a static file; then two stress runs on a fresh serve each:
# eight GETs of a page that includes a 200 MiB file, and 256 slow clients beside a probe.
# Every server is started here with its own configuration on free loopback ports, and stopped
# at the end. Rows as in bench/common.sh; bench/README.md lists them and their targets.
#
#   FLORRIM_HOST=build/linux32/bin/florrim-host BENCH_SCRATCH=$(mktemp -d) bash bench/peers/bench.sh
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
S="${BENCH_SCRATCH:?}"
H="${FLORRIM_HOST:-$here/build/linux32/bin/florrim-host}"
PY=/usr/bin/python3
if [ "${BENCH_SMALL:-0}" = 1 ]; then
  SECONDS_EACH=1; BIG_MIB=32; SLOW_SECONDS=8
else
  SECONDS_EACH=4; BIG_MIB=200; SLOW_SECONDS=15
fi
LEVELS="1 8 64 256"
SLOW_CLIENTS=256
# Every server gets as many workers as the machine has hardware threads, which is what
# florrim-host serve takes by default.
WORKERS=$(nproc)
# The same zone for every server, so that each writes a file's time the same way.
export TZ=UTC

for tool in wrk curl $PY /usr/sbin/apache2 /usr/sbin/php-fpm8.2 /usr/sbin/nginx; do
  command -v "$tool" >/dev/null || { echo "bench/peers: $tool is missing (bench/setup.sh installs it)" >&2; exit 1; }
done

root=0
[ "$(id -u)" -eq 0 ] && root=1
free_port() { $PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
is_num() { [[ "$1" =~ ^[0-9]+(\.[0-9]+)?$ ]]; }
ratio() { if is_num "$1" && is_num "$2"; then awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; else echo -; fi; }
out() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@"; }

# Whether a process runs (a zombie does not).
alive() {
  [ -n "${1:-}" ] && [ -r "/proc/$1/stat" ] || return 1
  [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" != Z ]
}

# Stops a server this bench started: TERM, then KILL after 10 s, its children too.
stop() {
  local pid="${1:-}" kids k
  [ -n "$pid" ] || return 0
  kids=$(ps -o pid= --ppid "$pid" 2>/dev/null)
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
  for k in $pid $kids; do alive "$k" && kill -KILL "$k" 2>/dev/null; done
  wait "$pid" 2>/dev/null
  return 0
}

fpid='' apid='' fpmpid='' ngxpid='' sampler='' P='' own_p=0
cleanup() {
  [ -n "$sampler" ] && { kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null; }
  stop "$fpid"; stop "$apid"; stop "$ngxpid"; stop "$fpmpid"
  [ $own_p -eq 1 ] && rm -rf "$P"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# --- the fixtures, once, with fixed times: each server gets a copy (cp -a keeps the times)
content="$S/content"
mkdir -p "$content/parts" "$content/files" "$content/data" "$S/expected" "$S/bodies" "$S/state"
for part in header footer; do
  # 32 lines of 64 bytes: 2 KiB.
  for i in $(seq -w 1 32); do printf '%-59s</p>\n' "<p>Site $part, line $i, the same words on every page."; done \
    >"$content/parts/$part.html"
done
for i in $(seq 0 199); do
  head -c $((100 + i * 41 % 800)) /dev/zero | tr '\0' x >"$content/files/$(printf 'f%03d.txt' "$i")"
done
head -c 65536 /dev/urandom >"$content/static.bin"
touch -d '2024-03-05 14:07:09 UTC' "$content"/parts/* "$content"/files/*

# --- what every server's page must give
x="$S/expected"
{
  printf '<!DOCTYPE html>\n<html><body>\n'; cat "$content/parts/header.html"
  printf '\n<p>Between the header and the footer.</p>\n'; cat "$content/parts/footer.html"
  printf '\n</body></html>\n'
} >"$x/include"
{
  printf '<!DOCTYPE html>\n<html><body>\n<pre>\n'
  (cd "$content/files" && printf '%s\n' f*.txt)
  printf '</pre>\n</body></html>\n'
} >"$x/list"
{
  printf '<!DOCTYPE html>\n<html><body>\n<ul>\n'
  for i in $(seq 0 19); do
    n=$(printf 'f%03d.txt' "$i")
    printf '<li>%s: %s bytes, 2024-03-05 14:07:09</li>\n' "$n" "$(stat -c %s "$content/files/$n")"
  done
  printf '</ul>\n</body></html>\n'
} >"$x/info"
printf '<!DOCTYPE html>\n<html><body>\n<p>Thank you.</p>\n</body></html>\n' >"$x/append"
printf 'hello world\r\n' >"$x/appended"
cat >"$S/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = "message=hello+world"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

# --- Florrim's site
site="$S/florrim/site"
mkdir -p "$site"
cp -a "$content/." "$site/"
cat >"$site/include.html" <<'PAGE'
<!DOCTYPE html>
<html><body>
<quibIncludeFile fileLocation="/parts/header.html">
<p>Between the header and the footer.</p>
<quibIncludeFile fileLocation="/parts/footer.html">
</body></html>
PAGE
cat >"$site/list.html" <<'PAGE'
<!DOCTYPE html>
<html><body>
<pre>
<quibListFolder folderLocation="/files" delimiter="\n">
</pre>
</body></html>
PAGE
{
  printf '<!DOCTYPE html>\n<html><body>\n<ul>\n'
  for i in $(seq 0 19); do
    n=$(printf 'f%03d.txt' "$i")
    printf '<li>%s: <quibGetFileInfo info="size" fileLocation="/files/%s"> bytes, ' "$n" "$n"
    printf '<quibGetFileInfo info="lastModifiedDate" fileLocation="/files/%s" format="%%Y-%%m-%%d %%H:%%M:%%S"></li>\n' "$n"
  done
  printf '</ul>\n</body></html>\n'
} >"$site/info.html"
cat >"$site/append.post.html" <<'PAGE'
<!DOCTYPE html>
<html><body><quibModifyFile mode="append" fileLocation="/data/guestbook.txt"><quibVar name="form.message"></quibModifyFile>
<p>Thank you.</p>
</body></html>
PAGE
# A page with no tags, and the same bytes as a plain file.
cp "$x/include" "$site/notags.html"
cp "$x/include" "$site/notags.txt"

# --- the peers' folders: Apache's children, nginx's workers and PHP's run as www-data when
# this runs as root, so their files must be reachable for it; when a parent of the scratch
# folder is not, they go into a folder of their own under /tmp.
P="$S/peers"
mkdir -p "$P"
chmod 755 "$S" "$P"
if [ $root -eq 1 ] && ! runuser -u www-data -- test -x "$P"; then
  P=$(mktemp -d /tmp/florrim-bench-peers.XXXXXX)
  own_p=1
  chmod 755 "$P"
fi
mkdir -p "$P/apache/htdocs" "$P/apache/run" "$P/php/htdocs" "$P/nginx"
cp -a "$content/." "$P/apache/htdocs/"
cp -a "$content/." "$P/php/htdocs/"

cat >"$P/apache/htdocs/include.shtml" <<'PAGE'
<!DOCTYPE html>
<html><body>
<!--#include virtual="/parts/header.html" -->
<p>Between the header and the footer.</p>
<!--#include virtual="/parts/footer.html" -->
</body></html>
PAGE
{
  printf '<!DOCTYPE html>\n<html><body><!--#config timefmt="%%Y-%%m-%%d %%H:%%M:%%S" sizefmt="bytes" -->\n<ul>\n'
  for i in $(seq 0 19); do
    n=$(printf 'f%03d.txt' "$i")
    printf '<li>%s: <!--#fsize virtual="/files/%s" --> bytes, <!--#flastmod virtual="/files/%s" --></li>\n' "$n" "$n" "$n"
  done
  printf '</ul>\n</body></html>\n'
} >"$P/apache/htdocs/info.shtml"

# PHP drops the one line feed right after "?>": the pages echo the ones the others keep.
cat >"$P/php/htdocs/include.php" <<'PAGE'
<!DOCTYPE html>
<html><body>
<?php readfile(__DIR__ . '/parts/header.html'); echo "\n"; ?>
<p>Between the header and the footer.</p>
<?php readfile(__DIR__ . '/parts/footer.html'); echo "\n"; ?>
</body></html>
PAGE
cat >"$P/php/htdocs/list.php" <<'PAGE'
<!DOCTYPE html>
<html><body>
<pre>
<?php echo implode("\n", array_diff(scandir(__DIR__ . '/files'), ['.', '..'])), "\n"; ?>
</pre>
</body></html>
PAGE
cat >"$P/php/htdocs/info.php" <<'PAGE'
<!DOCTYPE html>
<html><body>
<ul>
<?php
foreach (range(0, 19) as $i) {
    $name = sprintf('f%03d.txt', $i);
    $path = __DIR__ . '/files/' . $name;
    echo '<li>', $name, ': ', filesize($path), ' bytes, ', date('Y-m-d H:i:s', filemtime($path)), "</li>\n";
}
?>
</ul>
</body></html>
PAGE
cat >"$P/php/htdocs/append.php" <<'PAGE'
<!DOCTYPE html>
<html><body><?php
file_put_contents(__DIR__ . '/data/guestbook.txt', htmlspecialchars($_POST['message'] ?? '') . "\r\n", FILE_APPEND | LOCK_EX);
echo "\n"; ?>
<p>Thank you.</p>
</body></html>
PAGE
chmod -R a+rX "$P"
[ $root -eq 1 ] && chown -R www-data:www-data "$P/php/htdocs/data"

# --- the servers
start_florrim() {  # SITE
  fport=$(free_port)
  : >"$S/florrim.out"
  # shellcheck disable=SC2086
  $H serve --site "$1" --state "$S/state" --listen "127.0.0.1:$fport" --log /dev/null --no-admin \
    >"$S/florrim.out" 2>>"$S/florrim.err" &
  fpid=$!
  for _ in $(seq 300); do
    grep -q "serving" "$S/florrim.out" 2>/dev/null && return 0
    alive "$fpid" || break
    sleep 0.1
  done
  echo "bench/peers: florrim-host serve did not start: $(tail -n 3 "$S/florrim.err")" >&2
  stop "$fpid"; fpid=
  return 1
}

wait_http() {  # URL PID: until the server answers at all, 10 s at most
  for _ in $(seq 100); do
    alive "$2" || return 1
    [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "$1")" != 000 ] && return 0
    sleep 0.1
  done
  return 1
}

start_apache() {
  aport=$(free_port)
  local a="$P/apache"
  cat >"$a/httpd.conf" <<CONF
ServerRoot "$a"
ServerName 127.0.0.1
Listen 127.0.0.1:$aport
PidFile "$a/run/httpd.pid"
DefaultRuntimeDir "$a/run"
Mutex file:$a/run default
ErrorLog "$a/error.log"
LogLevel warn
LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so
LoadModule include_module /usr/lib/apache2/modules/mod_include.so
$( [ $root -eq 1 ] && printf 'User www-data\nGroup www-data\n' )
StartServers 8
ServerLimit 8
ThreadsPerChild 64
MaxRequestWorkers 512
MinSpareThreads 64
MaxSpareThreads 512
KeepAlive On
MaxKeepAliveRequests 0
KeepAliveTimeout 5
Timeout 10
HostnameLookups Off
TypesConfig /dev/null
AddType text/html .html .shtml
AddOutputFilter INCLUDES .shtml
DocumentRoot "$a/htdocs"
<Directory />
  AllowOverride None
  Require all denied
</Directory>
<Directory "$a/htdocs">
  Options +Includes
  Require all granted
</Directory>
CONF
  /usr/sbin/apache2 -f "$a/httpd.conf" -DFOREGROUND >"$S/apache.out" 2>&1 &
  apid=$!
  wait_http "http://127.0.0.1:$aport/" "$apid" && return 0
  echo "bench/peers: Apache httpd did not start: $(tail -n 3 "$S/apache.out" "$a/error.log" 2>/dev/null)" >&2
  stop "$apid"; apid=
  return 1
}

start_php() {
  nport=$(free_port)
  local p="$P/php" n="$P/nginx"
  cat >"$p/fpm.conf" <<CONF
[global]
pid = $p/fpm.pid
error_log = $p/fpm.log
daemonize = no
[bench]
$( [ $root -eq 1 ] && printf 'user = www-data\ngroup = www-data\n' )
listen = $p/fpm.sock
listen.mode = 0666
listen.backlog = 4096
pm = static
pm.max_children = $WORKERS
php_admin_value[date.timezone] = UTC
CONF
  cat >"$n/nginx.conf" <<CONF
$( [ $root -eq 1 ] && echo "user www-data www-data;" )
daemon off;
worker_processes $WORKERS;
pid $n/nginx.pid;
error_log $n/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  client_body_temp_path $n/client_body; proxy_temp_path $n/proxy; fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi; scgi_temp_path $n/scgi;
  server {
    listen 127.0.0.1:$nport;
    root $p/htdocs;
    location ~ \.php\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_pass unix:$p/fpm.sock;
    }
  }
}
CONF
  /usr/sbin/php-fpm8.2 --nodaemonize --fpm-config "$p/fpm.conf" >"$S/fpm.out" 2>&1 &
  fpmpid=$!
  /usr/sbin/nginx -p "$n" -e "$n/error.log" -c "$n/nginx.conf" >"$S/nginx.out" 2>&1 &
  ngxpid=$!
  for _ in $(seq 100); do [ -S "$p/fpm.sock" ] && break; alive "$fpmpid" || break; sleep 0.1; done
  [ -S "$p/fpm.sock" ] && wait_http "http://127.0.0.1:$nport/static.bin" "$ngxpid" && return 0
  echo "bench/peers: PHP-FPM behind nginx did not start: $(tail -n 3 "$S/fpm.out" "$S/nginx.out" "$n/error.log" 2>/dev/null)" >&2
  stop "$ngxpid"; stop "$fpmpid"; ngxpid='' fpmpid=''
  return 1
}

# The servers' processes (each server's own and their children) for the memory samples.
pids_of() {
  case "$1" in
    florrim) echo "$fpid" ;;
    apache-ssi) echo "$apid" ;;
    php-fpm+nginx) echo "$fpmpid $ngxpid" ;;
    nginx) echo "$ngxpid" ;;
  esac
}
url_of() {  # SERVER PAGE
  case "$1" in
    florrim) echo "http://127.0.0.1:$fport/$2" ;;
    apache-ssi) echo "http://127.0.0.1:$aport/$2" ;;
    php-fpm+nginx | nginx) echo "http://127.0.0.1:$nport/$2" ;;
  esac
}

# Samples the summed resident memory (VmRSS) of the processes given and their children every
# 0.2 s into $S/rss.max (the largest sum, KiB) until sampler_stop, which prints it in MB.
sampler_start() {
  local list
  list=$(echo "$*" | tr ' ' ,)
  echo 0 >"$S/rss.max"
  (
    max=0
    while :; do
      kb=$(ps -o rss= -p "$list" --ppid "$list" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
      [ "$kb" -gt "$max" ] && { max=$kb; echo "$max" >"$S/rss.max"; }
      sleep 0.2
    done
  ) &
  sampler=$!
}
sampler_stop() {
  kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null; sampler=
  awk '{ printf "%.0f", $1 / 1024 }' "$S/rss.max"
}

# One wrk run: "REQUESTS_PER_S P50_MS P99_MS ERRORS RESPONSES NON2XX" (errors are the answers
# wrk counts as failed, status 400 and up, and its socket errors: connect, read, write, timeout).
load() {  # URL CONNECTIONS [LUA]
  local threads=$(($2 < 4 ? $2 : 4)) script=()
  [ -n "${3:-}" ] && script=(-s "$3")
  timeout -k 5 $((SECONDS_EACH + 20)) wrk -t$threads -c"$2" -d${SECONDS_EACH}s --timeout 2s --latency \
    "${script[@]}" "$1" 2>&1 | tee -a "$S/wrk.log" | awk '
    function ms(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0
      if (v ~ /m$/) return substr(v, 1, length(v) - 1) * 60000
      if (v ~ /s$/) return substr(v, 1, length(v) - 1) * 1000
      return v + 0
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    / requests in / { n = $1 }
    /Socket errors:/ { gsub(/,/, ""); err += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { err += $NF; bad = $NF }
    END {
      if (rps == "") print "nan nan nan nan nan nan"
      else printf "%.0f %.2f %.2f %d %d %d\n", rps, p50, p99, err, n, bad
    }'
}

declare -A result checked restarts pagefile
# measure KEY SERVER FILE CONNECTIONS [LUA]: the figures of one run, with the server's memory,
# into result[KEY] as "RPS P50 P99 ERRORS RESPONSES NON2XX MB", or a word
# saying why there are none. A serve that is gone is started again for the next run.
measure() {
  local key="$1" figures mb
  shift
  if [ "$1" = florrim ] && ! alive "$fpid"; then
    restarts[florrim]=$((${restarts[florrim]:-0} + 1))
    stop "$fpid"; fpid=
    start_florrim "$site" || { result[$key]="failed (not running)"; return; }
  fi
  # shellcheck disable=SC2046
  alive $(pids_of "$1" | cut -d' ' -f1) || { result[$key]="failed (not running)"; return; }
  # shellcheck disable=SC2046
  sampler_start $(pids_of "$1")
  figures=$(load "$(url_of "$1" "$2")" "$3" "${4:-}")
  mb=$(sampler_stop)
  if [ "$1" = florrim ] && ! alive "$fpid"; then
    result[$key]="crashed"
    echo "bench/peers: florrim-host serve ended during $2 at c$3: $(tail -n 2 "$S/florrim.err")" >&2
  elif [ "${figures%% *}" = nan ]; then
    result[$key]="failed (no figures)"
  else
    result[$key]="$figures $mb"
  fi
}

# check SERVER PAGE NAME [post]: the body must be the expected bytes (and a post must have
# appended exactly one line), else the pair is marked failed and never timed.
check() {
  local body="$S/bodies/$1-$3" code args=()
  [ "${4:-}" = post ] && args=(--data 'message=hello+world')
  code=$(curl -s --max-time 10 -o "$body" -w '%{http_code}' "${args[@]}" "$(url_of "$1" "$2")")
  if [ "$code" != 200 ] || ! cmp -s "$body" "$x/$3"; then
    echo "bench/peers: $1 $3: status $code, $(wc -c <"$body" 2>/dev/null || echo 0) bytes; differs from the expected $(wc -c <"$x/$3") bytes: $(cmp "$body" "$x/$3" 2>&1 | head -n 1)" >&2
    checked[$1/$3]="failed (wrong body)"
    return
  fi
  if [ "${4:-}" = post ]; then
    local file="$site/data/guestbook.txt"
    [ "$1" = php-fpm+nginx ] && file="$P/php/htdocs/data/guestbook.txt"
    if ! cmp -s "$file" "$x/appended"; then
      echo "bench/peers: $1 $3: the file holds $(wc -c <"$file" 2>/dev/null || echo 0) bytes, not one line \"hello world\"" >&2
      checked[$1/$3]="failed (wrong file)"
      return
    fi
  fi
  checked[$1/$3]=ok
}

cell() {  # RESULT: "R req/s, p50/p99 ms, errors, MB" or the word as it is
  local r="$1"
  if is_num "${r%% *}"; then
    read -r rps p50 p99 err _ _ mb <<<"$r"
    echo "$rps req/s, p50 $p50 ms, p99 $p99 ms, $err err, $mb MB"
  else
    echo "$r"
  fi
}
field() {  # RESULT N: the Nth figure, or - when the run has none
  if is_num "${1%% *}"; then echo "$1" | cut -d' ' -f"$2"; else echo -; fi
}

# --- start, check, time
start_florrim "$site" || exit 1
start_apache
start_php

for page in include list info append; do
  for server in florrim apache-ssi php-fpm+nginx; do
    case "$server/$page" in
      apache-ssi/list | apache-ssi/append) checked[$server/$page]="n/a (needs CGI)"; continue ;;
    esac
    case "$server" in
      apache-ssi) [ -n "$apid" ] || { checked[$server/$page]="failed (not running)"; continue; } ;;
      php-fpm+nginx) [ -n "$ngxpid" ] || { checked[$server/$page]="failed (not running)"; continue; } ;;
    esac
    case "$server" in
      florrim) file=$page.html; [ $page = append ] && file=append.post.html ;;
      apache-ssi) file=$page.shtml ;;
      php-fpm+nginx) file=$page.php ;;
    esac
    pagefile[$server/$page]=$file
    if [ $page = append ]; then check "$server" "$file" "$page" post; else check "$server" "$file" "$page"; fi
  done
done

peers_of() {  # PAGE
  echo apache-ssi php-fpm+nginx
}

for page in include list info append; do
  lua=
  [ $page = append ] && lua="$S/post.lua"
  for c in $LEVELS; do
    # The servers take turns at each level, so that a change in the machine's load falls on all.
    for server in florrim $(peers_of $page); do
      if [ "${checked[$server/$page]}" = ok ]; then
        measure "$server/$page/$c" "$server" "${pagefile[$server/$page]}" "$c" "$lua"
      else
        result[$server/$page/$c]="${checked[$server/$page]}"
      fi
    done
  done

  errors=0 errors_known=1
  for c in $LEVELS; do
    f="${result[florrim/$page/$c]}"
    best='' best_rps=''
    for server in $(peers_of $page); do
      r=$(field "${result[$server/$page/$c]}" 1)
      if is_num "$r" && { [ -z "$best_rps" ] || [ "$r" -gt "$best_rps" ]; }; then best=$server best_rps=$r; fi
    done
    f_rps=$(field "$f" 1)
    [ "$f_rps" = - ] && f_rps="$(cell "$f")"
    out "$page c$c req/s (ratio: florrim/best peer)" "$f_rps" "${best:--}" "${best_rps:--}" \
      "$(ratio "$(field "$f" 1)" "${best_rps:--}")" "$(field "$f" 7)"
    out "$page c$c detail" "$(cell "$f")" - - - "$(field "$f" 7)"
    for server in $(peers_of $page); do
      out "$page c$c detail" - "$server" "$(cell "${result[$server/$page/$c]}")" - -
    done
    e=$(field "$f" 4)
    if is_num "$e"; then errors=$((errors + e)); else errors_known=0; fi
  done
  f="${result[florrim/$page/256]}"
  best='' best_p99=''
  for server in $(peers_of $page); do
    r=$(field "${result[$server/$page/256]}" 3)
    if is_num "$r" && { [ -z "$best_p99" ] || awk -v a="$r" -v b="$best_p99" 'BEGIN { exit !(a < b) }'; }; then
      best=$server best_p99=$r
    fi
  done
  out "$page c256 p99 ms (target <= 20)" "$(field "$f" 3)" "${best:--}" "${best_p99:--}" - "$(field "$f" 7)"
  [ $errors_known -eq 1 ] || errors="$errors (and runs without figures)"
  out "$page errors, c1 to c256 (target 0)" "$errors" - - - -
done

# --- the appended files: whole lines only, one for each answer given (and one for the check)
declare -A appended
for server in florrim php-fpm+nginx; do
  [ "${checked[$server/append]}" = ok ] || continue
  file="$site/data/guestbook.txt"
  [ $server = php-fpm+nginx ] && file="$P/php/htdocs/data/guestbook.txt"
  answers=1
  for c in $LEVELS; do
    r="${result[$server/append/$c]}"
    is_num "${r%% *}" && answers=$((answers + $(field "$r" 5) - $(field "$r" 6)))
  done
  read -r lines bad <<<"$(awk '$0 != "hello world\r" { bad++ } END { print NR, bad + 0 }' "$file")"
  verdict="intact"
  [ "$bad" -gt 0 ] && verdict="$bad broken lines"
  [ "$lines" -lt "$answers" ] && verdict="$verdict, $((answers - lines)) answers lost"
  appended[$server]="$lines lines for $answers answers, $verdict"
done
out "append file: lines for 2xx answers" "${appended[florrim]:-failed}" php-fpm+nginx "${appended[php-fpm+nginx]:-failed}" - -

# --- the static 64 KiB file beside nginx alone, and a page with no tags beside its bytes as a file
for c in 8 64; do
  measure florrim/static.bin/$c florrim static.bin $c
  if [ -n "$ngxpid" ]; then measure nginx/static.bin/$c nginx static.bin $c; else result[nginx/static.bin/$c]="failed (not running)"; fi
  measure florrim/notags.html/$c florrim notags.html $c
  measure florrim/notags.txt/$c florrim notags.txt $c
done
for c in 8 64; do
  f="${result[florrim/static.bin/$c]}" n="${result[nginx/static.bin/$c]}"
  out "static 64 KiB c$c req/s (ratio: florrim/nginx, target >= 0.8)" "$(field "$f" 1)" nginx "$(field "$n" 1)" \
    "$(ratio "$(field "$f" 1)" "$(field "$n" 1)")" "$(field "$f" 7)"
  out "static 64 KiB c$c detail" "$(cell "$f")" nginx "$(cell "$n")" - "$(field "$f" 7)"
done
for c in 8 64; do
  f="${result[florrim/notags.html/$c]}" n="${result[florrim/notags.txt/$c]}"
  out "page without tags c$c req/s (ratio: page/same bytes as a file, target >= 0.8)" "$(field "$f" 1)" \
    "florrim static file" "$(field "$n" 1)" "$(ratio "$(field "$f" 1)" "$(field "$n" 1)")" "$(field "$f" 7)"
  out "page without tags c$c detail" "$(cell "$f")" "florrim static file" "$(cell "$n")" - "$(field "$f" 7)"
done
[ -n "${restarts[florrim]:-}" ] && out "serve ended during the runs above and was started again" "${restarts[florrim]} times" - - - -

# The peers are done: the stress runs have the machine to themselves.
stop "$apid"; stop "$ngxpid"; stop "$fpmpid"; apid='' ngxpid='' fpmpid=''
stop "$fpid"; fpid=

# --- stress: eight GETs at once of a page that includes a large file, on a fresh serve, whose
# resident peak (VmHWM, with its children's) is sampled while they run.
big="$site/big.bin"
head -c $((BIG_MIB << 20)) /dev/urandom >"$big"
printf '<quibIncludeFile fileLocation="/big.bin">' >"$site/big.html"
goal=$((BIG_MIB * 5 / 4 + 64))
name="8 GETs of a $BIG_MIB MiB include"
if start_florrim "$site"; then
  echo 0 >"$S/hwm.max"
  (
    max=0
    while :; do
      kb=0
      for p in $fpid $(ps -o pid= --ppid "$fpid" 2>/dev/null); do
        v=$(awk '/^VmHWM:/ { print $2 }' "/proc/$p/status" 2>/dev/null)
        kb=$((kb + ${v:-0}))
      done
      [ "$kb" -gt "$max" ] && { max=$kb; echo "$max" >"$S/hwm.max"; }
      sleep 0.1
    done
  ) &
  sampler=$!
  getters=()
  for i in $(seq 8); do
    (
      curl -s --max-time 60 "http://127.0.0.1:$fport/big.html" 2>/dev/null | cmp -s - "$big"
      echo "${PIPESTATUS[0]} ${PIPESTATUS[1]}" >"$S/big.$i"
    ) &
    getters+=($!)
  done
  wait "${getters[@]}"
  sleep 0.3
  kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null; sampler=
  peak=$(awk '{ printf "%.0f", $1 / 1024 }' "$S/hwm.max")
  whole=$(cat "$S"/big.? | grep -c '^0 0$')
  if alive "$fpid"; then up=yes; else up="no: crashed"; echo "bench/peers: serve ended during the $BIG_MIB MiB include: $(tail -n 2 "$S/florrim.err")" >&2; fi
  out "$name: serve stayed up" "$up" - - - "$peak"
  out "$name: whole responses (target 8/8)" "$whole/8" - - - "$peak"
  out "$name: serve peak MB (ratio: peak/goal, target <= 1)" "$peak" "goal 1.25 x file + 64" "$goal" \
    "$(ratio "$peak" "$goal")" "$peak"
  stop "$fpid"; fpid=
else
  out "$name" "failed (serve did not start)" - - - -
fi
rm -f "$big"

# --- stress: slow clients that hold connections open, beside a probe of the demo page once a second.
name="$SLOW_CLIENTS slow clients"
demo="$S/demo"
cp -r "$here/examples/site" "$demo"
rm -rf "$demo/logs" "$demo/scratch"
if start_florrim "$demo"; then
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "http://127.0.0.1:$fport/")
  [ "$code" = 200 ] || echo "bench/peers: the demo page answers $code before the slow clients" >&2
  line=$(timeout -k 5 $((SLOW_SECONDS + 40)) $PY "$here/bench/peers/slow_clients.py" "$fport" / \
    "$SLOW_CLIENTS" "$SLOW_SECONDS")
  probes=$(sed -n 's/.*probes=\([0-9]*\).*/\1/p' <<<"$line")
  if [ -n "$probes" ]; then
    get() { sed -n "s/.*$1=\\([0-9]*\\).*/\\1/p" <<<"$line"; }
    if alive "$fpid"; then up=yes; else up="no: crashed"; fi
    out "$name: probes answered within 1 s (target all)" "$(get answered_1s)/$probes" - - - -
    out "$name: worst probe ms (target <= 1000)" "$(get worst_ms)" - - - -
    out "$name: serve stayed up; slow clients connected, still held" "$up; $(get slow_connected), $(get slow_held)" - - - -
  else
    out "$name" "failed (the client script gave nothing)" - - - -
  fi
  stop "$fpid"; fpid=
else
  out "$name" "failed (serve did not start)" - - - -
fi
