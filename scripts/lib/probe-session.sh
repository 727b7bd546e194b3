# Sourced by the scripts that measure the running client with a probe inside it (scroll-cpu,
# stream-cpu): the optimised build, a local server with the demo data and the test API, its test
# routes, and the client under a virtual display, a session bus and an unlocked keyring.
# The caller sets `root`, `name` (for messages) and works in "$root".

# probe_build BUILD_FOLDER_OR_EMPTY: builds build-release unless a folder is given; sets `client`
# and `server`.
probe_build() {
    local build=$1
    if [[ -z "$build" ]]; then
        build=build-release
        if [[ ! -f build-release/build.ninja ]]; then
            cmake --preset release
        fi
        cmake --build build-release -j "${LUMORA_JOBS:-3}" --target lumora lumora-server
    fi
    client=$(realpath "$build/app/lumora")
    server=$(realpath "$build/server/lumora-server")
}

# probe_port_free PORT: whether nothing listens on the loopback port.
probe_port_free() {
    ! (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null
}

# probe_start_server REST_PORT CHAT_PORT: a work folder (`work`, removed on exit with the server
# and the client) with certificates, the server's and the client's settings, and the server
# running --demo --test-api on loopback. Ports in use (another measuring run on this machine)
# move on to the next free pair.
probe_start_server() {
    rest_port=$1
    chat_port=$2
    local tries=0
    until probe_port_free "$rest_port" && probe_port_free "$chat_port"; do
        if ((++tries > 50)); then
            echo "$name: no free ports near $1 and $2" >&2
            exit 1
        fi
        rest_port=$((rest_port + 2))
        chat_port=$((chat_port + 2))
    done
    work=$(mktemp -d)
    server_pid=
    client_pid=
    trap probe_cleanup EXIT
    scripts/make-certs "$work/certs" >/dev/null
    local body_key
    body_key=$(openssl rand -base64 32)
    cat > "$work/server.ini" <<INI
host=127.0.0.1
rest_port=$rest_port
chat_port=$chat_port
db_path=$work/server.sqlite
media_dir=$work/media
cert_file=$work/certs/server.pem
key_file=$work/certs/server.key
sdk_app_id=1400000001
user_sig_secret=$(openssl rand -hex 32)
body_key=$body_key
update_version=1.0.0
update_url=https://127.0.0.1:$rest_port/dl/lumora.zip
update_log=
INI
    cat > "$work/client.env" <<ENV
SDK_APP_ID=1400000001
APP_API_BASE=https://127.0.0.1:$rest_port
SMS_LOGIN_HTTP_BASE=https://127.0.0.1:$rest_port
CHAT_SERVICE_URL=wss://127.0.0.1:$chat_port
CA_CERT_FILE=$work/certs/ca.pem
MESSAGE_TEXT_KEY=$(openssl rand -base64 16)
API_BODY_KEY=$body_key
UPDATE_FEED_URL=https://127.0.0.1:$rest_port/ipa/1/version.json
ENV
    "$server" --config "$work/server.ini" --demo --test-api >"$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
        if ! kill -0 "$server_pid" 2>/dev/null; then
            cat "$work/server.log" >&2
            echo "$name: lumora-server stopped" >&2
            exit 1
        fi
        if (exec 3<>/dev/tcp/127.0.0.1/"$rest_port") 2>/dev/null; then break; fi
        sleep 0.1
    done
}

probe_cleanup() {
    local pid
    for pid in "$client_pid" "$server_pid"; do
        if [[ -n "$pid" ]]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}

# probe_test_api ROUTE JSON: a call of the server's test API (/test/ROUTE); fails on a refusal.
probe_test_api() {
    curl -sS --fail --cacert "$work/certs/ca.pem" -H 'Content-Type: application/json' \
        -d "$2" "https://127.0.0.1:$rest_port/test/$1" >/dev/null
}

# probe_client TIMEOUT WRAP [NAME=VALUE...]: starts the client with a home of its own in the work
# folder and the given variables, under WRAP (may be empty), output to "$work/client.log";
# probe_wait_client waits for it to end (its exit status).
probe_client() {
    local timeout=$1 wrap=$2
    shift 2
    local home="$work/home"
    mkdir -p "$home"
    # WRAP is a command with its arguments: split on purpose.
    # shellcheck disable=SC2086
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" LUMORA_ENV_FILE="$work/client.env" \
        LUMORA_KEYRING_DIR="$work/keyring" "$@" \
        timeout "$timeout" xvfb-run -a -s "-screen 0 1440x900x24" \
        dbus-run-session -- "$root/scripts/with-keyring" $wrap "$client" \
        >"$work/client.log" 2>&1 &
    client_pid=$!
}

probe_wait_client() {
    local status=0
    wait "$client_pid" || status=$?
    client_pid=
    return "$status"
}

# probe_client_running: whether the client started by probe_client is still running.
probe_client_running() {
    [[ -n "$client_pid" ]] && kill -0 "$client_pid" 2>/dev/null
}
