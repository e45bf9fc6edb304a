# What each recipe of the READMEs promises in its comments, checked where it
# is cheap once the recipe ran (sourced by recipes.sh and by the recipe's
# shell). A recipe's checks are the function check_<file>_<n> (every
# character but letters and digits of FILE:N an underscore); every recipe has
# one. The recipe's variables (B, M, ...) are set; its folder is the current
# one; its standard output is $RECIPE_WORK/stdout.

# A recipe that goes on from the machine another one left ("after ... above").
recipe_after() {
    case $1 in
    README.md:3) echo README.md:1 ;; # the printer sheet, after Plug and Play put the log in C:\Logs
    esac
}

# The command blocks of the READMEs that no recipe runs: FILE, the block's
# first line as printed, why.
recipe_not_run() {
    local t=$'\t'
    cat <<EOF
README.md${t}make test      # installs missing packages (apt-get), builds, runs every test${t}it is what runs these recipes
README.md${t}make demo${t}run as samples/demo.sh BUILD, the step make demo takes once it has built (recipe:README.md:demo)
README.md${t}pdftoppm -r 600 -png doc.pdf /tmp/doc        # /tmp/doc-1.png, /tmp/doc-2.png ...${t}it needs the user's PDF and poppler's pdftoppm, which the suite does not install
bench/README.md${t}make bench                      # installs the peers, builds build/ (no sanitizers), runs it${t}it installs the peers and builds a build of its own without sanitizers; vmk-bench's interrupt is checked by tool_conventions_tests
bench/README.md${t}perf record --call-graph dwarf vmk-bench --keep --case colour600 --pages 3${t}it needs perf and a profiler's rights
EOF
}

# What a recipe's shell ends with by design: the exit code and the command
# that gives it ("diff" of two state listings that differ in what the
# software keeps).
recipe_exit() {
    case $1 in
    setup/README.md:2 | setup/README.md:3) printf '1\t%s\n' '$B/host/machine/vmk-machine state $M -o after.txt; diff before.txt after.txt' ;;
    *) printf '0\t\n' ;;
    esac
}

# --- the helpers, in the recipe's shell

recipe_begin() {
    RECIPE_WORK=$1 RECIPE_BUILD=$2 RECIPE_KEY=$3 RECIPE_FAILED=0
    RECIPE_FAILED_COMMAND=
    trap 'RECIPE_FAILED_COMMAND=$BASH_COMMAND RECIPE_FAILED_LINE=$LINENO' ERR
    trap 'recipe_end $?' EXIT
}

recipe_fail() {
    echo "recipe $RECIPE_KEY: $*" >&2
    RECIPE_FAILED=1
}

# The recipe's shell ends: its exit code as the README gives it, then what
# its comments promise.
recipe_end() {
    local code=$1 want command
    set +e
    trap - ERR EXIT
    IFS=$'\t' read -r want command < <(recipe_exit "$RECIPE_KEY")
    if [ "$code" != "$want" ] || { [ -n "$command" ] && [ "$RECIPE_FAILED_COMMAND" != "${command##*; }" ]; }; then
        if [ "$code" = 0 ]; then
            recipe_fail "ended with 0; the README says \"$command\" exits $want"
        else
            recipe_fail "stopped with exit code $code at line $RECIPE_FAILED_LINE: $RECIPE_FAILED_COMMAND"
        fi
        exit 1
    fi
    recipe_checkpoint "$RECIPE_KEY"
    [ "$RECIPE_FAILED" = 0 ] && echo "recipe $RECIPE_KEY: ran as printed and kept its promises" >&2
    exit "$RECIPE_FAILED"
}

# Checks a recipe that ran (also one that another goes on from).
recipe_checkpoint() {
    jobs -l >>"$RECIPE_WORK/jobs"
    local fn="check_${1//[^A-Za-z0-9]/_}"
    if declare -F "$fn" >/dev/null; then
        "$fn"
    else
        recipe_fail "checks.sh has no $fn"
    fi
}

# The process id of the last background program whose command holds TEXT.
recipe_job() {
    awk -v t="$1" 'index($0, t) && $1 ~ /^\[/ { p = $2 } END { if (p) print p }' "$RECIPE_WORK/jobs"
}

# A process that runs (not a zombie).
recipe_alive() {
    local s
    s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    s=${s##*) }
    [ "${s%% *}" != Z ]
}

# The background program whose command holds TEXT ends (within a generous
# bound of real time) with exit code 0.
ended() {
    local pid code i
    pid=$(recipe_job "$1")
    [ -n "$pid" ] || { recipe_fail "no background program \"$1\""; return; }
    for i in $(seq 600); do recipe_alive "$pid" || break; sleep 0.2; done
    if recipe_alive "$pid"; then
        recipe_fail "\"$1\" did not end"
        return
    fi
    wait "$pid"
    code=$?
    [ "$code" = 0 ] || recipe_fail "\"$1\" exited with $code"
}

# The process PID ends soon (it was asked to).
gone() {
    local i
    for i in $(seq 150); do recipe_alive "$1" || return 0; sleep 0.2; done
    recipe_fail "process $1 ($2) still runs"
}

# The recipe's standard output holds TEXT (a background program's line may
# come a moment after the step that caused it).
says() {
    holds "$RECIPE_WORK/stdout" "$1"
}

# FILE holds TEXT, now or soon.
holds() {
    local i
    for i in $(seq 100); do
        grep -qF -- "$2" "$1" 2>/dev/null && return
        sleep 0.2
    done
    recipe_fail "$1 lacks \"$2\""
}

present() {
    [ -e "$1" ] || recipe_fail "no $1"
}

# The machine's state listing holds each line that starts with one of the texts.
state_has() {
    local state t
    state=$("$RECIPE_BUILD/host/machine/vmk-machine" state "$M" -o -) || { recipe_fail "no state of $M"; return; }
    for t in "$@"; do
        grep -qF -- "$t" <<<"$state" || recipe_fail "the machine's state lacks \"$t\""
    done
}

# The process id a "vmk-ui ... wait" of the recipe printed for PROGRAM.
waited_pid() {
    sed -n "s/^program $1 pid=\([0-9]*\)\$/\1/p" "$RECIPE_WORK/stdout" | tail -1
}

# --- README.md

# Plug and Play's last step: the folder dialog answered through the folder
# browser; the monitor it started quits from its tray menu.
check_README_md_1() {
    ended "vmk-machine pnp"
    present "$M/drive_c/Logs/VMK731L_PLg.MDB"
    state_has 'file C:\Logs\VMK731L_PLg.MDB ' 'file-list C:\Logs\VMK731L_PLg.MDB inherits allow Everyone' \
        'Run "VMK731LPrinterState" REG_SZ' 'entry [windows] device=VMK731L Printer,' \
        'entry [DRVSTM] StmInUse=' 'entry [DRVSTM] Connect=' 'entry [DRVSTM] PgmCode='
    state_has_attributes 'C:\Logs\VMK731L_PLg.MDB' H S
    local monitor
    monitor=$(waited_pid VMK731L_PSM)
    [ -n "$monitor" ] || recipe_fail "no VMK731L_PSM answered"
    [ -n "$monitor" ] && gone "$monitor" "the monitor that Plug and Play started"
}

# The file's attributes in the state listing hold each letter given.
state_has_attributes() {
    local line letter file=$1
    shift
    line=$("$RECIPE_BUILD/host/machine/vmk-machine" state "$M" -o - | grep -F -- "file $file ")
    for letter in "$@"; do
        [[ ${line##*attributes=} == *"$letter"* ]] || recipe_fail "$file is not \"$letter\": $line"
    done
}

# A watermark from the printing preferences, through the job to the page.
check_README_md_2() {
    ended "vmk-properties"
    says saved
    says "[WaterMark]"
    present pages/page-0001.png
}

# The printer sheet: an enrolled name, the lock password changed, the print
# log opened with it.
check_README_md_3() {
    ended "vmk-properties --machine \$M --printer-sheet"
    says 'items=["Tom"]'
    holds "$M/ui/msgbox.log" 密码修改成功
    says "(1 rows)"
    says "mono-page.png"
}

# The status monitor: a jam, the retry answered, the monitor quit.
check_README_md_4() {
    says 'text="进纸卡纸"'
    holds "$M/printer/commands.log" "RetryCurrentPage?"
    says msgCode=1001
    ended "VMK731L_PSM"
}

check_README_md_5() {
    says "RedScanOffSet=-5"
}

# --- setup/README.md

# The wizard to the network install's address dialog, whose 取消 ends it.
check_setup_README_md_1() {
    ended "VMK731LSetup"
    says "设置网络打印机"
}

# An install walk and its uninstall: the page printed through the installed
# printer; the states before and after differ only in what the README says
# the software keeps.
setup_walk_checks() {
    ended "VMK731LSetup.exe"
    ended "vmk-printer"
    says "printer job 1: 1 page(s)"
    present out/job-0001/page-0001.png
    state_diff_keeps "$RECIPE_WORK/stdout" "$@"
    says "> $1" # the print log stays
}

# The lines of diff's output in FILE ("< " gone, "> " new): nothing gone but
# win.ini's old line, nothing new but win.ini, its sections and the lines
# that start with one of the texts given.
state_diff_keeps() {
    local file=$1 line prefix ok
    shift
    while IFS= read -r line; do
        case $line in
        "< file C:\Windows\win.ini "*) ;;
        "< "*) recipe_fail "the uninstall took away: ${line#< }" ;;
        "> "*)
            ok=
            for prefix in "file C:\Windows\win.ini " "section [" "$@"; do
                [[ ${line#> } == "$prefix"* ]] && ok=1
            done
            [ -n "$ok" ] || recipe_fail "the uninstall left: ${line#> }"
            ;;
        esac
    done <"$file"
}

check_setup_README_md_2() {
    setup_walk_checks 'file C:\PrintLogs\VMK731L_PLg.MDB ' 'file-list C:\PrintLogs\VMK731L_PLg.MDB ' \
        'entry [K4Setup] ' 'entry [DRVSTM] ' 'folder C:\Program Files\ZEKA' \
        'file C:\Users\user\AppData\Local\VMK731L_PSM_'
}

check_setup_README_md_3() {
    setup_walk_checks 'file C:\PrintLogs\VMK731LN_PLg.MDB ' 'file-list C:\PrintLogs\VMK731LN_PLg.MDB ' \
        'entry [VMK731LNSetup] ' 'entry [VMK731JNSetup] ' 'entry [DRVSTM_VMK731LN] ' \
        'file C:\Windows\System32\spool\drivers\W32X86\OEMF.ini ' 'folder C:\Program Files\ZEKA' \
        'file C:\Users\user\AppData\Local\VMK731LN_PSM_'
}

# --- tools/

check_tools_planealign_README_md_1() {
    says 'text="已连接"'
    says "RedScanOffSet=-5"
    ended "PlaneAlign"
}

check_tools_netaddr_README_md_1() {
    says "当前IP地址：127.31.7.2"
    says "mask 255.255.0.0"
    ended "NetAddr"
}
