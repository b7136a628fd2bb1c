#!/usr/bin/env bash
# The Windows module under Wine, for each build: x86_64 (build-win/, a 64-bit prefix and wine64) and i686
# (build-win32/, a 32-bit prefix, WINEARCH=win32, and the 32-bit wine). Each builds the module and the
# container with mingw-w64, then, in a fresh Wine prefix with its own X display, registers the module with
# regsvr32 and checks the real registry, also from a folder outside the ANSI code page, unregisters it,
# installs and uninstalls the build's MSI with msiexec, and drives the container; the 64-bit run also runs
# the differential harness of tests/diff against the Linux build. Screenshots go to build-win*/artifacts/. Without an argument both run at once;
# "x86_64" or "i686" runs one. Fails, and says why, when Wine, Xvfb, wixl or a cross compiler is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

if (($# == 0)); then
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    "$0" x86_64 >"$logs/x86_64" 2>&1 &
    x64=$!
    "$0" i686 >"$logs/i686" 2>&1 &
    x86=$!
    status=0
    wait "$x64" || status=1
    wait "$x86" || status=1
    for arch in x86_64 i686; do
        echo "-- $arch"
        cat "$logs/$arch"
    done
    exit "$status"
fi

case $1 in
x86_64)
    build=build-win toolchain=cmake/mingw-w64-x86_64.cmake compiler=x86_64-w64-mingw32-g++-posix
    compiler_package=g++-mingw-w64-x86-64 wine_package=wine64 winearch=win64 typelib=win64 msi_arch=x64
    wine=$(command -v wine64 || true)
    [[ -z $wine && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
    ;;
i686)
    build=build-win32 toolchain=cmake/mingw-w64-i686.cmake compiler=i686-w64-mingw32-g++-posix
    compiler_package=g++-mingw-w64-i686 wine_package=wine32:i386 winearch=win32 typelib=win32 msi_arch=x86
    wine=
    [[ -x /usr/lib/wine/wine ]] && wine=/usr/lib/wine/wine
    ;;
*)
    echo "usage: $0 [x86_64|i686]" >&2
    exit 2
    ;;
esac
missing=()
[[ -n $wine ]] || missing+=("$wine_package")
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v "$compiler" >/dev/null || missing+=("$compiler_package")
[[ -x /usr/lib/wine/widl ]] || command -v widl >/dev/null || missing+=(wine64-tools)
wine_fonts=/usr/share/wine/fonts
[[ -f $wine_fonts/tahoma.ttf ]] || missing+=(fonts-wine)
command -v wixl >/dev/null || missing+=(wixl)
if ((${#missing[@]})); then
    echo "FAIL: the $1 Windows tests cannot run here: missing ${missing[*]} (scripts/setup.sh test installs them)" >&2
    exit 1
fi

echo "-- building the Windows module ($1, $build)"
toolchain_arg=()
[[ -f $build/CMakeCache.txt ]] || toolchain_arg=(--toolchain "$toolchain")
cmake -S . -B "$build" "${toolchain_arg[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
ocx=$root/$build/plugin/Rx4_3d5.OCX
artifacts=$root/$build/artifacts
mkdir -p "$artifacts"

# A fresh prefix and display for this run, both gone when it ends. Xvfb picks a free display itself, so
# that two runs at once never take the same one.
export WINEPREFIX WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/rx4-wine.XXXXXX)
displayfile=$WINEPREFIX.display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 100); do
    [[ -s $displayfile ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[[ -s $displayfile ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$displayfile")"
"$wine" wineboot -i >/dev/null 2>&1
# Wine's own fonts (Tahoma and MS Sans Serif's metrics), without which the dialogs fall back to a wider
# font and their labels clip. This Wine looks for them in the prefix's Fonts folder only.
cp "$wine_fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"

failures=0
pass() { echo "ok   $1"; }
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
# The default value of a key under HKEY_CLASSES_ROOT, or "<none>" when the key does not exist.
default_of() {
    local out
    out=$("$wine" reg query "HKCR\\$1" /ve 2>/dev/null | tr -d '\r') || { echo "<none>"; return; }
    grep -q '(value not set)' <<<"$out" && { echo "<unset>"; return; }
    sed -n 's/^ *(Default) *REG_SZ *//p' <<<"$out"
}
named_of() {
    "$wine" reg query "HKCR\\$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"
}
exists() { "$wine" reg query "HKCR\\$1" >/dev/null 2>&1; }

clsid='{06984BBA-E7E6-11D6-911C-0050DA7B772B}'
libid='{06984BB7-E7E6-11D6-911C-0050DA7B772B}'
progid='Rx4_3d5.Rx4_3d5Ctrl.1'
winpath=$("$wine" winepath -w "$ocx" 2>/dev/null | tr -d '\r')

check_registered() {
    local what=$1 key want got
    while IFS='|' read -r key want; do
        got=$(default_of "$key")
        [[ $got == "$want" ]] || { fail "$what: HKCR\\$key is '$got', not '$want'"; return; }
    done <<EOT
CLSID\\$clsid|Rx4_3d5 Control
CLSID\\$clsid\\Node|<unset>
CLSID\\$clsid\\Node\\ProgramID|94 52 58 34 5F 32 63 2E
CLSID\\$clsid\\Node\\TestID|%1
CLSID\\$clsid\\InprocServer32|$winpath
CLSID\\$clsid\\ProgID|$progid
CLSID\\$clsid\\TypeLib|$libid
CLSID\\$clsid\\Version|1.0
CLSID\\$clsid\\MiscStatus\\1|131473
CLSID\\$clsid\\ToolboxBitmap32|$winpath, 1
CLSID\\$clsid\\Control|
$progid\\CLSID|$clsid
TypeLib\\$libid\\1.0|Rx4_3d5 ActiveX Control module
TypeLib\\$libid\\1.0\\0\\$typelib|$winpath
Interface\\{06984BB8-E7E6-11D6-911C-0050DA7B772B}|_DRx4_3d5
Interface\\{06984BB9-E7E6-11D6-911C-0050DA7B772B}|_DRx4_3d5Events
EOT
    [[ $(named_of "CLSID\\$clsid\\InprocServer32" ThreadingModel) == Apartment ]] ||
        { fail "$what: ThreadingModel is not Apartment"; return; }
    # ProgramID and TestID are subkeys with default values, not named values of Node.
    if "$wine" reg query "HKCR\\CLSID\\$clsid\\Node" /v ProgramID >/dev/null 2>&1; then
        fail "$what: Node has a named value ProgramID"
        return
    fi
    pass "$what"
}

echo "-- tests"
if "$wine" regsvr32 /s "$ocx"; then check_registered "regsvr32 registers the module"; else fail "regsvr32 exited with $?"; fi
if "$wine" regsvr32 /s "$ocx"; then check_registered "registering twice leaves the same entries"; else fail "second regsvr32 failed"; fi

if "$wine" regsvr32 /s /u "$ocx"; then
    left=()
    for key in "CLSID\\$clsid" "$progid" "TypeLib\\$libid" "Interface\\{06984BB8-E7E6-11D6-911C-0050DA7B772B}" \
        "Interface\\{06984BB9-E7E6-11D6-911C-0050DA7B772B}"; do
        exists "$key" && left+=("$key")
    done
    ((${#left[@]} == 0)) && pass "regsvr32 /u removes every entry" || fail "regsvr32 /u left ${left[*]}"
else
    fail "regsvr32 /u exited with $?"
fi
if "$wine" regsvr32 /s /u "$ocx"; then fail "unregistering an unregistered module succeeded"; else
    pass "unregistering again reports the missing type library"; fi

# From a folder whose name is outside the ANSI code page: the same entries as from a plain one, with the
# folder's name as it is. Both are compared as regedit exports them (UTF-16), of every key registration
# writes, and unregistering from there removes them all.
roots=("HKEY_CLASSES_ROOT\\CLSID\\$clsid" "HKEY_CLASSES_ROOT\\$progid" "HKEY_CLASSES_ROOT\\TypeLib\\$libid"
    "HKEY_CLASSES_ROOT\\Interface\\{06984BB8-E7E6-11D6-911C-0050DA7B772B}"
    "HKEY_CLASSES_ROOT\\Interface\\{06984BB9-E7E6-11D6-911C-0050DA7B772B}")
# Every key's export in UTF-8, without the file's header; fails when a key is missing.
# The keys given: "strict" fails on a missing key, "lenient" says "[absent KEY]" for it.
# This regedit exits with 0 when it cannot open a key and then writes no file, so the file is removed
# before each export and a missing file is the sign. A key that reg query finds but regedit did not
# export is tried again: once in a while the export of a key that exists comes out empty.
export_keys() {
    local mode=$1 root file winfile status=0 try
    shift
    file=$WINEPREFIX/drive_c/export.reg
    winfile='C:\export.reg'
    for root in "$@"; do
        for try in 1 2 3; do
            rm -f "$file"
            "$wine" regedit /E "$winfile" "$root" >/dev/null 2>&1 || true
            [[ -s $file ]] && break
            exists "${root#HKEY_CLASSES_ROOT\\}" || break
        done
        if [[ -s $file ]]; then
            iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | sed -e '1s/^\xEF\xBB\xBF//' -e '/^Windows Registry Editor/d'
        elif [[ $mode == strict ]]; then
            status=1
            break
        else
            echo "[absent $root]"
        fi
    done
    rm -f "$file"
    return "$status"
}
export_registration() { export_keys strict "${roots[@]}"; }
# Registers the module from C:\<folder>\ and exports what that wrote into $exported.
register_from() {
    local folder=$1
    mkdir -p "$WINEPREFIX/drive_c/$folder"
    cp "$ocx" "$WINEPREFIX/drive_c/$folder/"
    "$wine" regsvr32 /s "C:\\$folder\\Rx4_3d5.OCX" || { fail "regsvr32 from C:\\$folder\\ exited with $?"; return 1; }
    exported=$(export_registration) || { fail "from C:\\$folder\\: a key is missing from the registry"; return 1; }
}
if register_from Paths; then
    plain=$exported
    "$wine" regsvr32 /s /u 'C:\Paths\Rx4_3d5.OCX' || fail "regsvr32 /u from C:\\Paths\\ exited with $?"
    if register_from Пути; then
        if [[ $exported != *'@="C:\\Пути\\Rx4_3d5.OCX"'* ]]; then
            fail "from C:\\Пути\\ InprocServer32 does not name the module as it is"
            printf '%s\n' "$exported" | grep -i -A1 InprocServer32 | sed 's/^/    | /'
        elif [[ ${exported//Пути/Paths} != "$plain" ]]; then
            fail "from C:\\Пути\\ the entries differ from those of a plain folder"
            diff <(printf '%s\n' "$plain") <(printf '%s\n' "${exported//Пути/Paths}") | sed 's/^/    | /' || true
        else
            pass "registering from C:\\Пути\\ writes the entries of a plain folder, with the folder's name"
        fi
        if "$wine" regsvr32 /s /u 'C:\Пути\Rx4_3d5.OCX'; then
            left=()
            for key in "${roots[@]}"; do exists "${key#HKEY_CLASSES_ROOT\\}" && left+=("$key"); done
            ((${#left[@]} == 0)) && pass "regsvr32 /u from C:\\Пути\\ removes every entry" ||
                fail "regsvr32 /u from C:\\Пути\\ left ${left[*]}"
        else
            fail "regsvr32 /u from C:\\Пути\\ exited with $?"
        fi
    fi
fi

# ---- the installer --------------------------------------------------------------------------------------
# The build's MSI installs the module into Program Files and writes the registry entries regsvr32 writes
# for a module in that folder; uninstalling it leaves the registry as it was before. Compared as regedit
# exports them, key by key, a missing key included; the 64-bit system also keeps the interfaces in the
# 32-bit view.
msi=$root/$build/installer/Rx4_3d5-$msi_arch.msi
installer_roots=("${roots[@]}")
[[ $1 == x86_64 ]] && installer_roots+=(
    "HKEY_CLASSES_ROOT\\Wow6432Node\\Interface\\{06984BB8-E7E6-11D6-911C-0050DA7B772B}"
    "HKEY_CLASSES_ROOT\\Wow6432Node\\Interface\\{06984BB9-E7E6-11D6-911C-0050DA7B772B}")
export_installer_keys() { export_keys lenient "${installer_roots[@]}"; }
differ() {
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    | /' || true
}
check_installer() {
    local program_files folder unix before by_regsvr32 installed after
    program_files=$("$wine" cmd /c 'echo %ProgramFiles%' 2>/dev/null | tr -d '\r')
    folder="$program_files\\Rx4_3d5"
    unix=$("$wine" winepath -u "$folder" 2>/dev/null | tr -d '\r')
    before=$(export_installer_keys)
    # What regsvr32 writes for the module in the folder the installer installs it to.
    mkdir -p "$unix" && cp "$ocx" "$unix/"
    "$wine" regsvr32 /s "$folder\\Rx4_3d5.OCX" || { fail "regsvr32 from $folder exited with $?"; return; }
    by_regsvr32=$(export_installer_keys)
    "$wine" regsvr32 /s /u "$folder\\Rx4_3d5.OCX" || { fail "regsvr32 /u from $folder exited with $?"; return; }
    rm -rf "$unix"
    [[ $(export_installer_keys) == "$before" ]] || { differ "regsvr32 /u did not restore the registry" "$before" "$(export_installer_keys)"; return; }

    local msi_win
    msi_win=$("$wine" winepath -w "$msi" | tr -d '\r')
    if ! "$wine" msiexec /i "$msi_win" /qn; then fail "msiexec /i exited with $?"; return; fi
    installed=$(export_installer_keys)
    if [[ ! -f $unix/Rx4_3d5.OCX ]] || ! cmp -s "$unix/Rx4_3d5.OCX" "$ocx"; then
        fail "msiexec /i did not install the module into $folder"
    elif [[ $installed != "$by_regsvr32" ]]; then
        differ "msiexec /i writes other entries than regsvr32" "$by_regsvr32" "$installed"
    else
        pass "msiexec /i installs the module into $folder with the entries regsvr32 writes"
    fi
    if ! "$wine" msiexec /x "$msi_win" /qn; then fail "msiexec /x exited with $?"; return; fi
    after=$(export_installer_keys)
    if [[ -e $unix/Rx4_3d5.OCX ]]; then
        fail "msiexec /x left the module in $folder"
    elif [[ $after != "$before" ]]; then
        differ "msiexec /x does not leave the registry as before" "$before" "$after"
    else
        pass "msiexec /x removes the module and leaves the registry as before"
    fi
}
if [[ -f $msi ]]; then check_installer; else fail "no installer $msi (is wixl installed?)"; fi

# Runs the container with a script (the remaining arguments go before it) in the prefix; its output is in
# $out. A "snap NAME" line of the container is answered with a screenshot, artifacts/NAME.png.
container=$root/$build/host/win/rx4container.exe
run_container() {
    local script=$1
    shift
    local log=$artifacts/container.log snaps
    snaps=$(mktemp -d)
    : >"$log"
    timeout 120 "$wine" "$container" "$@" --snapdir "$("$wine" winepath -w "$snaps" | tr -d '\r')" \
        "$("$wine" winepath -w "$script" | tr -d '\r')" >"$log" 2>/dev/null &
    local pid=$! seen=0
    while kill -0 "$pid" 2>/dev/null; do
        local lines
        mapfile -t lines < <(tr -d '\r' <"$log")
        while ((seen < ${#lines[@]})); do
            if [[ ${lines[seen]} == "snap "* ]]; then
                local name=${lines[seen]#snap }
                sleep 0.5  # the window has painted
                xwd -root -display "$DISPLAY" -silent | convert xwd:- "$artifacts/$name.png"
                touch "$snaps/$name.done"
            fi
            seen=$((seen + 1))
        done
        sleep 0.2
    done
    wait "$pid" && status=0 || status=$?
    out=$(tr -d '\r' <"$log")
    rm -rf "$snaps"
    return "$status"
}
script_file() {
    local f
    f=$(mktemp -p "$WINEPREFIX" script.XXXXXX)
    cat >"$f"
    echo "$f"
}
# Each expected line must be in $out, in this order.
expect_lines() {
    local what=$1 rest=$out line
    while IFS= read -r line; do
        [[ -z $line ]] && continue
        if [[ $rest != *"$line"* ]]; then
            fail "$what: missing or out of order: $line"
            printf '%s\n' "$out" | sed 's/^/    | /'
            return 1
        fi
        rest=${rest#*"$line"}
    done
    pass "$what"
}

"$wine" regsvr32 /s "$ocx" || fail "regsvr32 before the container tests"

s=$(script_file <<'EOT'
draw
properties
sheet
texts
snap tab-1-node-information
log
exit
about
snap about-box
texts
exit
EOT
)
if run_container "$s"; then
    expect_lines "the container finds the class, draws the picture and opens the sheet" <<EOT
class $clsid
create hr 0
draw hr 0 bitmap 1 differing pixels 0
sheet "RX4" tabs 10 Node Information|Calender 1|Calender 2|Set Time|Temperature|Input 6-8|Cal. 1 setting|Cal. 2 setting|Lux|Alarm
sheet active 0
sheet button 1 "Exit"
text 343 "RX4 Room 101"
nv name 0 50 0 RX4 Room 101
properties hr 0
text 1 "OK"
about hr 0
released 0 site references 0
EOT
    # Exit is the only visible button of the sheet.
    visible=$(grep '^sheet button' <<<"$out" | grep -vc hidden || true)
    ((visible == 1)) && pass "the sheet shows Exit only" || fail "the sheet shows $visible buttons"
    grep -q '^box ' <<<"$out" && fail "a message box appeared with both interfaces offered" || true
else
    fail "the container exited with $status"
    printf '%s\n' "$out" | sed 's/^/    | /'
fi

s=$(script_file <<'EOT'
properties
texts
exit
EOT
)
if run_container "$s" --offer none; then
    expect_lines "without node access the sheet warns once, after the first tab" <<'EOT'
box "Plugin" "Node not available!"
text 343 ""
properties hr 0
EOT
    (($(grep -c '^box ' <<<"$out") == 1)) || fail "more than one message box without node access"
    grep -q '^nv ' <<<"$out" && fail "a call reached the node without an interface" || true
else
    fail "the container exited with $status"
fi

# Every tab opens, with a screenshot of each; then the behaviours the Linux page tests check, through the
# real controls.
# NV 10 with the action of input 6 at byte 1, and those of inputs 7 and 8 in a form that reads back unchanged.
aa2=AAAA
block10=10650107000203${aa2}020103FF01FF${aa2}040106FF02FF${aa2}${aa2}${aa2}${aa2}
written10=1014FFFF0100FF${aa2}020103FF01FF${aa2}040106FF02FF${aa2}${aa2}${aa2}${aa2}
s=$(script_file <<EOT
put 10 $block10
put 12 8080
properties
snap tab-1-node-information
tab 1
snap tab-2-calender-1
tab 2
snap tab-3-calender-2
tab 3
snap tab-4-set-time
tab 4
snap tab-5-temperature
tab 5
snap tab-6-input-6-8
tab 6
snap tab-7-cal-1-setting
tab 7
snap tab-8-cal-2-setting
tab 8
snap tab-9-lux
tab 9
snap tab-10-alarm
sheet
# Calendar 1: a format error gives its message boxes and writes nothing.
tab 1
click 324
type 325 8.00
type 361 16:00
log
click 204
text 325
log
# Temperature: the six settings written in their order, then read back.
tab 4
type 208 10.7
type 209 abc
type 211 -2.5
type 204 150
type 202
type 203 22.5
log
click 207
text 208
text 211
text 204
text 203
log
# Input 6: its action row read, changed and written back with the rest of the block as the node holds it.
tab 5
type 290 10
select 286 2
type 293 127.5
select 283 1
select 280 0
select 281 -1
log
click 204
log
# Alarm: only the flags change; the bit no tab shows stays as the node holds it.
tab 9
log
click 204
click 322
put 12 05A5
click 204
log
# Set Time: Sync sends the PC's date and time as the time-set record.
tab 3
wait 1500
text 332
text 331
log
click 335
log
exit
EOT
)
if run_container "$s"; then
    sheet=$(grep '^sheet "RX4"' <<<"$out" || true)
    [[ $sheet == *"tabs 10 "* ]] && pass "every tab opens (screenshots in $build/artifacts)" || fail "tabs: $sheet"
    expect_lines "a calendar Write with a format error gives its message boxes and writes nothing" <<'EOT'
box "Rx4_3d5" "Error in Calender 1, unequal start and stoptimes"
box "Rx4_3d5" "2 errors occured, data not written to NV. (Correct time format is 'H:MM' or 'HH:MM')"
text 325 "8.00"
EOT
    grep -q '^nv write 15 ' <<<"$out" && fail "the calendar with a format error was written" || true
    expect_lines "Temperature writes its settings in order and reads them back" <<'EOT'
text 208 "10.0"
text 211 "-2.0"
text 204 "-505.4"
text 203 "22.5"
nv write 26 2 0 07D0
nv write 27 2 0 0000
nv write 28 2 0 FE70
nv write 36 2 0 3A98
nv write 21 2 0 0000
nv write 35 2 0 08CA
nv read 36 32 0 3A98
nv read 21 32 0 0000
nv read 35 32 0 08CA
nv read 26 32 0 07D0
nv read 27 32 0 0000
nv read 28 32 0 FE70
EOT
    expect_lines "an action row is read, changed and written back with the rest of its block" <<EOT
nv read 10 31 0 $block10
nv write 10 31 0 $written10
nv read 10 32 0 $written10
EOT
    expect_lines "the alarm flags change and the hidden bit stays as read" <<'EOT'
nv read 12 31 0 8080
nv write 12 2 0 8080
nv read 12 32 0 8080
nv read 12 31 0 05A5
nv write 12 2 0 0280
nv read 12 32 0 0280
EOT
    # Sync: the record holds the date the page shows for the PC (year, month, day, hour, minute, second).
    date=$(sed -n 's/^text 332 "\([0-9]*\)\/\([0-9]*\)-\([0-9]*\) *"$/\3 \2 \1/p' <<<"$out")
    record=$(sed -n 's/^nv write 4 7 0 \([0-9A-F]*\)$/\1/p' <<<"$out")
    if [[ -n $date && ${#record} == 14 ]]; then
        read -r y m d <<<"$date"
        [[ $((16#${record:0:4})) == "$y" && $((16#${record:4:2})) == "$m" && $((16#${record:6:2})) == "$d" ]] &&
            pass "Sync sends the PC's date and time ($record for $y-$m-$d)" ||
            fail "Sync sent $record for the PC date $y-$m-$d"
    else
        fail "Sync: no PC date shown ('$date') or no time-set record written ('$record')"
    fi
else
    fail "the container exited with $status"
    printf '%s\n' "$out" | sed 's/^/    | /'
fi

# ---- the tabs and offers the script above leaves out ----------------------------------------------------
# Lux, Calender 2, the other action rows (inputs 7 and 8, both calendars' rows) and a sheet given only the
# reader or only the writer, each with a screenshot (artifacts/more-*.png).
# The hex digits of bytes FROM to TO (inclusive) of a record.
bytes_of() { echo "${1:$(($2 * 2)):$((($3 - $2 + 1) * 2))}"; }
# The values written to NV $1 in $out, one a line, and whether one read back the same.
written_nv() { sed -n "s/^nv write $1 [0-9]* 0 \([0-9A-F]*\)$/\1/p" <<<"$out"; }
read_back() { grep -q "^nv read $1 32 0 $2\$" <<<"$out"; }
check_more_tabs() {
    local s w
    s=$(script_file <<EOT
put 10 $block10
put 48 00
properties
# Lux: the other mode, a setpoint and two times; the mode is written first, then NV 10 patched.
tab 8
click 320
type 312 70000
type 313 12.34
type 314 -1
log
click 210
text 312
text 313
text 314
snap more-lux
log
# Calender 2: Monday's first period, 8:00 to 16:00, on a reset week.
tab 2
click 324
type 325 8:00
type 361 16:00
log
click 204
text 325
text 361
snap more-calender-2
log
# Input 7 and Input 8: one value each, written with the rest of the block.
tab 5
type 212 12
type 218 34
log
click 204
text 212
text 218
log
# Cal. 1 setting, period 2, and Cal. 2 setting, the common row: values written into NV 11.
tab 6
type 242 56
log
click 204
text 242
log
tab 7
type 254 78
log
click 204
text 254
snap more-cal-2-setting
log
exit
EOT
)
    if ! run_container "$s"; then
        fail "the container exited with $status"
        printf '%s\n' "$out" | sed 's/^/    | /'
        return
    fi
    grep -q '^box ' <<<"$out" && fail "a message box appeared on the Lux, Calender 2 or action tabs" || true
    # A step's texts print when it runs, the calls it made at the next "log".
    expect_lines "Lux writes the mode, then NV 10's lux settings, and reads both back" <<'EOT' || true
text 312 "4464"
text 313 "12"
text 314 "6553"
nv write 48 1 0 01
nv read 10 31 0
nv write 10 31 0
nv read 48 32 0 01
EOT
    w=$(written_nv 10 | head -1)
    [[ $(bytes_of "$w" 7 8) == 1170 && $(bytes_of "$w" 15 16) == 007B && $(bytes_of "$w" 23 24) == FFF6 ]] &&
        pass "Lux puts setpoint 4464 lx, 12.3 s and -1.0 s into NV 10 ($w)" || fail "Lux wrote NV 10 as '$w'"
    w=$(written_nv 17 | tail -1)
    [[ $(bytes_of "$w" 5 5) == 40 && $(bytes_of "$w" 6 6) == 20 ]] && read_back 17 "$w" &&
        pass "Calender 2 writes Monday 8:00 to 16:00 to NV 17 and reads it back ($w)" ||
        fail "Calender 2 wrote NV 17 as '$w'"
    expect_lines "Calender 2 shows the week it read back" <<'EOT' || true
text 325 "8:00"
text 361 "16:00"
EOT
    expect_lines "the rows of inputs 7 and 8 and of both calendars' actions read back as typed" <<'EOT' || true
text 212 "12.0"
text 218 "34.0"
text 242 "56.0"
text 254 "78.0"
EOT
    # Each typed value lands in its row's byte as halves (12 is 0x18): Input 7 and Input 8 in NV 10
    # (the Lux write is the first of NV 10), Cal. 1 setting's period 2 and Cal. 2 setting's common row in
    # NV 11, each read back as written.
    local nv write at want
    while read -r nv write at want; do
        w=$(written_nv "$nv" | sed -n "${write}p")
        if [[ $(bytes_of "$w" "$at" "$at") != "$want" ]] || ! read_back "$nv" "$w"; then
            fail "write $write of NV $nv: byte $at of '$w' is not $want, or it did not read back"
            return
        fi
    done <<'EOT'
10 2 9 18
10 2 17 44
11 1 7 70
11 2 19 9C
EOT
    pass "the action rows' values land in their bytes of NV 10 and NV 11 and read back"

    # Only the reader: the name and the values show, a Write sends nothing. Only the writer: no name and
    # no reads, a Write still sends the typed settings.
    # The same session for both: the name, then a setpoint typed and written on the Temperature tab.
    offer_script() {
        script_file <<EOT
properties
text 343
snap $1
tab 4
type 203 22.5
log
click 207
wait 500
log
exit
EOT
    }
    s=$(offer_script more-reader-only)
    if run_container "$s" --offer reader; then
        grep -q '^box ' <<<"$out" && fail "a message box appeared with the reader alone" || true
        expect_lines "with the reader alone the sheet shows the node's name and values" <<'EOT' || true
text 343 "RX4 Room 101"
nv read 35 32 0
EOT
        grep -q '^nv write' <<<"$out" && fail "a write reached the node without the writer" ||
            pass "with the reader alone nothing is written"
    else
        fail "the container exited with $status (reader only)"
    fi
    s=$(offer_script more-writer-only)
    if run_container "$s" --offer writer; then
        grep -q '^box ' <<<"$out" && fail "a message box appeared with the writer alone" || true
        expect_lines "with the writer alone the sheet shows no name and writes what was typed" <<'EOT' || true
text 343 ""
nv write 35 2 0 08CA
EOT
        grep -q '^nv \(read\|name\)' <<<"$out" && fail "a read reached the node without the reader" ||
            pass "with the writer alone nothing is read"
    else
        fail "the container exited with $status (writer only)"
    fi
}
check_more_tabs

# ---- the container for people --------------------------------------------------------------------------
# Without a script the container shows the built-in floor's node list; real mouse clicks (through the X
# server) choose node 3, open its sheet with Properties and its About box, and end each and the container.
# Screenshots: artifacts/node-list.png, node-list-sheet.png and node-list-about.png.
node_list_log=$artifacts/node-list.log
# Waits (up to 30 s) for a line of the container's output that matches $1, and sets $line to it.
wait_for_line() {
    local _
    for _ in $(seq 150); do
        line=$(tr -d '\r' <"$node_list_log" | grep -m1 -- "$1" || true)
        [[ -n $line ]] && return 0
        kill -0 "$node_list_pid" 2>/dev/null || break
        sleep 0.2
    done
    line=$(tr -d '\r' <"$node_list_log" | grep -m1 -- "$1" || true)
    [[ -n $line ]]
}
click_at() { xdotool mousemove --sync "$1" "$2" click 1; }
snap() {
    sleep 0.5  # the window has painted
    xwd -root -display "$DISPLAY" -silent | convert xwd:- "$artifacts/$1.png"
}
check_node_list() {
    : >"$node_list_log"
    timeout 90 "$wine" "$container" >"$node_list_log" 2>/dev/null &
    node_list_pid=$!
    local x y
    if ! wait_for_line '^button Close '; then
        fail "the container without a script shows no node list"
        sed 's/^/    | /' "$node_list_log"
        kill "$node_list_pid" 2>/dev/null || true
        return
    fi
    snap node-list
    local listed
    listed=$(tr -d '\r' <"$node_list_log" | sed -n 's/^list //p')
    [[ $listed == 9 ]] && pass "the container without a script lists the floor's $listed nodes" ||
        fail "the node list has '$listed' nodes, not 9"
    read -r _ _ x y < <(tr -d '\r' <"$node_list_log" | grep -m1 '^row 3 ')
    click_at "$x" "$y"
    read -r _ _ x y < <(tr -d '\r' <"$node_list_log" | grep -m1 '^button Properties ')
    click_at "$x" "$y"
    if wait_for_line '^sheet '; then
        snap node-list-sheet
        [[ $line == 'sheet "RX4" node "RX4 Room 103" '* ]] &&
            pass "Properties opens the chosen node's sheet (screenshots node-list*.png)" ||
            fail "Properties opened: $line"
        read -r x y <<<"${line##* exit }"
        click_at "$x" "$y"
        wait_for_line '^properties hr ' && [[ $line == 'properties hr 0' ]] || fail "the sheet's Exit: '$line'"
    else
        fail "a click on Properties opened no sheet"
        sed 's/^/    | /' "$node_list_log"
    fi
    read -r _ _ x y < <(tr -d '\r' <"$node_list_log" | grep -m1 '^button About ')
    click_at "$x" "$y"
    if wait_for_line '^about "'; then
        snap node-list-about
        read -r x y <<<"${line##* ok }"
        click_at "$x" "$y"
        wait_for_line '^about hr ' && [[ $line == 'about hr 0' ]] &&
            pass "About opens the control's About box, and its OK closes it" || fail "the About box: '$line'"
    else
        fail "a click on About opened no About box"
    fi
    read -r _ _ x y < <(tr -d '\r' <"$node_list_log" | grep -m1 '^button Close ')
    click_at "$x" "$y"
    if wait "$node_list_pid"; then pass "Close ends the container"; else fail "the container ended with $?"; fi
}
if command -v xdotool >/dev/null; then check_node_list; else fail "xdotool is missing (scripts/setup.sh test installs it)"; fi

# ---- the control in standard containers ---------------------------------------------------------------
# rx4formhost hosts the control in the system's ATL window (atl.dll's AtlAxWin, by ProgID) and in a form
# designer's container of our own, and prints what the control answers; its "expect NAME X Y RRGGBB" lines
# are pixels of bitmap 1 that screenshot NAME must show. It speaks run_container's command line and snaps.
formhost=$root/$build/host/win/rx4formhost.exe
run_formhost() {
    local script
    script=$(script_file <<<"$1 Rx4_3d5.Rx4_3d5Ctrl.1")
    container=$formhost run_container "$script"
}
# Every pixel that $out expects of screenshot $1 is there.
check_pixels() {
    local name=$1 what=$2 x y want got total=0 wrong=0 first=
    while read -r _ _ x y want; do
        got=$(convert "$artifacts/$name.png" -format "%[hex:p{$x,$y}]" info: 2>/dev/null | cut -c1-6)
        total=$((total + 1))
        if [[ ${got^^} != "$want" ]]; then
            wrong=$((wrong + 1))
            [[ -n $first ]] || first="at $x,$y $got instead of $want"
        fi
    done < <(grep "^expect $name " <<<"$out")
    ((total > 0 && wrong == 0)) && pass "$what ($total pixels of bitmap 1 in $name.png)" ||
        fail "$what: $wrong of $total pixels differ in $name.png, first $first"
}

if run_formhost atl; then
    expect_lines "the system's ATL window creates the control by its ProgID and activates it in place" <<EOT
class hr 0 $clsid
atl init 1
atl window 1
atl control hr 0
atl in place 1
atl window parent host rect 0 0 30 30 visible 1
atl done
EOT
    check_pixels atl-host "the ATL window shows the control's bitmap"
else
    fail "rx4formhost atl exited with $status"
    printf '%s\n' "$out" | sed 's/^/    | /'
fi

if run_formhost form; then
    expect_lines "a form designer's container activates, moves, saves, loads and closes the control" <<EOT
class hr 0 $clsid
create hr 0
misc 131473 registry 131473
site hr 0
initnew hr 0
dirty hr 1
enumverbs hr 0
verb 0 "&Edit" attributes 3
verb -1 "" attributes 1
verb -5 "" attributes 1
verb -4 "" attributes 1
verb -7 "&Properties..." attributes 3
inplace hr 0 calls CanInPlaceActivate OnInPlaceActivate GetWindow GetWindowContext
window hr 0
window parent host rect 20 10 30 30 visible 1
uiactivate hr 0 calls OnUIActivate frame-active doc-active
move hr 0
window parent host rect 60 40 30 30 visible 1
uideactivate hr 0 calls frame-inactive doc-inactive OnUIDeactivate
inplacedeactivate hr 0 calls OnInPlaceDeactivate window gone
save hr 0 bytes 4 00000100 sizemax 4
load hr 0
dirty hr 1
bag initnew hr 0
controlinfo hr 0 accelerators 0
freeze hr 0 hr 0
classinfo hr 0 $clsid kind 5
events hr 0 {06984BB9-E7E6-11D6-911C-0050DA7B772B}
connection points 1 find hr 0
advise hr 0 held 1
unadvise hr 0 held 0 again hr -2147220992
primary hr 0 calls CanInPlaceActivate OnInPlaceActivate GetWindow GetWindowContext OnUIActivate frame-active doc-active
close hr 0 calls frame-inactive doc-inactive OnUIDeactivate OnInPlaceDeactivate
released 0 site references 0 frame 0 doc 0
EOT
    check_pixels form-active "the form shows the control's bitmap where it was activated"
    check_pixels form-moved "the form shows the control's bitmap where it was moved"
else
    fail "rx4formhost form exited with $status"
    printf '%s\n' "$out" | sed 's/^/    | /'
fi

# ---- the same sessions in the browser view -------------------------------------------------------------
# The differential harness (tests/diff/README.md) runs each session of tests/diff/sessions/ in the
# container's real dialogs and in the browser view over the Linux build's rx4host, compares what each
# step leaves, and prints each session's first difference. One architecture is enough: the 64-bit one.
check_diff() {
    local host=$root/build/host/rx4host faketime_lib
    faketime_lib=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketimeMT\.so\.1$' || true)
    if [[ ! -x $host || ! -d $root/tests/browser/node_modules/playwright-core ]]; then
        fail "the differential harness needs the Linux build's rx4host ($host) and the browser tests' packages (cd tests/browser && npm ci)"
        return
    fi
    [[ -n $faketime_lib ]] || { fail "the differential harness needs libfaketime (scripts/setup.sh test installs it)"; return; }
    if RX4HOST=$host RX4MODULE=$root/build/plugin/Rx4_3d5.OCX RX4CONTAINER=$container WINE=$wine \
        RX4FAKETIME=$faketime_lib node "$root/tests/diff/harness.mjs" | sed 's/^/    /'; then
        pass "every session of the differential harness does the same in Win32 and in the view"
    else
        fail "the differential harness: a session differs between Win32 and the view (above)"
    fi
}
[[ $1 == x86_64 ]] && check_diff

((failures == 0)) || { echo "$failures Windows test(s) failed" >&2; exit 1; }
echo "all Windows tests passed"
