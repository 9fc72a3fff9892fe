#!/bin/sh
# The README commands' choice of running 32-bit x86 programs natively, emulated
# or not at all (scripts/i386-emulation.sh), through its seams: a fake
# binfmt_misc folder, a stand-in 32-bit loader that starts only while a handler
# is registered there, stand-ins for id, sudo, mount and apt-get on PATH, and
# apt sources and os-release of the cases' own, whose mirrors have reserved
# names. Nothing is registered with the kernel.
#   i386_emulation_test.sh SCRIPTS-DIR WORK-DIR
scripts="$1"; work="$2"
rm -rf "$work" && mkdir -p "$work/bin" "$work/debs"
work="$(cd "$work" && pwd)"
failed=0
fail() { echo "FAIL: $case_name: $*" >&2; failed=1; }

# --- stand-ins -------------------------------------------------------------
cat >"$work/probe" <<'EOF'
#!/bin/sh
# The 32-bit loader: starts only while a handler is registered (and not yet
# removed) in the fake binfmt_misc folder, or on a kernel that runs it.
[ "$FAKE_KERNEL" = runs32 ] && exit 0
name="$(sed -n 's/^:\([^:]*\):.*/\1/p' "$FAKE_BINFMT/register" 2>/dev/null)"
if [ -n "$name" ] && [ "$FAKE_EMULATOR" != broken ] && [ "$(cat "$FAKE_BINFMT/$name" 2>/dev/null)" != -1 ]; then
    exit 0
fi
echo "probe: Exec format error" >&2
exit 126
EOF
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo "${FAKE_UID:-0}"
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/bin/sh
if [ "$FAKE_SUDO" = ok ]; then
    echo "sudo $*" >>"$FAKE_LOG"
    [ "$1" = -n ] && shift
    exec "$@"
fi
echo "sudo: a password is required" >&2
exit 1
EOF
cat >"$work/bin/mount" <<'EOF'
#!/bin/sh
echo "mount $*" >>"$FAKE_LOG"
if [ "$FAKE_MOUNT" = ok ]; then
    for dir; do :; done
    : >"$dir/register" && echo enabled >"$dir/status"
    exit 0
fi
echo "mount: only root can use \"--types\" option" >&2
exit 1
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
# indextargets lists the machine's sources from FAKE_TARGETS, one
# "TARGET_OF RELEASE COMPONENT REPO_URI" a line, in the format asked; without
# --no-release-info, only sources already fetched, of which there are none.
# update logs the source list it was given; download fetches FAKE_DEB, or is
# interrupted by the signal FAKE_APT names.
echo "apt-get $*" >>"$FAKE_LOG"
list=""; format=""; release_info=yes; next=""
for arg; do
    case "$next" in format) format="$arg" ;; esac
    next=""
    case "$arg" in
        Dir::Etc::SourceList=*) list="${arg#*=}" ;;
        --format) next=format ;;
        --no-release-info) release_info=no ;;
    esac
done
case " $* " in
    *" indextargets "*)
        if [ "$FAKE_APT" = unlisted ]; then
            echo "E: Malformed entry 1 in list file /etc/apt/sources.list.d/mirror.sources (URI)" >&2
            echo "E: The list of sources could not be read." >&2
            exit 100
        fi
        [ "$release_info" = no ] || exit 0
        awk -v format="$format" '{ line = format
            gsub(/\$\(TARGET_OF\)/, $1, line); gsub(/\$\(RELEASE\)/, $2, line)
            gsub(/\$\(COMPONENT\)/, $3, line); gsub(/\$\(REPO_URI\)/, $4, line); print line }' "$FAKE_TARGETS"
        exit 0 ;;
    *" update "*)
        sed 's/^/source: /' "$list" >>"$FAKE_LOG"
        if [ "$FAKE_APT" = fail ]; then
            echo "Err:1 $(awk '{ print $3, $4 }' "$list") InRelease"
            echo "E: Unable to locate package qemu-user"
            exit 100
        fi
        exit 0 ;;
esac
case "$FAKE_APT" in
    INT|TERM|HUP)
        echo partial >./qemu-user_10_amd64.deb.part
        kill -"$FAKE_APT" "$COMMAND_PID"
        sleep 0.3
        exit 1 ;;
esac
for last; do :; done
[ "$last" = qemu-user ] && cp "$FAKE_DEB" ./qemu-user_10_amd64.deb
exit 0
EOF
# The machine's apt sources, as indextargets lists them, and its os-release.
mkdir -p "$work/targets" "$work/os-release"
cat >"$work/targets/usual" <<'EOF'
deb bookworm main http://mirror.example.invalid/debian/
deb bookworm-updates main http://mirror.example.invalid/debian/
deb bookworm-security main http://security.example.invalid/debian-security/
EOF
# The release's entry among those of other suites, kinds and components.
cat >"$work/targets/among-others" <<'EOF'
deb-src bookworm main http://sources.example.invalid/debian/
deb bullseye main http://old.example.invalid/debian/
deb bookworm-security main http://security.example.invalid/debian-security/
deb bookworm-updates main http://updates.example.invalid/debian/
deb bookworm contrib http://contrib.example.invalid/debian/
deb bookworm main http://own-mirror.example.invalid/debian/
deb bookworm main http://second.example.invalid/debian/
deb trixie main http://next.example.invalid/debian/
EOF
cat >"$work/targets/with-backports" <<'EOF'
deb bookworm main http://mirror.example.invalid/debian/
deb bookworm-backports main http://backports.example.invalid/debian/
deb bookworm-updates main http://mirror.example.invalid/debian/
EOF
cat >"$work/targets/password" <<'EOF'
deb bookworm main http://support:secret@private.example.invalid/debian/
EOF
cat >"$work/targets/no-release" <<'EOF'
deb bullseye main http://old.example.invalid/debian/
deb bookworm-security main http://security.example.invalid/debian-security/
deb bookworm-updates main http://mirror.example.invalid/debian/
deb-src bookworm main http://sources.example.invalid/debian/
EOF
printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_CODENAME=bookworm\nID=debian\n' >"$work/os-release/bookworm"
printf 'VERSION_CODENAME="trixie"\nID=debian\n' >"$work/os-release/trixie"
printf 'PRETTY_NAME="Debian GNU/Linux trixie/sid"\nID=debian\n' >"$work/os-release/none"
chmod +x "$work/probe" "$work/bin/"*

# make_deb NAME VERSION EMULATOR-VERSION: a qemu-user package of that version
# whose qemu-i386 tells the emulator version given.
make_deb() {
    pkg="$work/debs/$1"
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/bin"
    printf 'Package: qemu-user\nVersion: %s\nArchitecture: amd64\nMaintainer: test <test@example.invalid>\nDescription: stand-in\n' \
        "$2" >"$pkg/DEBIAN/control"
    printf '#!/bin/sh\necho "qemu-i386 version %s (stand-in)"\n' "$3" >"$pkg/usr/bin/qemu-i386"
    chmod 755 "$pkg/usr/bin/qemu-i386"
    dpkg-deb -Zgzip --root-owner-group -b "$pkg" "$work/debs/$1.deb" >/dev/null
}
make_deb new 1:10.0.2+ds-2 10.0.2
make_deb old 1:7.2+dfsg-7 7.2.9

# The command: sources the library, is ready or not, then ends as asked.
cat >"$work/command.sh" <<'EOF'
COMMAND_PID=$$; export COMMAND_PID
i386_scripts="$SCRIPTS"
. "$SCRIPTS/i386-emulation.sh"
status=0
i386_ready "$ROOT" || status=$?
echo "ready $status"
echo "handler $i386_handler"
[ "$status" -eq 0 ] || exit "$status"
"$I386_CHECK_PROGRAM" --version 2>/dev/null && echo "32-bit runs"
case "$1" in
    fail) exit 7 ;;
    term) (sleep 0.2; kill -TERM $$) & sleep 1 ;;
    int) (sleep 0.2; kill -INT $$) & sleep 1 ;;
esac
echo "ended normally"
EOF

# --- running it ------------------------------------------------------------
# run NAME ENDING [VAR=value...]: a fresh binfmt_misc folder (mounted unless
# FAKE_UNMOUNTED=1), the command's status in $status, its output in out/err;
# the caller's own I386_EMULATION plays no part.
run() {
    case_name="$1"; ending="$2"; shift 2
    binfmt="$work/binfmt"
    rm -rf "$binfmt" "$work/log" && mkdir -p "$binfmt"
    : >"$work/log"
    out="$work/out"; err="$work/err"
    status=0
    env PATH="$work/bin:$PATH" SCRIPTS="$scripts" ROOT="$work/root" I386_BINFMT_DIR="$binfmt" \
        I386_CHECK_PROGRAM="$work/probe" FAKE_BINFMT="$binfmt" FAKE_LOG="$work/log" \
        I386_EMULATION=auto FAKE_KERNEL=none FAKE_EMULATOR=works FAKE_UID=0 FAKE_SUDO=no FAKE_MOUNT=no \
        FAKE_APT=ok FAKE_DEB="$work/debs/new.deb" FAKE_TARGETS="$work/targets/usual" \
        I386_OS_RELEASE="$work/os-release/bookworm" FAKE_UNMOUNTED=0 FAKE_OTHER=0 "$@" \
        sh -c '[ "$FAKE_UNMOUNTED" = 1 ] || { : >"$FAKE_BINFMT/register"; echo enabled >"$FAKE_BINFMT/status"; }
               [ "$FAKE_OTHER" = 1 ] && echo enabled >"$FAKE_BINFMT/morquaine-i386-1"
               exec sh "$0" "$1"' "$work/command.sh" "$ending" >"$out" 2>"$err" || status=$?
    handler="$(sed -n 's/^handler //p' "$out")"
}

expect_status() { [ "$status" -eq "$1" ] || fail "status $status, not $1; stderr: $(cat "$err")"; }
expect_err() { grep -qF -- "$1" "$err" || fail "stderr lacks '$1': $(cat "$err")"; }
expect_out() { grep -qxF -- "$1" "$out" || fail "stdout lacks '$1': $(cat "$out")"; }
expect_no_out() { ! grep -qxF -- "$1" "$out" || fail "stdout has '$1'"; }
expect_lines() { [ "$(wc -l <"$err")" -eq "$1" ] || fail "stderr has $(wc -l <"$err") lines, not $1: $(cat "$err")"; }
expect_nothing_registered() {
    [ -s "$binfmt/register" ] && fail "something was registered: $(cat "$binfmt/register")"
    return 0
}
# The handler of this command was registered as the i386 handler with the F
# flag, through the emulator under the build tree, and removed afterwards.
expect_registered_and_removed() {
    case "$handler" in morquaine-i386-[0-9]*) ;; *) fail "handler name '$handler'" ;; esac
    line=":$handler:M::"'\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'":$work/root/i386-emulator/qemu-i386:F"
    [ "$(cat "$binfmt/register")" = "$line" ] || fail "registered '$(cat "$binfmt/register")', not '$line'"
    [ "$(cat "$binfmt/$handler" 2>/dev/null)" = -1 ] || fail "the handler was not removed"
}
expect_kernel_lines() {
    expect_err "this kernel does not run 32-bit x86 programs"
    expect_err "CONFIG_IA32_EMULATION"
}
fetches() { grep -c '^apt-get .* download qemu-user' "$work/log"; }
expect_source() {
    line="source: deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $1"
    [ "$(grep '^source: ' "$work/log")" = "$line" ] || fail "apt's source list is '$(grep '^source: ' "$work/log")', not '$line'"
}
expect_emulator_folder() {
    [ "$(ls "$work/root/i386-emulator" 2>/dev/null)" = "$1" ] ||
        fail "the emulator's folder holds '$(ls "$work/root/i386-emulator" 2>/dev/null)', not '$1'"
}

# --- the cases -------------------------------------------------------------
run "kernel runs 32-bit code" ok FAKE_KERNEL=runs32
expect_status 0; expect_lines 0; expect_nothing_registered; expect_out "ended normally"
grep -q '^apt-get' "$work/log" && fail "asked apt for something: $(cat "$work/log")"

run "never, kernel runs none" ok FAKE_KERNEL=none I386_EMULATION=never
expect_status 3; expect_kernel_lines; expect_lines 3; expect_nothing_registered
[ -d "$work/root/i386-emulator" ] && fail "made the emulator's folder"

run "auto, first run fetches" ok
expect_status 0; expect_lines 1; expect_err "this kernel runs no 32-bit x86 code, so this command emulates it"
expect_err "QEMU 10.0.2"; expect_err "slower"
expect_out "32-bit runs"; expect_out "ended normally"; expect_registered_and_removed
[ "$(fetches)" -eq 1 ] || fail "$(fetches) downloads, not 1"
grep -q "Dir::Etc::SourceList=$work/root/i386-emulator/apt\.[0-9]*/sources.list" "$work/log" ||
    fail "apt was not given a source list of its own: $(cat "$work/log")"
grep -q "Dir::State::Lists=$work/root/i386-emulator/apt\.[0-9]*/lists" "$work/log" ||
    fail "apt was not given lists of its own"
grep '^apt-get .*indextargets' "$work/log" | grep -q 'Dir::' && fail "the machine's sources were not read with its own set-up"
expect_source "http://mirror.example.invalid/debian/ bookworm-backports main"
expect_emulator_folder qemu-i386

for ending in fail term int; do
    run "auto, the command ends by $ending" "$ending"
    case "$ending" in fail) expect_status 7 ;; term) expect_status 143 ;; int) expect_status 130 ;; esac
    expect_out "32-bit runs"; expect_no_out "ended normally"; expect_registered_and_removed
    [ "$(fetches)" -eq 0 ] || fail "fetched again, though the emulator is kept"
done

run "always, kernel runs 32-bit code" ok FAKE_KERNEL=runs32 I386_EMULATION=always
expect_status 0; expect_lines 1; expect_err "as I386_EMULATION=always asks"; expect_registered_and_removed

# 32-bit code seems to run, but through another command's emulator, which
# goes when that command ends.
run "auto, another command emulates" ok FAKE_KERNEL=runs32 FAKE_OTHER=1
expect_status 0; expect_lines 1; expect_err "another command of this project has 32-bit x86 emulated here"
expect_registered_and_removed
[ "$(cat "$binfmt/morquaine-i386-1")" = enabled ] || fail "the other command's handler was touched"

run "not root, sudo without a password" ok FAKE_UID=1000 FAKE_SUDO=ok
expect_status 0; expect_registered_and_removed
grep -q '^sudo -n sh -c' "$work/log" || fail "binfmt_misc was not written through sudo"

run "binfmt_misc not mounted, mounted" ok FAKE_UNMOUNTED=1 FAKE_MOUNT=ok
expect_status 0; expect_registered_and_removed
grep -qF "mount -t binfmt_misc binfmt_misc $work/binfmt" "$work/log" || fail "not mounted"

# Where the emulator is fetched from: the machine's own sources, for the
# release that os-release names.
while IFS='|' read -r name settings source; do
    rm -rf "$work/root"
    # shellcheck disable=SC2086
    run "$name" ok $settings
    expect_status 0; expect_registered_and_removed; expect_source "$source"
done <<CASES
the release's entry among others|FAKE_TARGETS=$work/targets/among-others|http://own-mirror.example.invalid/debian/ bookworm-backports main
the backports entry wins|FAKE_TARGETS=$work/targets/with-backports|http://backports.example.invalid/debian/ bookworm-backports main
another release, its codename quoted|FAKE_TARGETS=$work/targets/among-others I386_OS_RELEASE=$work/os-release/trixie|http://next.example.invalid/debian/ trixie-backports main
CASES

# Interrupted while apt fetches: nothing of the fetch stays, nothing is registered.
for signal in INT TERM HUP; do
    rm -rf "$work/root"
    run "interrupted by $signal while fetching" ok FAKE_APT="$signal"
    case "$signal" in INT) expect_status 130 ;; TERM) expect_status 143 ;; HUP) expect_status 129 ;; esac
    expect_no_out "ready 0"; expect_nothing_registered; expect_emulator_folder ""
done

run "bad I386_EMULATION" ok I386_EMULATION=sometimes
expect_status 2; expect_err "I386_EMULATION must be auto, always or never"; expect_nothing_registered

# Where emulation cannot be had: the kernel check's three lines, one line of
# why, status 3 and nothing left registered.
rm -rf "$work/root"
while IFS='|' read -r name settings why; do
    # shellcheck disable=SC2086
    run "$name" ok $settings
    expect_status 3; expect_kernel_lines; expect_lines 4
    expect_err "setup: emulating 32-bit x86 did not work either: $why"
    grep -q '\.\.$' "$err" && fail "a line ends in two full stops: $(cat "$err")"
    expect_no_out "ended normally"
    if [ -s "$binfmt/register" ]; then expect_registered_and_removed; fi
    ls -d "$work/root/i386-emulator/apt."* >/dev/null 2>&1 && fail "apt's folder was left"
    grep -q secret "$err" && fail "a source's password was shown"
done <<CASES
not root and no sudo|FAKE_UID=1000|registering an emulator in binfmt_misc takes root
no binfmt_misc|FAKE_UNMOUNTED=1|binfmt_misc is not mounted at $work/binfmt and could not be mounted: mount: only root
package not fetched|FAKE_APT=fail|qemu-user could not be fetched from Debian's packages (http://mirror.example.invalid/debian/ bookworm-backports main): E: Unable to locate package qemu-user
not fetched from a source with a password|FAKE_APT=fail FAKE_TARGETS=$work/targets/password|qemu-user could not be fetched from Debian's packages (http://private.example.invalid/debian/ bookworm-backports main): E: Unable to locate package qemu-user
no entry for the release|FAKE_TARGETS=$work/targets/no-release|this machine's apt sources have no entry for bookworm-backports or bookworm (deb, component main) to fetch qemu-user from
no codename in os-release|I386_OS_RELEASE=$work/os-release/none|no release to fetch qemu-user's backport for: $work/os-release/none gives no VERSION_CODENAME
apt cannot list the sources|FAKE_APT=unlisted|apt could not list this machine's sources: E: The list of sources could not be read.
package too old|FAKE_DEB=$work/debs/old.deb|the qemu-user that Debian's packages have is of version 1:7.2+dfsg-7, and 10 or later is needed
check fails through the handler|FAKE_EMULATOR=broken|with it registered, the check still fails: this kernel does not run 32-bit x86 programs
CASES
rm -rf "$work/root"
run "no entry for the release: nothing is fetched" ok FAKE_TARGETS="$work/targets/no-release"
grep -q '^apt-get .* update' "$work/log" && fail "apt updated lists with no source to take them from"
expect_emulator_folder ""
run "check fails through the handler: it was registered, then removed" ok FAKE_EMULATOR=broken
expect_registered_and_removed
rm -rf "$work/root"
run "package too old: nothing of it is kept" ok FAKE_DEB="$work/debs/old.deb"
[ -e "$work/root/i386-emulator/qemu-i386" ] && fail "the old emulator was kept"
expect_nothing_registered

[ "$failed" -eq 0 ] && echo "i386 emulation: every case as expected"
exit "$failed"
