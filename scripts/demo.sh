# Demo workspace for scripts/run.sh, sourced, not run. Everything lives in .demo/ of the checkout
# (git-ignored): the executable's directory (KORVEL_HOME) with Varnex.ini, the C: drive with
# Tavo.ini and three machine lines, the registry files, and the root of a pyftpdlib server that
# stands in for the central program server.

demo_dir=$top/.demo

# Writes a file with CRLF line ends from the lines given on stdin.
demo_crlf() {
    mkdir -p "$(dirname "$1")"
    sed 's/$/\r/' >"$1"
}

# A program file with an index-table entry, unless the program is there already.
demo_program() { # dir name comment
    local dir=$1 name=$2 comment=$3
    mkdir -p "$dir"
    [ -f "$dir/index.tbl" ] || printf '# M64 Comment List\r\n' >"$dir/index.tbl"
    if [ ! -f "$dir/$name" ]; then
        printf '%%\r\n%s (%s)\r\nG90 G54\r\nM30\r\n%%\r\n' "${name%.*}" "$comment" >"$dir/$name"
        printf '%s\t%s\r\n' "$name" "$comment" >>"$dir/index.tbl"
    fi
}

demo_prepare() {
    local c=$demo_dir/drives/drive_c
    export KORVEL_HOME=$demo_dir/home
    export TAVO_DRIVES=$demo_dir/drives
    export TAVO_REGISTRY_MACHINE=$demo_dir/registry/machine.ini
    export TAVO_REGISTRY_USER=$demo_dir/registry/user.ini
    mkdir -p "$KORVEL_HOME" "$c/Tavo/Temp"
    demo_crlf "$TAVO_REGISTRY_MACHINE" <<'INI'
[Software\Tavo]
INI-Fil=C:\Tavo\Tavo.ini
INI
    demo_crlf "$c/Tavo/Tavo.ini" <<'INI'
[Program]
Ext=.NC
FTPPassord=demo
INI
    demo_program "$c/Tavo/Maskin1" O1001.NC "Flens 120"
    demo_program "$c/Tavo/Maskin1" O1020.NC "Aksel D40"
    demo_program "$c/Tavo/Maskin1" O200.NC "Lokk"
    demo_program "$c/Tavo/Maskin2" O3001.NC "Brakett venstre"
    demo_program "$c/Tavo/Maskin2" O3002.NC $'Brakett h\xf8yre'
    mkdir -p "$c/Tavo/Maskin3"
    local s=$demo_dir/server
    demo_program "$s" O9000.NC "Testprogram"
    demo_program "$s/JOBB-4711" O4711.NC "Nav 4711"
    demo_program "$s/JOBB-4711" O4712.NC "Deksel 4711"
    demo_program "$s/JOBB-4720" O4720.NC "Aksling"
}

# Varnex.ini for the server's port: line 1 takes its password from Tavo.ini, line 2 names its own.
demo_write_varnex() { # port
    demo_crlf "$KORVEL_HOME/Varnex.ini" <<INI
[Program]
KopierKnapp=True
AlleKnapp=True
VisFiler=1
CNC=True
[FTPClient]
Passive=True
Port=$1
[FTP]
Navn1=Vyl-Tavo sentral
Host1=127.0.0.1
User1=tavo
Navn2=Vyl-Tavo reserve
Host2=127.0.0.1
User2=tavo/demo
[Lokal]
Navn1=Linje 1 - Mazak Integrex
Katalog1=C:\\Tavo\\Maskin1
LinjeNr1=1
Navn2=Linje 2 - Mazak QTN
Katalog2=C:\\Tavo\\Maskin2
LinjeNr2=2
Navn3=Linje 3 - Hardisk
Katalog3=C:\\Tavo\\Maskin3
INI
}

# Starts pyftpdlib on a free loopback port; sets demo_server_pid and demo_server_port.
demo_start_server() {
    local out=$demo_dir/ftpd.out
    : >"$out"
    /usr/bin/python3 "$top/tests/support/pyftpd_server.py" --host 127.0.0.1 --user tavo \
        --password demo --root "$demo_dir/server" --command-log "$demo_dir/ftpd-commands.log" \
        >"$out" 2>"$demo_dir/ftpd.err" &
    demo_server_pid=$!
    local i
    for i in $(seq 1 100); do
        if grep -q '^PORT ' "$out"; then
            demo_server_port=$(sed -n 's/^PORT //p' "$out" | head -n1)
            return 0
        fi
        kill -0 "$demo_server_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "error: the demo FTP server did not start:" >&2
    cat "$demo_dir/ftpd.err" >&2
    demo_stop_server
    return 1
}

demo_stop_server() {
    if [ -n "${demo_server_pid:-}" ] && kill -0 "$demo_server_pid" 2>/dev/null; then
        kill "$demo_server_pid"
        wait "$demo_server_pid" 2>/dev/null || true
    fi
    demo_server_pid=
}
