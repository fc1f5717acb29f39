# The Dask side of bench/python.sh: the files of TREE through zarf.dask on a LocalCluster of N
# processes of one thread each (loopback only), for each N of WORKERS, against `zarf-scan -jN
# --format jsonl` over the same tree. Prints, per N, the best of RUNS runs (the cluster's start
# not counted) of to_jsonl, of dataframe(...) reduced on the workers, and of bag().compute()
# (every Result brought to the client), and each one's per-worker efficiency: the zarf-scan -jN
# time over its own.
# Usage: python_dask.py TREE ZARF_SCAN RUNS WORKERS...
import subprocess
import sys
import tempfile
import time

import zarf.dask


def best(runs, work):
    times = []
    for _ in range(runs + 1):  # the first warms up
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times[1:])


def main():
    tree, scan, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    from distributed import Client

    paths = [r.path for r in zarf.scan([tree])]  # the walk's order; only the paths are kept
    print(f"{len(paths)} files; times in seconds, best of {runs}; efficiency = zarf-scan -jN "
          "time / time (goal at least 0.85)")
    print(f"{'N':>2} {'zarf-scan':>9} {'to_jsonl':>9} {'eff':>5} {'dataframe':>9} {'eff':>5}"
          f" {'bag':>7} {'rows/s':>9}")
    for workers in map(int, sys.argv[4:]):
        base = best(runs, lambda: subprocess.run(
            [scan, f"-j{workers}", "--quiet", "--format", "jsonl", tree],
            stdout=subprocess.DEVNULL, check=True))
        with zarf.dask.local_cluster(workers, dashboard_address="127.0.0.1:0") as cluster, \
                Client(cluster), tempfile.TemporaryDirectory() as out:
            jsonl = best(runs, lambda: zarf.dask.to_jsonl(tree, out))
            frame = best(runs, lambda: zarf.dask.dataframe(tree).errorlevel.sum().compute())
            bag = best(runs, lambda: zarf.dask.bag(tree).compute())
        print(f"{workers:2d} {base:9.3f} {jsonl:9.3f} {base / jsonl:5.2f} {frame:9.3f}"
              f" {base / frame:5.2f} {bag:7.3f} {len(paths) / bag:9.0f}", flush=True)


if __name__ == "__main__":
    main()
