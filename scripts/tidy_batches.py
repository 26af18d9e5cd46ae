#!/usr/bin/env python3
"""Runs clang-tidy over sources in batches: sources that compile alike (the same flags
apart from search paths and macros, under the same .clang-tidy), about two dozen at a
time, joined into one file (each part behind a #line directive naming its own file), so
that the headers they share are parsed and checked once per batch instead of once per
source: about half the time of checking each source alone. The static analyzer takes
#line parts for the main file, so it checks every part.

A batch that does not compile as one file (two sources define the same local name) is
split: a syntax check names the sources that clash, which are checked alone, and the
rest is checked again as one file. Test sources keep their local names apart for this
(docs/contributing.md). Reports name the original files and lines.

    tidy_batches.py TIDY BUILD_DIR JOBS OUT_DIR SOURCE...

Writes the report to standard output, one block per warning, each once, and the number
of warnings to OUT_DIR/count. REHABVR_TIDY_BATCH sets the sources per batch;
REHABVR_TIDY_VERBOSE=1 prints the batches and the clashes on standard error.
"""
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

BATCH = int(os.environ.get("REHABVR_TIDY_BATCH", "24"))  # sources per batch: big enough to share the headers

tidy, build, jobs, out_dir, *sources = sys.argv[1:]
sources = list(dict.fromkeys(sources))
jobs = int(jobs)
root = os.getcwd()
with open(os.path.join(build, "compile_commands.json")) as f:
    database = json.load(f)
entries = {}
for e in database:
    entries.setdefault(os.path.realpath(e["file"]), e)  # a source built twice: its first command


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def split_command(entry):
    # The command without its source and object, as (compiler, search paths, macros, rest):
    # search paths and macros as (flag, value) pairs in their order.
    args = arguments(entry)
    paths, macros, rest, i = [], [], [], 1
    while i < len(args):
        a = args[i]
        if a in ("-o", "-isystem", "-iquote", "-I", "-D") and i + 1 < len(args):
            value = args[i + 1]
            i += 2
            if a == "-o":
                continue
            (macros if a == "-D" else paths).append((a, value))
            continue
        i += 1
        if a == "-c" or os.path.realpath(os.path.join(entry["directory"], a)) == os.path.realpath(entry["file"]):
            continue
        if a.startswith("-I"):
            paths.append(("-I", a[2:]))
        elif a.startswith("-D"):
            macros.append(("-D", a[2:]))
        elif a.startswith("-g") or a.startswith("-O") or a.startswith("-ffp-contract="):
            continue  # debug information, optimisation and contraction do not change how a file parses
        else:
            rest.append(a)
    return args[0], paths, macros, rest


def nearest_config(path):
    # The .clang-tidy file that configures a source: the nearest one above it.
    d = os.path.dirname(os.path.realpath(path))
    while True:
        if os.path.exists(os.path.join(d, ".clang-tidy")):
            return d
        parent = os.path.dirname(d)
        if parent == d:
            return ""
        d = parent


def command_key(entry):
    # Sources whose commands differ only in search paths and macros are checked together, with
    # the search paths of all of them (each names distinct headers) and all their macros; a
    # macro given two values keeps its sources apart. Sources under different .clang-tidy
    # files are checked apart, each batch with its own files' configuration.
    compiler_, _, _, rest = split_command(entry)
    return (entry["directory"], compiler_, tuple(rest), nearest_config(entry["file"]))


def merged_args(key, members):
    # The group's command: its compiler, the union of the members' search paths (in order of
    # first appearance) and macros, and the flags they share.
    _, compiler_, rest, _ = key
    paths, macros = [], []
    for s in members:
        _, p, m, _ = split_command(entries[os.path.realpath(s)])
        paths += [x for x in p if x not in paths]
        macros += [x for x in m if x not in macros]
    flags = [compiler_]
    for flag, value in paths:
        flags += [flag, value]
    flags += [f"-D{value}" for _, value in macros]
    return flags + list(rest)


def macro_name(value):
    return value.split("=", 1)[0]


groups = collections.OrderedDict()
alone = []
for s in sources:
    e = entries.get(os.path.realpath(s))
    if e is None:
        alone.append(s)  # not in the database: clang-tidy infers its command
        continue
    key = command_key(e)
    _, _, macros, _ = split_command(e)
    # A group holds each macro with one value: a source that gives one another value opens a
    # group of its own with the same key (numbered).
    n = 0
    while True:
        slot = groups.setdefault((key, n), {"members": [], "macros": {}})
        values = slot["macros"]
        if all(values.get(macro_name(v), v) == v for _, v in macros):
            slot["members"].append(s)
            for _, v in macros:
                values[macro_name(v)] = v
            break
        n += 1
groups = collections.OrderedDict(
    ((key, n), (merged_args(key, slot["members"]), slot["members"])) for (key, n), slot in groups.items())
groups_args = [args for args, _ in groups.values()]

os.makedirs(out_dir, exist_ok=True)
compiler = os.environ.get("REHABVR_LINT_CLANG", "clang++-16")


def join(name, part):
    # The batch file, and (first line, source, number of lines) of each part.
    text, parts, line = [], [], 1
    for s in part:
        with open(s, encoding="utf-8", errors="surrogateescape") as f:
            body = f.read()
        if not body.endswith("\n"):
            body += "\n"
        text.append(f'#line 1 "{os.path.join(root, s)}"\n')
        parts.append((line + 1, s, body.count("\n")))
        text.append(body)
        line += 1 + body.count("\n")
    with open(name, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("".join(text))
    return parts


def batch_args(args, part, name):
    # Quoted includes are found beside each source, as when it is compiled alone.
    quotes = []
    for s in sorted({os.path.dirname(os.path.join(root, s)) for s in part}):
        quotes += ["-iquote", s]
    return [args[0], *quotes, *args[1:], "-c", name]


def clashes(directory, args, name, part):
    # The sources that do not compile beside the others (a second definition of a local
    # name, ...): a syntax check names them, through the #line directives.
    r = subprocess.run([compiler, *args[1:-2], "-fsyntax-only", "-w", "-ferror-limit=0", name],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=directory)
    if r.returncode == 0:
        return set()
    bad = set()
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"^(.*?):\d+:\d+: error: ", line)
        if m:
            bad.add(os.path.realpath(m.group(1)))
    found = {s for s in part if os.path.realpath(os.path.join(root, s)) in bad}
    if os.environ.get("REHABVR_TIDY_VERBOSE"):
        print("clash: " + " ".join(sorted(found)) + "\n  " + "\n  ".join(l for l in r.stdout.decode("utf-8", "replace").splitlines() if ": error: " in l), file=sys.stderr)
    return found or set(part)


defines_main = re.compile(r"^\s*(int\s+)?main\s*\(|^\s*BENCHMARK_MAIN\s*\(|\bLLVMFuzzerTestOneInput\s*\(", re.MULTILINE)


def chunks(members):
    # The group in batches of about BATCH sources, at most one program (a main function or a
    # fuzzer's entry point) in each.
    def has_main(s):
        with open(s, encoding="utf-8", errors="surrogateescape") as f:
            return bool(defines_main.search(f.read()))
    mains = [s for s in members if has_main(s)]
    rest = [s for s in members if s not in mains]
    k = max(-(-len(members) // BATCH), len(mains), 1)
    out = [[] for _ in range(k)]
    for j, s in enumerate(mains):
        out[j].append(s)
    for j, s in enumerate(rest):
        out[j % k].append(s)
    return [c for c in out if c]


def run(file, database_dir, config=None):
    extra = [f"--config-file={config}"] if config else []
    r = subprocess.run([tidy, "-p", database_dir, "--quiet", *extra, file], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, cwd=root)
    return r.stdout.decode("utf-8", "replace")


def run_batch(name, directory, args, config):
    # A batch file lies outside the tree: it gets a compile database of its own, and the
    # configuration of its sources (the .clang-tidy files above them).
    database = name + ".d"
    os.makedirs(database, exist_ok=True)
    with open(os.path.join(database, "compile_commands.json"), "w") as f:
        json.dump([{"directory": directory, "file": name, "arguments": args}], f)
    return run(name, database, config)


location = re.compile(r"^(.*?):(\d+):(\d+): ")


def relocate(text, name, parts):
    # Batch file and line back to the source and its own line.
    out = []
    for line in text.splitlines():
        m = location.match(line)
        if m and os.path.realpath(m.group(1)) == os.path.realpath(name):
            at = int(m.group(2))
            for first, source, count in parts:
                if first <= at < first + count:
                    line = f"{os.path.join(root, source)}:{at - first + 1}:{m.group(3)}: " + line[m.end():]
                    break
        out.append(line)
    return "\n".join(out)


def check(directory, args, part, name, config):
    # The reports of the sources of part, checked as one file. Sources that do not compile
    # beside the others (two define the same local name) are found by a syntax check and
    # checked alone, the rest again as one file.
    parts = join(name, part)
    a = batch_args(list(args), part, name)
    text = run_batch(name, directory, a, config)
    if len(part) == 1 or not re.search(r": error: ", text):
        return [relocate(text, name, parts)], 0
    lone = []
    while len(part) > 1:
        bad = clashes(directory, a, name, part)
        if not bad:
            break
        if bad == set(part):
            lone, part = lone + part, []
            break
        lone += [s for s in part if s in bad]
        part = [s for s in part if s not in bad]
        parts = join(name, part)
        a = batch_args(list(args), part, name)
    if len(part) > 1:
        reports = [relocate(run_batch(name, directory, a, config), name, parts)]
    else:
        reports, lone = [], lone + part
    return reports + [run(s, build) for s in lone], len(lone)


configs = {}


def config_for(source):
    # The configuration of a source's directory, dumped once per .clang-tidy file.
    key = nearest_config(source)
    if key not in configs:
        dump = subprocess.run([tidy, "--dump-config", source], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, cwd=root, check=True)
        configs[key] = os.path.join(root, out_dir, f"config{len(configs)}.yaml")
        with open(configs[key], "wb") as f:
            f.write(dump.stdout)
    return configs[key]


tasks = []  # (directory, args, part, name, config), the largest first
for n, (key, (args, members)) in enumerate(groups.items()):
    for i, part in enumerate(chunks(members)):
        tasks.append((key[0][0], args, part, os.path.join(root, out_dir, f"batch{n}_{i}.cpp"), config_for(part[0])))
tasks.sort(key=lambda t: -len(t[2]))

reports, split = [], 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    runs = [pool.submit(check, *t) for t in tasks] + [pool.submit(lambda s: ([run(s, build)], 0), s) for s in alone]
    for fut in runs:
        texts, lone = fut.result()
        reports += texts
        split += lone
if os.environ.get("REHABVR_TIDY_VERBOSE"):
    print(f"tidy: {len(tasks)} batches, {len(alone)} sources without a command, {split} checked alone", file=sys.stderr)

# A header's warning comes from every source that includes it: each is shown once, with its notes.
seen, show, count = set(), False, 0
summary = re.compile(r"^\d+ (warnings?|errors?)( and \d+ errors?)? generated\.$")
for text in reports:
    show = False
    for line in text.splitlines():
        if summary.match(line):
            continue
        if re.search(r": (warning|error): ", line):
            show = line not in seen
            seen.add(line)
            count += show
        if show:
            print(line)
with open(os.path.join(out_dir, "count"), "w") as f:
    print(count, file=f)
