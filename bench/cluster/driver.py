"""Requests per second of the demo page and of an appending form post on 1, 2 and 3 web machines.

One bed of three web machines (tests/cluster/cluster_bed.py) over a replica 2 GlusterFS volume;
each web machine runs florrim-host serve (the bed's) and PHP-FPM (started here) over its own
mount of the site. A second nginx on the front machine gives every combination a port of its
own: florrim-host or PHP-FPM behind the first 1, 2 or 3 web machines. wrk runs on the front
machine. Every machine's processes are pinned to CPUs of their own when the machine has enough.
Rows as in bench/common.sh, on standard output; progress on standard error.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(source, "tests", "cluster"))
from cluster_bed import Bed, missing_tools, run  # noqa: E402

WEBS = 3
CPUS_EACH = 2
FLORRIM_PORT = 8100  # + number of web machines
PHP_PORT = 8200
FPM_PORT = 9000
PAYLOAD = "x" * 200

POST_PAGE = ('<!DOCTYPE html>\n<html><body>\n'
             '<quibModifyFile mode="append" fileLocation="/data/florrim.log">'
             'id=<quibVar name="form.id"> payload=<quibVar name="form.payload"> end</quibModifyFile>\n'
             '<p>appended <quibVar name="form.id"></p>\n</body></html>\n')
POST_PHP = r'''<!DOCTYPE html>
<html><body>
<?php
$id = $_POST['id'] ?? ''; $payload = $_POST['payload'] ?? '';
if (file_put_contents(__DIR__ . '/data/php.log', "id=$id payload=$payload end\r\n", FILE_APPEND | LOCK_EX) === false) {
    http_response_code(500);
}
?>
<p>appended <?= htmlspecialchars($id) ?></p>
</body></html>
'''
# What examples/site/index.html does, tag for tag.
INDEX_PHP = r'''<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Florrim demo</title></head>
<body>
<?php
$root = __DIR__;
readfile("$root/parts/header.html");
@mkdir("$root/private/logs", 0777, true);
file_put_contents("$root/private/logs/visits.log", "The index page was rendered.\r\n", FILE_APPEND | LOCK_EX);
clearstatcache();
?>
<p>Each render appends a line to private/logs/visits.log, which the server never sends; it now holds <?= filesize("$root/private/logs/visits.log") ?> bytes.</p>

<h2>Documents</h2>
<?php
$docs = [];
foreach (scandir("$root/docs") as $name) {
    if (is_file("$root/docs/$name") && fnmatch('*.txt', $name)) $docs[] = '"' . $name . '"';
}
?>
<p>Text files in docs/: <?= implode(', ', $docs) ?></p>
<p>That is <?= count($docs) ?> files.</p>
<?php $t = filemtime("$root/docs/changes.txt"); ?>
<p>docs/changes.txt is <?= round(filesize("$root/docs/changes.txt") / 1024) ?> K, last changed on
<?= date('l j F Y', $t) ?> at
<?= date('H:i', $t) ?>.</p>

<h2>A scratch folder</h2>
<?php @mkdir("$root/scratch/work", 0777, true); ?>
<p>Made scratch/work: exists is <?= file_exists("$root/scratch/work") ? 'yes' : 'no' ?>, a folder is <?= is_dir("$root/scratch/work") ? 'yes' : 'no' ?>.</p>
<?php @rmdir("$root/scratch/work"); @rmdir("$root/scratch"); clearstatcache(); ?>
<p>Removed scratch again: exists is <?= file_exists("$root/scratch") ? 'yes' : 'no' ?>.</p>

<h2>More pages</h2>
<p><a href="posts.html">A post index</a>, sorted by date with each post's size, and
<a href="guestbook/">a guestbook</a> that appends what a visitor types (served by <code>make serve</code>).</p>
</body>
</html>
'''
POST_LUA = ('wrk.method = "POST"\n'
            'wrk.body = "id=1&payload=%s"\n'
            'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n' % PAYLOAD)


def say(text):
    print("bench/cluster: " + text, file=sys.stderr, flush=True)


def out(*cells):
    print("\t".join(str(c) for c in cells), flush=True)


def layout():
    """CPUs for each web machine, each storage machine and the front (nginx and wrk), or None."""
    cpus = sorted(os.sched_getaffinity(0))
    # Three web machines and two storage machines of CPUS_EACH, and at least as many for the front.
    if len(cpus) < 6 * CPUS_EACH:
        return None
    take = lambda k: ",".join(str(c) for c in cpus[k * CPUS_EACH:(k + 1) * CPUS_EACH])
    webs = [take(k) for k in range(WEBS)]
    storage = [take(WEBS + k) for k in range(2)]
    front = ",".join(str(c) for c in cpus[(WEBS + 2) * CPUS_EACH:])
    return webs, storage, front


def pin(machine, cpus):
    """Every thread of every process on a machine onto its CPUs; what they start later inherits them."""
    for pid in run(["ip", "netns", "pids", machine.name], check=False).stdout.split():
        if int(pid) != os.getpid():
            run(["taskset", "-a", "-cp", cpus, pid.decode()], check=False)


def start_fpm(bed, index, cpus):
    machine = bed.webs[index]
    folder = os.path.join(bed.root, "fpm-" + machine.role)
    os.makedirs(folder)
    conf = os.path.join(folder, "fpm.conf")
    with open(conf, "w") as f:
        # Root, as the bed's serve instances run; as many workers as serve has threads: both wait on
        # the volume for most of a request, so each gets four for each of its machine's CPUs.
        f.write("[global]\npid = %s/fpm.pid\nerror_log = %s/fpm.log\ndaemonize = no\n"
                "[bench]\nuser = root\ngroup = root\nlisten = %s:%d\nlisten.backlog = 4096\n"
                "pm = static\npm.max_children = %d\nphp_admin_value[date.timezone] = UTC\n"
                % (folder, folder, machine.address, FPM_PORT, 4 * CPUS_EACH))
    # nginx names one script path for every machine; each FPM sees its own machine's mount there,
    # bound in a mount namespace of its own.
    common = os.path.join(bed.root, "fpm-root")
    os.makedirs(common, exist_ok=True)
    command = machine.inside(["unshare", "-m", "--propagation", "private", "sh", "-c",
                              'mount --bind "$0" "$1" && exec /usr/sbin/php-fpm8.2 --nodaemonize '
                              '--allow-to-run-as-root --fpm-config "$2"', bed.mounts[index], common, conf])
    if cpus:
        command = ["taskset", "-c", cpus] + command
    bed.processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=open(os.path.join(folder, "fpm.out"), "wb")))


def start_front(bed, cpus):
    """nginx on the front machine: a port for each server and number of web machines."""
    prefix = os.path.join(bed.root, "bench-nginx")
    os.makedirs(prefix)
    blocks = []
    for n in range(1, WEBS + 1):
        blocks.append("  upstream florrim%d {\n%s    keepalive 64;\n  }\n" % (n, "".join(
            "    server %s:8080;\n" % m.address for m in bed.webs[:n])))
        blocks.append("  upstream php%d {\n%s    keepalive 64;\n  }\n" % (n, "".join(
            "    server %s:%d;\n" % (m.address, FPM_PORT) for m in bed.webs[:n])))
        blocks.append("  server {\n    listen %s:%d;\n    location / {\n      proxy_pass http://florrim%d;\n"
                      "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
                      "      proxy_set_header Host $host;\n    }\n  }\n" % (bed.front.address, FLORRIM_PORT + n, n))
        blocks.append("  server {\n    listen %s:%d;\n    location ~ \\.php$ {\n"
                      "      include /etc/nginx/fastcgi_params;\n"
                      "      fastcgi_param SCRIPT_FILENAME %s$fastcgi_script_name;\n"
                      "      fastcgi_keep_conn on;\n      fastcgi_pass php%d;\n    }\n  }\n"
                      % (bed.front.address, PHP_PORT + n, os.path.join(bed.root, "fpm-root", "site"), n))
    conf = ("user root;\ndaemon off;\nworker_processes %d;\npid nginx.pid;\nerror_log error.log warn;\n"
            "events { worker_connections 4096; }\n"
            "http {\n  access_log off;\n  client_body_temp_path client_body;\n  proxy_temp_path proxy;\n"
            "  fastcgi_temp_path fastcgi;\n  uwsgi_temp_path uwsgi;\n  scgi_temp_path scgi;\n"
            "%s}\n" % (max(2, len(cpus.split(",")) - 2) if cpus else 4, "".join(blocks)))
    path = os.path.join(prefix, "nginx.conf")
    with open(path, "w") as f:
        f.write(conf)
    command = bed.front.inside(["/usr/sbin/nginx", "-p", prefix, "-c", path])
    if cpus:
        command = ["taskset", "-c", cpus] + command
    bed.processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))


def fetch(bed, port, target, post=False):
    arguments = ["curl", "-s", "-o", "-", "-w", "\n%{http_code}", "--max-time", "10"]
    if post:
        arguments += ["--data", "id=0&payload=" + PAYLOAD]
    done = run(bed.front.inside(arguments + ["http://%s:%d%s" % (bed.front.address, port, target)]), check=False)
    text = done.stdout.decode(errors="replace")
    body, _, status = text.rpartition("\n")
    return status, body


def wrk(bed, port, target, post, seconds, connections, cpus, scratch):
    arguments = ["wrk", "-t", "4", "-c", str(connections), "-d", "%ds" % seconds, "--timeout", "5s", "--latency"]
    if post:
        script = os.path.join(scratch, "post.lua")
        with open(script, "w") as f:
            f.write(POST_LUA)
        arguments += ["-s", script]
    command = bed.front.inside(arguments + ["http://%s:%d%s" % (bed.front.address, port, target)])
    if cpus:
        command = ["taskset", "-c", cpus] + command
    text = run(command, timeout=seconds + 60, check=False).stdout.decode(errors="replace")
    rps = re.search(r"Requests/sec:\s+([\d.]+)", text)
    total = re.search(r"(\d+) requests in", text)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    sock = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    errors = (int(bad.group(1)) if bad else 0) + (sum(int(g) for g in sock.groups()) if sock else 0)
    detail = "non-2xx %s, socket %s" % (bad.group(1) if bad else 0, "/".join(sock.groups()) if sock else "0")
    p99 = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)
    p99_ms = "%.0f" % (float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)]) if p99 else "-"
    return (float(rps.group(1)) if rps else None), (int(total.group(1)) if total else 0), errors, detail, p99_ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()
    missing = missing_tools() + [t for t in ["/usr/sbin/php-fpm8.2", "/usr/bin/wrk", "/usr/bin/curl",
                                             "/usr/bin/taskset"] if not os.path.exists(t)]
    if missing:
        say("missing (bench/setup.sh installs them): " + ", ".join(missing))
        return 1
    cpus = layout()
    bed = Bed(options.program, web_count=WEBS, serve_threads=4 * CPUS_EACH)  # as PHP-FPM's workers

    def stopped(number, frame):
        bed.stop()
        os._exit(143)
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGINT, stopped)
    started = time.time()
    try:
        bed.start()
        site = bed.site[0]
        shutil.copytree(os.path.join(source, "examples", "site"), site, dirs_exist_ok=True)
        os.makedirs(os.path.join(site, "data"), exist_ok=True)
        for name, text in [("posts.post.html", POST_PAGE), ("post.php", POST_PHP), ("index.php", INDEX_PHP),
                           ("ready.txt", "ready")]:
            with open(os.path.join(site, name), "w", newline="") as f:
                f.write(text)
        for index in range(WEBS):
            start_fpm(bed, index, cpus[0][index] if cpus else None)
        start_front(bed, cpus[2] if cpus else None)
        if cpus:
            for machine, each in zip(bed.webs + bed.storage + [bed.front], cpus[0] + cpus[1] + [cpus[2]]):
                pin(machine, each)
            pinned = "webs %s; storage %s; front (nginx, wrk) %s" % (" / ".join(cpus[0]), " / ".join(cpus[1]), cpus[2])
        else:
            pinned = "none (fewer than %d CPUs)" % (6 * CPUS_EACH)
        # Every combination answers both pages with the page's own bytes before anything is timed.
        deadline = time.time() + 60
        pages = {"demo": ("/index.html", "/index.php", False), "post": ("/posts.post.html", "/post.php", True)}
        wrong = {}
        for n in range(1, WEBS + 1):
            for server, port in [("florrim", FLORRIM_PORT + n), ("php", PHP_PORT + n)]:
                for page, (florrim_target, php_target, post) in pages.items():
                    target = florrim_target if server == "florrim" else php_target
                    while True:
                        status, body = fetch(bed, port, target, post)
                        good = status == "200" and ("bytes.</p>" in body if page == "demo" else "appended 0" in body)
                        if good or time.time() > deadline:
                            break
                        time.sleep(0.3)
                    if not good:
                        wrong[(server, page, n)] = "%s %s" % (status, body[:200].replace("\n", " "))
        say("bed up in %.0f s; pinned: %s" % (time.time() - started, pinned))
        for key, text in wrong.items():
            say("%s %s on %d machines answered wrongly: %s" % (*key, text))
        results = {}
        answered = {"florrim": 0, "php": 0}
        for page, (florrim_target, php_target, post) in pages.items():
            for n in range(1, WEBS + 1):
                # The two servers take turns at each size, so that a change in the machine's load falls on both.
                for server, port, target in [("florrim", FLORRIM_PORT + n, florrim_target),
                                             ("php", PHP_PORT + n, php_target)]:
                    if (server, page, n) in wrong:
                        results[(server, page, n)] = (None, 0, 0, "wrong body", "-")
                        continue
                    results[(server, page, n)] = wrk(bed, port, target, post, options.seconds, options.connections,
                                                     cpus[2] if cpus else None, options.scratch)
                    if post:
                        answered[server] += results[(server, page, n)][1] - results[(server, page, n)][2]
                    r = results[(server, page, n)]
                    say("%s %s %d machines: %s req/s, p99 %s ms, %s errors (%s; socket: connect/read/write/timeout)"
                        % (server, page, n, r[0], r[4], r[2], r[3]))
        rate = lambda r: "%.0f" % r[0] if r[0] is not None else "failed"
        for page in pages:
            for n in range(1, WEBS + 1):
                f, p = results[("florrim", page, n)], results[("php", page, n)]
                ratio = "%.2f" % (f[0] / p[0]) if f[0] and p[0] else "-"
                out("cluster %s %d web req/s (ratio: florrim/php)" % (page, n), rate(f), "php-fpm", rate(p), ratio, "-")
            for server in ("florrim", "php"):
                base = results[(server, page, 1)][0]
                growth = ("/".join("%.2f" % (results[(server, page, n)][0] / base) if results[(server, page, n)][0]
                                   else "-" for n in range(1, WEBS + 1)) if base else "-")
                out("cluster %s growth 1/2/3 webs (%s)" % (page, server), growth, "-", "-", "-", "-")
            out("cluster %s errors, 1/2/3 webs" % page,
                "/".join(str(results[("florrim", page, n)][2]) for n in range(1, WEBS + 1)), "php-fpm",
                "/".join(str(results[("php", page, n)][2]) for n in range(1, WEBS + 1)), "-", "-")
            out("cluster %s p99 ms, 1/2/3 webs" % page,
                "/".join(results[("florrim", page, n)][4] for n in range(1, WEBS + 1)), "php-fpm",
                "/".join(results[("php", page, n)][4] for n in range(1, WEBS + 1)), "-", "-")
        # Each answered post is a line in the file, once (the one check post of each combination too).
        for server, name in [("florrim", "florrim.log"), ("php", "php.log")]:
            lines = [len(copy.splitlines()) for copy in bed.stored(os.path.join("data", name))]
            checks = sum(1 for n in range(1, WEBS + 1) if (server, "post", n) not in wrong)
            out("cluster post (%s): lines for 2xx answers" % server,
                "%s for %d" % ("/".join(str(k) for k in lines), answered[server] + checks), "-", "-", "-", "-")
        out("cluster pinned CPUs", pinned.replace("\t", " "), "-", "-", "-", "-")
        return 0
    finally:
        bed.stop()
        say("whole run %.0f s" % (time.time() - started))


if __name__ == "__main__":
    sys.exit(main())
