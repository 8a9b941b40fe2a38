"""A test bed of machines on this one: network namespaces joined by a bridge, a GlusterFS volume, web machines.

Two storage machines hold a `replica 2` volume (one glusterd each, every one
with its own working folder, socket and address); each web machine mounts it
through the FUSE client started in its own namespace, so that the client
talks to the servers over the bed's network while the mount is seen here; a
front machine runs nginx. Addresses are in 198.18.0.0/15 and exist only inside
the namespaces; nothing listens outside them. Everything is made by start()
and removed by stop(), which also runs when start() fails half way.
"""
import ctypes
import os
import shutil
import subprocess
import tempfile
import time

CLONE_NEWNET = 0x40000000
VOLUME = "site"
SUBNET = "198.18.0"
# Where glusterd and its bricks leave sockets and logs of their own; what the bed adds there it removes.
GLUSTER_LEFTOVERS = ["/var/run/gluster", "/var/log/glusterfs/bricks"]


def run(arguments, timeout=60, check=True):
    done = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    if check and done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s %s" % (" ".join(arguments), done.returncode,
                                                        done.stdout.decode(errors="replace"),
                                                        done.stderr.decode(errors="replace")))
    return done


def missing_tools():
    """What this bed needs and the machine lacks (scripts/setup.sh installs them)."""
    needed = ["/usr/sbin/glusterd", "/usr/sbin/glusterfs", "/usr/sbin/gluster", "/usr/sbin/nginx", "/usr/bin/nsenter"]
    return [tool for tool in needed if not os.path.exists(tool)] + ([] if shutil.which("ip") else ["ip"])


class Machine:
    def __init__(self, bed, role, number):
        self.role = role
        self.name = "%s-%s" % (bed.tag, role)
        self.address = "%s.%d" % (SUBNET, number)
        self.netns = "/run/netns/" + self.name

    def inside(self, arguments):
        return ["nsenter", "--net=" + self.netns] + list(arguments)


class Bed:
    def __init__(self, program, web_count=2, serve_threads=4):
        self.program = program
        self.tag = "flc%d" % (os.getpid() % 100000)
        self.root = tempfile.mkdtemp(prefix="florrim-cluster-")
        self.lan = "%s-lan" % self.tag
        self.storage = [Machine(self, "s%d" % i, i) for i in (1, 2)]
        self.webs = [Machine(self, "w%d" % i, 10 + i) for i in range(1, web_count + 1)]
        self.front = Machine(self, "front", 100)
        self.serve_threads = serve_threads
        self.namespaces = []
        self.mounts = []       # one per web machine
        self.processes = []    # serve instances and nginx
        self.front_fd = None

    # Making the bed.

    def start(self):
        self.leftovers_before = {folder: set(os.listdir(folder)) if os.path.isdir(folder) else set()
                                 for folder in GLUSTER_LEFTOVERS}
        try:
            self._network()
            self._storage()
            self._mounts()
            self._site()
            self._serve()
            self._nginx()
        except BaseException:
            self.stop()
            raise

    def _namespace(self, name):
        run(["ip", "netns", "add", name])
        self.namespaces.append(name)

    def _network(self):
        self._namespace(self.lan)
        run(["ip", "-n", self.lan, "link", "add", "br0", "type", "bridge"])
        run(["ip", "-n", self.lan, "link", "set", "br0", "up"])
        for index, machine in enumerate(self.storage + self.webs + [self.front]):
            self._namespace(machine.name)
            port = "p%d" % index
            run(["ip", "link", "add", "eth0", "netns", machine.name, "type", "veth", "peer", "name", port,
                 "netns", self.lan])
            run(["ip", "-n", self.lan, "link", "set", port, "master", "br0", "up"])
            run(["ip", "-n", machine.name, "addr", "add", machine.address + "/24", "dev", "eth0"])
            run(["ip", "-n", machine.name, "link", "set", "eth0", "up"])
            run(["ip", "-n", machine.name, "link", "set", "lo", "up"])

    def stored(self, relative):
        """A site file as each storage machine's brick holds it: what the servers have, which no
        client's cache of sizes and pages can make look shorter."""
        copies = []
        for machine in self.storage:
            with open(os.path.join(self.root, machine.role, "brick", "site", relative), newline="") as f:
                copies.append(f.read())
        return copies

    def gluster(self, *arguments, timeout=60):
        socket_path = os.path.join(self.root, self.storage[0].role, "glusterd.socket")
        return run(["gluster", "--glusterd-sock=" + socket_path, "--mode=script", "--timeout=%d" % timeout]
                   + list(arguments), timeout=timeout + 10)

    def _storage(self):
        for machine in self.storage:
            folder = os.path.join(self.root, machine.role)
            os.makedirs(os.path.join(folder, "work"))
            os.makedirs(os.path.join(folder, "brick"))
            volfile = os.path.join(folder, "glusterd.vol")
            # The packaged glusterd.vol, but its own folder, socket and address, so that two can run here.
            with open(volfile, "w") as f:
                f.write("volume management\n    type mgmt/glusterd\n"
                        "    option working-directory %s/work\n"
                        "    option glusterd-sockfile %s/glusterd.socket\n"
                        "    option transport-type socket\n"
                        "    option transport.address-family inet\n"
                        "    option transport.socket.bind-address %s\n"
                        "    option transport.socket.listen-port 24007\n"
                        "    option transport.socket.keepalive-time 10\n"
                        "    option transport.socket.keepalive-interval 2\n"
                        "    option transport.tcp-user-timeout 0\n"
                        "    option transport.socket.read-fail-log off\n"
                        "    option ping-timeout 0\n    option event-threads 1\n    option max-port 60999\n"
                        "end-volume\n" % (folder, folder, machine.address))
            run(machine.inside(["glusterd", "-f", volfile, "-p", os.path.join(folder, "glusterd.pid"),
                                "-l", os.path.join(folder, "glusterd.log")]))
        self._wait_for(lambda: os.path.exists(os.path.join(self.root, "s1", "glusterd.socket")), "glusterd")
        self._retry(lambda: self.gluster("peer", "probe", self.storage[1].address, timeout=20), "peer probe")
        bricks = ["%s:%s" % (m.address, os.path.join(self.root, m.role, "brick")) for m in self.storage]
        # force: the bricks are on the root file system, which glusterd otherwise refuses.
        self._retry(lambda: self.gluster("volume", "create", VOLUME, "replica", "2", *bricks, "force"),
                    "volume create")
        # Both glusterd here would share one self-heal daemon's files; the test needs no healing.
        self.gluster("volume", "set", VOLUME, "cluster.self-heal-daemon", "off")
        self.gluster("volume", "start", VOLUME)

    def _mounts(self):
        for index, machine in enumerate(self.webs):
            mount = os.path.join(self.root, "mnt-" + machine.role)
            os.makedirs(mount)
            server = self.storage[index % len(self.storage)].address
            run(machine.inside(["glusterfs", "--volfile-server=" + server, "--volfile-id=" + VOLUME,
                                "--log-file=" + os.path.join(self.root, machine.role + "-client.log"), mount]))
            self.mounts.append(mount)
            self._wait_for(lambda: os.path.ismount(mount), "the mount of " + machine.role)

    def _site(self):
        self.site = [os.path.join(mount, "site") for mount in self.mounts]
        os.makedirs(self.site[0], exist_ok=True)
        for each in self.site:
            self._wait_for(lambda: os.path.isdir(each), "the site on every mount")

    def _serve(self):
        self.serve_logs = []
        for index, machine in enumerate(self.webs):
            state = os.path.join(self.root, "state-" + machine.role)
            os.makedirs(state)
            log = os.path.join(self.root, machine.role + "-access.log")
            stderr = open(os.path.join(self.root, machine.role + "-serve.stderr"), "wb")
            self.serve_logs.append(log)
            self.processes.append(subprocess.Popen(
                machine.inside([self.program, "serve", "--site", self.site[index], "--state", state, "--listen",
                                machine.address + ":8080", "--threads", str(self.serve_threads), "--no-admin",
                                "--log", log]),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr))
            stderr.close()

    def nginx_conf(self, source):
        """The shipped nginx.conf, its upstream on the web machines and its front on the front machine."""
        with open(os.path.join(source, "examples", "nginx", "cluster.conf")) as f:
            conf = f.read()
        servers = "".join("        server %s:8080 max_fails=3 fail_timeout=5s;\n" % m.address for m in self.webs)
        conf = conf.replace("        server 198.18.0.11:8080 max_fails=3 fail_timeout=5s;\n"
                            "        server 198.18.0.12:8080 max_fails=3 fail_timeout=5s;\n", servers)
        return "user root;\ndaemon off;\n" + conf.replace("listen 198.18.0.100:8080", "listen %s:8080"
                                                          % self.front.address)

    def _nginx(self):
        prefix = os.path.join(self.root, "nginx")
        os.makedirs(prefix)
        conf_path = os.path.join(prefix, "nginx.conf")
        source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        with open(conf_path, "w") as f:
            f.write(self.nginx_conf(source))
        self.processes.append(subprocess.Popen(self.front.inside(["/usr/sbin/nginx", "-p", prefix, "-c", conf_path]),
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))

    # Talking to it.

    def enter_front(self):
        """Moves this thread, and every thread it starts from now on, onto the front machine's network."""
        libc = ctypes.CDLL(None, use_errno=True)
        self.front_fd = os.open(self.front.netns, os.O_RDONLY)
        if libc.setns(self.front_fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")

    def render(self, web_index, page, form=()):
        """florrim-host render on a web machine's mount: (status, standard error)."""
        arguments = [self.program, "render", "--quiet", "--state", os.path.join(self.root, "state-render"),
                     "--site", self.site[web_index], os.path.join(self.site[web_index], page)]
        for name, value in form:
            arguments += ["--form", "%s=%s" % (name, value)]
        done = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=60)
        return done.returncode, done.stderr.decode(errors="replace")

    # Taking it down: every step is tried whatever the others did.

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        for mount in self.mounts:
            run(["umount", "-l", mount], check=False)
        self.mounts = []
        if self.front_fd is not None:
            os.close(self.front_fd)
        # What still runs on a machine (glusterd, bricks, the clients) goes with it.
        for name in reversed(self.namespaces):
            pids = run(["ip", "netns", "pids", name], check=False).stdout.split()
            for pid in pids:
                # This process is on the front machine's network too.
                if pid == str(os.getpid()).encode():
                    continue
                try:
                    os.kill(int(pid), 9)
                except (ProcessLookupError, ValueError):
                    pass
        for name in reversed(self.namespaces):
            run(["ip", "netns", "del", name], check=False)
        self.namespaces = []
        # The brick logs are named after the bricks' paths, which hold this bed's folder: another bed
        # running at the same time keeps its own. What appeared elsewhere may have gone already.
        mine = os.path.basename(self.root)
        for folder, before in getattr(self, "leftovers_before", {}).items():
            for name in (set(os.listdir(folder)) if os.path.isdir(folder) else set()) - before:
                if folder.endswith("bricks") and mine not in name:
                    continue
                path = os.path.join(folder, name)
                if os.path.isdir(path):
                    shutil.rmtree(path, ignore_errors=True)
                else:
                    try:
                        os.remove(path)
                    except FileNotFoundError:
                        pass
        shutil.rmtree(self.root, ignore_errors=True)

    # Waiting, bounded.

    @staticmethod
    def _wait_for(ready, what, seconds=30):
        deadline = time.time() + seconds
        while not ready():
            if time.time() > deadline:
                raise RuntimeError("timed out waiting for " + what)
            time.sleep(0.1)

    @staticmethod
    def _retry(action, what, seconds=30):
        deadline = time.time() + seconds
        while True:
            try:
                return action()
            except RuntimeError:
                if time.time() > deadline:
                    raise
                time.sleep(0.5)
