# Sourced by the shell benchmarks that start the door themselves: the built
# door and generator, a private work directory, and on exit the door (its
# pid in doorPid) stopped, the caller's descriptor 3 closed and the work
# directory removed. Needs $build.
door=$build/zorvatop
generator=$build/zorva-demoboard
[[ -x $door && -x $generator ]] || { echo "build $build first (zorvatop, zorva-demoboard)" >&2; exit 2; }

work=$(mktemp -d)
doorPid=
cleanup() {
    [[ -n $doorPid ]] && kill "$doorPid" 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
