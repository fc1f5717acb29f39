# Times commands in paired rounds: each round runs every command once, in turn, so that a change in
# the machine's load meets all of them alike. Prints each command's median wall time and CPU time
# (user + system, from wait4) and, for each comparison asked, the median of the rounds' ratios.
# Usage: paired.py ROUNDS FILES PLAN.json
#   PLAN: {"commands": {"NAME": [ARGV...], ...},
#          "ratios": [["LABEL", "NAME", "BASE", LIMIT, "le" | "ge"], ...]}
#   LIMIT: the goal for NAME's time over BASE's ("le": at most; "ge": BASE's over NAME's, at
#   least). BASE may be a list of names: each round's base is then the longest of their times.
#   FILES: the files per run, for the CPU time per file.
import json
import os
import statistics
import subprocess
import sys
import time


def run(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"{argv[0]} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    rounds, files = int(sys.argv[1]), int(sys.argv[2])
    with open(sys.argv[3]) as f:
        plan = json.load(f)
    commands = plan["commands"]
    for argv in commands.values():  # warm the page cache and the binaries
        run(argv)
    wall = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
    for _ in range(rounds):
        for name, argv in commands.items():
            w, c = run(argv)
            wall[name].append(w)
            cpu[name].append(c)
    width = max(len(name) for name in commands)
    print(f"{'command':<{width}}  median wall   CPU per file")
    for name in commands:
        print(f"{name:<{width}}  {statistics.median(wall[name]) * 1e3:8.1f} ms"
              f"  {statistics.median(cpu[name]) / files * 1e6:8.2f} us")
    missed = False
    for label, name, base, limit, sense in plan["ratios"]:
        bases = [wall[b] for b in ([base] if isinstance(base, str) else base)]
        pairs = zip(wall[name], [max(times) for times in zip(*bases)])
        if sense == "le":
            r = statistics.median(a / b for a, b in pairs)
            ok = r <= limit
            goal = f"at most {limit:.2f}"
        else:
            r = statistics.median(b / a for a, b in pairs)
            ok = r >= limit
            goal = f"at least {limit:.2f}"
        missed |= not ok
        print(f"{label}: {r:.2f} (median of {rounds} paired rounds; goal {goal}) "
              f"{'ok' if ok else 'MISSED'}")
    cpu_pairs = plan.get("cpu", [])
    for label, name, base, limit_us in cpu_pairs:
        d = (statistics.median(cpu[name]) - statistics.median(cpu[base])) / files * 1e6
        print(f"{label}: {d:+.2f} us per file (goal within {limit_us:.1f}) "
              f"{'ok' if d <= limit_us else 'MISSED'}")


if __name__ == "__main__":
    main()
