# The summary of paired rounds of hyperfine (bench/startup.sh, bench/identify_start.sh): each
# command's median of the rounds' means, and for each comparison the median of the rounds'
# ratios of means, so that a change in the machine's load meets every command alike.
# Usage: rounds.py PREFIX ROUNDS NAME/BASE[/LIMIT]...
#   PREFIX: the rounds' exports are PREFIX.1.json ... PREFIX.ROUNDS.json; LIMIT: at most.
import json
import statistics
import sys

prefix, rounds = sys.argv[1], int(sys.argv[2])
means = {}
for r in range(1, rounds + 1):
    with open(f"{prefix}.{r}.json") as f:
        for result in json.load(f)["results"]:
            means.setdefault(result["command"], []).append(result["mean"])
width = max(map(len, means))
for name, values in means.items():
    print(f"| {name:{width}} | median of the rounds' means {statistics.median(values) * 1e6:8.1f} us |")
for ratio_asked in sys.argv[3:]:
    name, base, *limit = ratio_asked.split("/")
    ratio = statistics.median(a / b for a, b in zip(means[name], means[base]))
    goal = ""
    if limit:
        goal = f" (target at most {float(limit[0]):.2f}) {'ok' if ratio <= float(limit[0]) else 'MISSED'}"
    print(f"{name} / {base}: {ratio:.2f}{goal}")
