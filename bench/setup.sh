#!/bin/bash
# Installs what `make bench` measures with when missing: hyperfine, PHP's command line, GNU time,
# and for the serving benchmarks the peers (Apache httpd with mod_include, PHP-FPM, nginx), wrk,
# curl and python3, and for the benchmark of several machines GlusterFS's server and client. The
# benchmarks start every server themselves with their own configuration, so the packages' own
# services are kept from starting while they are installed.
set -euo pipefail
missing=()
for p in hyperfine php-cli time apache2 php8.2-fpm nginx-light wrk curl python3 glusterfs-server glusterfs-client; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "bench: missing packages: ${missing[*]}; run as root: apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "bench: installing ${missing[*]}" >&2

# invoke-rc.d and deb-systemd-invoke ask policy-rc.d; 101 means "do not start". A machine that
# already has one keeps it as it is.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  own_policy=1
fi
trap '[ $own_policy -eq 1 ] && rm -f "$policy"' EXIT

apt-get -o DPkg::Lock::Timeout=600 update -q >&2
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" >&2

# On a machine run by systemd, the services just installed are not started at boot either.
if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
  for p in "${missing[@]}"; do
    case "$p" in
      apache2) systemctl disable --now apache2 >&2 || true ;;
      php8.2-fpm) systemctl disable --now php8.2-fpm >&2 || true ;;
      nginx-light) systemctl disable --now nginx >&2 || true ;;
      glusterfs-server) systemctl disable --now glusterd >&2 || true ;;
    esac
  done
fi
