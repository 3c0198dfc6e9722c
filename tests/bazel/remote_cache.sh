# shellcheck shell=bash disable=SC2034,SC2154 # sourced: it uses and sets the caller's variables
# The remote cache of the Bazel tests: Debian's nginx with WebDAV PUT, started
# on 127.0.0.1 on a free port with its own prefix in $tmp/nginx. Sourced by a
# test that has set $tmp and $nginx (the program). start_remote_cache, run in
# the test's own shell (not in a subshell), sets
#   port        the port it listens on
#   nginx_pid   its process, which the test stops at its end
#   web         nginx's prefix (its access.log among its files)
# once nginx serves back what it was given (100 tries at most); otherwise the
# test ends (set -e).
start_remote_cache() {
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    web="$tmp/nginx"
    mkdir -p "$web/cache" "$web/temp"
    cat > "$web/nginx.conf" << CONF
daemon off;
worker_processes 1;
$([[ $(id -u) == 0 ]] && echo "user root;")
pid $web/nginx.pid;
error_log $web/error.log;
events { worker_connections 64; }
http {
    access_log $web/access.log;
    client_body_temp_path $web/temp/body;
    proxy_temp_path $web/temp/proxy;
    fastcgi_temp_path $web/temp/fastcgi;
    uwsgi_temp_path $web/temp/uwsgi;
    scgi_temp_path $web/temp/scgi;
    client_max_body_size 0;
    server {
        listen 127.0.0.1:$port;
        root $web/cache;
        location / {
            dav_methods PUT;
            create_full_put_path on;
            dav_access user:rw;
        }
    }
}
CONF
    "$nginx" -p "$web" -c "$web/nginx.conf" -e "$web/error.log" &
    nginx_pid=$!
    # Ready when it accepts a PUT and serves it back (bounded: 100 tries).
    python3 - "$port" << 'PY'
import sys, time, urllib.request
url = "http://127.0.0.1:%s/ready/probe" % sys.argv[1]
for _ in range(100):
    try:
        urllib.request.urlopen(urllib.request.Request(url, data=b"ok", method="PUT"), timeout=2)
        if urllib.request.urlopen(url, timeout=2).read() == b"ok":
            sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit("nginx did not come up")
PY
}
