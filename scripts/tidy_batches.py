#!/usr/bin/env python3
"""Runs clang-tidy over sources in batches: the sources of one target, a few at a time,
joined into one file (each part behind a #line directive naming its own file), so that
the headers they share are parsed and checked once per batch instead of once per source.
The static analyzer takes #line parts for the main file, so it checks every part.

A batch that does not compile as one file (two sources define the same local name) is
checked source by source instead. Reports name the original files and lines.

    tidy_batches.py TIDY BUILD_DIR JOBS OUT_DIR SOURCE...

Writes the report to standard output, one block per warning, each once, and the number
of warnings to OUT_DIR/count.
"""
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

BATCH = 6  # sources per batch: big enough to share the headers, small enough to spread over the cores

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


def command_key(entry):
    # The command without its source and object: sources with equal keys build alike.
    args, out, skip = arguments(entry), [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = a == "-o"
            continue
        if os.path.realpath(os.path.join(entry["directory"], a)) == os.path.realpath(entry["file"]):
            continue
        out.append(a)
    obj = args[args.index("-o") + 1] if "-o" in args else ""
    return (entry["directory"], tuple(out), os.path.dirname(obj))


groups = collections.OrderedDict()
alone = []
for s in sources:
    e = entries.get(os.path.realpath(s))
    if e is None:
        alone.append(s)  # not in the database: clang-tidy infers its command
        continue
    groups.setdefault(command_key(e), []).append(s)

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
    return found or set(part)


def plan(key, members, n):
    # Batches of the group that compile as one file. A source that clashes with the
    # others of its batch goes on to a later batch; one left alone is checked alone.
    directory, args, _ = key
    batches, alone, round_ = [], [], 0
    while members:
        later = []
        for i in range(0, len(members), BATCH):
            part = members[i:i + BATCH]
            name = os.path.join(root, out_dir, f"batch{n}_{round_}_{i // BATCH}.cpp")
            while len(part) > 1:
                parts = join(name, part)
                a = batch_args(list(args), part, name)
                bad = clashes(directory, a, name, part)
                if not bad:
                    batches.append((name, directory, a, parts))
                    break
                if bad == set(part):
                    alone += part
                    part = []
                    break
                later += [s for s in part if s in bad]
                part = [s for s in part if s not in bad]
            else:
                alone += part
        if len(later) == len(members):
            alone += later
            break
        members, round_ = later, round_ + 1
    return batches, alone


batches = []  # (file, directory, args, parts)
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for b, a in pool.map(lambda g: plan(g[1][0], g[1][1], g[0]), enumerate(groups.items())):
        batches += b
        alone += a

with open(os.path.join(out_dir, "compile_commands.json"), "w") as f:
    json.dump([{"directory": d, "file": name, "arguments": a} for name, d, a, _ in batches], f)


def run(file, database_dir, config=None):
    extra = [f"--config-file={config}"] if config else []
    r = subprocess.run([tidy, "-p", database_dir, "--quiet", *extra, file], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, cwd=root)
    return r.stdout.decode("utf-8", "replace")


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


reports = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    # The batches first: they take longest.
    # A batch file lies outside the tree: it is checked with the configuration of its
    # sources (the .clang-tidy files above them).
    configs = {}
    for name, _, _, parts in batches:
        source_dir = os.path.dirname(parts[0][1])
        if source_dir not in configs:
            dump = subprocess.run([tidy, "--dump-config", parts[0][1]], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, cwd=root, check=True)
            configs[source_dir] = os.path.join(root, out_dir, f"config{len(configs)}.yaml")
            with open(configs[source_dir], "wb") as f:
                f.write(dump.stdout)
    batch_runs = {pool.submit(run, name, out_dir, configs[os.path.dirname(parts[0][1])]): (name, parts)
                  for name, _, _, parts in batches}
    single_runs = [pool.submit(run, s, build) for s in alone]
    retry = []
    for fut in concurrent.futures.as_completed(batch_runs):
        name, parts = batch_runs[fut]
        text = fut.result()
        if re.search(r": error: ", text):
            retry += [pool.submit(run, source, build) for _, source, _ in parts]
        else:
            reports.append(relocate(text, name, parts))
    reports += [f.result() for f in single_runs + retry]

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
