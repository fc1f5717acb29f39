# The Dask side of bench/python.sh: the files of TREE through zarf.dask on a LocalCluster of N
# processes of one thread each (loopback only), for each N of WORKERS, against `zarf-scan -jN
# --format jsonl` over the same tree. Times to_jsonl, dataframe(...) reduced on the workers and
# bag().compute() (every Result brought to the client) in ROUNDS paired rounds after one to warm
# up (the cluster's start not counted): each round runs zarf-scan -jN and then each of them
# once, so that a change in the machine's load meets all alike. Prints, per N, the median times
# and the median of the rounds' per-worker efficiencies (the zarf-scan -jN time over the other's),
# with the load average. zarf-scan writes to /dev/null, and for to_jsonl, which writes its parts
# into a folder, also to a file in that folder (the same work: "to file", whose efficiency is
# "eff"; "eff0" is to_jsonl's against zarf-scan to /dev/null).
# Usage: python_dask.py TREE ZARF_SCAN ROUNDS WORKERS...
import os
import statistics
import subprocess
import sys
import tempfile
import time

import zarf.dask


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def main():
    tree, scan, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    from distributed import Client

    paths = [r.path for r in zarf.scan([tree])]  # the walk's order; only the paths are kept
    print(f"{len(paths)} files; median times in seconds of {rounds} paired rounds; efficiency = "
          "zarf-scan -jN time / time, the median of the rounds' (goal at least 0.9)")
    print(f"{'N':>2} {'zarf-scan':>9} {'to file':>7} {'to_jsonl':>8} {'eff':>5} {'eff0':>5}"
          f" {'dataframe':>9} {'eff':>5} {'bag':>7} {'eff':>5} {'rows/s':>9}  load")
    for workers in map(int, sys.argv[4:]):
        with zarf.dask.local_cluster(workers, dashboard_address="127.0.0.1:0") as cluster, \
                Client(cluster), tempfile.TemporaryDirectory() as out:
            command = [scan, f"-j{workers}", "--quiet", "--format", "jsonl", tree]

            def to_file():
                with open(os.path.join(out, "all.jsonl"), "wb") as lines:
                    subprocess.run(command, stdout=lines, check=True)

            runs = {
                "scan": lambda: subprocess.run(command, stdout=subprocess.DEVNULL, check=True),
                "file": to_file,
                "jsonl": lambda: zarf.dask.to_jsonl(tree, out),
                "frame": lambda: zarf.dask.dataframe(tree).errorlevel.sum().compute(),
                "bag": lambda: zarf.dask.bag(tree).compute(),
            }
            times = {name: [] for name in runs}
            for round_ in range(rounds + 1):  # the first warms up
                for name, work in runs.items():
                    took = timed(work)
                    if round_:
                        times[name].append(took)
        med = {name: statistics.median(t) for name, t in times.items()}
        def eff(name, against="scan"):
            return statistics.median(b / t for b, t in zip(times[against], times[name]))

        load = os.getloadavg()[0]
        print(f"{workers:2d} {med['scan']:9.3f} {med['file']:7.3f} {med['jsonl']:8.3f}"
              f" {eff('jsonl', 'file'):5.2f} {eff('jsonl'):5.2f} {med['frame']:9.3f}"
              f" {eff('frame'):5.2f} {med['bag']:7.3f} {eff('bag'):5.2f}"
              f" {len(paths) / med['bag']:9.0f}  {load:.1f}", flush=True)


if __name__ == "__main__":
    main()
